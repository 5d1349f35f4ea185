#!/usr/bin/env bash
# Builds the Debian package: installs what the build needs, makes a build with
# Debian's own compiler and linker flags (dpkg-buildflags, all hardening on) in
# build/deb, packs it with cpack and shows what lintian says of it.
#   scripts/make-deb.sh        ->  build/deb/vexa_VERSION_ARCH.deb
# Then install it, with what it depends on:
#   sudo apt install ./build/deb/vexa_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

dir=build/deb
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
# File times in the package from the last commit, so the same commit packs to
# the same bytes.
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || date +%s)}
# Build type None: the flags are dpkg-buildflags' alone, as in Debian's own builds.
# The linker flags go to the program and to the sound module it loads alike.
ldflags=$(dpkg-buildflags --get LDFLAGS)
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=None -DVEXA_TESTS=OFF -DVEXA_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$ldflags" -DCMAKE_SHARED_LINKER_FLAGS="$ldflags" \
  -DCMAKE_MODULE_LINKER_FLAGS="$ldflags" >/dev/null
cmake --build "$dir" -j "${VEXA_JOBS:-$(nproc)}"
rm -f "$dir"/vexa_*.deb
# cpack's own messages only when it fails or warns (a warning of CMake's
# reading CPackConfig.cmake goes to standard error).
if ! (cd "$dir" && cpack >cpack.log 2>&1) || grep -q 'CMake Warning' "$dir/cpack.log"; then
  cat "$dir/cpack.log" >&2
  exit 1
fi
deb=$(ls "$dir"/vexa_*.deb)
if command -v lintian >/dev/null; then
  lintian --display-info "$deb" 2>&1 | grep -v 'running with root privileges' | tee "$dir/lintian.log" || true
  # Every binary in the package is built with all of Debian's hardening.
  if grep -q 'hardening-' "$dir/lintian.log"; then
    echo "lintian finds binaries built without Debian's hardening flags" >&2
    exit 1
  fi
fi
echo "$deb"
