# Sourced by the scripts that run the stand-in host: the programs as Windows sees them, under Wine,
# in a prefix of their own (its Wine server is ended with the display; the tests use another).
windows_path() { local p=${1//\//\\}; echo "Z:$p"; }
export WINEPREFIX=$here/build/wineprefix-demo
host=$here/build/win/tests/host/bin/OLLYDBG.EXE
plugin=$(windows_path "$here/dist/Driftwarden.dll")
debuggee=$(windows_path "$here/build/win/tests/debuggee/bin/test_debuggee.exe")
