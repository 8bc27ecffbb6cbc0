#!/usr/bin/env bash
# Takes a picture of the scan dialog as a user sees it, once an all-modules hook search has set
# its status line and progress bar, and writes it to docs/scan-dialog.png. Builds first.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
source "$here/tools/standin.sh"

picture=$here/docs/scan-dialog.png

scratch=$here/build/screenshot
rm -rf "$scratch"
mkdir -p "$scratch" "$here/docs"
cd "$scratch"
display_start

"$here/tools/wine-run.sh" "$host" --plugin "$plugin" --debuggee "$debuggee --jump crc32 --poke adler32+3" \
  --dialog "tick; press SearchHook; picture" --close >host.txt 2>&1 &
host_pid=$!
# The host asks for the picture with picture.wanted, which holds the dialog's place on the screen.
taken=0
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
