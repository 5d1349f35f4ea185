#!/usr/bin/env bash
# Runs the benchmark programs that a build produced; builds nothing. The ones
# that play sound run beside a private PulseAudio null sink; start-up, CPU,
# wake-ups, pause and seek at the monitor, and peak memory on the user's path
# run once beside PulseAudio and once beside PipeWire's pulse server (pause and
# seek also beside a PipeWire at 48 kHz), and so does the time the process
# lives on after it is asked to quit.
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
  scripts/with-pulse.sh "$exe" || status=1
done
# Start-up, CPU and wake-ups beside a bare Qt 6 window, Audacious and mpg123:
# the script installs Audacious and runs the program beside each server.
if [[ -x $dir/bench/startup_bench && -x $dir/bench/barewindow ]]; then
  echo "=== startup_bench"
  bench/startup_bench.sh "$dir" || status=1
else
  echo "=== startup_bench: not built in $dir" >&2
  status=1
fi
for server in pulse pipewire; do
  if [[ -x $dir/bench/monitor_bench ]]; then
    echo "=== monitor_bench ($server)"
    scripts/with-$server.sh "$dir/bench/monitor_bench" || status=1
    # Once more with the sink and PipeWire's graph at 48 kHz, as a sound
    # card sets them.
    if [[ $server == pipewire ]]; then
      echo "=== monitor_bench ($server, 48 kHz)"
      scripts/with-$server.sh --rate 48000 "$dir/bench/monitor_bench" || status=1
    fi
  else
    echo "=== monitor_bench: not built in $dir" >&2
    status=1
  fi
  echo "=== memory_bench ($server)"
  scripts/with-$server.sh python3 bench/memory_bench.py "$dir" || status=1
  echo "=== exit_bench ($server)"
  scripts/with-$server.sh python3 bench/exit_bench.py "$dir" || status=1
done
exit $status
