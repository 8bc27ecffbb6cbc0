#!/usr/bin/env bash
# Set-up, build, and every test: the native core under sanitizers, then the Windows side under
# Wine in a virtual X server.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/tools/build.sh"
bash "$here/tools/native-tests.sh"
bash "$here/tools/wine-prefix.sh"
bash "$here/tools/with-display.sh" \
  ctest --test-dir "$here/build/win" --output-on-failure --timeout 300 -j "$(nproc)"
