#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the tree: scripts/build.sh [DIR [TARGET...]]  (default DIR: build,
# default target: everything).
#
# The directory is configured (scripts/configure.sh) whenever it holds no
# generated build files, so that a first configure that failed, on a
# missing package say, is simply done again once the package is there.
# Without GoogleTest the programs and the sample distribution are built
# without the tests (make check installs it and builds them).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
[ $# -gt 0 ] && shift
if [ ! -f "$build/build.ninja" ] && [ ! -f "$build/Makefile" ]; then
  log=$(mktemp)
  trap 'rm -f "$log"' EXIT
  if ! bash scripts/configure.sh "$build" 2>"$log"; then
    if ! grep -q "Could NOT find GTest" "$log"; then
      cat "$log" >&2
      exit 1
    fi
    echo "build.sh: GoogleTest (libgtest-dev) is not installed: building without the tests." >&2
    bash scripts/configure.sh "$build" -DBUILD_TESTING=OFF
  fi
fi
targets=()
[ $# -gt 0 ] && targets=(--target "$@")
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" "${targets[@]}"
