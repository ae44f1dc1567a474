#!/usr/bin/env bash
# Ctrl+C during a compile run: the console control handler stops the run in
# order, so ferrulecc ends with exit code 1 and its error summary or abort
# line instead of being killed, leaves no object of the interrupted source,
# and the next -automake run compiles exactly the sources left unfinished.
# Usage: CtrlCTest.sh <dist folder> <source tree> [ordinary|parallel]
# With "ordinary" the stage library calls its back end through frames that
# carry unwind information instead of its foreign frame. Without "parallel"
# the interrupted runs compile in one process (-parallel=1); with it the
# interrupted run compiles in four worker processes, and none of them may be
# left running, nor an object a worker wrote for a file whose turn never came.
set -uo pipefail
dist=$1
source "$2/scripts/wine-env.sh"
mode=${3:-}
[ "$mode" = ordinary ] && export STAGE_ORDINARY_FRAMES=1
parallel="-parallel=1"
[ "$mode" = parallel ] && parallel="-parallel=4"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
fail() { echo "FAILED: $*"; exit 1; }

# Job control, so that the background program does not start with SIGINT
# ignored.
set -m

# The sources whose CppCompile the library's trace shows, one name a line.
compiled_sources() {
    tr -d '\r' <"$1" | grep -o '^CppCompile("[^"]*"' | sed 's/.*[\\"]\([^\\"]*\)"$/\1/' | sort -u
}

# The objects of the sources, not a worker's.
object_count() {
    compgen -G 's*.obj' | grep -cE '^s[0-9]+\.obj$'
}

# Worker processes still running in this test's folder (a Wine process keeps
# its current folder as its Unix one).
leftover_workers() {
    local p
    for p in /proc/[0-9]*; do
        [ "$(readlink "$p/cwd" 2>/dev/null)" = "$work" ] &&
            tr '\0' ' ' 2>/dev/null <"$p/cmdline" | grep -q -- --ferrule-compile-worker &&
            echo "${p#/proc/}"
    done
}

# The sources that have no object, one name a line.
unfinished_sources() {
    for s in "$@"; do [ -e "${s%.cpp}.obj" ] || echo "$s"; done | sort
}

# Runs -automake over the sources; it must compile exactly the unfinished ones.
check_automake() {
    local expected
    expected=$(unfinished_sources "$@")
    rm -f trace.txt
    STAGE_TRACE=trace.txt wine "$dist/ferrulecc.exe" -q -automake "$@" >out2.txt 2>err2.txt
    local status=$?
    [ "$status" -eq 0 ] || fail "the -automake run ended with $status: $(tr -d '\r' <err2.txt)"
    local got
    got=$(compiled_sources trace.txt)
    [ "$got" = "$expected" ] ||
        fail "-automake compiled [$(echo $got)], expected [$(echo $expected)]"
    [ -z "$(unfinished_sources "$@")" ] || fail "sources still without an object"
}

# ---- An interrupt at a moment the test does not choose ----------------------
sources=400
for i in $(seq $sources); do
    for j in $(seq 400); do echo "int v${i}_$j;"; done >"s$i.cpp"
done
list=$(ls s*.cpp)

wine "$dist/ferrulecc.exe" -q $parallel $list >out.txt 2>err.txt &
pid=$!
# An object exists from the moment its compile opens it, and an interrupted
# compile deletes it: a second object means the first one is finished (a
# worker's object gets its name only when it is finished).
for _ in $(seq 600); do
    [ "$(object_count)" -ge 2 ] && break
    sleep 0.1
done
kill -INT "$pid"
wait "$pid"
status=$?

objects=$(object_count)
summary=$(tail -n 1 out.txt | tr -d '\r')
errors=$(tr -d '\r' <err.txt)
echo "exit code $status, $objects of $sources objects, summary '$summary', errors '$errors'"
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
if [ "$mode" = parallel ]; then
    left=$(leftover_workers)
    [ -z "$left" ] || fail "worker processes left running: $left"
    [ -z "$(compgen -G '*.~*')" ] || fail "worker objects left: $(compgen -G '*.~*' | head -3)"
fi
check_automake $list
rm -f ./*.cpp ./*.obj
# A worker's object is committed or deleted by its run: the interrupt of a
# write inside one is the one-process run's case.
if [ "$mode" = parallel ]; then
    echo "ok"
    exit 0
fi

# ---- An interrupt noticed while an object of several buffers is written -----
# The stage library pauses once 600000 bytes of the object are written (the
# first 512 KiB buffer is on disk by then) and reads on after the interrupt.
echo "int a;" >a.cpp
echo "int c;" >c.cpp
awk 'BEGIN { pad = sprintf("%230s", ""); gsub(/ /, "x", pad);
             for (i = 0; i < 3000; ++i) printf "void function_%d%s() {}\n", 100000 + i, pad }' >big.cpp
STAGE_OUTPUT_CHECK=600000 STAGE_OUTPUT_PAUSE=pause.flag STAGE_TRACE=trace.txt \
    wine "$dist/ferrulecc.exe" -q $parallel a.cpp big.cpp c.cpp >out.txt 2>err.txt &
pid=$!
for _ in $(seq 600); do
    [ -e pause.flag ] && break
    sleep 0.1
done
[ -e pause.flag ] || { kill "$pid"; fail "the library never paused in the object"; }
on_disk=$(stat -c %s big.obj)
kill -INT "$pid"
# The control handler runs on a thread of its own; give it the moment it needs
# before the library reads on (it takes milliseconds; the margin is for a busy
# machine).
sleep 2
rm -f pause.flag
wait "$pid"
status=$?
errors=$(tr -d '\r' <err.txt)
echo "exit code $status, big.obj had $on_disk bytes on disk, errors '$errors'"
[ "$status" -eq 1 ] || fail "exit code $status, expected 1"
[ "$on_disk" -gt 0 ] || fail "no buffer of the object was on disk when the run was interrupted"
[[ "$errors" == "Fatal F0000: Operation aborted" ]] || fail "not the abort line"
[ -e a.obj ] || fail "the object compiled before the interrupt is gone"
[ ! -e big.obj ] || fail "the interrupted object stayed on disk ($(stat -c %s big.obj) bytes)"
[ ! -e c.obj ] || fail "a source after the interrupt was compiled"
if [ -z "${STAGE_ORDINARY_FRAMES:-}" ]; then
    tr -d '\r' <trace.txt | grep -q '^CppCompile(".*big.cpp".*) unwound$' ||
        fail "the library's frame was not unwound by the system"
fi
check_automake a.cpp big.cpp c.cpp
echo "ok"
