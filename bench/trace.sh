#!/usr/bin/env bash
# Where a parallel run's time goes, from its timeline. Usage:
# bench/trace.sh [--quick] [--workers N] [--backend x|p]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$root/scripts/setup.sh"
ferrule_wine_start
exec python3 "$root/bench/trace_summary.py" --root "$root" --build "$BUILD_DIR" "$@"
