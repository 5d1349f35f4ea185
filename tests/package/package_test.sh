#!/usr/bin/env bash
# Builds the Debian package from a build folder with cpack and checks what a
# user gets from `apt install ./vexa_*.deb`: the control data (name, version,
# architecture, a Depends that names every library the program links plus the
# output modules), the exact file list with owners and modes, no lintian errors
# or warnings, that apt can resolve every dependency and recommendation from
# the archive, the AppStream data and the licence; then installs it with dpkg
# into a throwaway root, starts the program from there, and removes it again.
# cpack itself must pack without a warning.
#   package_test.sh SOURCE_DIR BUILD_DIR PROBE VERSION
set -uo pipefail
src=${1:?} build=${2:?} probe=${3:?} version=${4:?}

tmp=$(mktemp -d "${TMPDIR:-/tmp}/vexa-package.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
arch=$(dpkg --print-architecture)

if ! cpack --config "$build/CPackConfig.cmake" -B "$tmp/out" >"$tmp/cpack.log" 2>&1; then
  cat "$tmp/cpack.log" >&2
  echo "FAIL: cpack" >&2
  exit 1
fi
if grep -q 'CMake Warning' "$tmp/cpack.log"; then
  cat "$tmp/cpack.log" >&2
  fail "cpack warns"
fi
deb=$tmp/out/vexa_${version}_${arch}.deb
if [[ ! -f $deb ]]; then
  ls -l "$tmp/out" >&2
  echo "FAIL: cpack made no vexa_${version}_${arch}.deb" >&2
  exit 1
fi

# --- Control data.
field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == vexa ]] || fail "Package is '$(field Package)'"
[[ $(field Version) == "$version" ]] || fail "Version is '$(field Version)', the project is $version"
[[ $(field Architecture) == "$arch" ]] || fail "Architecture is '$(field Architecture)', not $arch"
[[ $(field Section) == sound ]] || fail "Section is '$(field Section)'"
[[ $(field Maintainer) =~ ^[^\<]+\ \<[^@\>]+@[^@\>]+\>$ ]] || fail "Maintainer '$(field Maintainer)' is not 'Name <address>'"
description=$(field Description)
[[ $(wc -l <<<"$description") -ge 3 ]] || fail "Description has no long text: $description"

# Package names of a relation field, alternatives and versions dropped.
names() { field "$1" | tr ',|' '\n\n' | sed -E 's/\(.*\)//; s/^ +//; s/ +$//' | sed '/^$/d' | sort -u; }
depends=$(names Depends)
recommends=$(names Recommends)
has() { grep -qx -- "$2" <<<"$1"; }
for p in libmpg123-0 libout123-0 libpulse0 libqt6core6 libqt6gui6 libqt6widgets6 libqt6dbus6 libc6 \
         libstdc++6 mpg123; do
  has "$depends" "$p" || fail "Depends lacks $p: $(field Depends)"
done
# The libraries come with the lowest versions that have the symbols used.
for p in libmpg123-0 libout123-0 libqt6core6; do
  field Depends | grep -qE "(^|, )$p \(>= [^)]+\)" || fail "Depends names $p without a version"
done
for p in qt6-translations-l10n fonts-noto-cjk qt6-wayland; do
  has "$recommends" "$p" || fail "Recommends lacks $p: $(field Recommends)"
done

# --- File list: exactly the installed tree under /usr, owned by root.
dpkg-deb -c "$deb" >"$tmp/contents"
expected_files=(
  "-rwxr-xr-x ./usr/lib/vexa/vexa"
  "-rw-r--r-- ./usr/lib/vexa/Vexa.hlp"
  "-rw-r--r-- ./usr/lib/vexa/modules/vexa-sound.so"
  "lrwxrwxrwx ./usr/bin/vexa -> ../lib/vexa/vexa"
  "-rw-r--r-- ./usr/share/applications/vexa.desktop"
  "-rw-r--r-- ./usr/share/metainfo/org.example.vexa.metainfo.xml"
  "-rw-r--r-- ./usr/share/man/man1/vexa.1.gz"
  "-rw-r--r-- ./usr/share/doc/vexa/copyright"
  "-rw-r--r-- ./usr/share/doc/vexa/changelog.gz"
)
for size in 16 22 24 32 48 64 128 256; do
  expected_files+=("-rw-r--r-- ./usr/share/icons/hicolor/${size}x${size}/apps/vexa.png")
done
# mode path [-> target], folders left out; every line must be root/root.
awk '$2 != "root/root" { print "owner " $2 ": " $0 }' "$tmp/contents" >"$tmp/owners"
[[ -s $tmp/owners ]] && fail "entries not owned by root: $(cat "$tmp/owners")"
awk '$1 ~ /^d/ && $1 != "drwxr-xr-x" { print }' "$tmp/contents" >"$tmp/dirmodes"
[[ -s $tmp/dirmodes ]] && fail "folders with other modes than 755: $(cat "$tmp/dirmodes")"
awk '$1 !~ /^d/ { line = $1; for (i = 6; i <= NF; i++) line = line " " $i; print line }' \
  "$tmp/contents" | sort >"$tmp/files.actual"
printf '%s\n' "${expected_files[@]}" | sort >"$tmp/files.expected"
if ! diff -u "$tmp/files.expected" "$tmp/files.actual" >"$tmp/files.diff"; then
  cat "$tmp/files.diff" >&2
  fail "the package's files differ from the expected list (- expected, + in the package)"
fi

# --- The files themselves.
root=$tmp/extract
dpkg-deb -x "$deb" "$root"
program=$root/usr/lib/vexa/vexa
sound=$root/usr/lib/vexa/modules/vexa-sound.so
cmp -s "$src/data/Vexa.hlp" "$root/usr/lib/vexa/Vexa.hlp" || fail "Vexa.hlp differs from data/Vexa.hlp"
cmp -s "$src/data/copyright" "$root/usr/share/doc/vexa/copyright" || fail "copyright differs from data/copyright"
for elf in "$program" "$sound"; do
  readelf -S "$elf" | grep -qE '\.(symtab|debug_info)' && fail "$(basename "$elf") is not stripped"
  readelf -d "$elf" | grep -qE 'R(UN)?PATH' && fail "$(basename "$elf") keeps a run path"
done
# Every library the program and its sound module need, as the loader finds
# it here, comes from a package that Depends names (what dpkg-shlibdeps is
# there to get right).
for elf in "$program" "$sound"; do
  while read -r soname path; do
    owner=""
    for candidate in "$path" "$(readlink -f "$path")" "${path#/usr}" "/usr$path"; do
      owner=$(dpkg-query -S "$candidate" 2>/dev/null | head -n1 | cut -d: -f1) && [[ -n $owner ]] && break
    done
    if [[ -z $owner ]]; then
      fail "no package holds $soname ($path)"
    elif ! has "$depends" "$owner"; then
      fail "$(basename "$elf") links $soname from $owner, which Depends does not name"
    fi
  done < <(readelf -d "$elf" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | while read -r so; do
    ldd "$elf" | awk -v so="$so" '$1 == so && $3 ~ /^\// { print so, $3 }'
  done)
done
# The changelog's newest entry is this version, and so is the AppStream
# data's newest release, of the same day.
changelog=$(gzip -dc "$root/usr/share/doc/vexa/changelog.gz")
top=$(head -n1 <<<"$changelog")
[[ $top =~ ^vexa\ \(([^\)]+)\) ]] && [[ ${BASH_REMATCH[1]} == "$version" ]] ||
  fail "the changelog's newest entry is not $version: $top"
released=$(date -u -d "$(sed -n 's/^ -- .*>  //p' <<<"$changelog" | head -n1)" +%F 2>/dev/null)
metainfo=$root/usr/share/metainfo/org.example.vexa.metainfo.xml
release=$(python3 -c '
import sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
r = root.find("releases/release")
print(r.get("version"), r.get("date"), root.findtext("project_license"))' "$metainfo" 2>&1)
[[ $release == "$version $released MIT" ]] ||
  fail "the AppStream data's newest release and licence are '$release', not '$version $released MIT'"
if ! report=$(appstreamcli validate-tree --strict --no-net "$root/usr" 2>&1); then
  echo "$report" >&2
  fail "appstreamcli validate-tree does not accept the package's files"
fi
# The licence: LICENSE of the sources (MIT), its text in the copyright file
# under the name Debian's format gives it (Expat).
copyright=$root/usr/share/doc/vexa/copyright
head -n1 "$src/LICENSE" | grep -qx 'MIT License' || fail "LICENSE is not the MIT licence"
holder=$(sed -n 's/^Copyright (c) //p' "$src/LICENSE")
grep -qx "Copyright: $holder" "$copyright" || fail "the copyright file does not name '$holder' as LICENSE does"
licence_text=$(sed -n '/^Permission is hereby granted/,$p' "$src/LICENSE")
copyright_text=$(awk '/^License: / { name = $2; inside = (name == "Expat"); next }
                      /^[^ ]/ { inside = 0 } inside { sub(/^ /, ""); if ($0 == ".") $0 = ""; print }' \
                 "$copyright")
[[ -n $licence_text && $copyright_text == "$licence_text" ]] ||
  fail "the copyright file's Expat text is not LICENSE's"
grep -E '^License: ' "$copyright" | grep -vqx 'License: Expat' &&
  fail "the copyright file names a licence other than Expat: $(grep -E '^License: ' "$copyright")"
if ! report=$(desktop-file-validate "$root/usr/share/applications/vexa.desktop" 2>&1) || [[ -n $report ]]; then
  echo "$report" >&2
  fail "desktop-file-validate does not accept the packaged vexa.desktop"
fi
tryexec=$(sed -n 's/^TryExec=//p' "$root/usr/share/applications/vexa.desktop")
[[ -z $tryexec || -x $root/usr/bin/$tryexec ]] || fail "TryExec=$tryexec is no program in /usr/bin"

# --- lintian: no errors and no warnings; the rest is shown.
if command -v lintian >/dev/null; then
  lintian --display-info "$deb" 2>&1 | grep -v 'running with root privileges' >"$tmp/lintian" || true
  [[ -s $tmp/lintian ]] && cat "$tmp/lintian"
  grep -E '^[EW]: ' "$tmp/lintian" >/dev/null && fail "lintian reports errors or warnings"
else
  fail "lintian is not installed (scripts/install-deps.sh --test)"
fi

# --- apt finds everything the package asks for, as `apt install ./vexa_*.deb` would.
# apt passes over a recommendation it cannot find, so each group of every
# relation needs an alternative with an installable version (one apt call).
groups=$(for relation in Depends Recommends Suggests; do
  field "$relation" | sed -E 's/\([^)]*\)//g' | tr ',' '\n' | sed -E 's/ +//g; /^$/d; s/^/'"$relation"': /'
done)
candidates=$(apt-cache policy $(sed 's/^[A-Za-z]*: //' <<<"$groups" | tr '|' ' ') 2>/dev/null |
  awk '/^[^ ].*:$/ { name = substr($1, 1, length($1) - 1) } $1 == "Candidate:" && $2 != "(none)" { print name }')
while read -r relation group; do
  found=0
  for alternative in $(tr '|' ' ' <<<"$group"); do
    has "$candidates" "$alternative" && found=1
  done
  [[ $found -eq 1 ]] || fail "$relation apt knows no installable package of '$group'"
done <<<"$groups"
if ! apt-get install --simulate -q -o Debug::NoLocking=1 "$deb" >"$tmp/apt.log" 2>&1; then
  cat "$tmp/apt.log" >&2
  fail "apt cannot install the package with its dependencies"
fi

# --- Installed by dpkg into a throwaway root, started from there, removed.
admin=$tmp/dpkgroot/var/lib/dpkg
mkdir -p "$admin/info" "$admin/updates" "$admin/triggers"
touch "$admin/status" "$admin/available"
dpkg_root=(dpkg --root="$tmp/dpkgroot" --log=/dev/null --force-depends --force-not-root
           --force-script-chrootless)
if ! "${dpkg_root[@]}" -i "$deb" >"$tmp/dpkg.log" 2>&1; then
  cat "$tmp/dpkg.log" >&2
  fail "dpkg -i into a throwaway root"
else
  installed=$tmp/dpkgroot
  cp "$probe" "$installed/usr/lib/vexa/appdir_probe"
  help=$(QT_QPA_PLATFORM=offscreen "$installed/usr/lib/vexa/appdir_probe")
  rm "$installed/usr/lib/vexa/appdir_probe"
  [[ $help == "$(readlink -f "$installed/usr/lib/vexa")/Vexa.hlp" && -f $help ]] ||
    fail "the installed program looks for its help file at '$help'"
  # No session bus: the program must not hand over to a player running elsewhere.
  export DBUS_SESSION_BUS_ADDRESS=unix:path=$tmp/no-bus
  out=$(QT_QPA_PLATFORM=offscreen timeout -s TERM 5 "$installed/usr/bin/vexa" --version 2>&1)
  rc=$?
  [[ $rc -eq 0 && $out == "vexa $version" ]] ||
    fail "/usr/bin/vexa --version ended with status $rc, printing '$out'"
  QT_QPA_PLATFORM=offscreen timeout -s TERM 3 "$installed/usr/bin/vexa" >"$tmp/run.log" 2>&1
  rc=$?
  if [[ $rc -ne 124 ]]; then
    cat "$tmp/run.log" >&2
    fail "/usr/bin/vexa from the installed package ended by itself with status $rc"
  fi
  if ! "${dpkg_root[@]}" -r vexa >>"$tmp/dpkg.log" 2>&1; then
    cat "$tmp/dpkg.log" >&2
    fail "dpkg -r from the throwaway root"
  fi
  left=$(find "$installed" -path "$installed/var" -prune -o ! -type d -print)
  [[ -n $left ]] && fail "files left after dpkg -r: $left"
fi

[[ $failures -eq 0 ]] && echo "Debian package OK: $(basename "$deb")"
exit $((failures > 0))
