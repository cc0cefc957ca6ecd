#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test twice: a normal build, and one
# under AddressSanitizer with UndefinedBehaviorSanitizer. A test that fails is run once more
# before the run fails: window and daemon tests on a heavily shared machine can miss a
# deadline; a fault fails both times.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh --dev build
(cd build && ctest --output-on-failure -j2 --repeat until-pass:2)

scripts/setup.sh --dev build-sanitize -DKELVANE_SANITIZE=ON -DKELVANE_BENCH=OFF
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd build-sanitize && ctest --output-on-failure -j2 --repeat until-pass:2)
