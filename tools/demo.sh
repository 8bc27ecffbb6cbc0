#!/usr/bin/env bash
# Demonstration: builds everything, then runs the plug-in in the stand-in host as a user meets
# it. With a debuggee that hooked zlib1.dll in memory (an inline jump over crc32, a PUSH/RETN from
# inflate into memory of its own, one changed byte in adler32, a redirected export entry of
# zlibVersion) and one of its own import slots, the host greets, offers its menus and the About
# box, opens the scan dialog from its main menu, and the user runs a hook search on zlib1 (each
# patch explained in a Hook line), one on all modules (the import slot found, a summary at the
# end), an XOR sweep on zlib1, then "Restore" on all modules (the file's bytes written back once
# the box is answered yes) and a last hook search that finds every module clean; without a
# debuggee the pop-up entries are gone and the dialog is refused. The scan log and the report
# beside it (Driftwarden.jsonl, one JSON object a line) are printed at the end. Then the same story
# in the stand-in x32dbg, told through the plug-in's commands: its menu and commands, a search of
# zlib1 (the findings in a reference view, $result their count), every module, an XOR sweep,
# "driftwarden.restore" (asked once, answered yes) and a clean search of every module after it; a
# wrong argument and the commands' answer without a debuggee; its log printed at the end. Last, the
# 64-bit story in the stand-in x64dbg with Driftwarden.dp64: a 64-bit debuggee hooked Debian's 64-bit
# zlib1.dll in 64-bit forms (a JMP rel32 over crc32, the 14-byte PUSH/MOV/RETN over inflate, a
# JMP [RIP+disp32] through an 8-byte pointer over compress, MOV RAX,imm64/JMP RAX over uncompress),
# redirected an export entry and an 8-byte import slot, mapped a DLL by hand and runs code in
# private memory; a search of zlib1, of every module, an XOR sweep, a restore and a clean search.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
source "$here/tools/standin.sh"

run_host() { "$here/tools/wine-run.sh" "$host" --plugin "$plugin" "$@"; }

# The log goes to the host's current directory.
scratch=$here/build/demo
rm -rf "$scratch"
mkdir -p "$scratch"
cd "$scratch"
display_start

echo "=== With a debuggee: the log-window lines, the menus, the About box, then the scans"
run_host --debuggee "$debuggee --jump crc32 --push-ret inflate --poke adler32+3 --eat zlibVersion --iat-own IsDebuggerPresent" --menu 0 --menu 13 --menu 31 --action 0,1 \
  --dialog "type zlib1; press SearchHook; tick; press SearchHook; tick; type zlib1; press XOR; tick; press Restore; press SearchHook" \
  --close
echo
echo "=== Without a debuggee: no pop-up entries, and the dialog is refused"
run_host --menu 0 --menu 31 --action 0,0 --close
echo
echo "=== $scratch/Driftwarden.log"
cat Driftwarden.log
echo
echo "=== $scratch/Driftwarden.jsonl: the kinds of its records, and its hook and restored records"
/usr/bin/python3 - Driftwarden.jsonl <<'PY'
import collections, json, sys
records = [json.loads(line) for line in open(sys.argv[1], encoding="ascii")]
print(dict(collections.Counter(r["record"] for r in records)))
for r in records:
    if r["record"] in ("hook", "iat", "eat", "restored"):
        print(json.dumps(r))
PY

echo
echo "=== The same story in the stand-in x32dbg, through the plug-in's commands"
x32scratch=$here/build/demo-x32dbg
rm -rf "$x32scratch"
mkdir -p "$x32scratch"
cd "$x32scratch"
"$here/tools/wine-run.sh" "$x32host" \
  --debuggee "$debuggee --jump crc32 --push-ret inflate --poke adler32+3 --eat zlibVersion --iat-own IsDebuggerPresent" \
  --command "driftwarden.search zlib1" --command "driftwarden.search" --command "driftwarden.xor zlib1" \
  --command "driftwarden.restore" --command "driftwarden.search" --command "driftwarden.xor" --stop \
  --command "driftwarden.search"
echo
echo "=== $x32scratch/Driftwarden.log"
cat Driftwarden.log

echo
echo "=== The 64-bit story in the stand-in x64dbg, with Driftwarden.dp64 and a 64-bit debuggee"
x64scratch=$here/build/demo-x64dbg
rm -rf "$x64scratch"
mkdir -p "$x64scratch"
cd "$x64scratch"
"$here/tools/wine-run64.sh" "$x64host" \
  --debuggee "$debuggee64 --jump crc32 --push-ret inflate --jump-ptr compress --mov-jmp uncompress --eat zlibVersion --iat-own IsDebuggerPresent --map-by-hand --rwx-thread" \
  --command "driftwarden.search zlib1" --command "driftwarden.search" --command "driftwarden.xor zlib1" \
  --command "driftwarden.restore" --command "driftwarden.search"
echo
echo "=== $x64scratch/Driftwarden.log, without its Xor lines"
grep -v ' Xor - ' Driftwarden.log
