#!/usr/bin/env bash
# The x32dbg plug-in exports exactly its four entry points, takes x32dbg's services by name from
# x32dbg.dll and x32bridge.dll (what host/x32dbg/*_imports.def list), and imports nothing else
# but what Windows XP SP3's system DLLs export.
#   check_x32dbg_plugin.sh PLUGIN DEF_DIR XP_EXPORTS_DIR
set -euo pipefail
plugin=$1 defs=$2 xp=$3
dump=$(i686-w64-mingw32-objdump -p "$plugin")
fail() { echo "FAIL: $*"; exit 1; }

grep -q 'file format pei-i386' <<<"$dump" || fail "not a PE32 i386 image"
exports=$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$dump" | awk '/^\t\[/ {print $3}' | sort)
[ "$exports" = "$(printf '%s\n' CBMENUENTRY pluginit plugsetup plugstop)" ] || fail "exports are: $exports"

# The debugger's two DLLs get export lists of their own, made from the .def files.
lists=$(mktemp -d)
trap 'rm -rf "$lists"' EXIT
cp "$xp"/*.txt "$lists"
for dll in x32dbg x32bridge; do
  sed -n '/^EXPORTS/,$p' "$defs/${dll}_imports.def" | tail -n +2 >"$lists/$dll.dll.txt"
  imported=$(sed -n "/DLL Name: $dll.dll/,/^\$/p" <<<"$dump" | awk 'NR>2 && NF>=3 {print $3}' | sort)
  [ "$imported" = "$(sort "$lists/$dll.dll.txt")" ] || fail "$dll.dll imports: $imported"
done
/usr/bin/python3 "$(dirname "$0")/check_xp_imports.py" "$plugin" "$lists"
echo "x32dbg plug-in exports, imports: ok"
