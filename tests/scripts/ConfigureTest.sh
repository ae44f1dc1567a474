#!/usr/bin/env bash
# ferrule_configure (scripts/configure.sh) on a small project: a second run
# keeps the cache, a copy or a move of the tree after a build is configured
# afresh, a path through a symbolic link is no move. Usage: ConfigureTest.sh
# SOURCE_ROOT
set -euo pipefail
source "$1/scripts/configure.sh"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
# configure TREE: ferrule_configure on TREE/build, its messages in TREE.log.
configure() {
    ferrule_configure "$1" "$1/build" -DKEPT=yes >"$scratch/out.log" 2>"$1.log"
}
home_of() {
    sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$1/build/CMakeCache.txt"
}

mkdir "$scratch/a"
printf 'cmake_minimum_required(VERSION 3.25)\nproject(probe NONE)\n' >"$scratch/a/CMakeLists.txt"
configure "$scratch/a" || fail "first configure"
configure "$scratch/a" || fail "second configure"
grep -q afresh "$scratch/a.log" && fail "an unmoved tree was configured afresh"

cp -r "$scratch/a" "$scratch/copy"
if configure "$scratch/copy"; then
    grep -q afresh "$scratch/copy.log" || fail "the copy was not configured afresh"
    [ "$(home_of "$scratch/copy")" = "$scratch/copy" ] || fail "the copy's cache names $(home_of "$scratch/copy")"
else
    fail "the copy does not configure: $(cat "$scratch/copy.log")"
fi

mv "$scratch/copy" "$scratch/moved"
if configure "$scratch/moved"; then
    grep -q afresh "$scratch/moved.log" || fail "the moved tree was not configured afresh"
else
    fail "the moved tree does not configure: $(cat "$scratch/moved.log")"
fi

ln -s "$scratch/moved" "$scratch/link"
configure "$scratch/link" || fail "configure through a link"
grep -q afresh "$scratch/link.log" && fail "a path through a link was configured afresh"

[ "$failures" -eq 0 ] && echo "all configure cases passed"
exit $((failures > 0))
