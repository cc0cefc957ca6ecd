#!/usr/bin/env bash
# The long headless soak: 100,000 frames with random edits every few frames, memory read after
# the warm-up and at the end. Usage: scripts/soak.sh [frames] [seed] [build-dir]
# Given a build folder configured with -DKELVANE_SANITIZE=ON the same run checks for sanitizer
# reports.
set -euo pipefail
cd "$(dirname "$0")/.."

frames=${1:-100000}
seed=${2:-1}
build=${3:-build}

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target kelvane_soak -j"$(nproc)"
# A small quarantine, so that memory the sanitizer holds back does not read as growth.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1:quarantine_size_mb=4}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
"$build/tests/reliability/kelvane_soak" --frames "$frames" --seed "$seed"
