#!/usr/bin/env bash
# Makes the Wine prefixes the tests run in, once each: the one WINEPREFIX names (build/wineprefix
# unless set) and, beside it, one for each Windows version the fidelity runs take (tests/fidelity/),
# its path with "-VERSION" appended, which reports that version, and a 64-bit one, its path with
# "-wow64" appended, where the tests' 32-bit processes run as on 64-bit Windows (tests/fidelity/),
# and the 64-bit tree's, its path with "-win64" appended (tools/wine-run64.sh).
# Each has a virtual desktop (no
# window manager under Xvfb, where boxes would otherwise take seconds to close) and a drive T: for
# root-folder tests.
#   bash tools/wine-prefix.sh          makes them
#   bash tools/wine-prefix.sh --list   prints their paths, one a line
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
base=${WINEPREFIX:-$here/build/wineprefix}
versions=(winxp win10)

if [ "${1:-}" = --list ]; then
  echo "$base"
  for version in "${versions[@]}"; do echo "$base-$version"; done
  echo "$base-wow64"
  echo "$base-win64"
  exit 0
fi

export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# make_prefix ARCH PATH [VERSION]: without a version, Wine's default one.
make_prefix() {
  export WINEPREFIX=$2
  if [ ! -f "$WINEPREFIX/.driftwarden-ready" ]; then
    mkdir -p "$WINEPREFIX"
    WINEARCH=$1 wineboot -i >/dev/null 2>&1
    wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
    wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f >/dev/null 2>&1
    if [ -n "${3:-}" ]; then wine reg add 'HKCU\Software\Wine' /v Version /d "$3" /f >/dev/null 2>&1; fi
    wineserver -w
    touch "$WINEPREFIX/.driftwarden-ready"
  fi
  ln -sfn "$here/build/t-drive" "$WINEPREFIX/dosdevices/t:"
}

mkdir -p "$here/build/t-drive"
# 64-bit Wine is installed too, whose default prefix is a 64-bit one: the others are asked for
# as 32-bit ones.
make_prefix win32 "$base"
for version in "${versions[@]}"; do make_prefix win32 "$base-$version" "$version"; done
make_prefix win64 "$base-wow64"
make_prefix win64 "$base-win64"
