#!/usr/bin/env bash
# The benchmark: builds, then times the plug-in's scans against their floors in the stand-in host.
#   bash tools/bench.sh [--no-sweeps]   (without the XOR sweeps)
# pe-sieve, which the all-modules search is also timed against, is taken from ../shared/peers/pe-sieve
# beside the project (or where cmake's PESIEVE_DIR points); without it those lines are left out.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/tools/build.sh"
bash "$here/tools/wine-prefix.sh"
bash "$here/tools/with-display.sh" "$here/tools/wine-run.sh" "$here/build/win/tests/bench/bin/OLLYDBG.EXE" "$@"
