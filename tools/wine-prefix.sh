#!/usr/bin/env bash
# Makes the Wine prefix the tests run in, once: a virtual desktop (no window manager under
# Xvfb, where boxes would otherwise take seconds to close) and a drive T: for root-folder tests.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX=${WINEPREFIX:-$here/build/wineprefix}
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/.driftwarden-ready" ]; then
  mkdir -p "$WINEPREFIX"
  wineboot -i >/dev/null 2>&1
  wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
  wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f >/dev/null 2>&1
  wineserver -w
  touch "$WINEPREFIX/.driftwarden-ready"
fi
mkdir -p "$here/build/t-drive"
ln -sfn "$here/build/t-drive" "$WINEPREFIX/dosdevices/t:"
