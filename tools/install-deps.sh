#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the program need,
# when any is missing. Works as root or through sudo.
set -euo pipefail
# clang-format-14: the tree is formatted with this major version (tools/check-format.sh).
# python3-xlib: the installation test closes the window as a window manager does.
# libtag1-dev, pkgconf: reading artist and title from audio files' own tags (scanning/).
# libblkid-dev: the label and UUID of the volume a CD was imported from (scanning/volumes.cpp).
# plocate: the benchmark's peer for the command line's search (bench/).
# mdbtools-dev: reading the first version's Jet catalogue (backend/jet/, libmdb).
packages=(cmake ninja-build g++ clang libclang-rt-14-dev clang-format-14 qt6-base-dev
          qt6-base-dev-tools libgl-dev qt6-qpa-plugins fonts-dejavu-core libsqlite3-dev sqlite3
          xvfb xauth qt6-svg-dev libicu-dev desktop-file-utils appstream groff-base file dpkg-dev
          lintian python3-xlib libtag1-dev pkgconf plocate mdbtools-dev
          libblkid-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}" >&2
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
