#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the sample distribution in this terminal: builds everything, maps
# drive C: to a new scratch directory and starts the installer in the
# distribution directory, as a user would start it from the disk.
#
# BUILD_DIR names another build directory (default: build, beside this
# script's directory); DEMO_NO_BUILD=1 uses it as it is, without building.
# The scratch directory is made under $TMPDIR (default /tmp).
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
build=${BUILD_DIR:-build}
case $build in /*) ;; *) build="$top/$build" ;; esac
if [ -z "${DEMO_NO_BUILD:-}" ]; then
  bash scripts/build.sh "$build" >/dev/null
fi
dist="$build/demo/dist"
if [ ! -x "$dist/install" ]; then
  echo "demo.sh: no built distribution in $dist" >&2
  exit 2
fi
scratch=$(mktemp -d "${TMPDIR:-/tmp}/dosdemo-XXXXXX")
export DOSDRIVE_C="$scratch"
export DOSSNAPSHOT="$scratch/screen.png"
status=0
(cd "$dist" && ./install) || status=$?
echo
# What the run left on the drive says what happened: the installer may have
# been left early, or the demo removed again at its last question.
left=()
for e in "$scratch"/*; do
  [ -e "$e" ] && [ "$e" != "$scratch/screen.png" ] && left+=("C:\\${e##*/}")
done
echo "Drive C: of the demo was $scratch."
if [ ${#left[@]} -gt 0 ]; then
  echo "The installer left ${left[*]} there."
elif [ "$status" -eq 0 ]; then
  echo "The demo was removed again: nothing is left there."
else
  echo "Nothing was installed (the installer ended with status $status)."
fi
if [ -f "$scratch/screen.png" ]; then
  echo "The picture with the progress bar over it: $scratch/screen.png"
fi
echo "Remove it all with: rm -rf '$scratch'"
exit $status
