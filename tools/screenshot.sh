#!/usr/bin/env bash
# Takes the pictures of the README as a user sees them: the scan dialog once an all-modules hook
# search has set its status line and progress bar (docs/scan-dialog.png), and the stand-in
# x32dbg's reference view after "driftwarden.search zlib1" (docs/reference-view.png). Builds first.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
source "$here/tools/standin.sh"

scratch=$here/build/screenshot
rm -rf "$scratch"
mkdir -p "$scratch" "$here/docs"
cd "$scratch"
display_start

# Runs the program with its arguments; it asks for the picture with picture.wanted, which holds
# the place on the screen to take.
take_picture() {
  local picture=$1
  shift
  "$here/tools/wine-run.sh" "$@" >host.txt 2>&1 &
  local host_pid=$! taken=0
  while kill -0 "$host_pid" 2>/dev/null; do
    if [ -s picture.wanted ]; then
      xwd -root -silent | convert xwd:- -crop "$(cat picture.wanted)" +repage "$picture"
      rm picture.wanted
      taken=1
    fi
    sleep 0.1
  done
  if ! wait "$host_pid" || [ "$taken" -eq 0 ]; then
    cat host.txt >&2
    echo "screenshot: no picture was taken" >&2
    exit 1
  fi
  echo "screenshot: $picture"
}

take_picture "$here/docs/scan-dialog.png" "$host" --plugin "$plugin" --debuggee "$debuggee --jump crc32 --poke adler32+3" \
  --dialog "tick; press SearchHook; picture" --close
take_picture "$here/docs/reference-view.png" "$x32host" \
  --debuggee "$debuggee --jump crc32 --push-ret inflate --poke adler32+3 --eat zlibVersion" \
  --command "driftwarden.search zlib1" --picture
