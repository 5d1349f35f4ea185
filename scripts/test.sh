#!/usr/bin/env bash
# Installs what the tests need, builds Vexa three times (plain, with
# AddressSanitizer + UndefinedBehaviorSanitizer, with ThreadSanitizer) and runs
# the whole suite on each build. Each test that needs a sound server (label
# sound_server: the *_pulse_test programs and the end-to-end scenarios) gets a
# private PulseAudio null sink of its own, so they run side by side; the rest
# run beside one shared private server. The plain build's sound-server tests
# run once more, each beside a private PipeWire with its pulse server. Before the builds: every C++ file must be
# as clang-format writes it, every include must run down a declared layer
# dependency (scripts/check-layers.py), and clang checks the lock annotations
# of the engine and the outputs (scripts/check-thread-safety.sh). The builds
# treat warnings as errors.
# Then fuzzes the decoder and the playlist
# reader for a bounded time (scripts/fuzz.sh).
#   scripts/test.sh [plain|asan|tsan|fuzz ...]   default: all four
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

scripts/install-deps.sh --test

variants=("$@")
[[ ${#variants[@]} -gt 0 ]] || variants=(plain asan tsan fuzz)
jobs=$(nproc)

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export LSAN_OPTIONS="suppressions=$root/tests/sanitizers/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="suppressions=$root/tests/sanitizers/tsan.supp:halt_on_error=1:second_deadlock_stack=1"

status=0
# The checks that need no build, once for every run (a few seconds).
echo "=== format"
if git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror; then
  echo "format: every C++ file as .clang-format writes it"
else
  echo "format: the files above differ from .clang-format (clang-format -i them)" >&2
  status=1
fi
echo "=== layers"
scripts/check-layers.py || status=1
echo "=== thread-safety annotations"
scripts/check-thread-safety.sh || status=1
for v in "${variants[@]}"; do
  case $v in
    plain) flags=() ;;
    asan) flags=(-DVEXA_ASAN=ON) ;;
    tsan) flags=(-DVEXA_TSAN=ON) ;;
    fuzz)
      echo "=== fuzz"
      scripts/fuzz.sh || status=1
      continue
      ;;
    *) echo "unknown variant $v" >&2; exit 2 ;;
  esac
  dir=build/test-$v
  echo "=== $v: build"
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEXA_BENCH=OFF -DVEXA_WERROR=ON "${flags[@]}" >/dev/null
  cmake --build "$dir" -j "$jobs"
  echo "=== $v: test"
  if ! scripts/with-pulse.sh ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 600; then
    status=1
  fi
  if [[ $v == plain ]]; then
    echo "=== $v: sound-server tests on PipeWire"
    if ! VEXA_TEST_SOUND_SERVER=pipewire ctest --test-dir "$dir" -L sound_server -j "$jobs" \
      --output-on-failure --timeout 600; then
      status=1
    fi
  fi
done
exit $status
