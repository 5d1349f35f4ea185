#!/usr/bin/env bash
# Checks the lock rules written as clang thread-safety annotations
# (src/base/threadannotations.h) in the code that has threads and locks: the
# engine and the sound outputs. A syntax-only clang pass, warnings as errors;
# takes a few seconds and builds nothing.
#   scripts/check-thread-safety.sh
set -euo pipefail
cd "$(dirname "$0")/.."

flags=(-std=c++20 -fsyntax-only -fPIC -Isrc
       -Wthread-safety -Wthread-safety-beta -Werror
       $(pkg-config --cflags Qt6Core libmpg123 libout123 libpulse))
sources=(src/engine/*.cpp src/sound/*.cpp src/sound/module/*.cpp)
if printf '%s\0' "${sources[@]}" | xargs -0 -n 1 -P "$(nproc)" clang++ "${flags[@]}"; then
  echo "thread-safety annotations: ${#sources[@]} files checked, no warnings"
else
  echo "thread-safety annotations: the lock rules above are broken" >&2
  exit 1
fi
