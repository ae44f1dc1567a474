#!/usr/bin/env bash
# ferrulecc without options against make -j over the stand-alone compiler.
# Usage: bench/default_run.sh [--quick] [--reps N] [--backend x|p]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$root/scripts/setup.sh"
ferrule_wine_start
exec python3 "$root/bench/default_run.py" --root "$root" --build "$BUILD_DIR" "$@"
