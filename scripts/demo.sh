#!/usr/bin/env bash
# Installs what is missing, builds, and compiles the bundled sample project
# with ferrulecc.exe under Wine, showing its console output.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
ferrule_wine_start
# CI ends the server with the run; on a work machine it stays warm for the
# next run (and for anyone else's tests using the same prefix).
[ -n "${CI:-}" ] && trap ferrule_wine_stop EXIT

dist=$BUILD_DIR/dist/${1:-x}
if [ ! -f "$dist/ferrulecc.exe" ]; then
    echo "demo: $dist/ferrulecc.exe is not built yet; nothing to run." >&2
    exit 1
fi
work=$BUILD_DIR/demo
rm -rf "$work"
cp -r "$FERRULE_ROOT/samples" "$work"
cd "$work"
echo "> ferrulecc -c -Iinc -ndemo-obj -verbose src\\*.cpp   (in $work)"
mkdir -p demo-obj
set +e
wine "$dist/ferrulecc.exe" -c -Iinc -ndemo-obj -verbose $(cd "$work" && ls src/*.cpp | sed 's#/#\\#g')
status=$?
set -e
echo "> exit code $status"
ls -l demo-obj
exit $status
