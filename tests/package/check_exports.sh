#!/usr/bin/env bash
# The plug-in exports exactly the five entry points, takes the host services from OLLYDBG.EXE by
# ordinal, and needs no DLL but the system's.
set -euo pipefail
dump=$(i686-w64-mingw32-objdump -p "$1")
fail() { echo "FAIL: $*"; exit 1; }

grep -q 'file format pei-i386' <<<"$dump" || fail "not a PE32 i386 image"
grep -q 'Characteristics.*DLL' <<<"$dump" || { grep -q '^Characteristics' <<<"$dump" && grep -A12 '^Characteristics' <<<"$dump" | grep -q 'DLL'; } || fail "not a DLL"

exports=$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$dump" | awk '/^\t\[/ {print $3}' | sort)
expected=$(printf '%s\n' _ODBG_Pluginaction _ODBG_Pluginclose _ODBG_Plugindata _ODBG_Plugininit _ODBG_Pluginmenu)
[ "$exports" = "$expected" ] || fail "exports are: $exports"

dlls=$(grep 'DLL Name:' <<<"$dump" | awk '{print toupper($3)}' | sort -u)
for dll in $dlls; do
  case "$dll" in
    OLLYDBG.EXE|KERNEL32.DLL|USER32.DLL|GDI32.DLL|COMCTL32.DLL|MSVCRT.DLL|ADVAPI32.DLL) ;;
    *) fail "imports $dll" ;;
  esac
done

host=$(sed -n '/DLL Name: OLLYDBG.EXE/,/^$/p' <<<"$dump" | awk 'NR>2 && NF>=2 {print $2 " " $3}')
[ "$(awk '{print $1}' <<<"$host" | sort -n | tr '\n' ' ')" = "2 31 45 73 88 101 117 " ] || fail "host imports: $host"
grep -q '<none>' <<<"$host" || fail "host services imported by name: $host"
[ "$(grep -vc '<none>' <<<"$host")" = 0 ] || fail "host services imported by name: $host"
echo "exports, imports: ok"
