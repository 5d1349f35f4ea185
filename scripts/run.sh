#!/usr/bin/env bash
# Installs what Vexa needs, builds it and starts the player.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVEXA_TESTS=OFF -DVEXA_BENCH=OFF >/dev/null
cmake --build build/release -j "$(nproc)"
exec build/release/src/vexa "$@"
