#!/usr/bin/env bash
# Writing a song as sound, ours beside FluidSynth's own file renderer (fluidsynth -F) on
# the same song and SoundFont in the same run, each in a fresh process: the real-time
# factor of each (song seconds per second of writing), their ratio, and the peak resident
# memory of the whole process. Ours with its voices on one thread and on two.
#
#   bench/render_speed.sh [build folder]    (default: build-release)
set -euo pipefail
cd "$(dirname "$0")/.."
tool=${1:-build-release}/bench/render_speed
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$tool" write-5min "$work/five-minutes.mid"
"$tool" write-1mb "$work/one-megabyte.mid"

for font in /usr/share/sounds/sf2/TimGM6mb.sf2 /usr/share/sounds/sf2/FluidR3_GM.sf2; do
  cat "$font" >/dev/null # in the page cache for both
  for song in five-minutes one-megabyte; do
    for threads in 1 2; do
      /usr/bin/time -f "%M" -o "$work/peak" "$tool" ours "$work/$song.mid" "$font" "$work/ours.wav" "$threads" >"$work/ours"
      read -r ours length <"$work/ours"
      [ "$threads" = 1 ] && one=$ours
      printf "%-12s %-14s ours, %d thread(s): %6.2f s, %5.1f x real time, peak %4.0f MB\n" \
        "$song" "$(basename "$font" .sf2)" "$threads" "$ours" "$(echo "$length / $ours" | bc -l)" "$(echo "$(cat "$work/peak") / 1024" | bc -l)"
    done
    start=$(date +%s.%N)
    /usr/bin/time -f "%M" -o "$work/peak" fluidsynth -ni -q -g 0.5 -F "$work/theirs.wav" -r 44100 "$font" "$work/$song.mid" >/dev/null 2>&1
    theirs=$(echo "$(date +%s.%N) - $start" | bc -l)
    printf "%-12s %-14s fluidsynth -F:      %6.2f s, %5.1f x real time, peak %4.0f MB; ours (1 thread) %.2f x as fast\n" \
      "$song" "$(basename "$font" .sf2)" "$theirs" "$(echo "$length / $theirs" | bc -l)" "$(echo "$(cat "$work/peak") / 1024" | bc -l)" \
      "$(echo "$theirs / $one" | bc -l)"
  done
done
