# Sourced by the scripts that run Windows programs with windows: one virtual X server for the whole
# script, and for each of its Wine prefixes (tools/wine-prefix.sh --list) a keeper, a Wine process
# that keeps the prefix's server, services and desktop up as long as the X server. Without it they
# end whenever no program of the prefix runs for a moment and are started again by the next one,
# inheriting its output: ctest then counts that test as running until they end, past its timeout
# on a slow machine. At the end the keepers go, then the servers are let end before the X server,
# since their desktop windows live in it and would be dead for the next one.
display_start() {
  local number_file prefix keeper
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
  keeper_pipes=()
  while read -r prefix; do
    [ -d "$prefix" ] || continue
    # A keeper is a command interpreter reading from a pipe: it ends once the pipe is closed, by
    # display_stop or by the end of this shell, however that ends.
    exec {keeper}> >(without_keepers env WINEPREFIX="$prefix" "$here/tools/wine-run.sh" cmd >/dev/null 2>&1)
    keeper_pipes+=("$keeper")
    # Returns once the server and the services run, so that no later program starts them.
    (without_keepers env WINEPREFIX="$prefix" "$here/tools/wine-run.sh" cmd /c exit </dev/null >/dev/null 2>&1)
  # The prefix listed first is kept last: its desktop, where the programs of the pictures run, is
  # then the topmost of the prefixes' desktops.
  done < <(bash "$here/tools/wine-prefix.sh" --list | tac)
}

# Runs a command without the keepers' pipes: what it starts (a prefix's services, say) must not
# keep a keeper going.
without_keepers() {
  local keeper
  for keeper in "${keeper_pipes[@]}"; do exec {keeper}>&-; done
  exec "$@"
}

display_stop() {
  local prefix keeper
  for keeper in "${keeper_pipes[@]}"; do exec {keeper}>&-; done
  bash "$here/tools/wine-prefix.sh" --list | while read -r prefix; do
    [ -d "$prefix" ] || continue
    WINEPREFIX=$prefix timeout 30 wineserver -w || WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
  done
  kill "$display_pid" 2>/dev/null || true
  wait "$display_pid" 2>/dev/null || true
}
