#!/usr/bin/env bash
# Installs a build into a temporary prefix and checks the tree a user gets:
# the program and its help file, the relative link on the PATH, the menu entry,
# the AppStream data and the icons; then moves the whole tree elsewhere and
# checks that the program, started through the link, still finds its help file
# and starts.
#   install_test.sh SOURCE_DIR BUILD_DIR PROBE
set -uo pipefail
src=${1:?} build=${2:?} probe=${3:?}

tmp=$(mktemp -d "${TMPDIR:-/tmp}/vexa-install.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

prefix=$tmp/first
if ! cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" 2>&1; then
  cat "$tmp/install.log" >&2
  echo "FAIL: cmake --install" >&2
  exit 1
fi

# The program, its help file and the link.
[[ -x $prefix/lib/vexa/vexa && ! -L $prefix/lib/vexa/vexa ]] || fail "lib/vexa/vexa is not an executable file"
cmp -s "$src/data/Vexa.hlp" "$prefix/lib/vexa/Vexa.hlp" || fail "lib/vexa/Vexa.hlp differs from data/Vexa.hlp"
[[ -f $prefix/lib/vexa/modules/vexa-sound.so ]] || fail "lib/vexa/modules/vexa-sound.so (the sound output) is missing"
if [[ -L $prefix/bin/vexa ]]; then
  target=$(readlink "$prefix/bin/vexa")
  [[ $target == ../lib/vexa/vexa ]] || fail "bin/vexa points to '$target', not to ../lib/vexa/vexa"
  [[ $(readlink -f "$prefix/bin/vexa") == "$(readlink -f "$prefix/lib/vexa/vexa")" ]] ||
    fail "bin/vexa does not resolve to lib/vexa/vexa"
else
  fail "bin/vexa is not a link"
fi
# Nothing may point back into the build tree.
if readelf -d "$prefix/lib/vexa/vexa" | grep -E 'R(UN)?PATH' | grep -qF "$build"; then
  fail "the installed program keeps a run path into the build tree"
fi

# The menu entry.
desktop=$prefix/share/applications/vexa.desktop
if [[ -f $desktop ]]; then
  # Warnings and hints count too: some of them become errors in later versions.
  if ! report=$(desktop-file-validate "$desktop" 2>&1) || [[ -n $report ]]; then
    echo "$report" >&2
    fail "desktop-file-validate does not accept vexa.desktop as it stands"
  fi
  # The name is the program's own, in Latin letters in every language.
  grep -qx 'Name\[ja\]=Vexa' "$desktop" || fail "vexa.desktop lacks Name[ja]"
  for key in 'GenericName\[ja\]' 'Comment\[ja\]'; do
    line=$(grep -E "^${key}=" "$desktop" || true)
    # Japanese text: at least one byte outside ASCII.
    if [[ -z $line ]] || ! LC_ALL=C grep -qP '[\x80-\xff]' <<<"$line"; then
      fail "vexa.desktop lacks a Japanese ${key//\\/}"
    fi
  done
  grep -qx 'Categories=AudioVideo;Audio;Player;' "$desktop" || fail "vexa.desktop categories"
  exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
  [[ -n $exec_name && -x $prefix/bin/$exec_name ]] || fail "Exec=$exec_name is not in bin/"
  grep -qx 'Icon=vexa' "$desktop" || fail "vexa.desktop names another icon"
else
  fail "share/applications/vexa.desktop missing"
fi

# The software centre's entry: AppStream's own validator on the whole tree,
# which also finds the menu entry it launches; warnings and hints count.
metainfo=$prefix/share/metainfo/org.example.vexa.metainfo.xml
if [[ -f $metainfo ]]; then
  cmp -s "$src/data/org.example.vexa.metainfo.xml" "$metainfo" ||
    fail "share/metainfo/org.example.vexa.metainfo.xml differs from data/"
  if ! report=$(appstreamcli validate-tree --strict --no-net "$prefix" 2>&1); then
    echo "$report" >&2
    fail "appstreamcli validate-tree does not accept the installed tree"
  fi
  # What AppStream leaves optional and the desktop relies on: English and
  # Japanese texts, the file types of the menu entry, screenshots that are
  # the source tree's own.
  problems=$(python3 - "$metainfo" "$desktop" "$src/docs" <<'PY'
import os, sys, xml.etree.ElementTree as ET
metainfo, desktop, docs = sys.argv[1:]
root = ET.parse(metainfo).getroot()
lang = "{http://www.w3.org/XML/1998/namespace}lang"
for tag in ("name", "summary"):
    langs = {e.get(lang) for e in root.findall(tag)}
    if not {None, "ja"} <= langs:
        print("%s in %s" % (tag, sorted(l or "en" for l in langs)))
paragraphs = {p.get(lang) for p in root.findall("description/p")}
if not {None, "ja"} <= paragraphs:
    print("description in %s" % sorted(l or "en" for l in paragraphs))
with open(desktop) as f:
    mime = next((l.strip()[len("MimeType="):] for l in f if l.startswith("MimeType=")), "")
wanted = sorted(t for t in mime.split(";") if t)
given = sorted(e.text for e in root.findall("provides/mediatype"))
if given != wanted:
    print("provides %s, the menu entry opens %s" % (given, wanted))
shots = [e.text for e in root.findall("screenshots/screenshot/image")]
if not shots:
    print("no screenshots")
for url in shots:
    if not os.path.isfile(os.path.join(docs, os.path.basename(url))):
        print("screenshot %s is not in docs/" % url)
PY
)
  [[ -z $problems ]] || fail "the AppStream data: $problems"
else
  fail "share/metainfo/org.example.vexa.metainfo.xml missing"
fi

# The icons: PNG files of the size their folder names.
png_size() { # width x height from the IHDR chunk
  local hex
  hex=$(od -An -tx1 -j16 -N8 "$1" | tr -d ' \n')
  echo "$((16#${hex:0:8}))x$((16#${hex:8:8}))"
}
for size in 16 22 24 32 48 64 128 256; do
  icon=$prefix/share/icons/hicolor/${size}x${size}/apps/vexa.png
  if [[ ! -f $icon ]]; then
    fail "icon ${size}x${size} missing"
  elif [[ $(head -c 8 "$icon" | od -An -tx1 | tr -d ' \n') != 89504e470d0a1a0a ]]; then
    fail "icon ${size}x${size} is not a PNG file"
  elif [[ $(png_size "$icon") != "${size}x${size}" ]]; then
    fail "icon ${size}x${size} is $(png_size "$icon")"
  fi
done

# Relocated: the same tree under another name, started through its links.
moved=$tmp/elsewhere
mv "$prefix" "$moved"
cp "$probe" "$moved/lib/vexa/appdir_probe"
ln -s ../lib/vexa/appdir_probe "$moved/bin/appdir_probe"
help=$(QT_QPA_PLATFORM=offscreen "$moved/bin/appdir_probe")
[[ $help == "$(readlink -f "$moved/lib/vexa")/Vexa.hlp" ]] ||
  fail "through bin/, the program looks for its help file at '$help'"
[[ -f $help ]] || fail "the help file the program looks for is not there: $help"

# The program itself starts through the link and stays up until it is told to end.
# Away from any session bus: a player of the user's that runs already would
# take the start over, and this one would end at once.
env -u DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR="$tmp" QT_QPA_PLATFORM=offscreen \
  timeout -s TERM 3 "$moved/bin/vexa" >"$tmp/run.log" 2>&1
rc=$?
if [[ $rc -ne 124 ]]; then
  cat "$tmp/run.log" >&2
  fail "bin/vexa ended by itself with status $rc"
fi

[[ $failures -eq 0 ]] && echo "install tree OK"
exit $((failures > 0))
