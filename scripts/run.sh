#!/usr/bin/env bash
# Installs what is missing, builds, and starts the instrument; arguments go to kelvane.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh build
exec build/app/kelvane --data "${XDG_DATA_HOME:-$HOME/.local/share}/kelvane" "$@"
