#!/usr/bin/env bash
# Runs a command beside a private PipeWire (pipewire, wireplumber and
# pipewire-pulse, as Debian 12's desktop runs them, with a D-Bus session bus of
# their own) whose only sink is a null sink named vexa_null (its monitor:
# vexa_null.monitor). The command sees the server through PULSE_SERVER and
# VEXA_PULSE_SINK, and VEXA_SOUND_SERVER=pipewire tells tests that start
# servers of their own which kind to start; the server ends with the command.
#   scripts/with-pipewire.sh [--rate HZ] COMMAND [ARGS...]
set -euo pipefail
exec "$(dirname "$0")/with-sound-server.sh" pipewire "$@"
