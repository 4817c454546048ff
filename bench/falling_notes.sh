#!/usr/bin/env bash
# The falling notes and the practice keyboard under Xvfb at its display rate: on the largest
# song in "Musikdaten" and on a dense one (16 channels, 40 notes a second), beside the same
# frame clock without widgets, and FluidSynth's own player playing each song in real time on
# the same run (the processor share of both, and their ratio). Xvfb is started here and
# ended by its PID.
#
#   bench/falling_notes.sh [build folder] [seconds]    (default: build, 20)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
seconds=${2:-20}
tool=$build/bench/falling_notes_bench
font=/usr/share/sounds/sf2/TimGM6mb.sf2
work=$(mktemp -d)
xvfb=
trap '[ -n "$xvfb" ] && kill "$xvfb"; rm -rf "$work"' EXIT

Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(cat "$work/display") QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR=$work
largest=$(ls -S "$build"/Musikdaten/*.mid | head -1)

# The share of a core FluidSynth's player takes for the song in real time (its file driver
# keeps to the clock).
fluidsynth_share() {
  /usr/bin/time -f "%U %S %e" -o "$work/time" timeout "$seconds" fluidsynth -ni -q -a file \
    -o audio.file.name="$work/out.raw" -o audio.file.type=raw "$font" "$1" >/dev/null 2>&1 || true
  read -r user system wall < <(tail -1 "$work/time")
  echo "100 * ($user + $system) / $wall" | bc -l
}

"$tool" --dense --write-dense "$work/dense.mid" --seconds 1 --idle >/dev/null
for song in "$largest" "$work/dense.mid"; do
  echo "== $(basename "$song")"
  "$tool" "$song" --seconds "$seconds" --idle --xvfb-pid "$xvfb"
  peer=$(fluidsynth_share "$song")
  for size in 1280x720 1920x1080; do
    "$tool" "$song" --seconds "$seconds" --xvfb-pid "$xvfb" --size "$size" | tee "$work/shown"
    shown=$(sed -n 's/^process \([0-9.]*\) % .*Xvfb \([0-9.]*\) %.*/\1 + \2/p' "$work/shown" | bc -l)
    printf "fluidsynth playing it: %.1f %% of a core; the falling notes with Xvfb %.1f %%, %.2f x FluidSynth's\n" \
      "$peer" "$shown" "$(echo "$shown / $peer" | bc -l)"
  done
done
