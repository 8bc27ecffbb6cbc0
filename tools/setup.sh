#!/usr/bin/env bash
# Installs what the build and the tests need on Debian 12; does nothing that is already done.
# Each step prints one line; the package manager's output goes to build/setup.log.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
source "$here/tools/setup-step.sh"

packages=(cmake ninja-build g++-mingw-w64-i686 binutils-mingw-w64-i686 g++-mingw-w64-x86-64
          binutils-mingw-w64-x86-64 mingw-w64-tools
          wine wine32:i386 wine64 xvfb xauth x11-apps imagemagick libz-mingw-w64 googletest
          clang libclang-rt-14-dev dpkg-dev python3-pefile)

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

# capstone's sources come from the archive's source packages: the same archive, as deb-src.
has_source_entries() { grep -rqs '^Types:.*deb-src\|^deb-src' /etc/apt/sources.list /etc/apt/sources.list.d/; }
add_source_entries() {
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed -n '/^Types: deb$/,/^$/p' /etc/apt/sources.list.d/debian.sources \
      | sed 's/^Types: deb$/Types: deb-src/' | as_root tee /etc/apt/sources.list.d/driftwarden-src.sources
  else
    sed -n 's/^deb /deb-src /p' /etc/apt/sources.list | as_root tee /etc/apt/sources.list.d/driftwarden-src.list
  fi
}

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
done

need_update=0
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  setup_step "adding the i386 architecture" as_root dpkg --add-architecture i386
  need_update=1
fi
if ! has_source_entries; then
  setup_step "adding deb-src entries for the archive" add_source_entries
  need_update=1
fi

if [ "${#missing[@]}" -gt 0 ] || [ "$need_update" -eq 1 ]; then
  setup_step "updating the package lists" as_root apt-get update
fi
if [ "${#missing[@]}" -gt 0 ]; then
  setup_step "installing ${missing[*]}" \
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi
