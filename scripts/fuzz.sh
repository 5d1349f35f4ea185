#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (build/fuzz, VEXA_FUZZ=ON), generates
# their seed inputs, replays the saved regression inputs, then fuzzes each
# target for a bounded time, both at once. Fails when a target crashes, leaks,
# hangs or fails one of its checks; the input that did it is left in
# build/fuzz/artifacts/<target>/ (copy it to tests/data/fuzz-regressions/<target>/
# once the fault is fixed, so the plain test suite replays it from then on).
#   scripts/fuzz.sh [decoder|playlist ...]   default: both
#   VEXA_FUZZ_SECONDS   fuzzing time per target (default 60)
#   VEXA_FUZZ_JOBS      fuzzing processes per target (default 1)
#   VEXA_FUZZ_MAX_LEN   largest input, for every target named (default: each target's own)
# A long local campaign, e.g. of the playlist reader for an hour on 8 cores, with
# inputs large enough to cross its 9999-entry limit (the corpus in build/fuzz/corpus
# is kept between runs):
#   VEXA_FUZZ_SECONDS=3600 VEXA_FUZZ_JOBS=8 VEXA_FUZZ_MAX_LEN=32768 scripts/fuzz.sh playlist
#   VEXA_FUZZ_SECONDS=3600 VEXA_FUZZ_JOBS=$(nproc) scripts/fuzz.sh decoder   (the decoder, on every core)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

scripts/install-deps.sh --test

targets=("$@")
[[ ${#targets[@]} -gt 0 ]] || targets=(decoder playlist)
seconds=${VEXA_FUZZ_SECONDS:-60}
jobs=${VEXA_FUZZ_JOBS:-1}
dir=build/fuzz

# The largest input each target is given: the decoder's seeds are heads of
# real tracks. A playlist's entries are checked one by one, so its inputs are
# kept small enough for many runs a second; crossing the 9999-entry limit
# takes 10000 lines, left to the replayed test inputs and to long campaigns.
declare -A max_len=([decoder]=65536 [playlist]=512)

: "${ASAN_OPTIONS:=detect_leaks=1:abort_on_error=1}"
: "${LSAN_OPTIONS:=suppressions=$root/tests/sanitizers/lsan.supp:print_suppressions=0}"
: "${UBSAN_OPTIONS:=print_stacktrace=1:halt_on_error=1}"
export ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS

echo "=== fuzz: build"
cmake -S . -B "$dir" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVEXA_FUZZ=ON -DVEXA_TESTS=OFF -DVEXA_BENCH=OFF -DVEXA_WERROR=ON >/dev/null
cmake --build "$dir" -j "$(nproc)" --target "${targets[@]/%/_fuzz}"

echo "=== fuzz: seeds"
scripts/make-fuzz-corpus.sh "$dir/seeds"

status=0
passed=0
failed=0
pids=()
for t in "${targets[@]}"; do
  [[ -n ${max_len[$t]:-} ]] || { echo "unknown fuzz target $t" >&2; exit 2; }
  exe=$dir/fuzz/${t}_fuzz
  # Inputs found in earlier runs stay in the corpus; the seeds are refreshed.
  corpus=$dir/corpus/$t
  artifacts=$dir/artifacts/$t
  mkdir -p "$corpus" "$artifacts"
  cp "$dir/seeds/$t"/* "$corpus"/
  log=$dir/$t.log

  regressions=(tests/data/fuzz-regressions/"$t"/*)
  if [[ -e ${regressions[0]} ]]; then
    echo "=== fuzz: $t: ${#regressions[@]} saved regression inputs"
    if ! "$exe" -runs=1 "${regressions[@]}" >"$log.replay" 2>&1; then
      echo "FAIL: $t: a saved regression input fails again" >&2
      grep -E 'fault:|ERROR:|SUMMARY:|^Running:' "$log.replay" | head -20 >&2
      status=1
      failed=$((failed + 1))
      continue
    fi
  fi

  echo "=== fuzz: $t: ${seconds}s"
  extra=()
  [[ $jobs -le 1 ]] || extra+=(-fork="$jobs")
  [[ ! -f fuzz/$t.dict ]] || extra+=(-dict="fuzz/$t.dict")
  "$exe" -max_total_time="$seconds" -max_len="${VEXA_FUZZ_MAX_LEN:-${max_len[$t]}}" -timeout=30 -rss_limit_mb=4096 \
    "${extra[@]}" -print_final_stats=1 -artifact_prefix="$artifacts/" \
    "$corpus" >"$log" 2>&1 &
  pids+=("$!:$t")
done

for entry in "${pids[@]}"; do
  pid=${entry%%:*}
  t=${entry#*:}
  log=$dir/$t.log
  if wait "$pid"; then
    last=$(grep -E '^#[0-9]+' "$log" | tail -n 1 || true)
    echo "ok: $t: no fault; ${last:-no status line} (log: $log)"
    passed=$((passed + 1))
  else
    echo "FAIL: $t found a fault; inputs in $dir/artifacts/$t/, log: $log" >&2
    grep -E 'fault:|ERROR:|SUMMARY:|Test unit written' "$log" | head -20 >&2
    status=1
    failed=$((failed + 1))
  fi
done
echo "fuzz: $passed passed, $failed failed"
exit $status
