#!/usr/bin/env bash
# Standard output on a console (a tty under Wine) against redirected output:
# the console is told by its console mode, and progress comes every 100000
# lines there instead of every 10000, so a source of 30000 lines shows a
# progress line only when redirected.
# Usage: ConsoleTest.sh <dist folder> <source tree>
set -uo pipefail
dist=$1
source "$2/scripts/wine-env.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
for i in $(seq 30000); do echo "int v$i;"; done >big.cpp

fail() { echo "FAILED: $*"; exit 1; }

wine "$dist/ferrulecc.exe" -q -verbose big.cpp >redirected.txt 2>&1
grep -q '^big\.cpp([0-9]*)'$'\r''$' redirected.txt || fail "no progress line when redirected"

# Wine draws a console with escape sequences and cursor moves for blanks;
# without them the text remains, blanks dropped.
script -qc "wine '$dist/ferrulecc.exe' -q -verbose big.cpp" /dev/null >console.raw
sed 's/\x1b\[[0-9;?]*[a-zA-Z]//g' console.raw | tr -d '\r' >console.txt
grep -q '30000linesin1filecompiledin' console.txt || fail "no summary on the console: $(cat console.txt)"
if grep -q 'big\.cpp(' console.txt; then
    fail "progress line on the console before 100000 lines"
fi
echo "ok"
