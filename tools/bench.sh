#!/usr/bin/env bash
# The benchmarks: builds both trees, then times the plug-in's scans against their floors, the
# 32-bit ones in the stand-in OllyDbg, then the 64-bit search of every module in the stand-in x64dbg.
#   bash tools/bench.sh [--no-sweeps]   (without the XOR sweeps, which only the 32-bit one times)
# pe-sieve, which the all-modules search is also timed against, is taken from ../shared/peers/pe-sieve
# beside the project (or where cmake's PESIEVE_DIR points), its x64/ for the 64-bit one; without it
# those lines are left out.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/tools/build.sh"
bash "$here/tools/wine-prefix.sh"
export WINEPREFIX=${WINEPREFIX:-$here/build/wineprefix}
source "$here/tools/display.sh"
display_start
"$here/tools/wine-run.sh" "$here/build/win/tests/bench/bin/OLLYDBG.EXE" "$@"
"$here/tools/wine-run64.sh" "$here/build/win64/tests/bench/bin/benchmark64.exe"
