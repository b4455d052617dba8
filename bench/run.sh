#!/usr/bin/env bash
# Restoring speed and memory of expak, side by side in one run with the
# reference commands on the same bytes:
#   stored (-lh0-)   expak   vs  cat FILE
#   -lz5-, -lh1-     expak   vs  gzip -dc FILE.gz   (gzip -6 of the same plain bytes)
# over four kinds of input (text, binary, incompressible, long runs), each
# archived with every method by mkpak.  Each command runs REPS times,
# alternating with its reference; the fastest run of each counts.  Then the
# peak memory of expak on a 1 KiB and a BIG_MB archive, and, when valgrind
# is installed, instructions per restored byte (callgrind).
#
#   bench/run.sh                     # defaults: SIZE_MB=32 REPS=5 BIG_MB=1024 CG_MB=4
#   SIZE_MB=8 REPS=3 BIG_MB=0 bench/run.sh
#
# BUILD names the build directory (default build-bench, the project's
# default build type); WORK a scratch directory (default: a fresh one under
# TMPDIR, removed afterwards).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build-bench}
size_mb=${SIZE_MB:-32}
reps=${REPS:-5}
big_mb=${BIG_MB:-1024}
cg_mb=${CG_MB:-4}

echo "building in $build"
cmake -S "$root" -B "$build" -G Ninja -DKIT_TESTS=OFF >/dev/null
cmake --build "$build" --target expak mkpak peakrss >/dev/null
expak=$build/expak/expak
mkpak=$build/tools/mkpak/mkpak
peakrss=$build/bench/peakrss

if [ -n "${WORK:-}" ]; then
  work=$WORK
  mkdir -p "$work"
else
  work=$(mktemp -d "${TMPDIR:-/tmp}/expak-bench.XXXXXX")
  trap 'rm -rf "$work"' EXIT
fi
cd "$work"
bytes=$((size_mb * 1048576))

# ---- inputs ----
echo "making inputs of $size_mb MiB in $work"
# Text: lines of words drawn with a skewed (Zipf-like) choice from the words
# of the project's own sources and documents.
cat "$root"/README.md "$root"/expak/*.cc "$root"/dos/*.cc "$root"/install/*.cc 2>/dev/null |
  tr -cs 'A-Za-z' '\n' | sort -u | grep -E '^.{2,}$' >words
perl -e '
  open(W, "<", "words") or die; my @w = map { chomp; $_ } <W>; srand(1);
  my $n = shift; my $out = ""; my $line = 0;
  while (length($out) < $n) {
    my $i = int(@w * rand() ** 3); $out .= $w[$i];
    $out .= (++$line % 12) ? " " : ".\r\n";
  }
  print substr($out, 0, $n);' "$bytes" >text
# Binary: the built programs and libraries, one after the other.
: >binary
while [ "$(stat -c %s binary)" -lt "$bytes" ]; do
  cat "$expak" "$mkpak" "$build"/dos/libdos.a "$build"/expak/libexpakcore.a >>binary
done
truncate -s "$bytes" binary
head -c "$bytes" /dev/urandom >random
# Long runs: byte values repeated 1 to about 2000 times.
perl -e 'srand(2); my $n = shift; my $o = "";
  while (length($o) < $n) { $o .= chr(int(rand(256))) x (1 + int(2000 * rand() ** 2)); }
  print substr($o, 0, $n);' "$bytes" >runs

for f in text binary random runs; do
  gzip -6 -c "$f" >"$f.gz"
  for m in lh0 lz5 lh1; do
    mkdir -p "$f.$m"
    cp "$f" "$f.$m/$f"  # the member is stored under the input's name
    "$mkpak" -c "${f:0:3}$m.lzh" -m "$m" -C "$f.$m" "$f"
  done
done

# ---- timing ----
mkdir -p out
printf '\n%-8s %-6s %10s %9s %9s %7s %8s %10s  %s\n' input method packed expak_s ref_s ratio target rss_KiB reference
for f in text binary random runs; do
  for m in lh0 lz5 lh1; do
    case $m in
      lh0) ref=(-o out/ref cat "$f"); target=1.5; refname="cat" ;;
      lz5) ref=(-o out/ref gzip -dc "$f.gz"); target=0.6; refname="gzip -dc" ;;
      lh1) ref=(-o out/ref gzip -dc "$f.gz"); target=$([ "$f" = text ] && echo 1.5 || echo -); refname="gzip -dc" ;;
    esac
    # Both commands alternate: one expak run, one reference run, REPS times.
    eb=999999 rb=999999 ers=0
    for ((k = 0; k < reps; k++)); do
      rm -f out/*
      read -r t r s < <("$peakrss" "$expak" 1 2 14 1 15 "${f:0:3}$m.lzh" 'out\' 2>&1 >/dev/null | tail -1)
      [ "$s" = 0 ] || { echo "expak failed ($s) on $f-$m.lzh" >&2; exit 1; }
      cmp -s out/"$f" "$f" || { echo "expak restored $f-$m.lzh wrongly" >&2; exit 1; }
      eb=$(awk -v a="$t" -v b="$eb" 'BEGIN { print (a < b) ? a : b }')
      ers=$r
      rm -f out/*
      read -r t r s < <("$peakrss" "${ref[@]}" 2>&1 >/dev/null | tail -1)
      rb=$(awk -v a="$t" -v b="$rb" 'BEGIN { print (a < b) ? a : b }')
    done
    ratio=$(awk -v a="$eb" -v b="$rb" 'BEGIN { printf "%.2f", a / b }')
    printf '%-8s %-6s %10s %9.4f %9.4f %7s %8s %10s  %s\n' "$f" "$m" "$(stat -c %s "${f:0:3}$m.lzh")" \
      "$eb" "$rb" "$ratio" "$target" "$ers" "$refname"
  done
done

# ---- peak memory: a 1 KiB and a big archive ----
echo
head -c 1024 text >small
mkdir -p small.d && cp small small.d/small
"$mkpak" -c small.lzh -m lh1 -C small.d small
rm -f out/*
read -r t r s < <("$peakrss" "$expak" 1 2 14 1 15 small.lzh 'out\' 2>&1 >/dev/null | tail -1)
echo "peak memory, 1 KiB archive (-lh1-):    $r KiB"
if [ "$big_mb" -gt 0 ]; then
  mkdir -p big.d
  head -c $((big_mb * 1048576)) /dev/urandom >big.d/big
  "$mkpak" -c big.lzh -m lh0 -C big.d big
  rm -f out/* big.d/big.restored
  read -r t r s < <("$peakrss" "$expak" 1 2 14 1 15 big.lzh 'out\' 2>&1 >/dev/null | tail -1)
  echo "peak memory, $big_mb MiB archive (-lh0-): $r KiB ($t s)"
  rm -f out/* big.lzh big.d/big
  # And a big -lh1- member: the model and ring are the same whatever the size.
  head -c $((big_mb * 1048576 / 8)) /dev/zero >big.d/zeros
  "$mkpak" -c bigz.lzh -m lh1 -C big.d zeros
  read -r t r s < <("$peakrss" "$expak" 1 2 14 1 15 bigz.lzh 'out\' 2>&1 >/dev/null | tail -1)
  echo "peak memory, $((big_mb / 8)) MiB member (-lh1-, zeros): $r KiB ($t s)"
  rm -f out/* bigz.lzh big.d/zeros
fi

# ---- instructions per restored byte ----
if command -v valgrind >/dev/null 2>&1; then
  echo
  echo "instructions per restored byte (callgrind, $cg_mb MiB of each input):"
  cgbytes=$((cg_mb * 1048576))
  printf '%-8s %8s %8s %8s %10s\n' input lh0 lz5 lh1 "gzip -dc"
  ir() {  # total instructions of a command
    valgrind --tool=callgrind --callgrind-out-file=cg.out "$@" >/dev/null 2>cg.log || true
    awk '/^(summary|totals):/ { print $2; exit }' cg.out
  }
  for f in text binary random runs; do
    head -c "$cgbytes" "$f" >cg.d.in
    mkdir -p cg.d && mv cg.d.in cg.d/"$f"
    row=""
    for m in lh0 lz5 lh1; do
      "$mkpak" -c cg.lzh -m "$m" -C cg.d "$f"
      rm -f out/*
      n=$(ir "$expak" 1 2 14 1 15 cg.lzh 'out\')
      row="$row $(awk -v n="$n" -v b="$cgbytes" 'BEGIN { printf "%8.2f", n / b }')"
    done
    gzip -6 -c cg.d/"$f" >cg.gz
    n=$(ir gzip -dc cg.gz)
    printf '%-8s%s %10.2f\n' "$f" "$row" "$(awk -v n="$n" -v b="$cgbytes" 'BEGIN { print n / b }')"
    rm -rf cg.d cg.lzh cg.gz cg.out cg.log
  done
fi
