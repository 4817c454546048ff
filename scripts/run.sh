#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build -DCMAKE_BUILD_TYPE=Release
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "MIDI-Korvanel is built (build/midi-korvanel), but this session has no graphical display to show it on." >&2
  echo "Run scripts/run.sh from a desktop session, or with DISPLAY set." >&2
  exit 1
fi
exec build/midi-korvanel
