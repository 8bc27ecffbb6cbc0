#!/usr/bin/env bash
# Demonstration: builds everything, runs the plug-in in the stand-in host as a user meets it
# (with a debuggee, then without one), and prints the scan log it leaves behind.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/tools/build.sh"
bash "$here/tools/wine-prefix.sh"

windows_path() { local p=${1//\//\\}; echo "Z:$p"; }
host=$here/build/win/tests/host/bin/OLLYDBG.EXE
plugin=$(windows_path "$here/dist/Driftwarden.dll")
debuggee=$(windows_path "$here/build/win/tests/debuggee/bin/test_debuggee.exe")
# Wine's desktop process complains when the X server goes away at the end; that line is noise.
run_host() {
  xvfb-run -a -s "-screen 0 1024x768x24" "$here/tools/wine-run.sh" "$host" "$@" 2>&1 |
    grep -v '^X connection to'
}

# The log goes to the host's current directory.
scratch=$here/build/demo
rm -rf "$scratch"
mkdir -p "$scratch"
cd "$scratch"

echo "=== With a debuggee: the log-window lines, the menu entries, the About box"
run_host --plugin "$plugin" --debuggee "$debuggee" --menu 0 --menu 13 --menu 31 --action 0,1 --close
echo
echo "=== Without a debuggee: no pop-up entries, and the dialog is refused"
run_host --plugin "$plugin" --menu 0 --menu 31 --action 0,0 --close
echo
echo "=== $scratch/Driftwarden.log"
cat Driftwarden.log
