#!/usr/bin/env bash
# Builds the benchmarks in Release and runs them: one frame by the plain steps and by the fast
# pipeline, and the memcpy they are measured against. Arguments go to the benchmark binary
# (e.g. --benchmark_filter=Fast).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-release --target frame_bench -j"$(nproc)"
exec build-release/bench/frame_bench "$@"
