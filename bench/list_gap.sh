#!/usr/bin/env bash
# The silence between two songs of a play list, heard at the sound output: eight songs given
# to the program together, played into a null sink of a private PulseAudio and of a private
# PipeWire with its pulse server, with each of Debian's General MIDI SoundFonts, on an idle
# machine and with another core busy (stress-ng --cpu 1); beside FluidSynth's own player
# given the same songs in the same run.
#
#   bench/list_gap.sh [build folder]    (default: build-release)
set -euo pipefail
cd "$(dirname "$0")/.."
tool=${1:-build-release}/bench/list_gap
. bench/busy_core.sh
trap busy_end EXIT
every_run() {
  for soundfont in /usr/share/sounds/sf2/TimGM6mb.sf2 /usr/share/sounds/sf2/FluidR3_GM.sf2; do
    for server in pulseaudio pipewire; do
      echo "== $1, $(basename "$soundfont" .sf2), $server"
      "$tool" "$server" "$soundfont" 2>/dev/null
    done
  done
}
every_run idle
busy_start
every_run busy
