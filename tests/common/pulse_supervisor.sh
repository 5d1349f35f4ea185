#!/usr/bin/env bash
# Starts and ends a private sound server on request, for a test that takes
# the sound server away from a running player and brings it back. The kind of
# server is VEXA_SOUND_SERVER's (pulseaudio, the default, or pipewire: the
# pipewire daemon, wireplumber and pipewire-pulse; see scripts/sound-server.sh).
# The test starts this script once, before it has threads of its own (a
# sanitizer build cannot fork a multi-threaded process), and sends it one
# command per line; each gets one line back:
#   start             "ready" once the server takes connections, else "failed"
#   kill              "gone" once every process of the server has died of SIGKILL
#   term              "gone" once the server has quit cleanly on SIGTERM
#   record SECS FILE  "recorded" after SECS seconds of the sink's monitor,
#                     16-bit stereo 44.1 kHz, went into FILE; counted in
#                     samples, since a busy machine may start parec late
#                     (given up after SECS + 10 s, with what came)
# The server's socket is DIR/pulse/native, its only sink SINK (vexa_loss).
#   pulse_supervisor.sh DIR [SINK]
set -uo pipefail
dir=${1:?usage: pulse_supervisor.sh DIR [SINK]}
sink=${2:-vexa_loss}
kind=${VEXA_SOUND_SERVER:-pulseaudio}
# shellcheck source=scripts/sound-server.sh
source "$(dirname "$0")/../../scripts/sound-server.sh"
export PULSE_SERVER=unix:$dir/pulse/native

trap 'sound_server_signal KILL' EXIT

while read -r cmd arg1 arg2; do
  case $cmd in
    start)
      if sound_server_start "$kind" "$dir" "$sink"; then echo ready; else echo failed; fi
      ;;
    kill) sound_server_signal KILL; echo gone ;;
    term) sound_server_signal TERM; echo gone ;;
    record)
      # head ends the recording at its size; parec then ends at its next write.
      timeout "$((arg1 + 10))" parec --device="$sink.monitor" --raw --format=s16le \
        --rate=44100 --channels=2 --latency-msec=50 2>>"$dir/parec.log" |
        head -c "$((arg1 * 44100 * 4))" >"$arg2"
      echo recorded
      ;;
    *) echo "unknown" ;;
  esac
done
