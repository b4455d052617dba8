#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The first build as a new user meets it, from a fresh clone of the
# repository (its committed state):
#  1. with a library missing (libpng, hidden from pkg-config) the build
#     fails, shows CMake's own message naming it and the line naming the
#     Debian packages;
#  2. once the library is there, the same command configures again and
#     builds, where it used to fail on the half-made build directory; and
#     without GoogleTest it builds the programs without the tests;
#  3. a directory configured without Ninja (CMake's default generator, as
#     make demo leaves build/ on a machine without it) is configured again
#     the way make check does it, now with Ninja installed, and builds.
# Usage: build_test.sh SOURCE_DIR.  Prints "SKIPPED: reason" and ends with
# status 0 when this machine cannot show it.
set -uo pipefail
src=$1
skip() { echo "SKIPPED: $*"; exit 0; }
fail() { echo "FAILED: $*"; exit 1; }
for p in git cmake make ninja pkg-config; do
  command -v $p >/dev/null 2>&1 || skip "no $p"
done
git -c safe.directory='*' -C "$src" rev-parse --git-dir >/dev/null 2>&1 || skip "the sources are not a git checkout"
pkg-config --exists libpng || skip "libpng is not installed: nothing to take away"

tmp=$(mktemp -d "${TMPDIR:-/tmp}/kit-clone-XXXXXX")
trap 'rm -rf "$tmp"' EXIT
git -c safe.directory='*' clone -q "$src" "$tmp/src" || fail "git clone $src"
cd "$tmp/src"
echo "commit $(git rev-parse --short HEAD); changes not committed are not in the clone"

# 1. libpng missing: pkg-config looks only in a directory that holds zlib's
# module alone.
mkdir "$tmp/no-pc"
zlib_pc=$(pkg-config --variable=pcfiledir zlib 2>/dev/null)/zlib.pc
[ -f "$zlib_pc" ] || skip "zlib's pkg-config module is not installed"
cp "$zlib_pc" "$tmp/no-pc/"
out=$(PKG_CONFIG_LIBDIR="$tmp/no-pc" PKG_CONFIG_PATH= bash scripts/build.sh build expak 2>&1)
status=$?
echo "--- first build, libpng hidden: status $status"
printf '%s\n' "$out" | tail -n 12
[ $status -ne 0 ] || fail "the build went through without libpng"
grep -q "libpng.*not found" <<<"$out" || fail "CMake's message naming libpng is not shown"
grep -q "Debian packages: .*libpng-dev" <<<"$out" || fail "no line naming the Debian packages"

# 2. the same command again, with libpng: it configures and builds.
out=$(bash scripts/build.sh build expak 2>&1)
status=$?
echo "--- the same build again: status $status"
printf '%s\n' "$out" | tail -n 3
[ $status -eq 0 ] || fail "the second build did not recover: $out"
[ -x build/expak/expak ] || fail "no build/expak/expak after the second build"

# 2b. without GoogleTest (hidden by a toolchain file whose search root is
# empty): the programs are built without the tests.
mkdir "$tmp/no-gtest"
printf '%s\n' "set(CMAKE_FIND_ROOT_PATH $tmp/no-gtest)" "set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)" \
  "set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)" "set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)" >"$tmp/no-gtest.cmake"
out=$(CMAKE_TOOLCHAIN_FILE="$tmp/no-gtest.cmake" bash scripts/build.sh build-notests expak 2>&1)
status=$?
echo "--- build without GoogleTest: status $status"
printf '%s\n' "$out" | grep 'GoogleTest'
[ $status -eq 0 ] || fail "the build without GoogleTest failed: $out"
grep -q "building without the tests" <<<"$out" || fail "no word that the tests are left out"
grep -qx 'BUILD_TESTING:BOOL=OFF' build-notests/CMakeCache.txt || fail "the tests were not turned off"

# 3. without Ninja on the PATH: a PATH of links to every program but ninja.
mkdir "$tmp/path"
IFS=: read -ra dirs <<<"$PATH"
for d in "${dirs[@]}"; do
  for f in "$d"/*; do
    n=${f##*/}
    [ "$n" = ninja ] || [ -e "$tmp/path/$n" ] || ln -s "$f" "$tmp/path/$n" 2>/dev/null
  done
done
out=$(PATH="$tmp/path" bash scripts/build.sh build-plain expak 2>&1)
status=$?
echo "--- build without ninja: status $status"
[ $status -eq 0 ] || fail "the build without ninja failed: $out"
grep -qx 'CMAKE_GENERATOR:INTERNAL=Unix Makefiles' build-plain/CMakeCache.txt ||
  fail "build-plain was not made with CMake's default generator"
out=$(bash scripts/configure.sh build-plain -DKIT_WERROR=ON 2>&1) || fail "make check's configure refused it: $out"
out=$(cmake --build build-plain --target expak 2>&1) || fail "building it again failed: $out"
echo "--- configured again with ninja installed: builds"
echo "ok"
