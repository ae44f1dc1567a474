#!/usr/bin/env bash
# Installs what is missing, builds in Release and writes the archive a Windows
# user unpacks into the compiler's bin folder: build/ferrule-<version>-win32.zip
# (INSTALL.txt inside says what it holds and how to install it).
set -euo pipefail
export FERRULE_BUILD_TYPE=Release FERRULE_BUILD_TARGET=ferrule_package
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$BUILD_DIR/CMakeCache.txt")
echo "$BUILD_DIR/ferrule-$version-win32.zip"
