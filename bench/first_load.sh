#!/usr/bin/env bash
# The first load of a song in a fresh process, ours and FluidSynth's side by side in the
# same run, alternating, three of each for the 1, 10 and 50 MB songs; the file is in the
# page cache for both, as a song just chosen in a dialog is. Prints the medians and the
# ratio of throughputs, and the median of ours where the process before was ours too.
# First, what this machine charges a fresh process for a fresh page and a helper's start.
#
#   bench/first_load.sh [build folder]    (default: build-release)
set -euo pipefail
cd "$(dirname "$0")/.."
tool=${1:-build-release}/bench/first_load
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }

for run in 1 2 3 4 5; do "$tool" machine; done >"$work/machine"
page=$(awk '{print $2}' "$work/machine" | median)
late=$(awk '{print $10}' "$work/machine" | sort -n | awk '{v[NR]=$1} END {printf "%s ms (%s to %s)", v[int((NR+1)/2)], v[1], v[NR]}')
home=$(grep -c "its creator's core" "$work/machine" || true)
echo "machine: $page us a fresh page; a helper began $late after its start, on its creator's core in $home of 5 (medians of 5 fresh processes)"

for mb in 1 10 50; do
  song=$work/song$mb.mid
  "$tool" write "$mb" "$song"
  cat "$song" >/dev/null
  bytes=$(stat -c %s "$song")
  : >"$work/ours" && : >"$work/again" && : >"$work/theirs" && : >"$work/resident"
  for run in 1 2 3; do
    "$tool" ours "$song" | tee -a "$work/log" | awk '{print $2}' >>"$work/ours"
    # Right after one of ours: FluidSynth's loader frees 768 MB as it ends, which this
    # virtual machine's host takes back and must fault in again for the next process.
    "$tool" ours "$song" | awk '{print $2}' >>"$work/again"
    "$tool" fluidsynth "$song" | tee -a "$work/log" | awk '{print $2}' >>"$work/theirs"
    grep "^ours" "$work/log" | tail -1 | awk '{print $7}' >>"$work/resident"
  done
  ours=$(median <"$work/ours")
  theirs=$(median <"$work/theirs")
  awk -v mb="$mb" -v b="$bytes" -v o="$ours" -v a="$(median <"$work/again")" -v t="$theirs" -v r="$(median <"$work/resident")" 'BEGIN {
    printf "%2d MB song: ours %.1f ms (%.0f MB/s, %.1f bytes/event resident), FluidSynth %.1f ms (%.0f MB/s): %.1f times faster; ours after ours %.1f ms (%.0f MB/s)\n",
      mb, o, b / o / 1000, r, t, b / t / 1000, t / o, a, b / a / 1000 }'
done
