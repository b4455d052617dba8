#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds everything and runs every test: the normal build, the same suite
# under AddressSanitizer and UndefinedBehaviorSanitizer and in the builds
# users make (GCC and clang Release, a hardened build), and a short run of
# each fuzz target.  Installs the Debian packages it needs when run as root;
# otherwise names them in one apt-get line and stops.
set -euo pipefail
cd "$(dirname "$0")/.."

# What the checks need, each tested by what they use (a command, a header, a
# pkg-config module, a runtime library) and named by its Debian package,
# unversioned, so that the names follow the distribution's default clang.
missing=()
need() {  # package, test...
  local p=$1
  shift
  "$@" >/dev/null 2>&1 || missing+=("$p")
}
have() { command -v "$1"; }
need cmake have cmake
need g++ have g++
need make have make
need ninja-build have ninja
need pkg-config have pkg-config
need libgtest-dev test -f /usr/include/gtest/gtest.h
need libpng-dev pkg-config --exists libpng
need zlib1g-dev pkg-config --exists zlib
need tmux have tmux
need attr have getfattr
need clang have clang
# libFuzzer and the sanitizer runtimes of clang, and the symbolizer that
# names the functions the fuzz targets reach.
need libclang-rt-dev sh -c 'test -f "$(clang -print-file-name=libclang_rt.fuzzer-$(uname -m).a)"'
need llvm have llvm-symbolizer
need gzip have gzip
need man-db have man
need groff-base have groff
need dosbox have dosbox
need strace have strace
# Pictures at the terminal's pixels (libchafa, found by pkg-config with
# glib's module), and the test that shows one in xterm on a virtual X
# server and compares a screenshot with the snapshot.
need libchafa-dev pkg-config --exists chafa
need libglib2.0-dev pkg-config --exists glib-2.0
need xterm have xterm
need xvfb have Xvfb
need x11-apps have xwd
need xfonts-base test -f /usr/share/fonts/X11/misc/8x16.pcf.gz
# The Debian package: dpkg-shlibdeps finds its dependencies, lintian checks it.
need dpkg-dev have dpkg-shlibdeps
need lintian have lintian
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
    echo "installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q
    apt-get install -y -q --no-install-recommends "${missing[@]}"
  else
    echo "missing packages; install them with:"
    echo "  sudo apt-get install ${missing[*]}"
    exit 1
  fi
fi

jobs=$(nproc 2>/dev/null || echo 2)
export CTEST_OUTPUT_ON_FAILURE=1

step() { echo; echo "==== $*"; }

# Every build directory is configured through scripts/configure.sh, which
# keeps the generator a directory already has (build/ from make demo on a
# machine that had no Ninja then) and gives a new one Ninja.
configure() { bash scripts/configure.sh "$@"; }

# ctest names the tests it skipped but not why: print each one's reason
# from the log of the last run (gtest's lines after "Skipped", or a
# script's "SKIPPED: reason" line).
show_skips() {
  local log="$1/Testing/Temporary/LastTest.log"
  [ -f "$log" ] || return 0
  awk '
    /^[0-9]+\/[0-9]+ Test: / { name = $0; sub(/^[0-9]+\/[0-9]+ Test: /, "", name); why = ""; grab = 0; next }
    /^\[  SKIPPED \] / { grab = 0; next }
    grab && NF { why = why (why == "" ? "" : " ") $0; next }
    /: Skipped$/ { grab = 1; next }
    /^SKIPPED: / { why = substr($0, 10); next }
    /^Skip regular expression found in output/ {
      printf "skipped: %s: %s\n", name, (why == "" ? "(no reason given)" : why)
    }' "$log"
}

step "build"
configure build -DKIT_WERROR=ON -DBUILD_TESTING=ON
cmake --build build -j "$jobs"
step "tests"
ctest --test-dir build -j "$jobs" --timeout 300 --no-tests=error
show_skips build

step "build with AddressSanitizer and UndefinedBehaviorSanitizer"
configure build-asan -DKIT_WERROR=ON -DKIT_SANITIZE=ON -DBUILD_TESTING=ON -DCMAKE_BUILD_TYPE=Debug
cmake --build build-asan -j "$jobs"
step "tests under the sanitizers"
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan -j "$jobs" --timeout 600 --no-tests=error
show_skips build-asan

# The builds users and distributions make, each with the whole suite: GCC
# and clang Release (-O3), and Debian's hardening flags at -O2.  Warnings
# are errors in all of them.
user_build() {  # directory, C compiler, C++ compiler, build type, extra flags
  local dir=$1 cc=$2 cxx=$3 type=$4 flags=${5:-}
  step "build $dir: $cxx, $type${flags:+, $flags}"
  CC=$cc CXX=$cxx configure "$dir" -DKIT_WERROR=ON -DBUILD_TESTING=ON -DCMAKE_BUILD_TYPE="$type" \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="${flags:+-Wl,-z,relro -Wl,-z,now}"
  cmake --build "$dir" -j "$jobs"
  step "tests in $dir"
  ctest --test-dir "$dir" -j "$jobs" --timeout 300 --no-tests=error
  show_skips "$dir"
}
hardening="-D_FORTIFY_SOURCE=3 -fstack-protector-strong"
case $(uname -m) in x86_64 | i?86) hardening+=" -fcf-protection" ;; esac
user_build build-release gcc g++ Release
user_build build-clang clang clang++ Release
user_build build-hardened gcc g++ RelWithDebInfo "$hardening"

if [ -f fuzz/run.sh ]; then
  step "fuzz targets, briefly"
  CC=clang CXX=clang++ configure build-fuzz -DKIT_FUZZ=ON -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
  cmake --build build-fuzz -j "$jobs"
  bash fuzz/run.sh build-fuzz "${KIT_FUZZ_SECONDS:-20}"
fi
step "all tests passed"
