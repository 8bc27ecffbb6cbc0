# Sourced by the scripts that run the stand-in host: builds, makes the Wine prefix they run in (one
# of their own; its Wine server is ended with the display, and the tests use another), and names
# the programs as Windows sees them.
bash "$here/tools/build.sh"
windows_path() { local p=${1//\//\\}; echo "Z:$p"; }
export WINEPREFIX=$here/build/wineprefix-demo
export WINEPREFIX64=$WINEPREFIX-win64 # for tools/wine-run64.sh
bash "$here/tools/wine-prefix.sh"
source "$here/tools/display.sh"
host=$here/build/win/tests/standin/bin/OLLYDBG.EXE
x32host=$here/build/win/tests/standin/x32dbg_bin/x32dbg_standin.exe
x64host=$here/build/win64/tests/standin/x32dbg_bin/x64dbg_standin.exe
plugin=$(windows_path "$here/dist/Driftwarden.dll")
debuggee=$(windows_path "$here/build/win/tests/debuggee/bin/test_debuggee.exe")
debuggee64=$(windows_path "$here/build/win64/tests/debuggee/bin/test_debuggee.exe")
