#!/usr/bin/env bash
# Builds the tree: scripts/build.sh [DIR [TARGET...]]  (default DIR: build,
# default target: everything).
#
# The directory is configured (scripts/configure.sh) whenever it holds no
# generated build files, so that a first configure that failed, on a
# missing package say, is simply done again once the package is there.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
[ $# -gt 0 ] && shift
if [ ! -f "$build/build.ninja" ] && [ ! -f "$build/Makefile" ]; then
  bash scripts/configure.sh "$build"
fi
targets=()
[ $# -gt 0 ] && targets=(--target "$@")
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" "${targets[@]}"
