#!/usr/bin/env bash
# Runs the benchmark programs that a build produced; builds nothing.
#   bench/run.sh [BUILD_DIR]   default: build/bench
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build/bench}
status=0
for prog in lists_bench filemenu_bench windows_bench decoder_bench desktop_bench; do
  exe=$dir/bench/$prog
  if [[ ! -x $exe ]]; then
    echo "=== $prog: not built in $dir" >&2
    status=1
    continue
  fi
  echo "=== $prog"
  # Beside a private PulseAudio null sink, for the programs that play sound.
  scripts/with-pulse.sh "$exe" || status=1
done
# Start-up, CPU and memory beside Audacious and mpg123: the script installs
# Audacious and runs the program beside a private sound server.
if [[ -x $dir/bench/startup_bench ]]; then
  echo "=== startup_bench"
  bench/startup_bench.sh "$dir" || status=1
else
  echo "=== startup_bench: not built in $dir" >&2
  status=1
fi
exit $status
