#!/usr/bin/env bash
# The compile cache's table. Usage: bench/cache.sh [--quick] [--reps N] [--backend x|p]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$root/scripts/setup.sh"
ferrule_wine_start
exec python3 "$root/bench/cache.py" --root "$root" --build "$BUILD_DIR" "$@"
