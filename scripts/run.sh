#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build-release -DCMAKE_BUILD_TYPE=Release
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "MIDI-Korvanel is built (build-release/midi-korvanel), but this session has no graphical display to show it on." >&2
  echo "Run scripts/run.sh from a desktop session, or with DISPLAY set." >&2
  exit 0
fi
exec build-release/midi-korvanel
