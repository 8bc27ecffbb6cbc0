#!/usr/bin/env bash
# Set-up and cross-build: leaves dist/Driftwarden.dll and the test equipment in build/.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/tools/setup.sh"
bash "$here/tools/fetch-capstone.sh"
cmake -S "$here" -B "$here/build/win" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-i686.cmake" -DCMAKE_BUILD_TYPE=Release -Wno-deprecated \
  --log-level=WARNING >/dev/null
cmake --build "$here/build/win" -j "$(nproc)"
