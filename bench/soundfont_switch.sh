#!/usr/bin/env bash
# Switching the SoundFont in the window while a song plays (soundfont_switch): TimGM6mb to
# FluidR3 and back, on a private PulseAudio and a private PipeWire with its pulse server,
# on an idle machine and with another core busy (stress-ng --cpu 1), each run three times;
# FluidSynth's own program, switching the same way on its shell, in the same runs.
#
#   bench/soundfont_switch.sh [build folder] [runs]    (default: build-release 3)
set -euo pipefail
cd "$(dirname "$0")/.."
tool=${1:-build-release}/bench/soundfont_switch
runs=${2:-3}
. bench/busy_core.sh
trap busy_end EXIT

for load in idle busy; do
  [ "$load" = busy ] && busy_start
  for server in pulseaudio pipewire; do
    for run in $(seq "$runs"); do
      echo "== $load, $server, run $run"
      "$tool" "$server" 2>/dev/null
    done
  done
  busy_end
done
