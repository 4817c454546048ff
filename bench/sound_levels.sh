#!/usr/bin/env bash
# How loud songs are written as sound: ours (16 bits, the limiter on) beside FluidSynth's
# own file renderer at its own default gain (fluidsynth -ni -F, 16 bits) on the same song
# and SoundFont in the same run: peak and RMS in dBFS, the frames at full scale (clipped),
# and our RMS less theirs. Then our true peak in float samples (no limiter), and what the
# limiter costs beside the synthesizer.
#
#   bench/sound_levels.sh [build folder] [song.mid...]
#   (default: build-release, and every *.mid under /usr/share and a generated loud minute)
set -euo pipefail
cd "$(dirname "$0")/.."
tool=${1:-build-release}/bench/sound_levels
shift || true
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$tool" write-loud "$work/loud_generated.mid"
if [ $# -eq 0 ]; then
  mapfile -t songs < <(find /usr/share -name '*.mid' | sort)
  songs+=("$work/loud_generated.mid")
else
  songs=("$@")
fi

printf "%-28s %-10s %27s   %27s  %7s %9s\n" "" "" "ours: peak   RMS  clipped" "fluidsynth: peak   RMS  clipped" "RMS +dB" "float pk"
for font in /usr/share/sounds/sf2/TimGM6mb.sf2 /usr/share/sounds/sf2/FluidR3_GM.sf2; do
  for song in "${songs[@]}"; do
    "$tool" ours "$song" "$font" "$work/ours.wav"
    "$tool" ours "$song" "$font" "$work/ours.f.wav"
    fluidsynth -ni -q -F "$work/theirs.wav" -r 44100 "$font" "$song" >/dev/null 2>&1
    read -r peak rms clipped _ < <("$tool" measure "$work/ours.wav")
    read -r fpeak _ _ _ < <("$tool" measure "$work/ours.f.wav")
    read -r tpeak trms tclipped _ < <("$tool" measure "$work/theirs.wav")
    printf "%-28.28s %-10s %8.2f %6.2f %8d   %16.2f %6.2f %8d  %+7.2f %+9.2f\n" "$(basename "$song" .mid)" \
      "$(basename "$font" .sf2)" "$peak" "$rms" "$clipped" "$tpeak" "$trms" "$tclipped" "$(echo "$rms - $trms" | bc -l)" "$fpeak"
  done
  "$tool" cost "$font"
done
