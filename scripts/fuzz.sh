#!/usr/bin/env bash
# fuzz.sh [seconds]: fuzzes the MIDI file reader for that long (60 s unless given), on
# FUZZ_WORKERS processes for small inputs (1 unless given), starting from the corpus kept
# in fuzz/corpus, and merges what it finds back into it. Prints the coverage reached, in
# edges and in lines of src/song, and fails where the edges fall far below what the corpus
# alone reaches. A long run to grow the corpus: FUZZ_WORKERS=4 scripts/fuzz.sh 1200, then
# commit fuzz/corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
workers=${FUZZ_WORKERS:-1}

scripts/build.sh build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DKORVANEL_SANITIZE=address,undefined -DKORVANEL_FUZZ=ON -DKORVANEL_TESTS=OFF -DKORVANEL_BENCH=OFF
fuzzer=build-fuzz/fuzz/midifile_fuzz
small=build-fuzz/corpus
large=build-fuzz/corpus-large # seeds of up to 1 MB, made here: too big to keep
rm -rf "$small" "$large"
mkdir -p "$small"
cp fuzz/corpus/* "$small"/
build-fuzz/fuzz/make_seed_corpus "$small" "$large"

# run <log> <options...>: the fuzzer, its output in the log, shown where it fails.
run() {
  local log=$1
  shift
  "$fuzzer" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix=build-fuzz/ "$@" 2>"$log" \
    || { tail -50 "$log"; exit 1; }
}
# The edges covered, as the last status line of a single process's log says.
edges() { grep -E "^#[0-9]+[[:space:]]+(INITED|DONE)" "$1" | tail -1 | grep -oE "cov: [0-9]+" | cut -d' ' -f2; }

run build-fuzz/fuzz-corpus.log -runs=0 -max_len=1048576 "$small" "$large"
corpusEdges=$(edges build-fuzz/fuzz-corpus.log)
# Most of the time on small inputs, thousands a second; then a quarter on inputs of up
# to 1 MB, tens a second, which reach the decoding threads, the rooms faulted in ahead and
# the reading window's refills. The second run loads the first one's finds too: its final
# figure is the whole run's.
forked=()
[ "$workers" -gt 1 ] && forked=(-fork="$workers")
run build-fuzz/fuzz.log "${forked[@]}" -max_total_time=$((seconds * 3 / 4)) -max_len=4096 "$small"
run build-fuzz/fuzz-large.log -max_total_time=$((seconds / 4)) -max_len=1048576 "$large" "$small"
# The last status line of each: inputs run, edges and features covered, memory.
grep -E "^#[0-9]+" build-fuzz/fuzz.log | tail -1
grep -E "^#[0-9]+" build-fuzz/fuzz-large.log | tail -1
finalEdges=$(edges build-fuzz/fuzz-large.log)
: "${corpusEdges:?no coverage in build-fuzz/fuzz-corpus.log}" "${finalEdges:?no coverage in build-fuzz/fuzz-large.log}"

# New small finds join the kept corpus, minimized. In CI the checkout is a fresh clone and
# this is lost: it is for a developer's run, to commit.
"$fuzzer" -merge=1 -max_len=4096 fuzz/corpus "$small" 2>build-fuzz/fuzz-merge.log || { tail -50 build-fuzz/fuzz-merge.log; exit 1; }

# Lines covered: the same inputs once more through a build that counts them.
cmake -S . -B build-coverage -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS="-fprofile-instr-generate -fcoverage-mapping" -DKORVANEL_FUZZ=ON -DKORVANEL_TESTS=OFF \
  -DKORVANEL_BENCH=OFF >/dev/null
cmake --build build-coverage --target midifile_fuzz >/dev/null
rm -f build-coverage/corpus.profraw
LLVM_PROFILE_FILE=build-coverage/corpus.profraw build-coverage/fuzz/midifile_fuzz -runs=0 -max_len=1048576 \
  "$small" "$large" 2>build-coverage/corpus.log || { tail -50 build-coverage/corpus.log; exit 1; }
llvm-profdata merge -o build-coverage/corpus.profdata build-coverage/corpus.profraw
lines=$(llvm-cov report build-coverage/fuzz/midifile_fuzz -instr-profile=build-coverage/corpus.profdata src/song \
  | awk '$1 == "TOTAL" { print $(NF - 3) }')

echo "fuzz coverage: $finalEdges edges (the corpus alone: $corpusEdges), $lines of the lines of src/song"
# The harness alone covers about 200 edges, the instrumented reader over 1,000: under 500,
# the song library lost its instrumentation; under 90 % of the corpus's figure, the run
# did not start from the corpus.
if [ "$finalEdges" -lt 500 ] || [ $((finalEdges * 10)) -lt $((corpusEdges * 9)) ]; then
  echo "fuzz: $finalEdges edges, far below the corpus's own or the 500 of an instrumented reader" >&2
  exit 1
fi
