#!/usr/bin/env bash
# Set-up and cross-build of both trees: build/win (32-bit: dist/Driftwarden.dll and .dp32) and
# build/win64 (64-bit: dist/Driftwarden.dp64), each with its test equipment.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/tools/setup.sh"
bash "$here/tools/fetch-capstone.sh"
# build_tree DIR TOOLCHAIN
build_tree() {
  cmake -S "$here" -B "$here/build/$1" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$here/cmake/$2.cmake" -DCMAKE_BUILD_TYPE=Release -Wno-deprecated \
    --log-level=WARNING >/dev/null
  cmake --build "$here/build/$1" -j "$(nproc)"
}
build_tree win mingw-i686
build_tree win64 mingw-x86_64
