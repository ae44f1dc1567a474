#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test under Wine.
# Extra arguments go to ctest (for example -R utils).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
ferrule_wine_start
trap ferrule_wine_stop EXIT
cd "$BUILD_DIR"
ctest --output-on-failure -j "$(nproc)" "$@"
