#!/usr/bin/env bash
# Runs a command in a virtual X server of its own, then ends the Wine prefix's server, whose
# desktop window belongs to that X server and would be dead for the next one.
here=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX=${WINEPREFIX:-$here/build/wineprefix}
xvfb-run -a -s "-screen 0 1024x768x24" "$@"
status=$?
wineserver -k 2>/dev/null
exit $status
