#!/usr/bin/env bash
# Times the parse of 100,000-line response files under one warm Wine server.
# Usage: bench/response_files.sh [--reps N] [--backend x|p]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$root/scripts/setup.sh"
ferrule_wine_start
[ -n "${CI:-}" ] && trap ferrule_wine_stop EXIT
exec python3 "$root/bench/response_files.py" --build "$BUILD_DIR" "$@"
