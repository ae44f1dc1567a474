#!/usr/bin/env bash
# Benchmarks ferrulecc against the stand-alone compiler under one warm Wine
# server. Usage: bench/run.sh [--quick] [--reps N] [--backend x|p] [--no-strace]
# [--workload synthetic|system]
#        bench/run.sh --scale [--sizes 500,2000,8000] [--reps N] [--backend x|p]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$root/scripts/setup.sh"
for tool in strace python3; do
    command -v $tool >/dev/null || ferrule_apt_install $tool
done
# GNU time measures the scale cases' peak memory.
[ -x /usr/bin/time ] || ferrule_apt_install time
ferrule_wine_start
[ -n "${CI:-}" ] && trap ferrule_wine_stop EXIT
if [ "${1:-}" = --scale ]; then
    shift
    FERRULE_BUILD_DIR=$BUILD_DIR exec python3 "$root/bench/scale.py" "$@"
fi
exec python3 "$root/bench/run.py" --root "$root" --build "$BUILD_DIR" "$@"
