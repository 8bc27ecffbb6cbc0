# Sourced by the scripts that run Windows programs with windows: one virtual X server for the whole
# script, and a clean end for the servers of its Wine prefixes (tools/wine-prefix.sh --list) before
# that X server goes, since their desktop windows live in it and would be dead for the next one.
display_start() {
  local number_file
  number_file=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$number_file" 2>/dev/null &
  display_pid=$!
  for _ in $(seq 100); do
    [ -s "$number_file" ] && break
    sleep 0.1
  done
  if [ ! -s "$number_file" ]; then
    echo "the virtual X server did not start" >&2
    exit 1
  fi
  export DISPLAY=":$(cat "$number_file")"
  rm -f "$number_file"
  trap display_stop EXIT
}

display_stop() {
  local prefix
  bash "$here/tools/wine-prefix.sh" --list | while read -r prefix; do
    [ -d "$prefix" ] || continue
    WINEPREFIX=$prefix timeout 30 wineserver -w || WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
  done
  kill "$display_pid" 2>/dev/null || true
  wait "$display_pid" 2>/dev/null || true
}
