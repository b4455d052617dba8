#!/usr/bin/env bash
# Runs every fuzz target briefly: first each saved input once (the seed
# corpus and the inputs of crashes found before, fuzz/corpus/<target>/),
# then SECONDS of fuzzing from them; the targets run side by side.  A crash,
# a broken check or a leak fails the run; its input is kept under
# BUILD/fuzz/crashes/ and named in the output.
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

jobs=${KIT_FUZZ_JOBS:-$(( $(nproc 2>/dev/null || echo 2) / 2 ))}
[ "$jobs" -ge 1 ] || jobs=1

one() {
  local t=$1 log=$work/$1.log
  if [ -x "$bin/fuzz_$t" ]; then
    mkdir -p "$work/$t"
    # Saved inputs first, each once; then fuzzing, new inputs going to the
    # scratch corpus only.
    "$bin/fuzz_$t" -runs=0 -close_fd_mask=3 -handle_xfsz=0 "$here/corpus/$t" </dev/null >"$log" 2>&1 || return 1
    "$bin/fuzz_$t" -max_total_time="$secs" -print_final_stats=1 -close_fd_mask=3 -timeout=20 -handle_xfsz=0 \
      -rss_limit_mb=2048 -artifact_prefix="$bin/crashes/$t-" "$work/$t" "$here/corpus/$t" \
      </dev/null >>"$log" 2>&1 || return 1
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
    fi
  else
    failed=1
    echo "fuzz $t: FAILED"
    tail -n 60 "$log"
    ls "$bin/crashes/$t-"* 2>/dev/null | sed 's/^/  input kept: /'
  fi
done
exit $failed
