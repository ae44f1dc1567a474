#!/usr/bin/env bash
# Fuzz targets of the driver's input readers.
#   fuzz.sh TARGET SECONDS   fuzz one target for that long (new inputs under
#                            build/fuzz/work/TARGET, findings under
#                            build/fuzz/findings/TARGET)
#   fuzz.sh --check TARGET   the short run of the test suite: the committed
#                            corpus plus a fixed number of mutations, fixed seed
#   fuzz.sh --build          configure and build the native targets
#   fuzz.sh --list           the targets
# Native targets run with libFuzzer, AddressSanitizer and UBSan; the Wine
# target "options" (the option parser with its response files, which needs
# the whole session) runs the seeded mutator of tests/fuzz/wine under Wine.
set -euo pipefail
FERRULE_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD_DIR=${FERRULE_BUILD_DIR:-$FERRULE_ROOT/build}
FUZZ_DIR=$BUILD_DIR/fuzz
CORPUS=$FERRULE_ROOT/tests/fuzz/corpus
NATIVE_TARGETS="hash paths paths_dbcs cmdline omf inject pe"
WINE_TARGETS="options"
# Mutations of the suite's short run, per target; the Wine target makes a
# session per input and gets fewer.
CHECK_RUNS=${FERRULE_FUZZ_CHECK_RUNS:-3000}
WINE_CHECK_RUNS=${FERRULE_FUZZ_WINE_CHECK_RUNS:-300}

usage() {
    sed -n '2,12p' "$0" >&2
    exit 2
}

build_native() {
    source "$FERRULE_ROOT/scripts/fuzz-setup.sh"
    source "$FERRULE_ROOT/scripts/configure.sh"
    ferrule_configure "$FERRULE_ROOT/tests/fuzz/native" "$FUZZ_DIR" -DCMAKE_CXX_COMPILER=clang++ \
        -DCMAKE_BUILD_TYPE= >/dev/null
    cmake --build "$FUZZ_DIR" -j "$(nproc)"
}

is_native() {
    [[ " $NATIVE_TARGETS " == *" $1 "* ]]
}

is_wine() {
    [[ " $WINE_TARGETS " == *" $1 "* ]]
}

# run_native TARGET WORK libFuzzer-options...: new inputs go to the folder
# WORK, never into the committed corpus.
run_native() {
    local target=$1 work=$2
    shift 2
    local findings=$FUZZ_DIR/findings/$target
    mkdir -p "$work" "$findings"
    # Images are larger than the other inputs: the seed DLL maps to 28 KiB.
    local max_len=8192
    [ "$target" = pe ] && max_len=65536
    "$FUZZ_DIR/fuzz_$target" -artifact_prefix="$findings/" -print_final_stats=1 \
        -max_len=$max_len -timeout=60 "$@" "$work" "$CORPUS/$target"
}

run_wine() {
    local target=$1
    shift
    source "$FERRULE_ROOT/scripts/wine-env.sh"
    local findings=$FUZZ_DIR/findings/$target
    mkdir -p "$findings"
    wine "$BUILD_DIR/tests/bin/fuzz_$target.exe" --corpus "$(winepath -w "$CORPUS/$target")" \
        --findings "$(winepath -w "$findings")" "$@"
}

[ $# -ge 1 ] || usage
case "$1" in
--build)
    build_native
    ;;
--list)
    echo $NATIVE_TARGETS $WINE_TARGETS
    ;;
--check)
    [ $# -eq 2 ] || usage
    if is_native "$2"; then
        [ -x "$FUZZ_DIR/fuzz_$2" ] || build_native
        # A fresh folder: the result depends on the committed corpus only.
        local_work=$(mktemp -d)
        trap 'rm -rf "$local_work"' EXIT
        run_native "$2" "$local_work" -runs="$CHECK_RUNS" -seed=1
    elif is_wine "$2"; then
        run_wine "$2" --runs "$WINE_CHECK_RUNS" --seed 1
    else
        usage
    fi
    ;;
*)
    [ $# -eq 2 ] || usage
    if is_native "$1"; then
        build_native
        run_native "$1" "$FUZZ_DIR/work/$1" -max_total_time="$2"
    elif is_wine "$1"; then
        run_wine "$1" --seconds "$2"
    else
        usage
    fi
    ;;
esac
