#!/usr/bin/env bash
# Installs, in one apt-get call, whatever the build and the tests need and the machine lacks.
set -euo pipefail

packages=(
  cmake ninja-build pkg-config g++ clang llvm libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-tools-dev qt6-l10n-tools qt6-translations-l10n
  libfluidsynth-dev libsndfile1-dev libjack-jackd2-dev jackd2 librtmidi-dev libpulse-dev libpipewire-0.3-dev timgm6mb-soundfont fluid-soundfont-gm fluidsynth
  pulseaudio pulseaudio-utils pipewire pipewire-pulse wireplumber dbus-daemon
  xvfb xdotool imagemagick x11-utils fonts-dejavu-core stress-ng bc time
  libglib2.0-dev appstream desktop-file-utils shared-mime-info xdg-utils libfile-mimeinfo-perl weston qt6-wayland
)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
echo "Installing: ${missing[*]}"
$sudo apt-get update
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
