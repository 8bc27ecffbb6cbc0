#!/usr/bin/env bash
# Set-up, build, and every test: the native core under sanitizers, then the Windows side of both
# trees under Wine in a virtual X server (the 64-bit tree's in its 64-bit prefix).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/tools/build.sh"
bash "$here/tools/native-tests.sh"
bash "$here/tools/wine-prefix.sh"
status=0
for tree in win win64; do
  bash "$here/tools/with-display.sh" \
    ctest --test-dir "$here/build/$tree" --output-on-failure --timeout 300 -j "$(nproc)" || status=1
done
exit $status
