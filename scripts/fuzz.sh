#!/usr/bin/env bash
# Builds the settings-file, preset, MIDI-map and OSC fuzzers with clang (libFuzzer,
# AddressSanitizer, UBSan) in its own folder and runs each over its seed corpus.
# Usage: scripts/fuzz.sh [runs] [build-dir] (default 1000000 runs, build-fuzz). New inputs the
# fuzzers find go to the build folder, never into the committed corpus; a crash leaves its input
# there as crash-*.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

runs=${1:-1000000}
build=${2:-build-fuzz}

CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKELVANE_FUZZ=ON -DKELVANE_BENCH=OFF >/dev/null
cmake --build "$build" --target settings_fuzzer preset_fuzzer midi_map_fuzzer osc_fuzzer -j"$(nproc)"

corpus="$build/fuzz-corpus"
mkdir -p "$corpus"
cp -n fuzz/corpus/* "$corpus/" 2>/dev/null || true

export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cd "$build"
time ./fuzz/settings_fuzzer -runs="$runs" -dict="$root/fuzz/settings.dict" -max_len=4096 \
  -print_final_stats=1 -artifact_prefix=./ fuzz-corpus

# The preset and MIDI-map loaders and the OSC packet decoder, each over its own seeds and tokens.
for loader in preset midi-map osc; do
  mkdir -p "fuzz-corpus-$loader"
  cp -n "$root/fuzz/corpus-$loader"/* "fuzz-corpus-$loader/" 2>/dev/null || true
  time "./fuzz/${loader//-/_}_fuzzer" -runs="$runs" -dict="$root/fuzz/$loader.dict" -max_len=4096 \
    -print_final_stats=1 -artifact_prefix=./ "fuzz-corpus-$loader"
done
