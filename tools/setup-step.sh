# Sourced by the set-up scripts. A step prints one line and keeps its output in build/setup.log;
# a step that fails shows the end of that log and ends the script with the step's status.
setup_log=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build/setup.log

# setup_step TEXT COMMAND...: runs COMMAND (a function may stand there) with errexit on.
setup_step() {
  local text=$1 status
  shift
  mkdir -p "$(dirname "$setup_log")"
  echo "setup: $text (output in $setup_log)"
  printf '\n=== %s: %s\n' "$(date '+%F %T')" "$text" >>"$setup_log"
  # errexit holds inside the subshell only when its status is not tested where it runs.
  set +e
  (set -e; "$@") >>"$setup_log" 2>&1
  status=$?
  set -e
  if [ "$status" -ne 0 ]; then
    echo "setup: failed ($status): $text. The end of $setup_log:" >&2
    tail -n 20 "$setup_log" >&2
    exit "$status"
  fi
}
