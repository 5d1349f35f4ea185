#!/usr/bin/env bash
# Runs a command beside a private PulseAudio server whose only sink is a null
# sink named vexa_null (its monitor: vexa_null.monitor). The command sees the
# server through PULSE_SERVER and VEXA_PULSE_SINK; the server ends with it.
#   scripts/with-pulse.sh COMMAND [ARGS...]
set -euo pipefail

dir=$(mktemp -d /tmp/vexa-pulse.XXXXXX)
export XDG_RUNTIME_DIR=$dir
export PULSE_RUNTIME_PATH=$dir/pulse
export PULSE_STATE_PATH=$dir/state
export HOME=${HOME:-$dir}
mkdir -p "$PULSE_RUNTIME_PATH" "$PULSE_STATE_PATH"
socket=$dir/pulse/native

cleanup() {
  if [[ -n "${pa_pid:-}" ]]; then kill "$pa_pid" 2>/dev/null || true; wait "$pa_pid" 2>/dev/null || true; fi
  rm -rf "$dir"
}
trap cleanup EXIT

pulseaudio --daemonize=no --exit-idle-time=-1 --disallow-exit -n \
  --use-pid-file=no --system=no --disable-shm=yes \
  -L "module-native-protocol-unix socket=$socket auth-anonymous=1" \
  -L "module-null-sink sink_name=vexa_null rate=44100 channels=2" \
  -L "module-always-sink" \
  >"$dir/pulse.log" 2>&1 &
pa_pid=$!

export PULSE_SERVER=unix:$socket
export VEXA_PULSE_SINK=vexa_null
for _ in $(seq 1 100); do
  if pactl info >/dev/null 2>&1; then break; fi
  if ! kill -0 "$pa_pid" 2>/dev/null; then cat "$dir/pulse.log" >&2; exit 1; fi
  sleep 0.1
done
pactl info >/dev/null 2>&1 || { echo "PulseAudio did not start" >&2; cat "$dir/pulse.log" >&2; exit 1; }
pactl set-default-sink vexa_null >/dev/null

"$@"
