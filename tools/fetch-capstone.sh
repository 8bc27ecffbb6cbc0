#!/usr/bin/env bash
# Unpacks Debian's capstone sources into build/deps (the stand-in host's disassembler).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
source "$here/tools/setup-step.sh"
deps=$here/build/deps
[ -f "$deps/capstone/CMakeLists.txt" ] && exit 0

fetch_and_unpack() {
  mkdir -p "$deps/download"
  (cd "$deps/download" && apt-get source --download-only capstone)
  tar -xzf "$deps"/download/capstone_*.orig.tar.gz -C "$deps"
  rm -rf "$deps/capstone"
  mv "$deps"/capstone-*/ "$deps/capstone"
}
setup_step "fetching capstone's sources into $deps/capstone" fetch_and_unpack
