#!/usr/bin/env bash
# Faults of the disk under the object folder, on both back ends: a full disk
# (a small tmpfs filled up) and a read-only folder (a read-only bind mount)
# holding an object from an earlier run. Each run must fail with exit code 1
# and the driver's message, leave the earlier object intact or removed, never
# a cut one that -automake would keep, and once the fault is gone -automake
# must build a complete object again. Needs mounts: where the machine does
# not allow them, the test is skipped (exit 77).
# Usage: DiskFaultTest.sh <dist root> <source tree>
set -uo pipefail
dist_root=$1
source "$2/scripts/wine-env.sh"

work=$(mktemp -d)
mounts=()
cleanup() {
    for point in "${mounts[@]}"; do umount "$point" 2>/dev/null; done
    rm -rf "$work"
}
trap cleanup EXIT
cd "$work"

probe=$work/probe
mkdir -p "$probe"
if ! mount -t tmpfs -o size=16k tmpfs "$probe" 2>/dev/null; then
    echo "skipped: mounts are not allowed here"
    exit 77
fi
umount "$probe"

failures=0
fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}

mkdir -p inc
printf 'int h(void) { return 1; }\n' >inc/h.h
touch -d '2020-01-01 10:00:00' inc/h.h

small_source() {
    printf '#include "h.h"\nint fa(void) { return h(); }\n' >a.cpp
    touch -d '2020-01-01 10:00:00' a.cpp
}
# A source whose object needs several pages of the disk.
large_source() {
    { echo '#include "h.h"'; for i in $(seq 600); do echo "int function_number_$i(void) { return $i; }"; done; } >a.cpp
    touch -d '2020-01-02 10:00:00' a.cpp
}

# run BACKEND OBJECT-FOLDER [options]: exit code in $status, standard error
# without CRs in $errors. The folder is given relative to the project.
run() {
    local backend=$1 folder
    folder=$(basename "$2")
    shift 2
    wine "$dist_root/$backend/ferrulecc.exe" -q -c -Iinc "-n$folder" "$@" a.cpp >out.txt 2>err.txt
    status=$?
    errors=$(tr -d '\r' <err.txt)
}

# check_left CASE FOLDER BEFORE: the object is gone or as it was.
check_left() {
    local case=$1 object=$2/a.obj before=$3
    if [ -e "$object" ] && ! cmp -s "$object" "$before"; then
        fail "$case: a changed object of $(stat -c %s "$object") bytes is left"
    fi
}

for backend in x p; do
    reference=$work/reference-$backend.obj

    # A full disk: the first run fits; then the source grows to an object of
    # several pages, and the disk has room only for the page the old object
    # frees when it is rewritten.
    full=$work/full-$backend
    mkdir -p "$full" "$work/normal-$backend"
    mount -t tmpfs -o size=64k tmpfs "$full" && mounts+=("$full")
    small_source
    run "$backend" "$full"
    [ "$status" -eq 0 ] || fail "$backend full disk: the first run failed: $errors"
    dd if=/dev/zero of="$full/filler" bs=4k count=16 2>/dev/null
    large_source
    run "$backend" "$work/normal-$backend"
    cp "$work/normal-$backend/a.obj" "$reference"
    run "$backend" "$full" -automake
    echo "$backend full disk: exit code $status, errors '$errors'"
    [ "$status" -eq 1 ] || fail "$backend full disk: exit code $status, expected 1"
    [ "$errors" = "Cannot write to file" ] || fail "$backend full disk: not the one write error"
    [ -e "$full/a.obj" ] && fail "$backend full disk: a cut object of $(stat -c %s "$full/a.obj") bytes is left"
    rm -f "$full/filler"
    run "$backend" "$full" -automake
    [ "$status" -eq 0 ] || fail "$backend full disk: the run after it failed: $errors"
    cmp -s "$full/a.obj" "$reference" ||
        fail "$backend full disk: the object after it is not the complete one"
    small_source

    # A read-only folder holding the object of an earlier run.
    readonly_dir=$work/readonly-$backend
    mkdir -p "$readonly_dir"
    run "$backend" "$readonly_dir"
    [ "$status" -eq 0 ] || fail "$backend read-only: the first run failed: $errors"
    cp "$readonly_dir/a.obj" "$reference"
    mount --bind "$readonly_dir" "$readonly_dir" && mounts+=("$readonly_dir")
    mount -o remount,bind,ro "$readonly_dir"
    touch -d '2021-01-01' inc/h.h
    run "$backend" "$readonly_dir" -automake
    echo "$backend read-only: exit code $status, errors '$errors'"
    [ "$status" -eq 1 ] || fail "$backend read-only: exit code $status, expected 1"
    # A message of the source with the system's reason, no context mark.
    [[ "$errors" == "Fatal a.cpp: F1013 Cannot create file "*"a.obj ("?*")" ]] ||
        fail "$backend read-only: not F1013 of a.cpp with a reason"
    check_left "$backend read-only" "$readonly_dir" "$reference"
    umount "$readonly_dir"
    run "$backend" "$readonly_dir" -automake
    [ "$status" -eq 0 ] || fail "$backend read-only: the run after it failed: $errors"
    cmp -s "$readonly_dir/a.obj" "$reference" &&
        fail "$backend read-only: the object was not rebuilt for the newer header"
    touch -d '2020-01-01 10:00:00' inc/h.h
done

[ "$failures" -eq 0 ] || exit 1
echo "ok"
