#!/usr/bin/env bash
# When a falling bar meets its key on the screen against when its note is heard at the sink:
# the program with its practice window on Xvfb (started here, ended by its PID), on a private
# PulseAudio and a private PipeWire with its pulse server, with each of Debian's General MIDI
# SoundFonts, on an idle machine and with another core busy (stress-ng --cpu 1).
#
#   bench/practice_sync.sh [build folder]    (default: build-release)
set -euo pipefail
cd "$(dirname "$0")/.."
tool=${1:-build-release}/bench/onset_timing
work=$(mktemp -d)
xvfb=
. bench/busy_core.sh
cleanup() {
  busy_end
  [ -n "$xvfb" ] && kill "$xvfb"
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(cat "$work/display") QT_QPA_PLATFORM=xcb

for load in idle busy; do
  [ "$load" = busy ] && busy_start
  for soundfont in /usr/share/sounds/sf2/TimGM6mb.sf2 /usr/share/sounds/sf2/FluidR3_GM.sf2; do
    for server in pulseaudio pipewire; do
      echo "== $load, $(basename "$soundfont" .sf2), $server"
      "$tool" practice "$server" "$soundfont" 2>/dev/null || echo "(failed)"
    done
  done
  busy_end
done
