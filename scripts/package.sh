#!/usr/bin/env bash
# Builds the Debian package by one command, from a clean checkout:
#   scripts/package.sh [build-dir]        (default: build-package)
# installs what is missing (scripts/setup.sh --package), builds the program and its installed
# files for /usr with the distribution's hardening flags, packs them with CPack (DEB,
# dependencies from dpkg-shlibdeps plus the GStreamer plugins) and checks the package with
# lintian, which must report no error. The package is left in the build folder:
#   apt install ./build-package/kelvane_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-package}

scripts/setup.sh --package "$build" -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS 2>/dev/null || true) $(dpkg-buildflags --get CPPFLAGS 2>/dev/null || true)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS 2>/dev/null || true) -Wl,-z,now"
rm -f "$build"/kelvane_*.deb
(cd "$build" && cpack -G DEB)
deb=$(ls "$build"/kelvane_*.deb)
# lintian exits non-zero on an error; warnings are shown and left to the reader.
lintian --tag-display-limit 0 "$deb"
echo "Built $deb"
