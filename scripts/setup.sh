#!/usr/bin/env bash
# Installs what the build and the tests need, only when something is missing,
# then configures and builds (everything, or the target FERRULE_BUILD_TARGET).
# Sourced by test.sh, demo.sh and package.sh.
set -euo pipefail
FERRULE_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD_DIR=${FERRULE_BUILD_DIR:-$FERRULE_ROOT/build}

ferrule_missing_packages() {
    local missing=()
    command -v wine >/dev/null || missing+=(wine)
    dpkg -s wine32:i386 >/dev/null 2>&1 || missing+=(wine32:i386)
    command -v i686-w64-mingw32-g++-posix >/dev/null || missing+=(g++-mingw-w64-i686)
    command -v cmake >/dev/null || missing+=(cmake)
    command -v make >/dev/null || missing+=(make)
    [ -f /usr/src/googletest/CMakeLists.txt ] || missing+=(googletest)
    # The remote cache's tests: protoc reads the ActionResult bytes, nginx
    # with WebDAV PUT plays the build-cache server, openssl makes its
    # password file and certificate.
    command -v protoc >/dev/null || missing+=(protobuf-compiler)
    [ -x /usr/sbin/nginx ] || missing+=(nginx-light)
    command -v openssl >/dev/null || missing+=(openssl)
    echo "${missing[@]}"
}

ferrule_install() {
    local missing sudo=""
    missing=$(ferrule_missing_packages)
    [ -z "$missing" ] && return 0
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
        $sudo dpkg --add-architecture i386
    fi
    # shellcheck disable=SC2086
    ferrule_apt_install $missing
}

ferrule_build() {
    ferrule_configure "$FERRULE_ROOT" "$BUILD_DIR" \
        -DCMAKE_TOOLCHAIN_FILE="$FERRULE_ROOT/cmake/i686-w64-mingw32.cmake" \
        -DCMAKE_BUILD_TYPE=${FERRULE_BUILD_TYPE:-Release} >/dev/null
    cmake --build "$BUILD_DIR" -j "$(nproc)" ${FERRULE_BUILD_TARGET:+--target "$FERRULE_BUILD_TARGET"}
}

# The installer, and clang, libFuzzer and the sanitizers of the fuzz targets.
source "$FERRULE_ROOT/scripts/fuzz-setup.sh"
source "$FERRULE_ROOT/scripts/configure.sh"
ferrule_install
ferrule_build
source "$FERRULE_ROOT/scripts/wine-env.sh"
