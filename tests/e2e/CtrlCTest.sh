#!/usr/bin/env bash
# Ctrl+C during a compile run: the console control handler stops the run in
# order, so ferrulecc ends with exit code 1 and its error summary or abort
# line instead of being killed, and leaves sources uncompiled.
# Usage: CtrlCTest.sh <dist folder> <source tree>
set -uo pipefail
dist=$1
source "$2/scripts/wine-env.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
sources=400
for i in $(seq $sources); do
    for j in $(seq 400); do echo "int v${i}_$j;"; done > "s$i.cpp"
done

# Job control, so that the background program does not start with SIGINT
# ignored.
set -m
wine "$dist/ferrulecc.exe" -q $(ls s*.cpp) >out.txt 2>err.txt &
pid=$!
for _ in $(seq 600); do
    compgen -G '*.obj' >/dev/null && break
    sleep 0.1
done
kill -INT "$pid"
wait "$pid"
status=$?

objects=$(compgen -G '*.obj' | wc -l)
summary=$(tail -n 1 out.txt | tr -d '\r')
errors=$(tr -d '\r' <err.txt)
echo "exit code $status, $objects of $sources objects, summary '$summary', errors '$errors'"
fail() { echo "FAILED: $*"; exit 1; }
[ "$status" -eq 1 ] || fail "exit code $status, expected 1"
[ "$objects" -ge 1 ] || fail "the run was stopped before it compiled anything"
[ "$objects" -lt "$sources" ] || fail "every source was compiled"
if [[ "$summary" =~ ^[0-9]+\ errors,\ [0-9]+\ warnings$ ]]; then
    :
elif [[ "$errors" == *"Fatal F0000: Operation aborted"* ]]; then
    :
else
    fail "neither the error summary nor the abort line"
fi
echo "ok"
