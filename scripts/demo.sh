#!/usr/bin/env bash
# Installs the sample distribution in this terminal: builds everything, maps
# drive C: to a new scratch directory and starts the installer in the
# distribution directory, as a user would start it from the disk.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
cmake -S . -B build -G Ninja >/dev/null
cmake --build build >/dev/null
dist="$top/build/demo/dist"
scratch=$(mktemp -d "${TMPDIR:-/tmp}/dosdemo-XXXXXX")
export DOSDRIVE_C="$scratch"
export DOSSNAPSHOT="$scratch/screen.png"
status=0
(cd "$dist" && ./install) || status=$?
echo
echo "Drive C: of the demo was $scratch (the demo went to C:\\DEMO)."
if [ -f "$scratch/screen.png" ]; then
  echo "The picture with the progress bar over it: $scratch/screen.png"
fi
echo "Remove it all with: rm -rf '$scratch'"
exit $status
