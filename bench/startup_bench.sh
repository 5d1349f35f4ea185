#!/usr/bin/env bash
# Installs the peer the start-up benchmark compares with (Audacious; mpg123
# comes with the build dependencies) and runs the benchmark beside a private
# PulseAudio null sink, then beside a private PipeWire's pulse server. The
# benchmark starts its own Xvfb.
#   bench/startup_bench.sh [BUILD_DIR]   default: build/bench
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build/bench}
if ! command -v audacious >/dev/null; then
  sudo=()
  if [[ $(id -u) -ne 0 ]]; then sudo=(sudo); fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get install -y -q --no-install-recommends audacious audacious-plugins
fi
status=0
for server in pulse pipewire; do
  scripts/with-$server.sh "$dir/bench/startup_bench" || status=1
  echo
done
exit $status
