#!/usr/bin/env bash
# Runs the store's disk-fault cases on real faults: a small tmpfs that fills
# up and a read-only bind mount, named to the test program in the
# environment. Needs mounts: where the machine does not allow them, the test
# is skipped (exit 77).
# Usage: StoreDiskFaults.sh <test program> <source tree>
set -uo pipefail
program=$1
wine_run=$2/scripts/wine-run.sh

work=$(mktemp -d)
mounts=()
cleanup() {
    for point in "${mounts[@]}"; do umount "$point" 2>/dev/null; done
    rm -rf "$work"
}
trap cleanup EXIT

full=$work/full
readonly_dir=$work/readonly
mkdir -p "$full" "$readonly_dir/made/ac" "$readonly_dir/made/cas" "$readonly_dir/made/figures"
if ! mount -t tmpfs -o size=256k tmpfs "$full" 2>/dev/null; then
    echo "skipped: mounts are not allowed here"
    exit 77
fi
mounts+=("$full")
mount --bind "$readonly_dir" "$readonly_dir" && mounts+=("$readonly_dir")
mount -o remount,bind,ro "$readonly_dir" || exit 1

windows() { echo "Z:${1//\//\\}"; }
FERRULE_TEST_FULL_FOLDER=$(windows "$full") FERRULE_TEST_READONLY_FOLDER=$(windows "$readonly_dir") \
    bash "$wine_run" "$program" --gtest_filter='LocalStoreDisk.*' | tr -d '\r' >"$work/out.txt"
status=${PIPESTATUS[0]}
cat "$work/out.txt"
grep -q '\[  SKIPPED \]' "$work/out.txt" && { echo "FAILED: a case was skipped"; exit 1; }
exit "$status"
