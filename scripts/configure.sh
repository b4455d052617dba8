#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Configures a build directory: scripts/configure.sh DIR [CMAKE-ARGUMENT...]
#
# A directory configured before keeps the generator it was made with (CMake
# refuses another one: "make demo" on a machine without Ninja leaves build/
# with CMake's default generator, and the checks that come later must still
# use it).  A new directory gets Ninja when it is installed (or the
# generator CMAKE_GENERATOR names), CMake's default otherwise.
#
# CMake's messages are kept back when all goes well; when configuring fails
# they are shown whole, followed by one line naming the Debian packages the
# build needs.  The exit status is CMake's.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
[ $# -gt 0 ] && shift

# What the build itself needs (ninja-build only makes it faster); make check
# needs more and installs it.
needed="cmake g++ make pkg-config libpng-dev zlib1g-dev"

gen=()
cached=
if [ -f "$build/CMakeCache.txt" ]; then
  cached=$(sed -n 's/^CMAKE_GENERATOR:INTERNAL=//p' "$build/CMakeCache.txt")
fi
if [ -n "$cached" ]; then
  gen=(-G "$cached")
elif [ -z "${CMAKE_GENERATOR:-}" ] && command -v ninja >/dev/null 2>&1; then
  gen=(-G Ninja)
fi

if ! command -v cmake >/dev/null 2>&1; then
  echo "configure.sh: cmake is not installed." >&2
  echo "The build needs the Debian packages: $needed (sudo apt-get install $needed)" >&2
  exit 127
fi
status=0
log=$(cmake -S . -B "$build" "${gen[@]}" "$@" 2>&1) || status=$?
if [ $status -ne 0 ]; then
  printf '%s\n' "$log" >&2
  echo >&2
  echo "configure.sh: configuring $build failed (CMake's messages above)." >&2
  echo "The build needs the Debian packages: $needed (sudo apt-get install $needed)" >&2
fi
exit $status
