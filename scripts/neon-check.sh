#!/usr/bin/env bash
# Proves the frame kernels' Arm paths (NEON, and SVE where Highway builds it) equal to the plain
# frame steps: cross-builds fast_pipeline_test for arm64 and runs it under qemu-user.
#   scripts/neon-check.sh [build-dir]     (default: build-arm64)
# The arm64 libraries are unpacked into <build-dir>/root rather than installed through
# multiarch: some -dev packages (liblo-dev, libgstreamer-plugins-base1.0-dev) cannot be
# installed for two architectures at once. Not part of scripts/test.sh: it takes minutes.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath -m "${1:-build-arm64}")
root=$build/root

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

# The cross compiler and the emulator, for this machine's architecture.
missing=()
for p in crossbuild-essential-arm64 qemu-user; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ! dpkg --print-foreign-architectures | grep -qx arm64; then
  echo "Adding the arm64 architecture to apt, to fetch its packages"
  $sudo dpkg --add-architecture arm64
  $sudo apt-get update -qq
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi

# What kelvane_core and the test link, for arm64, with everything they depend on.
dev=(libhwy-dev libgtest-dev libglfw3-dev libimgui-dev libgl-dev libx11-dev
     libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev libpugixml-dev libtbb-dev
     liblo-dev librtmidi-dev libjack-jackd2-dev libasound2-dev libaubio-dev libzstd-dev
     zlib1g-dev)
# Header-only packages of every architecture (Link and asio), taken as they are: apt knows
# no arm64 package of their names.
common=(ableton-link-dev libasio-dev)
# The marker holds the list it was unpacked for: a list that grew unpacks again.
if [ "$(cat "$root/.unpacked" 2>/dev/null)" != "${dev[*]} ${common[*]}" ]; then
  echo "Unpacking the arm64 libraries into $root"
  rm -rf "$root" "$build/debs"
  mkdir -p "$root" "$build/debs"
  closure=$(apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts \
              --no-breaks --no-replaces --no-enhances "${dev[@]/%/:arm64}" | grep -v '^[ <]' | sort -u)
  # arm64 packages, and the architecture-free ones among them that carry headers or data.
  wanted=("${common[@]}")
  for p in $closure; do
    case "$p" in
      *:arm64) wanted+=("$p") ;;
      *) [ "$(apt-cache show --no-all-versions "$p" | awk '/^Architecture:/{print $2; exit}')" = all ] &&
           wanted+=("$p") ;;
    esac
  done
  (cd "$build/debs" && apt-get download -q "${wanted[@]}" >/dev/null)
  for deb in "$build"/debs/*.deb; do dpkg-deb -x "$deb" "$root"; done
  # Absolute links (libfoo.so -> /lib/...) would leave the root; point them into it.
  find "$root" -type l -lname '/*' | while read -r link; do
    ln -sfn "$(realpath -m --relative-to="$(dirname "$link")" "$root$(readlink "$link")")" "$link"
  done
  echo "${dev[*]} ${common[*]}" > "$root/.unpacked"
fi

export CCACHE_DIR=${CCACHE_DIR:-/work/ccache} CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD} CCACHE_NOHASHDIR=1
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/aarch64-linux-gnu.cmake" -DKELVANE_ARM64_ROOT="$root" \
  -DKELVANE_TESTS=ON -DKELVANE_BENCH=OFF "${launcher[@]}" >/dev/null
cmake --build "$build" --target fast_pipeline_test -j2

# qemu's default processor has SVE and SVE2, so the first run dispatches to SVE2 and goes
# through NEON and SVE in EveryInstructionSet and the KELVANE_SIMD caps. A Cortex-A72 has no
# SVE: there NEON is what the dispatch itself chooses, for every test.
export QEMU_LD_PREFIX=$root
# GStreamer scans its plugins in the process: its scanner helper is an arm64 program too.
export GST_REGISTRY_FORK=no
test=$build/tests/fast_pipeline_test
for cpu in max cortex-a72; do
  echo "Running $(basename "$test") under qemu-aarch64 -cpu $cpu"
  time qemu-aarch64 -cpu "$cpu" -L "$root" "$test" --gtest_brief=1
done
# Highway's specialised targets, SVE at 256 bits and SVE2 at 128, through the tests that go
# through every target and cap.
for bytes in 32 16; do
  echo "Running the instruction-set tests with $((bytes * 8))-bit SVE vectors"
  time qemu-aarch64 -cpu max,sve-default-vector-length=$bytes -L "$root" "$test" \
    --gtest_brief=1 --gtest_filter='*InstructionSet*'
done
