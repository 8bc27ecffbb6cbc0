# Sourced by the scripts that show the plug-in: one virtual X server for the whole script, and a
# clean end for the script's own Wine prefix before that server goes (Wine's desktop window lives
# in it and would complain of a broken connection).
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
  timeout 30 wineserver -w || wineserver -k
  kill "$display_pid" 2>/dev/null || true
  wait "$display_pid" 2>/dev/null || true
}
