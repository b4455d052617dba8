#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Refreshes docs/demo.png, the README's picture: builds the tree, installs
# the sample distribution onto a scratch drive with the answers given from
# a pipe and keeps the snapshot the kit itself writes (DOSSNAPSHOT) when
# the extractor leaves the graphics mode: the demo's picture with the
# finished bar of the first archive over it.
#
# BUILD_DIR names another build directory (default: build).  The run has
# no controlling terminal (setsid), so nothing is drawn where you stand.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
build=${BUILD_DIR:-build}
case $build in /*) ;; *) build="$top/$build" ;; esac
bash scripts/build.sh "$build" >/dev/null
scratch=$(mktemp -d "${TMPDIR:-/tmp}/dospicture-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
# Y: the default path; Y: proceed; a key for the program the demo runs;
# N: keep what was installed.
(cd "$build/demo/dist" &&
  printf 'yy n' | DOSDRIVE_C="$scratch" DOSSNAPSHOT="$scratch/screen.png" \
    setsid -w ./install >/dev/null 2>&1) || {
  echo "picture.sh: the installer of the sample distribution failed" >&2
  exit 1
}
if [ ! -s "$scratch/screen.png" ]; then
  echo "picture.sh: the installer wrote no snapshot" >&2
  exit 1
fi
cp "$scratch/screen.png" docs/demo.png
echo "docs/demo.png: $(wc -c <docs/demo.png) bytes"
