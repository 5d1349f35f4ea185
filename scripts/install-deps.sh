#!/usr/bin/env bash
# Installs every Debian 12 package Vexa needs to build, run and test.
# Idempotent: packages already present are left alone.
#   scripts/install-deps.sh          build and run
#   scripts/install-deps.sh --test   also what the tests need
set -euo pipefail

run_packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-translations-l10n libgl-dev
  libmpg123-dev mpg123 libpulse-dev
  fonts-noto-cjk
  dpkg-dev file  # the Debian package: dpkg-shlibdeps, and file for cpack
)
test_packages=(
  googletest libgtest-dev
  lame sox libsox-fmt-mp3
  pulseaudio pulseaudio-utils pipewire pipewire-pulse wireplumber libpulse-dev
  pipewire-bin  # pw-profiler: the quantum monitor_bench reads from PipeWire
  xvfb xauth xdotool python3 dbus-daemon libglib2.0-bin at-spi2-core playerctl
  python3-pyatspi  # the accessibility scenario reads the program as a screen reader does
  desktop-file-utils appstream lintian debootstrap imagemagick x11-apps x11-utils openbox
  weston qt6-wayland  # the Wayland scenario: weston's headless backend, Qt's wayland plugin
  sway libwayland-dev wayland-protocols  # window activation: sway's headless backend, a token client
  clang libclang-rt-14-dev clang-format  # clang-format: the format check of scripts/test.sh
)

want=("${run_packages[@]}")
if [[ "${1:-}" == "--test" ]]; then
  want+=("${test_packages[@]}")
fi

missing=()
for p in "${want[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=()
if [[ $(id -u) -ne 0 ]]; then sudo=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
