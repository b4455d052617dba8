#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs every fuzz target briefly: first each saved input once (the seed
# corpus and the inputs of crashes found before, fuzz/corpus/<target>/),
# then SECONDS of fuzzing from them; the targets run side by side, both
# passes with the same limits.  A crash, a broken check (its text is in the
# log), a leak, a time-out or too much memory fails the run; its input is
# kept under BUILD/fuzz/crashes/ and named in the output.  The saved inputs
# of some targets must reach named functions (the -lh1- model's halving),
# or the run fails too.
#   bash fuzz/run.sh BUILD [SECONDS]
# Without libFuzzer (a build by another compiler than clang) the saved
# inputs alone run, through the replay programs.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: run.sh BUILD [SECONDS]}" && pwd)
secs=${2:-20}
bin=$build/fuzz
work=$(mktemp -d "${TMPDIR:-/tmp}/kit-fuzz-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$bin/crashes"
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

targets=()
for d in "$here"/corpus/*/; do targets+=("$(basename "$d")"); done

# Longest input per target (libFuzzer's default is 4096 bytes): the
# decoders' inputs must be long enough to reach the model's halving.
declare -A max_len=([lh1]=65536 [lz5]=65536)
# Functions the saved inputs alone must reach, as libFuzzer names them in
# -print_coverage (a regular expression).
declare -A must_cover=([lh1]='expak::reconst\(')

# libFuzzer names the functions of its coverage report through
# llvm-symbolizer (Debian: llvm-14): the first one that runs, on the PATH or
# the versioned one clang came with.  Without one the report has no names
# to check.
symbolizer=
for s in "${ASAN_SYMBOLIZER_PATH:-}" "$(command -v llvm-symbolizer 2>/dev/null)" /usr/lib/llvm-*/bin/llvm-symbolizer; do
  if [ -n "$s" ] && "$s" --version >/dev/null 2>&1; then
    symbolizer=$s
    break
  fi
done
[ -n "$symbolizer" ] && export ASAN_SYMBOLIZER_PATH=$symbolizer

jobs=${KIT_FUZZ_JOBS:-$(( $(nproc 2>/dev/null || echo 2) / 2 ))}
[ "$jobs" -ge 1 ] || jobs=1

one() {
  local t=$1 log=$work/$1.log
  if [ -x "$bin/fuzz_$t" ]; then
    mkdir -p "$work/$t"
    local limits=(-timeout=20 -rss_limit_mb=2048 -handle_xfsz=0 -close_fd_mask=3
                  -artifact_prefix="$bin/crashes/$t-")
    [ -n "${max_len[$t]:-}" ] && limits+=(-max_len="${max_len[$t]}")
    local cover=()
    [ -n "${must_cover[$t]:-}" ] && cover=(-print_coverage=1)
    # Saved inputs first, each once; then fuzzing, new inputs going to the
    # scratch corpus only.
    "$bin/fuzz_$t" -runs=0 "${limits[@]}" "${cover[@]}" "$here/corpus/$t" </dev/null >"$log" 2>&1 || return 1
    if [ -n "${must_cover[$t]:-}" ]; then
      if [ -z "$symbolizer" ]; then
        echo "no llvm-symbolizer (Debian: llvm-14): the coverage of $t cannot be checked" >>"$log"
        return 1
      fi
      grep -E "^COVERED_FUNC: .*${must_cover[$t]}" "$log" >"$work/$t.covered" || {
        echo "the saved inputs of $t do not reach ${must_cover[$t]}" >>"$log"
        grep -E "FUNC: .*${must_cover[$t]}" "$log" >"$work/$t.uncovered"
        cat "$work/$t.uncovered" >>"$log"
        return 1
      }
    fi
    if [ "$secs" -gt 0 ]; then
      "$bin/fuzz_$t" -max_total_time="$secs" -print_final_stats=1 "${limits[@]}" "$work/$t" "$here/corpus/$t" \
        </dev/null >>"$log" 2>&1 || return 1
    fi
  elif [ -x "$bin/replay_$t" ]; then
    "$bin/replay_$t" "$here/corpus/$t" </dev/null >"$log" 2>&1 || return 1
  else
    echo "no program for fuzz target $t in $bin" >"$log"
    return 1
  fi
}

failed=0
running=0
declare -A pids
for t in "${targets[@]}"; do
  one "$t" &
  pids[$t]=$!
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
for t in "${targets[@]}"; do
  log=$work/$t.log
  if wait "${pids[$t]}"; then
    if grep -q '^replay: .* inputs ran' "$log"; then
      echo "fuzz $t: ok, $(grep -h '^replay: .* inputs ran' "$log" | awk '{print $2}') saved inputs replayed (no libFuzzer)"
    else
      execs=$(grep -h 'stat::number_of_executed_units' "$log" | tail -n1 | awk '{print $2}')
      saved=$(grep -h 'INFO: seed corpus: files:' "$log" | head -n1 | awk '{print $5}')
      echo "fuzz $t: ok, ${saved:-?} saved inputs, ${execs:-0} executions in ${secs} s"
      [ -s "$work/$t.covered" ] && sed 's/^/  reached by the saved inputs: /' "$work/$t.covered"
    fi
  else
    failed=1
    echo "fuzz $t: FAILED"
    grep -v -E '^ *(UNCOVERED_PC|COVERED_FUNC|UNCOVERED_FUNC|COVERAGE:)' "$log" | tail -n 60
    ls "$bin/crashes/$t-"* 2>/dev/null | sed 's/^/  input kept: /'
  fi
done
exit $failed
