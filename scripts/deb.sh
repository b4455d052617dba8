#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian package: scripts/deb.sh [DIR]  (default DIR: build-deb).
# The tree is configured for /usr, built in Release with Debian's hardening
# flags, and packed by CPack; the path of the .deb is the last line printed.
# lintian checks it: lintian --info DIR/dosinstallkit_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-deb}
flags="-O2 -D_FORTIFY_SOURCE=2 -fstack-protector-strong -Wformat -Werror=format-security"
case $(uname -m) in x86_64 | i?86) flags+=" -fcf-protection" ;; esac
bash scripts/configure.sh "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DBUILD_TESTING=OFF -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-Wl,-z,relro -Wl,-z,now"
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)"
rm -f "$build"/dosinstallkit_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
ls "$build"/dosinstallkit_*.deb
