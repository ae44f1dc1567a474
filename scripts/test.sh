#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test under Wine.
# Extra arguments go to ctest (for example -R utils).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
ferrule_wine_start
# CI ends the server with the run; on a work machine it stays warm for the
# next run (and for anyone else's tests using the same prefix).
[ -n "${CI:-}" ] && trap ferrule_wine_stop EXIT
cd "$BUILD_DIR"
ctest --output-on-failure -j "$(nproc)" "$@"
