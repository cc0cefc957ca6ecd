#!/usr/bin/env bash
# Installs the Debian packages that are missing, then configures and builds into the folder
# given (default: build).
#   scripts/setup.sh [build-dir] [extra cmake arguments...]        what running needs; builds
#                                                                  the program alone
#   scripts/setup.sh --dev [build-dir] [extra cmake arguments...]  adds the test toolchain and
#                                                                  builds tests and benchmarks
#   scripts/setup.sh --package [build-dir] [extra cmake arguments...]  adds the packaging tools
#                                                                  and builds what is installed
set -euo pipefail
cd "$(dirname "$0")/.."

dev=0
package=0
case "${1:-}" in
  --dev) dev=1; shift ;;
  --package) package=1; shift ;;
esac

# To build and run the instrument: compiler, libraries, and the GStreamer plugins its sources
# and outputs use (H.264 in and out, SRT, the clips phones and cameras make, PipeWire), and the
# renderer of the icon's PNG sizes.
packages=(
  g++ cmake make pkg-config
  libglfw3-dev libimgui-dev libgl-dev libgl1-mesa-dri libglx-mesa0
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-ugly
  gstreamer1.0-plugins-bad gstreamer1.0-libav gstreamer1.0-pipewire
  libpugixml-dev libhwy-dev libtbb-dev liblo-dev librtmidi-dev libaubio-dev libasound2-dev libzstd-dev zlib1g-dev
  ableton-link-dev libasio-dev
  librsvg2-bin
)
# To build the Debian package and check it: dependencies from the linked libraries
# (dpkg-shlibdeps, file), lintian.
package_packages=(dpkg-dev file lintian)
# To test, benchmark and fuzz it: real windows under Xvfb and a two-monitor X server, input
# and screenshots, a JACK server for MIDI, OSC tools, clang for the fuzzer; the validators of
# the installed desktop files, and a PipeWire daemon with its session manager and bus for the
# PipeWire stream; the packaging tools.
dev_packages=(
  libgtest-dev libbenchmark-dev
  xvfb xauth xdotool imagemagick
  xserver-xorg-core xserver-xorg-video-dummy x11-xserver-utils
  jackd2 libjack-jackd2-dev liblo-tools iproute2
  clang libclang-rt-14-dev
  desktop-file-utils appstream man-db
  pipewire wireplumber dbus-daemon
  "${package_packages[@]}"
)
[ "$dev" -eq 1 ] && packages+=("${dev_packages[@]}")
[ "$package" -eq 1 ] && packages+=("${package_packages[@]}")

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
# An install cut off earlier (a killed apt, pending triggers) makes every apt-get refuse until
# dpkg finishes it; finish it first.
if [ -n "$(dpkg --audit 2>/dev/null)" ] || [ -n "$(ls -A /var/lib/dpkg/updates 2>/dev/null)" ]; then
  echo "Finishing an interrupted package installation (dpkg --configure -a)"
  DEBIAN_FRONTEND=noninteractive $sudo dpkg --configure -a
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi

build=${1:-build}
shift || true
if [ "$dev" -eq 1 ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVANE_TESTS=ON "$@" >/dev/null
  cmake --build "$build" -j"$(nproc)"
elif [ "$package" -eq 1 ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVANE_TESTS=OFF -DKELVANE_BENCH=OFF "$@" >/dev/null
  cmake --build "$build" -j"$(nproc)"
else
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVANE_TESTS=OFF -DKELVANE_BENCH=OFF "$@" >/dev/null
  cmake --build "$build" --target kelvane -j"$(nproc)"
fi
