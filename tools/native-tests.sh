#!/usr/bin/env bash
# Builds and runs the native (Linux) tests of the scanner's byte-level core with clang under
# AddressSanitizer and UndefinedBehaviorSanitizer, then its fuzz targets for a short while
# (tools/fuzz.sh). Needs what tools/setup.sh installs.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build/native"

if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root/tests/native" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++
fi
cmake --build "$build"
UBSAN_OPTIONS=print_stacktrace=1 ctest --test-dir "$build" --output-on-failure
bash "$root/tools/fuzz.sh"
