#!/usr/bin/env bash
# Runs a command in a virtual X server of its own (tools/display.sh) and exits with its status.
here=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX=${WINEPREFIX:-$here/build/wineprefix}
source "$here/tools/display.sh"
display_start
"$@"
