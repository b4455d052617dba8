#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Removes what `cmake --install BUILD --prefix PREFIX` puts under
# $DESTDIR$PREFIX: scripts/uninstall.sh BUILD PREFIX.
#
# The list of files is what that install puts there now, learned by
# installing into a scratch directory, so it holds whatever PREFIX and
# DESTDIR an earlier install used.  Only those files go (a file changed
# since is removed all the same, as a package manager would), then the
# kit's own directories, when empty; nothing else is touched.
set -euo pipefail
build=${1:?usage: uninstall.sh BUILD PREFIX}
prefix=${2:?usage: uninstall.sh BUILD PREFIX}
if [ ! -f "$build/cmake_install.cmake" ]; then
  echo "uninstall.sh: $build is not a configured build directory (run make first)" >&2
  exit 2
fi
stage=$(mktemp -d "${TMPDIR:-/tmp}/kit-uninstall-XXXXXX")
trap 'rm -rf "$stage"' EXIT
DESTDIR=$stage cmake --install "$build" --prefix "$prefix" >/dev/null
root=${DESTDIR:-}
removed=0
while IFS= read -r -d '' f; do
  target=$root${f#"$stage"}
  if [ -e "$target" ] || [ -L "$target" ]; then
    rm -f -- "$target"
    echo "removed $target"
    removed=$((removed + 1))
  fi
done < <(find "$stage" \( -type f -o -type l \) -print0)
for d in libexec/dosinstallkit share/dosinstallkit/template share/dosinstallkit share/doc/dosinstallkit; do
  if [ -d "$root$prefix/$d" ]; then rmdir --ignore-fail-on-non-empty -- "$root$prefix/$d"; fi
done
echo "$removed files removed from $root$prefix"
