#!/usr/bin/env bash
# build.sh <folder> [cmake options...]: configures and builds the project into <folder>.
set -euo pipefail
cd "$(dirname "$0")/.."
folder=$1
shift
cmake -S . -B "$folder" -G Ninja "$@" >/dev/null
cmake --build "$folder"
