#!/usr/bin/env bash
# Builds the benchmarks in Release and runs them: one frame by the plain steps and by the fast
# pipeline, and the memcpy they are measured against. Arguments go to the benchmark binary
# (e.g. --benchmark_filter=Fast).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-release --target frame_bench -j"$(nproc)"
# The machine is shared: each benchmark runs 5 times, interleaved at random with the others so
# that a busy spell falls on all of them alike, and the median is reported.
exec build-release/bench/frame_bench --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true \
    --benchmark_report_aggregates_only=true "$@"
