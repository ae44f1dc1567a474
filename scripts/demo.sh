#!/usr/bin/env bash
# Installs what is missing, builds the programs it runs (one dist folder, not
# the test suite), and compiles the bundled sample project with ferrulecc.exe
# under Wine, showing its console output. An optional argument chooses the
# back end: x (comp32x.dll, the default) or p.
set -euo pipefail
backend=${1:-x}
case $backend in
x | p) ;;
*)
    echo "usage: $0 [x|p]" >&2
    exit 2
    ;;
esac
export FERRULE_BUILD_TARGET=ferrule_dist_$backend
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
ferrule_wine_start
# CI ends the server with the run; on a work machine it stays warm.
[ -n "${CI:-}" ] && trap ferrule_wine_stop EXIT

dist=$BUILD_DIR/dist/$backend
work=$BUILD_DIR/demo
rm -rf "$work"
cp -r "$FERRULE_ROOT/samples" "$work"
mkdir -p "$work/obj"
cd "$work"
sources=$(ls src/*.cpp | sed 's#/#\\#g')
echo "> ferrulecc -c -Iinc -nobj -verbose $(echo $sources)    (in $work)"
set +e
wine "$dist/ferrulecc.exe" -c -Iinc -nobj -verbose $sources
status=$?
set -e
echo "> exit code $status; objects:"
ls -l obj
exit $status
