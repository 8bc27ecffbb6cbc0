#!/usr/bin/env bash
# Runs a 64-bit Windows program under Wine in the 64-bit tree's own prefix (build/wineprefix-win64
# unless WINEPREFIX64 names another, made by tools/wine-prefix.sh), whatever WINEPREFIX says: the
# 32-bit prefixes cannot run it.
here=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX=${WINEPREFIX64:-$here/build/wineprefix-win64}
exec bash "$here/tools/wine-run.sh" "$@"
