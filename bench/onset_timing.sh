#!/usr/bin/env bash
# When the notes sound, heard at the sound output: the timing song played through the
# program into a null sink of a private PulseAudio, and of a private PipeWire with its
# pulse server, and recorded, with each of Debian's General MIDI SoundFonts, on an idle
# machine and with the other core busy (stress-ng --cpu 1). On PipeWire the sink is
# recorded through the pulse server and also on the graph's own clock; on PulseAudio a step
# of its own records it also with each piece stamped as it arrives (a second stream on the
# server, kept out of the other steps). A step of its own times 20 clicked keys to the sink
# with no song, on both servers, beside FluidSynth's own synthesizer sent the same notes.
# Another has a song wait at places known ahead and go on: when its sound stops against the
# due place's heard time, and how soon after going on it is heard at the sink.
# Side by side in the same run: FluidSynth's own command-line player rendering the same
# song to a file, which keeps perfect time by construction; and that rendering played
# through each server by pacat and recorded as the program is, which shows what the server
# and the measuring add to a sound that is exact.
#
#   bench/onset_timing.sh [build folder]    (default: build-release)
set -euo pipefail
cd "$(dirname "$0")/.."
tool=${1:-build-release}/bench/onset_timing
work=$(mktemp -d)
. bench/busy_core.sh
cleanup() {
  busy_end
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
song=$work/timing.mid
"$tool" write "$song"
echo "== what the measuring on PipeWire's graph clock adds"
"$tool" calibrate 2>/dev/null

for load in idle busy; do
  [ "$load" = busy ] && busy_start
  for soundfont in /usr/share/sounds/sf2/TimGM6mb.sf2 /usr/share/sounds/sf2/FluidR3_GM.sf2; do
    name=$(basename "$soundfont" .sf2)
    for server in pulseaudio pipewire; do
      echo "== $load, $name: the program on $server"
      "$tool" play "$server" "$soundfont" "$song" 2>/dev/null
    done
    for server in pulseaudio pipewire; do
      echo "== $load, $name: clicked keys on $server, no song"
      "$tool" clicks "$server" "$soundfont" 2>/dev/null
    done
    for server in pulseaudio pipewire; do
      echo "== $load, $name: a song that waits and goes on, on $server"
      "$tool" waits "$server" "$soundfont" 2>/dev/null
    done
    echo "== $load, $name: the program on pulseaudio, also recorded with arrival stamps"
    "$tool" play-stamped "$soundfont" "$song" 2>/dev/null
    echo "== $load, $name: FluidSynth rendering to a file"
    fluidsynth -n -i -q -g 0.5 -r 44100 -O float -T raw -F "$work/rendered.raw" "$soundfont" "$song" >/dev/null 2>&1
    "$tool" analyze "$song" "$work/rendered.raw"
    for server in pulseaudio pipewire; do
      echo "== $load, $name: the rendering played through $server"
      "$tool" replay "$server" "$work/rendered.raw" 2>/dev/null
    done
  done
  busy_end
done
