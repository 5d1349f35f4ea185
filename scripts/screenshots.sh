#!/usr/bin/env bash
# Makes the README's screenshots: builds Vexa, starts it on a private X server
# (Xvfb, with Openbox to draw the window frames) beside a private PulseAudio
# null sink, opens a folder of three short
# tracks with Japanese names, lets the first one play for a moment and
# captures the main window, then opens the queue window ("再生リスト(&L)",
# Alt+L) and captures that.
#   scripts/screenshots.sh [OUT_DIR]   default: docs
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

if [[ "${1:-}" != --inner ]]; then
  out=$(realpath -m "${1:-docs}")
  scripts/install-deps.sh --test
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVEXA_TESTS=OFF \
    -DVEXA_BENCH=OFF >/dev/null
  cmake --build build/release -j "$(nproc)" --target vexa
  mkdir -p "$out"
  exec scripts/with-pulse.sh "$0" --inner "$out"
fi
out=$2

# A fixed folder, so that the paths in the pictures stay the same from run to run.
work=/tmp/vexa-screenshots
rm -rf "$work"
mkdir -p "$work"
stop() { # PID: end it and wait for it
  if [[ -n ${1:-} ]]; then kill "$1" 2>/dev/null || true; wait "$1" 2>/dev/null || true; fi
}
cleanup() {
  stop "${vexa_pid:-}"
  stop "${wm_pid:-}"
  stop "${x_pid:-}"
  rm -rf "$work"
}
trap cleanup EXIT

# A small album: tones, so nothing copyrighted ends up in a picture.
# The folder's path is typed into the folder browser, so it stays in ASCII:
# xdotool types other characters through keymap changes that can drop keys.
album="$work/Music/Summer"
mkdir -p "$album"
n=0
for title in "朝の歌" "夕立" "星空の下で"; do
  n=$((n + 1))
  sox -R -n -r 44100 -c 2 -b 16 "$work/t.wav" synth $((20 + 7 * n)) sine $((220 * n)) gain -12
  lame --quiet -b 128 "$work/t.wav" "$album/0$n $title.mp3"
done
rm -f "$work/t.wav"

# A free display number for the private X server.
d=90
while [[ -e /tmp/.X$d-lock || -e /tmp/.X11-unix/X$d ]]; do d=$((d + 1)); done
Xvfb ":$d" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
x_pid=$!
export DISPLAY=:$d
for _ in $(seq 1 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
# Openbox with its stock settings, not the user's.
XDG_CONFIG_HOME=$work/config openbox --sm-disable >"$work/openbox.log" 2>&1 &
wm_pid=$!
for _ in $(seq 1 50); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window && break; sleep 0.1; done
# It takes over the screen a moment after it announces itself.
sleep 1

export LANG=ja_JP.UTF-8 LC_ALL=C.UTF-8
unset QT_QPA_PLATFORM
build/release/src/vexa >"$work/vexa.log" 2>&1 &
vexa_pid=$!

# The one visible window whose name matches, once it has been mapped.
window() {
  local id
  for _ in $(seq 1 300); do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | tail -n 1 || true)
    if [[ -n $id ]]; then echo "$id"; return 0; fi
    sleep 0.1
  done
  echo "screenshots: no window named '$1'" >&2
  cat "$work/vexa.log" >&2
  echo "windows on the screen:" >&2
  for w in $(xdotool search --onlyvisible --name . 2>/dev/null); do
    echo "  $(xdotool getwindowname "$w")" >&2
  done
  return 1
}
focus() { xdotool windowactivate --sync "$1" 2>/dev/null || xdotool windowfocus --sync "$1"; sleep 0.3; }

main=$(window '^Vexa$')
focus "$main"
# "フォルダから開く(&D)" (Ctrl+F): the folder browser takes a typed path.
xdotool key --clearmodifiers ctrl+f
browser=$(window '^フォルダの参照$')
focus "$browser"
# The file-name field has the focus; a typed folder path and Return choose it.
xdotool type --delay 20 "$album"
sleep 0.3
xdotool key Return
# Playing the first track; the caption becomes its path.
main=$(window '01 ')
sleep 4.3
import -frame -strip -window "$main" "$out/screenshot-main.png"

focus "$main"
xdotool key --clearmodifiers alt+l
queue=$(window '^Form3$')
sleep 0.5
import -frame -strip -window "$queue" "$out/screenshot-queue.png"
# Close the queue window, then "終了(&X)" in the file menu.
xdotool key Escape
sleep 0.5
focus "$main"
xdotool key --clearmodifiers alt+f
sleep 0.3
xdotool key x
for _ in $(seq 1 50); do kill -0 "$vexa_pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$vexa_pid" 2>/dev/null; then
  echo "screenshots: Vexa did not end from its menu" >&2
else
  wait "$vexa_pid" || echo "screenshots: Vexa ended with status $?" >&2
  vexa_pid=
fi
echo "wrote $out/screenshot-main.png and $out/screenshot-queue.png"
