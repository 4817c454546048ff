#!/usr/bin/env bash
# Figures of the whole program on a private X server and a null sink of a private
# PulseAudio, or of a private PipeWire with its pulse server, with each of Debian's General
# MIDI SoundFonts: the time from start to the window shown, what the process holds once its
# SoundFont is loaded, and the peak memory and the CPU while the largest shipped song plays
# on the built-in synthesizer.
#
#   bench/program_figures.sh [build folder] [pulseaudio|pipewire]
#                                           (default: build-release pulseaudio)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-release}
server=${2:-pulseaudio}
program=$build/midi-korvanel
song=$(ls -S "$build"/Musikdaten/*.mid | head -n 1)
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -noreset -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
pids+=($!)
until [ -s "$work/display" ]; do sleep 0.05; done
export DISPLAY=":$(cat "$work/display")"
# Ready once a client gets through, not when it names its display.
until xwininfo -root >/dev/null 2>&1; do sleep 0.05; done

if [ "$server" = pipewire ]; then
  # Headless, as the sound tests run it: a session bus of its own, the server, its session
  # manager and its pulse server; the program finds the server's own socket as well.
  run_server() { HOME=$work XDG_RUNTIME_DIR=$work DBUS_SESSION_BUS_ADDRESS=unix:path=$work/bus "$@" 2>/dev/null & pids+=($!); }
  run_server dbus-daemon --session --nofork --address=unix:path=$work/bus
  run_server pipewire
  until [ -S "$work/pipewire-0" ]; do sleep 0.05; done
  run_server wireplumber
  run_server pipewire-pulse
  export PIPEWIRE_REMOTE=$work/pipewire-0 PULSE_SERVER=unix:$work/pulse/native
  until pactl info >/dev/null 2>&1; do sleep 0.05; done
  pactl load-module module-null-sink sink_name=korvanel rate=44100 >/dev/null
  until pactl set-default-sink korvanel 2>/dev/null; do sleep 0.05; done
else
  HOME=$work XDG_RUNTIME_DIR=$work pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
    --disable-shm=yes -L "module-native-protocol-unix socket=$work/native" \
    -L "module-null-sink sink_name=korvanel rate=44100" 2>/dev/null &
  pids+=($!)
  export PULSE_SERVER=unix:$work/native
  until pactl info >/dev/null 2>&1; do sleep 0.05; done
fi

now_ms() { date +%s%3N; }
ticks_per_second=$(getconf CLK_TCK)

for soundfont in /usr/share/sounds/sf2/TimGM6mb.sf2 /usr/share/sounds/sf2/FluidR3_GM.sf2; do
  echo "== $(basename "$soundfont")"
  started=$(now_ms)
  QT_QPA_PLATFORM=xcb "$program" --soundfont "$soundfont" 2>/dev/null &
  app=$!
  pids+=($app)
  until xwininfo -name MIDI-Korvanel 2>/dev/null | grep -q "IsViewable"; do sleep 0.01; done
  shown=$(now_ms)
  echo "start to window shown: $((shown - started)) ms"
  sleep 3
  echo "resident with the SoundFont loaded, before any song: $(awk '/VmRSS/ {printf "%.1f MB", $2 / 1024}' "/proc/$app/status")"

  # Load the song through the dialog: "Laden", its name, Enter.
  read -r x y < <(xwininfo -name MIDI-Korvanel | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} END {print x, y}')
  xdotool mousemove $((x + 61)) $((y + 159)) click 1
  until xwininfo -name Open >/dev/null 2>&1; do sleep 0.05; done
  xdotool type --delay 20 "$(basename "$song")"
  xdotool key Return
  sleep 1

  cpu_ticks() { awk '{print $14 + $15}' "/proc/$app/stat"; }
  before=$(cpu_ticks)
  sleep 10
  after=$(cpu_ticks)
  echo "playing $(basename "$song"): CPU $(awk -v t=$((after - before)) -v hz="$ticks_per_second" 'BEGIN {printf "%.1f", 100 * t / hz / 10}') % of one core"
  echo "peak memory: $(awk '/VmHWM/ {printf "%.1f MB", $2 / 1024}' "/proc/$app/status")"
  kill "$app"
  wait "$app" 2>/dev/null || true
done
