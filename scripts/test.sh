#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the unit tests, the
# same tests under AddressSanitizer and UndefinedBehaviorSanitizer, and the reader's fuzzer.
set -euo pipefail
cd "$(dirname "$0")/.."
export JACK_NO_START_SERVER=1
scripts/install-deps.sh

echo "== Unit tests"
scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo
ctest --test-dir build --output-on-failure

echo "== Unit tests under AddressSanitizer and UndefinedBehaviorSanitizer"
scripts/build.sh build-sanitize -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
  -DKORVANEL_SANITIZE=address,undefined -DKORVANEL_BENCH=OFF
# libxkbcommon-x11 hands strndup a length that runs to the very end of an X reply; the
# sanitizer's own strndup then reads one byte further and reports it. Not our code.
ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:intercept_strndup=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp ctest --test-dir build-sanitize --output-on-failure

echo "== Fuzzing the MIDI file reader for ${FUZZ_SECONDS:=60} s"
scripts/fuzz.sh "$FUZZ_SECONDS"
echo "fuzz: 1 passed, 0 failed"
