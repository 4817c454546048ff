#!/usr/bin/env bash
# A song that waits at places known ahead and goes on, through the program into a null sink
# of a private PulseAudio and of a private PipeWire, with each of Debian's General MIDI
# SoundFonts, on an idle machine and with a core busy (stress-ng --cpu 1): when its sound
# stops against the due place's heard time, and how soon after GoOn it is heard at the sink
# (on PipeWire on the graph's clock, on PulseAudio by the sound's arrival), beside live notes
# and FluidSynth's own synthesizer sent notes through its shell, in the same run.
#
#   bench/wait_resume.sh [build folder]    (default: build-release)
set -euo pipefail
cd "$(dirname "$0")/.."
tool=${1:-build-release}/bench/onset_timing
stress=
cleanup() {
  [ -n "$stress" ] && kill -INT "$stress" 2>/dev/null || true
  wait 2>/dev/null || true
}
trap cleanup EXIT
for load in idle busy; do
  if [ "$load" = busy ]; then
    stress-ng --cpu 1 --quiet &
    stress=$!
  fi
  for soundfont in /usr/share/sounds/sf2/TimGM6mb.sf2 /usr/share/sounds/sf2/FluidR3_GM.sf2; do
    for server in pulseaudio pipewire; do
      echo "== $load, $(basename "$soundfont" .sf2): waits on $server"
      "$tool" waits "$server" "$soundfont" 2>/dev/null || echo "(not every round measured)"
    done
  done
  if [ -n "$stress" ]; then
    kill -INT "$stress" # ends its workers too, which a plain kill leaves running
    wait "$stress" 2>/dev/null || true
    stress=
  fi
done
