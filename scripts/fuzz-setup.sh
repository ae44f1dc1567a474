#!/usr/bin/env bash
# Sourced: installs clang with libFuzzer and the sanitizer run times for the
# native fuzz targets, only when missing.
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

ferrule_fuzz_install() {
    local missing sudo=""
    missing=$(ferrule_fuzz_missing)
    [ -z "$missing" ] && return 0
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    echo "ferrule: installing $missing"
    $sudo apt-get update -q
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends $missing
}

ferrule_fuzz_install
