#!/usr/bin/env bash
# Runs one test beside a sound server of its own, so that the tests that play
# into or record from a sink run side by side instead of one at a time. The
# kind is VEXA_TEST_SOUND_SERVER's, else that of the server the whole run is
# beside (VEXA_SOUND_SERVER, as scripts/with-pipewire.sh sets it), else
# pulseaudio; the other kind is pipewire. The
# test gets the environment scripts/with-sound-server.sh gives (PULSE_SERVER,
# VEXA_PULSE_SINK, VEXA_SOUND_SERVER, an XDG_RUNTIME_DIR of the server's).
#   with_private_sound_server.sh COMMAND [ARGS...]
set -euo pipefail
exec "$(dirname "$0")/../../scripts/with-sound-server.sh" \
  "${VEXA_TEST_SOUND_SERVER:-${VEXA_SOUND_SERVER:-pulseaudio}}" "$@"
