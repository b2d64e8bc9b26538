#!/usr/bin/env bash
# Builds the Debian package gatherly_VERSION_ARCH.deb in a fresh build folder (build-package/, or the
# folder given) and prints its path. The build tree's own build/ is not touched.
set -euo pipefail
cd "$(dirname "$0")/.."
folder="${1:-build-package}"
jobs="${GATHERLY_JOBS:-2}"

rm -rf "$folder"
# Debian's hardening flags (stack protector, fortified functions, PIE, read-only relocations bound
# at start), as a Debian build of the package would use them.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CFLAGS="$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
export CFLAGS CXXFLAGS LDFLAGS
cmake -S . -B "$folder" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
  -DGATHERLY_TESTS=OFF -DGATHERLY_BENCH=OFF -DGATHERLY_WERROR=ON
cmake --build "$folder" -j"$jobs"
(cd "$folder" && cpack -G DEB)
ls "$folder"/gatherly_*.deb
