#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Debian package as a distribution would take it: make deb builds it
# (scripts/deb.sh, in a build directory of its own), lintian finds no error and no warning, and the package holds the
# tools in /usr/bin and the template's static programs in
# /usr/libexec/dosinstallkit.
# Usage: package_test.sh SOURCE_DIR.  Prints "SKIPPED: reason" and ends
# with status 0 when this machine cannot build or check a package.
set -uo pipefail
src=$1
skip() { echo "SKIPPED: $*"; exit 0; }
fail() { echo "FAILED: $*"; exit 1; }
for p in cmake cpack dpkg-deb dpkg-shlibdeps lintian; do
  command -v $p >/dev/null 2>&1 || skip "no $p (packages cmake, dpkg-dev, lintian)"
done
tmp=$(mktemp -d "${TMPDIR:-/tmp}/kit-deb-XXXXXX")
trap 'rm -rf "$tmp"' EXIT
out=$(bash "$src/scripts/deb.sh" "$tmp/build" 2>&1) || fail "make deb failed: $out"
deb=$(printf '%s\n' "$out" | tail -n 1)
[ -f "$deb" ] || fail "no package: $out"
echo "--- $(basename "$deb")"
dpkg-deb -f "$deb" Package Version Architecture Depends
echo "--- lintian"
report=$(lintian --tag-display-limit 0 "$deb" 2>&1 | grep -v '^running with root privileges')
printf '%s\n' "${report:-(nothing to report)}"
if grep -E '^[EW]: ' <<<"$report"; then fail "lintian reports errors or warnings"; fi
files=$(dpkg-deb -c "$deb" | awk '{print $6}')
for f in ./usr/bin/expak ./usr/bin/mkpak ./usr/bin/imgshow ./usr/bin/mkdosdist \
         ./usr/libexec/dosinstallkit/install ./usr/libexec/dosinstallkit/expak \
         ./usr/libexec/dosinstallkit/imgshow ./usr/share/dosinstallkit/template/install.cmd \
         ./usr/share/doc/dosinstallkit/copyright; do
  grep -qx -- "$f" <<<"$files" || fail "the package has no $f"
done
if grep -q '^./usr/bin/install$' <<<"$files"; then fail "the installer is in /usr/bin"; fi
dpkg-deb -x "$deb" "$tmp/root"
for p in install expak imgshow; do
  f=$tmp/root/usr/libexec/dosinstallkit/$p
  if readelf -l "$f" | grep -q INTERP; then fail "$p needs a dynamic loader: it is not static"; fi
done
echo "package OK"
