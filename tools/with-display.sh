#!/usr/bin/env bash
# Runs a command in a virtual X server of its own, then ends the servers of the Wine prefixes the
# tests use (tools/wine-prefix.sh --list), whose desktop windows belong to that X server and would
# be dead for the next one.
here=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX=${WINEPREFIX:-$here/build/wineprefix}
xvfb-run -a -s "-screen 0 1024x768x24" "$@"
status=$?
bash "$here/tools/wine-prefix.sh" --list | while read -r prefix; do
  [ -d "$prefix" ] && WINEPREFIX=$prefix wineserver -k 2>/dev/null
done
exit $status
