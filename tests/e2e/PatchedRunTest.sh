#!/usr/bin/env bash
# The patched run time computes what the unpatched one does: on both back
# ends, the samples, a synthetic project (bench/gen_project.py) and sources
# that include the system headers give byte-identical objects with and
# without FERRULECC_NOPATCH=1. The library's trace shows what the patched run
# changed in the back end: all six routines, and the call sites it rewrites.
# Usage: PatchedRunTest.sh <dist root> <source tree>
set -uo pipefail
dist_root=$1
tree=$2
source "$tree/scripts/wine-env.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*"; exit 1; }
win() { echo "Z:${1//\//\\}"; }

# samples: the sample project as it is
mkdir -p "$work/samples"
cp -r "$tree/samples/." "$work/samples/"
samples_options="-Iinc"
samples_sources="src\\main.cpp src\\item.cpp src\\stock.cpp"

# synthetic: guarded headers over several include folders
python3 "$tree/bench/gen_project.py" --out "$work/synthetic" --seed 3 --sources 12 \
    --headers 8 --dirs 4 --header-lines 60 >/dev/null || fail "gen_project.py"
synthetic_options=$(python3 -c 'import json,sys; m=json.load(open(sys.argv[1])); print(" ".join("-I"+d.replace("/","\\") for d in m["include_dirs"]))' "$work/synthetic/manifest.json")
synthetic_sources=$(python3 -c 'import json,sys; print(" ".join(s.replace("/","\\") for s in json.load(open(sys.argv[1]))["sources"]))' "$work/synthetic/manifest.json")

# system: C sources on the mingw-w64 headers
mkdir -p "$work/system"
for i in 1 2 3; do
    printf '#include <windows.h>\n#include <stdio.h>\n#include <string.h>\n#include <stdlib.h>\n\nint sys%s(int argc, char** argv) { return (int)strlen(argv[0]) + argc; }\n' \
        "$i" >"$work/system/sys$i.c"
done
toolchain_include=$(i686-w64-mingw32-gcc-posix -print-file-name=include)
system_options="-I$(win "$toolchain_include") -IZ:\\usr\\share\\mingw-w64\\include"
system_sources="sys1.c sys2.c sys3.c"

for backend in x p; do
    for project in samples synthetic system; do
        options_var=${project}_options
        sources_var=${project}_sources
        cd "$work/$project"
        for mode in patched plain; do
            rm -rf "obj_$mode" "trace_$mode.log"
            mkdir "obj_$mode"
            nopatch=""
            [ $mode = plain ] && nopatch=1
            # shellcheck disable=SC2086
            FERRULECC_NOPATCH=$nopatch STAGE_TRACE="trace_$mode.log" \
                wine "$dist_root/$backend/ferrulecc.exe" -c -q ${!options_var} "-nobj_$mode" \
                ${!sources_var} >"out_$mode.txt" 2>&1 ||
                fail "$backend $project $mode: $(cat "out_$mode.txt")"
        done
        count=$(ls obj_patched | wc -l)
        [ "$count" -gt 0 ] || fail "$backend $project: no objects"
        [ "$count" -eq "$(ls obj_plain | wc -l)" ] || fail "$backend $project: object counts differ"
        for object in obj_patched/*; do
            cmp -s "$object" "obj_plain/$(basename "$object")" ||
                fail "$backend $project: $(basename "$object") differs"
        done
        grep -q '^BackEndRuntime() = "changed: memcpy, memmove, memset, strcat, memcmp, strlen; sites changed: esi, memory"' \
            "trace_patched.log" || fail "$backend $project: patched trace: $(grep BackEndRuntime trace_patched.log | tail -1)"
        if grep BackEndRuntime "trace_plain.log" | grep -qv 'changed: -; sites changed: -'; then
            fail "$backend $project: FERRULECC_NOPATCH=1 changed the back end"
        fi
        echo "ok $backend $project: $count objects"
    done
done
