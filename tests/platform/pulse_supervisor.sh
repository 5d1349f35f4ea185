#!/usr/bin/env bash
# Starts and ends a private PulseAudio server on request, for a test that takes
# the sound server away from a running engine and brings it back. The test
# starts this script once, before it has threads of its own (a sanitizer build
# cannot fork a multi-threaded process), and sends it one command per line;
# each gets one line back:
#   start             "ready" once the server takes connections, else "failed"
#   kill              "gone" once the server has died of SIGKILL
#   term              "gone" once the server has quit cleanly on SIGTERM
#   record SECS FILE  "recorded" after SECS seconds of the sink's monitor,
#                     16-bit stereo 44.1 kHz, went into FILE
# The server's socket is DIR/pulse/native, its only sink vexa_loss.
#   pulse_supervisor.sh DIR
set -uo pipefail
dir=${1:?usage: pulse_supervisor.sh DIR}
export XDG_RUNTIME_DIR=$dir
export PULSE_RUNTIME_PATH=$dir/pulse
export PULSE_STATE_PATH=$dir/state
export HOME=$dir
mkdir -p "$PULSE_RUNTIME_PATH" "$PULSE_STATE_PATH"
socket=$dir/pulse/native
export PULSE_SERVER=unix:$socket
pid=

finish() {
  if [[ -n $pid ]]; then kill -KILL "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; fi
}
trap finish EXIT

while read -r cmd arg1 arg2; do
  case $cmd in
    start)
      finish
      rm -f "$socket"
      # The sink first: once the socket answers, the sink is there.
      pulseaudio --daemonize=no --exit-idle-time=-1 -n --use-pid-file=no --system=no \
        --disable-shm=yes \
        -L "module-null-sink sink_name=vexa_loss rate=44100 channels=2" \
        -L "module-native-protocol-unix socket=$socket auth-anonymous=1" \
        </dev/null >>"$dir/pulse.log" 2>&1 &
      pid=$!
      answer=failed
      for _ in $(seq 1 100); do
        if pactl info >/dev/null 2>&1; then answer=ready; break; fi
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
      done
      echo "$answer"
      ;;
    kill | term)
      if [[ -n $pid ]]; then
        if [[ $cmd == kill ]]; then kill -KILL "$pid"; else kill -TERM "$pid"; fi
        wait "$pid" 2>/dev/null
        pid=
      fi
      echo gone
      ;;
    record)
      timeout "$arg1" parec --device=vexa_loss.monitor --raw --format=s16le --rate=44100 \
        --channels=2 --latency-msec=50 >"$arg2" 2>>"$dir/parec.log"
      echo recorded
      ;;
    *) echo "unknown" ;;
  esac
done
