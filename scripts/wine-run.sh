#!/usr/bin/env bash
# Runs one Windows program under Wine in the project's fixed environment.
# CTest uses it as the emulator for every test executable.
source "$(dirname "${BASH_SOURCE[0]}")/wine-env.sh"
# The program's output goes through a file: a process that a test's run
# leaves behind (Wine can leave one when a job group is ended while a child
# starts) then holds that file, not CTest's pipe, and CTest does not wait for
# it. What the program printed follows once it has ended.
output=$(mktemp)
trap 'rm -f "$output"' EXIT
status=0
wine "$@" >"$output" 2>&1 </dev/null || status=$?
cat "$output"
exit "$status"
