#!/usr/bin/env bash
# Sourced: the package installer of the set-up scripts, and what the native
# fuzz targets need (clang with libFuzzer and the sanitizer run times).

# Installs the packages given, through sudo when not root; nothing when none.
ferrule_apt_install() {
    [ $# -eq 0 ] && return 0
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    echo "ferrule: installing $*"
    $sudo apt-get update -q
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "$@"
}

ferrule_fuzz_missing() {
    local missing=()
    command -v clang++ >/dev/null || missing+=(clang)
    if ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
        missing+=(libclang-rt-dev)
    fi
    command -v cmake >/dev/null || missing+=(cmake)
    command -v make >/dev/null || missing+=(make)
    echo "${missing[@]}"
}

# shellcheck disable=SC2046
ferrule_apt_install $(ferrule_fuzz_missing)
