#!/usr/bin/env bash
# Runs a command beside a private sound server of the given kind whose only
# sink is a null sink named vexa_null; scripts/with-pulse.sh and
# scripts/with-pipewire.sh call it. The command gets PULSE_SERVER,
# VEXA_PULSE_SINK, VEXA_SOUND_SERVER and an XDG_RUNTIME_DIR of the server's
# (so that pactl and the pw- tools reach it); the server is torn down when the
# command ends, and the command's exit status is returned. With --rate the
# sink runs at HZ, and PipeWire's graph with it (scripts/sound-server.sh);
# VEXA_SOUND_RATE does the same; the command sees it when one was given.
#   scripts/with-sound-server.sh pulseaudio|pipewire [--rate HZ] COMMAND [ARGS...]
set -euo pipefail
usage="usage: with-sound-server.sh pulseaudio|pipewire [--rate HZ] COMMAND [ARGS...]"
kind=
while [[ $# -gt 0 ]]; do
  case $1 in
    --rate) VEXA_SOUND_RATE=${2:?$usage}; shift 2 ;;
    *) [[ -z $kind ]] || break; kind=$1; shift ;;
  esac
done
[[ -n $kind && $# -gt 0 ]] || { echo "$usage" >&2; exit 2; }
# shellcheck source=scripts/sound-server.sh
source "$(dirname "$0")/sound-server.sh"

dir=$(mktemp -d /tmp/vexa-$kind.XXXXXX)
cleanup() {
  sound_server_signal TERM
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

if ! sound_server_start "$kind" "$dir" vexa_null "${VEXA_SOUND_RATE:-}"; then
  echo "the $kind sound server did not start" >&2
  tail -n 20 "$dir"/*.log >&2 || true
  exit 1
fi

export XDG_RUNTIME_DIR=$dir
export PULSE_RUNTIME_PATH=$dir/pulse
export PULSE_STATE_PATH=$dir/state
export HOME=${HOME:-$dir}
export PULSE_SERVER=unix:$dir/pulse/native
export VEXA_PULSE_SINK=vexa_null
export VEXA_SOUND_SERVER=$kind
if [[ -n ${VEXA_SOUND_RATE:-} ]]; then export VEXA_SOUND_RATE; fi
status=0
"$@" || status=$?
exit $status
