#!/usr/bin/env bash
# Runs one Windows program under Wine in the project's fixed environment.
# CTest uses it as the emulator for every test executable.
source "$(dirname "${BASH_SOURCE[0]}")/wine-env.sh"
exec wine "$@"
