#!/usr/bin/env bash
# Runs the XP import check (the command after NAME) on a file that imports NAME, which XP lacks:
# the check must fail and name exactly that import.
#   expect_missing.sh NAME CHECK...
set -uo pipefail
name=$1
shift
output=$("$@" 2>&1)
status=$?
echo "$output"
[ "$status" -eq 1 ] || { echo "FAIL: the check exited with $status, not 1"; exit 1; }
grep -qx "xp imports: 1 missing of [0-9]*: $name" <<<"$output" || { echo "FAIL: $name is not the one import named missing"; exit 1; }
echo "the check names $name: ok"
