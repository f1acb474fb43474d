#!/usr/bin/env bash
# Builds the Debian package the way a release is made (a Release build in
# its own folder, default build-package, then cpack -G DEB) and checks it
# with lintian: an error fails, warnings are shown.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$here/build-package}"
# With Debian's hardening flags, as Debian's own packages are built.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
    -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
cmake --build "$build" -j "$(nproc)"
rm -f "$build"/plinkard_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(echo "$build"/plinkard_*.deb)
[ -f "$deb" ] || { echo "package-check: cpack made no package" >&2; exit 1; }
echo "package-check: $deb"
dpkg-deb --field "$deb" Package Version Section Depends
# lintian refuses to run as root without being told that this is meant.
lintian --fail-on error --allow-root "$deb"
echo "package-check: lintian found no errors"
