#!/usr/bin/env bash
# Runs the benchmark programs that a build produced; builds nothing.
#   bench/run.sh [BUILD_DIR]   default: build/bench
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build/bench}
status=0
for prog in lists_bench windows_bench; do
  exe=$dir/bench/$prog
  if [[ ! -x $exe ]]; then
    echo "=== $prog: not built in $dir" >&2
    status=1
    continue
  fi
  echo "=== $prog"
  "$exe" || status=1
done
exit $status
