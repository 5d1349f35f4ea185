#!/usr/bin/env bash
# Runs a command beside a private PulseAudio server whose only sink is a null
# sink named vexa_null (its monitor: vexa_null.monitor). The command sees the
# server through PULSE_SERVER and VEXA_PULSE_SINK, and VEXA_SOUND_SERVER=pulseaudio
# tells tests that start servers of their own which kind to start; the server
# ends with the command.
#   scripts/with-pulse.sh [--rate HZ] COMMAND [ARGS...]
set -euo pipefail
exec "$(dirname "$0")/with-sound-server.sh" pulseaudio "$@"
