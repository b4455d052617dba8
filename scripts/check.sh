#!/usr/bin/env bash
# Builds everything and runs every test: the normal build, the same suite
# under AddressSanitizer and UndefinedBehaviorSanitizer and in the builds
# users make (GCC and clang Release, a hardened build), and a short run of
# each fuzz target.  Installs the Debian packages it needs when run as root;
# otherwise names them in one apt-get line and stops.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake g++ make ninja-build pkg-config libgtest-dev libpng-dev tmux attr
          clang libclang-rt-14-dev llvm-14 gzip man-db groff-base dosbox strace)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" = 0 ]; then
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
configure build -DKIT_WERROR=ON -DKIT_TESTS=ON
cmake --build build -j "$jobs"
step "tests"
ctest --test-dir build -j "$jobs" --timeout 300 --no-tests=error
show_skips build

step "build with AddressSanitizer and UndefinedBehaviorSanitizer"
configure build-asan -DKIT_WERROR=ON -DKIT_SANITIZE=ON -DKIT_TESTS=ON -DCMAKE_BUILD_TYPE=Debug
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
  CC=$cc CXX=$cxx configure "$dir" -DKIT_WERROR=ON -DKIT_TESTS=ON -DCMAKE_BUILD_TYPE="$type" \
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
  CC=clang CXX=clang++ configure build-fuzz -DKIT_FUZZ=ON -DKIT_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
  cmake --build build-fuzz -j "$jobs"
  bash fuzz/run.sh build-fuzz "${KIT_FUZZ_SECONDS:-20}"
fi
step "all tests passed"
