#!/usr/bin/env bash
# Installs the Debian package the way a user does, `apt install ./vexa_*.deb`,
# on a fresh minimal Debian 12 made by debootstrap in a temporary folder, and
# starts the program there (--version, then its window offscreen): proof that
# the package's dependencies bring in everything the program needs. Needs root
# (debootstrap, chroot) and the Debian archive; downloads about 200 MB and
# takes a few minutes, so it is not part of the test suite (package_deb checks
# the package in seconds).
#   scripts/check-deb.sh [PACKAGE.deb]    default: the newest build/deb/vexa_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."

deb=${1:-$(ls -t build/deb/vexa_*.deb 2>/dev/null | head -n1)}
[[ -n $deb && -f $deb ]] || { echo "no package: run scripts/make-deb.sh first" >&2; exit 2; }
[[ $(id -u) -eq 0 ]] || { echo "needs root (debootstrap and chroot)" >&2; exit 2; }
command -v debootstrap >/dev/null || { echo "debootstrap missing: scripts/install-deps.sh --test" >&2; exit 2; }
version=$(dpkg-deb -f "$deb" Version)

tmp=$(mktemp -d "${TMPDIR:-/tmp}/vexa-fresh.XXXXXX")
root=$tmp/root
cleanup() {
  mountpoint -q "$root/proc" && umount "$root/proc"
  rm -rf "$tmp"
}
trap cleanup EXIT

echo "=== debootstrap bookworm (minbase)"
debootstrap --variant=minbase bookworm "$root" >"$tmp/debootstrap.log" 2>&1 ||
  { tail -n 20 "$tmp/debootstrap.log" >&2; exit 1; }
cp "$deb" "$root/tmp/"
mount -t proc proc "$root/proc"
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"; }

echo "=== apt install ./$(basename "$deb")"
in_root sh -c 'apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q "/tmp/$1"' \
  sh "$(basename "$deb")" >"$tmp/apt.log" 2>&1 || { tail -n 30 "$tmp/apt.log" >&2; exit 1; }
grep -E '^[0-9]+ upgraded, [0-9]+ newly installed' "$tmp/apt.log"

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
[[ $(in_root dpkg-query -W -f='${Status} ${Version}' vexa) == "install ok installed $version" ]] ||
  fail "vexa $version is not installed"
for p in mpg123 qt6-translations-l10n fonts-noto-cjk qt6-wayland; do
  in_root dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' ||
    fail "$p did not come with the package"
done
in_root test -f "/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/mpg123/output_pulse.so" ||
  fail "libout123's pulse module is missing"

echo "=== start /usr/bin/vexa"
out=$(in_root timeout 5 env QT_QPA_PLATFORM=offscreen vexa --version 2>&1) && rc=0 || rc=$?
echo "$out"
[[ $rc -eq 0 && $out == "vexa $version" ]] || fail "vexa --version ended with status $rc"
rc=0
in_root timeout -s TERM 3 env QT_QPA_PLATFORM=offscreen vexa >"$tmp/run.log" 2>&1 || rc=$?
if [[ $rc -ne 124 ]]; then
  cat "$tmp/run.log" >&2
  fail "vexa ended by itself with status $rc"
fi

[[ $failures -eq 0 ]] && echo "installed and started on a fresh Debian 12: $(basename "$deb")"
exit $((failures > 0))
