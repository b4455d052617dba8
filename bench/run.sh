#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Restoring speed and memory of expak, side by side in one run with the
# reference commands on the same bytes:
#   stored (-lh0-)   expak   vs  cat FILE
#   -lz5-, -lh1-     expak   vs  gzip -dc FILE.gz   (gzip -6 of the same plain bytes)
# over real inputs that every build machine has (prose: the licence texts
# and package documents of /usr/share; C headers from /usr/include;
# binaries from /usr/bin), a synthetic text, random bytes and long runs,
# each archived with every method by mkpak.  Each command runs REPS times,
# alternating with its reference; the rows show the minimum and the median
# of each, and the targets are judged on the ratio of the medians.  Then
# the peak memory of expak on a 1 KiB and a BIG_MB archive; mkpak's speed
# against gzip -6 and its peak memory on MKPAK_MB MiB; many small members
# against floor (bench/floor.cc: create, write, stamp, attributes, close and
# nothing else) and tar -xf, with the system calls per member (strace) and
# the instructions per member (callgrind); names made to collide under a
# fixed-seed hash against random names; -lh1- on small members and on
# random data against a straightforward bit-by-bit extractor (lh1ref); and,
# when valgrind is installed, instructions per restored byte (callgrind).
# Last, the bytes and time of one progress-meter update on a terminal in
# each way of showing a graphics screen (meterbench).
#
#   bench/run.sh                     # defaults: SIZE_MB=32 REPS=5 BIG_MB=1024 CG_MB=4 MKPAK_MB=256
#                                    #   MEMBERS=10000 SCALE_HI=50000 (MEMBERS=0 skips the many-members rows)
#                                    #   COLLIDE=20000 (0 skips the colliding-names rows)
#                                    #   METER_SWEEPS=20 (0 skips the meter's rows)
#   SIZE_MB=8 REPS=3 BIG_MB=0 bench/run.sh
#
# BUILD names the build directory (default build-bench, the project's
# default build type); WORK a scratch directory (default: a fresh one under
# TMPDIR, removed afterwards).
#
# Every command's exit status and output are checked (the references' too):
# a wrong one stops the run at once with status 1 and says which.  Every
# target printed is compared; the rows that miss theirs are listed at the
# end and the run ends with status 1.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build-bench}
size_mb=${SIZE_MB:-32}
reps=${REPS:-5}
big_mb=${BIG_MB:-1024}
cg_mb=${CG_MB:-4}

echo "building in $build"
cmake -S "$root" -B "$build" -G Ninja -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" --target expak mkpak peakrss lh1ref floor collide pngbench >/dev/null
expak=$build/expak/expak
mkpak=$build/tools/mkpak/mkpak
peakrss=$build/bench/peakrss
lh1ref=$build/bench/lh1ref
floor=$build/bench/floor

if [ -n "${WORK:-}" ]; then
  work=$WORK
  mkdir -p "$work"
else
  work=$(mktemp -d "${TMPDIR:-/tmp}/expak-bench.XXXXXX")
  trap 'rm -rf "$work"' EXIT
fi
cd "$work"
bytes=$((size_mb * 1048576))

# ---- checks the rows share ----
fail() { echo "bench: $*" >&2; exit 1; }
# measure WHAT COMMAND...: runs COMMAND under peakrss; sets m_t (seconds)
# and m_r (peak KiB); stops the run unless COMMAND ended with status 0.
measure() {
  local what=$1 line t r s
  shift
  line=$("$peakrss" "$@" 2>&1 >/dev/null | tail -n 1) || fail "$what: peakrss failed"
  read -r t r s <<<"$line"
  [ "${s:-}" = 0 ] || fail "$what: exit status ${s:-?} ($line)"
  m_t=$t m_r=$r
}
# same FILE WANT WHAT: stops the run unless FILE holds the bytes of WANT.
same() { cmp -s -- "$1" "$2" || fail "$3: the output differs from $2"; }
# target ROW VALUE TARGET: a figure must not exceed its target ("-": none).
missed=()
target() {
  [ "$3" = - ] && return 0
  awk -v v="$2" -v t="$3" 'BEGIN { exit !(v + 0 <= t + 0) }' || missed+=("$1: $2 > target $3")
}
# The end of every run: the rows that missed their targets.
report_targets() {
  [ ${#missed[@]} -eq 0 ] && { echo; echo "every target met"; return 0; }
  echo
  echo "targets missed:"
  printf '  %s\n' "${missed[@]}"
  exit 1
}

# stats T...: the minimum and the median of the times given.
stats() {
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 }
    END { printf "%s %s", v[1], (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
# series FN...: runs the shell functions FN in turn, REPS rounds (each
# function sets m_t); series_out gets the minimum and median of each, in
# order.  (Not in a subshell, so that a failing check ends the run.)
series() {
  local -a times
  local i k
  for ((k = 0; k < reps; k++)); do
    for ((i = 1; i <= $#; i++)); do
      "${!i}"
      times[i]="${times[i]:-} $m_t"
    done
  done
  series_out=""
  for ((i = 1; i <= $#; i++)); do
    # shellcheck disable=SC2086
    series_out="$series_out $(stats ${times[i]})"
  done
}
# ratio A B: A / B with two decimals.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# ---- inputs ----
echo "making inputs of $size_mb MiB in $work"
# fill OUT: the bytes of the files named on standard input, one after the
# other and again from the first, cut to the input size.
fill() {
  local out=$1
  xargs -d '\n' cat -- >"$out.one" 2>/dev/null || true
  [ -s "$out.one" ] || fail "no files for the input $out"
  : >"$out"
  while [ "$(stat -c %s "$out")" -lt "$bytes" ]; do cat "$out.one" >>"$out"; done
  truncate -s "$bytes" "$out"
  rm -f "$out.one"
}
# Prose: the licence texts, then the plain-text documents of the installed
# packages (copyright files, READMEs; compressed ones uncompressed).
{ find /usr/share/common-licenses -type f | LC_ALL=C sort
  find /usr/share/doc -type f ! -name '*.gz' -size -2M -print0 | LC_ALL=C sort -z | xargs -0 grep -lI . 2>/dev/null
} | fill prose
# C headers as they are installed; binaries: the programs in /usr/bin.
find /usr/include -type f -name '*.h' | LC_ALL=C sort | fill headers
find /usr/bin -maxdepth 1 -type f -size +16k | LC_ALL=C sort | while read -r f; do
  [ "$(head -c 4 "$f" | od -An -tx1 | tr -d ' ')" = 7f454c46 ] && echo "$f"
done | fill binary
# Synthetic text: lines of words drawn with a skewed (Zipf-like) choice from
# the words of the project's own sources and documents.
cat "$root"/README.md "$root"/expak/*.cc "$root"/dos/*/*.cc "$root"/install/*.cc 2>/dev/null |
  tr -cs 'A-Za-z' '\n' | sort -u | grep -E '^.{2,}$' >words
perl -e '
  open(W, "<", "words") or die; my @w = map { chomp; $_ } <W>; srand(1);
  my $n = shift; my $out = ""; my $line = 0;
  while (length($out) < $n) {
    my $i = int(@w * rand() ** 3); $out .= $w[$i];
    $out .= (++$line % 12) ? " " : ".\r\n";
  }
  print substr($out, 0, $n);' "$bytes" >synth
head -c "$bytes" /dev/urandom >random
# Long runs: byte values repeated 1 to about 2000 times.
perl -e 'srand(2); my $n = shift; my $o = "";
  while (length($o) < $n) { $o .= chr(int(rand(256))) x (1 + int(2000 * rand() ** 2)); }
  print substr($o, 0, $n);' "$bytes" >runs

inputs=(prose headers binary synth random runs)
for f in "${inputs[@]}"; do
  gzip -6 -c "$f" >"$f.gz"
  for m in lh0 lz5 lh1; do
    mkdir -p "$f.$m"
    cp "$f" "$f.$m/$f"  # the member is stored under the input's name
    "$mkpak" -c "${f:0:3}$m.lzh" -m "$m" -C "$f.$m" "$f"
  done
done

# ---- timing ----
mkdir -p out
# The -lh1- targets against gzip -dc, by input ("-": none).
lh1_target() { case $1 in prose) echo 1.0 ;; headers) echo 0.95 ;; binary) echo 1.4 ;; *) echo - ;; esac; }
printf '\n%-8s %-6s %10s %9s %9s %9s %9s %6s %6s %7s %10s  %s\n' input method packed expak_min expak_med \
  ref_min ref_med r_min r_med target rss_KiB reference
run_expak() {
  rm -f out/*
  measure "expak on ${f:0:3}$m.lzh" "$expak" 1 2 14 1 15 "${f:0:3}$m.lzh" 'out\'
  same out/"$f" "$f" "expak on ${f:0:3}$m.lzh"
  ers=$m_r
}
run_ref() {
  rm -f out/*
  measure "$refname for $f" "${ref[@]}"
  same out/ref "$f" "$refname for $f"
}
for f in "${inputs[@]}"; do
  for m in lh0 lz5 lh1; do
    case $m in
      lh0) ref=(-o out/ref cat "$f"); target=1.5; refname="cat" ;;
      lz5) ref=(-o out/ref gzip -dc "$f.gz"); target=0.6; refname="gzip -dc" ;;
      lh1) ref=(-o out/ref gzip -dc "$f.gz"); target=$(lh1_target "$f"); refname="gzip -dc" ;;
    esac
    ers=0
    series run_expak run_ref
    read -r emin emed rmin rmed <<<"$series_out"
    printf '%-8s %-6s %10s %9.4f %9.4f %9.4f %9.4f %6s %6s %7s %10s  %s\n' "$f" "$m" \
      "$(stat -c %s "${f:0:3}$m.lzh")" "$emin" "$emed" "$rmin" "$rmed" "$(ratio "$emin" "$rmin")" \
      "$(ratio "$emed" "$rmed")" "$target" "$ers" "$refname"
    target "$f $m (expak / $refname, medians)" "$(ratio "$emed" "$rmed")" "$target"
  done
done

# ---- peak memory: a 1 KiB and a big archive ----
echo
head -c 1024 prose >small
mkdir -p small.d && cp small small.d/small
"$mkpak" -c small.lzh -m lh1 -C small.d small
rm -f out/*
measure "expak on small.lzh" "$expak" 1 2 14 1 15 small.lzh 'out\'
same out/small small "expak on small.lzh"
echo "peak memory, 1 KiB archive (-lh1-):    $m_r KiB"
if [ "$big_mb" -gt 0 ]; then
  mkdir -p big.d
  head -c $((big_mb * 1048576)) /dev/urandom >big.d/big
  "$mkpak" -c big.lzh -m lh0 -C big.d big
  rm -f out/* big.d/big.restored
  measure "expak on big.lzh" "$expak" 1 2 14 1 15 big.lzh 'out\'
  same out/big big.d/big "expak on big.lzh"
  echo "peak memory, $big_mb MiB archive (-lh0-): $m_r KiB ($m_t s)"
  rm -f out/* big.lzh big.d/big
  # And a big -lh1- member: the model and ring are the same whatever the size.
  head -c $((big_mb * 1048576 / 8)) /dev/zero >big.d/zeros
  "$mkpak" -c bigz.lzh -m lh1 -C big.d zeros
  measure "expak on bigz.lzh" "$expak" 1 2 14 1 15 bigz.lzh 'out\'
  same out/zeros big.d/zeros "expak on bigz.lzh"
  echo "peak memory, $((big_mb / 8)) MiB member (-lh1-, zeros): $m_r KiB ($m_t s)"
  rm -f out/* bigz.lzh big.d/zeros
fi

# ---- mkpak: packing speed and memory ----
# -m lh1 on the real texts against gzip -6 of the same bytes (target 2),
# -m best beside it, the synthetic text as one row; the packed sizes of
# both.  Then mkpak's peak memory packing MKPAK_MB MiB of the prose
# repeated (target 64 MiB), with -m best, which runs both encoders.
mkpak_mb=${MKPAK_MB:-256}
echo
printf '%-18s %9s %9s %9s %9s %6s %7s %10s %10s %8s\n' "mkpak, $size_mb MiB" mk_min mk_med gz6_min gz6_med \
  r_med target packed gzip6 rss_KiB
run_mkpak() {
  measure "mkpak -m $m on $f" "$mkpak" -c pk.lzh -m "$m" -C "$f.lh1" "$f"
  mrs=$m_r
}
run_gzip6() { measure "gzip -6 on $f" -o out/ref gzip -6 -c "$f"; }
for f in prose headers synth; do
  for m in lh1 best; do
    tgt=$([ $m = lh1 ] && [ $f != synth ] && echo 2.0 || echo -)
    series run_mkpak run_gzip6
    read -r mmin mmed gmin gmed <<<"$series_out"
    printf '%-18s %9.4f %9.4f %9.4f %9.4f %6s %7s %10s %10s %8s\n' "$f -m $m" "$mmin" "$mmed" "$gmin" "$gmed" \
      "$(ratio "$mmed" "$gmed")" "$tgt" "$(stat -c %s pk.lzh)" "$(stat -c %s out/ref)" "$mrs"
    target "mkpak -m $m on $f (mkpak / gzip -6, medians)" "$(ratio "$mmed" "$gmed")" "$tgt"
  done
done
rm -f pk.lzh out/ref
if [ "$mkpak_mb" -gt 0 ]; then
  mkdir -p mk.d
  while [ "$(stat -c %s mk.d/prose 2>/dev/null || echo 0)" -lt $((mkpak_mb * 1048576)) ]; do cat prose >>mk.d/prose; done
  truncate -s $((mkpak_mb * 1048576)) mk.d/prose
  measure "mkpak -m best on $mkpak_mb MiB" "$mkpak" -c mk.lzh -m best -C mk.d prose
  echo "mkpak peak memory, $mkpak_mb MiB of prose (-m best): $m_r KiB (target 65536 KiB; $m_t s)"
  target "mkpak peak memory on $mkpak_mb MiB (KiB)" "$m_r" 65536
  rm -rf mk.d mk.lzh
fi

# ---- many small members ----
# Stored members of 100 B to 4 KiB with 8-letter names (every letter a case
# to fold), restored by expak, by floor (bench/floor.cc: the calls any
# restore must make and nothing else) and by tar -xf from a tar of the same
# files: into an empty directory, into one that already holds FULL other
# files, and over the same files (a second restore), at MEMBERS and at
# SCALE_HI members.  Then, at MEMBERS, the system calls per member (strace
# -c, when installed) and, at FEW members, the instructions per member
# (callgrind, when installed) with the environment as it is and with 200
# more variables.
#   MEMBERS=10000 FULL=10000 FEW=2000 SCALE_HI=50000 (MEMBERS=0: skip)
members=${MEMBERS:-10000}
full=${FULL:-10000}
few=${FEW:-2000}
scale_hi=${SCALE_HI:-50000}
# make_members DIR N SEED: N files with distinct random 8-letter names.
make_members() {
  mkdir -p "$1"
  perl -e 'my ($dir, $n, $seed) = @ARGV; srand($seed); my %seen; my $i = 0;
    while ($i < $n) {
      my $nm = join("", map { chr(65 + int(rand(26))) } 1 .. 8) . ".TXT";
      next if $seen{$nm}++;
      open(my $f, ">", "$dir/$nm") or die; print $f "x" x (100 + int(rand(3997))); close $f; $i++;
    }' "$1" "$2" "$3"
}
pack_members() {  # pack_members NAME DIR
  "$mkpak" -c "$1.lzh" -m lh0 -C "$2" .
  tar -C "$2" -cf "$1.tar" .
  ls "$2" | wc -l >"$1.count"
}
# The destination of the member rows: mo, made afresh before every run as
# `pre` says: empty, a copy of the directory $pre_dir, or the archive's own
# files (restored by floor first).  Each program must leave want files.
fresh_mo() {
  rm -rf mo
  case $pre in
    empty) mkdir mo ;;
    full) cp -r "$pre_dir" mo ;;
    same) mkdir mo && "$floor" "$arc.lzh" mo || fail "floor on $arc.lzh (the files to restore over)" ;;
  esac
}
check_mo() { [ "$(ls mo | wc -l)" = "$want" ] || fail "$1: $(ls mo | wc -l) files in the destination, not $want"; }
run_m_expak() { fresh_mo; measure "expak on $arc.lzh" "$expak" 1 2 14 1 15 "$arc.lzh" 'mo\'; check_mo "expak on $arc.lzh"; }
run_m_floor() { fresh_mo; measure "floor on $arc.lzh" "$floor" "$arc.lzh" mo; check_mo "floor on $arc.lzh"; }
run_m_tar() { fresh_mo; measure "tar -xf $arc.tar" tar -C mo -xf "$arc.tar"; check_mo "tar -xf $arc.tar"; }
# members_row ARC PRE LABEL: one row of the table.
members_row() {
  arc=$1 pre=$2
  want=$(cat "$arc.count")
  [ "$pre" = full ] && want=$((want + $(ls "$pre_dir" | wc -l)))
  series run_m_expak run_m_floor run_m_tar
  read -r emin emed fmin fmed tmin tmed <<<"$series_out"
  printf '%-42s %8.4f %8.4f %8.4f %8.4f %7.4f %7s %6s %7s\n' "$3" "$emin" "$emed" "$fmin" "$fmed" "$tmed" \
    "$(ratio "$emed" "$fmed")" 1.15 "$(ratio "$emed" "$tmed")"
  target "$3 (expak / floor, medians)" "$(ratio "$emed" "$fmed")" 1.15
  rm -rf mo
}
# calls_per_member ARC PRE: cpm gets the system calls per member of expak
# (strace -c).
calls_per_member() {
  arc=$1 pre=$2
  fresh_mo
  strace -c -f -o strace.out "$expak" 1 2 14 1 15 "$arc.lzh" 'mo\' >/dev/null 2>&1 ||
    fail "expak on $arc.lzh under strace"
  cpm=$(awk -v n="$(cat "$arc.count")" '$NF == "total" { printf "%.1f", $(NF - 2) / n }' strace.out)
  [ -n "$cpm" ] || fail "no total in the output of strace -c"
  rm -rf mo strace.out
}
# instr_per_member ARC VAR=VALUE...: ipm gets the instructions per member of
# expak into an empty directory (callgrind), with those variables added.
instr_per_member() {
  local st=0 n
  arc=$1
  shift
  rm -rf mo cg.out && mkdir mo
  env "$@" valgrind --tool=callgrind --callgrind-out-file=cg.out "$expak" 1 2 14 1 15 "$arc.lzh" 'mo\' \
    >/dev/null 2>cg.log || st=$?
  [ "$st" = 0 ] || fail "callgrind of expak on $arc.lzh: exit status $st"
  n=$(awk '/^(summary|totals):/ { print $2; exit }' cg.out)
  [ -n "$n" ] || fail "callgrind of expak on $arc.lzh: no total"
  ipm=$(awk -v n="$n" -v m="$(cat "$arc.count")" 'BEGIN { printf "%.0f", n / m }')
  rm -rf mo cg.out cg.log
}
if [ "$members" -gt 0 ]; then
  echo
  echo "many members, 8-letter names (stored, 100 B - 4 KiB), $reps runs of each:"
  printf '%-42s %8s %8s %8s %8s %7s %7s %6s %7s\n' case expak_min expak_med floor_min floor_med tar_med \
    r_floor target r_tar
  make_members m.full "$full" 12
  pre_dir=m.full
  for n in "$members" "$scale_hi"; do
    [ "$n" -gt 0 ] || continue
    make_members m.n "$n" $((11 + n))
    for f in m.full/*; do rm -f "m.n/${f#m.full/}"; done
    pack_members n$n m.n
    rm -rf m.n
    members_row n$n empty "$(cat n$n.count) members into an empty directory"
    members_row n$n full "$(cat n$n.count) members into a directory of $full"
    members_row n$n same "$(cat n$n.count) members over the same files"
  done
  if command -v strace >/dev/null 2>&1; then
    calls_per_member n$members empty
    e=$cpm
    calls_per_member n$members same
    o=$cpm
    echo "system calls per member (strace -c, $members members): $e into an empty directory (target 7)," \
      "$o over the same files (target 10)"
    target "system calls per member into an empty directory" "$e" 7
    target "system calls per member over the same files" "$o" 10
  fi
  if command -v valgrind >/dev/null 2>&1; then
    make_members m.few "$few" 13
    pack_members few m.few
    rm -rf m.few
    instr_per_member few
    i0=$ipm
    bigenv=()
    for ((k = 0; k < 200; k++)); do bigenv+=("BENCH_VARIABLE_$k=value number $k of the larger environment"); done
    instr_per_member few "${bigenv[@]}"
    i1=$ipm
    echo "instructions per member (callgrind, $few members): $i0, with 200 more variables $i1 (target 20000;" \
      "ratio $(ratio "$i1" "$i0"), target 1.05)"
    target "instructions per member" "$i0" 20000
    target "instructions per member, 200 more variables" "$i1" 20000
    target "instructions per member, 200 more variables against none" "$(ratio "$i1" "$i0")" 1.05
    rm -f few.*
  fi
  rm -rf m.full n*.lzh n*.tar n*.count

  # Another program writing during the run: while expak restores the
  # members, a writer makes the lower-case twin of member names, from the
  # last member back, one every INTERVAL us, until it meets a name already
  # there.  A twin that expak finds is overwritten (found); one it misses
  # gets an upper-case file beside it, counted as missed when the twin was
  # made more than 100 us before expak's file.
  echo
  echo "another program writing during the run ($members members):"
  make_members m.race "$members" 16
  pack_members race m.race
  ls m.race >race.names
  rm -rf m.race
  for iv in 20 200 1000; do
    rm -rf mo && mkdir mo
    perl -MTime::HiRes=usleep -e 'my ($dir, $list, $iv) = @ARGV;
      open(my $l, "<", $list) or die; my @n = map { chomp; $_ } <$l>;
      for my $nm (reverse @n) {
        last if -e "$dir/$nm" || -e "$dir/" . lc($nm);
        open(my $f, ">", "$dir/" . lc($nm)) or die; close $f; usleep($iv);
      }' mo race.names "$iv" &
    st=0
    "$expak" 1 2 14 1 15 race.lzh 'mo\' >/dev/null 2>&1 || st=$?
    wait || fail "the writer beside expak failed"
    [ "$st" = 0 ] || fail "expak on race.lzh (a twin every $iv us): exit status $st"
    # Birth times of each twin pair: a missed one has both files.
    (cd mo && stat -c '%n %.9W' -- *) | awk -v iv="$iv" '
      { name = $1; t[name] = $2; up = toupper(name); if (name != up) lower[up] = name }
      END {
        for (u in lower) {
          if (u in t) { if (t[u] - t[lower[u]] > 0.0001) missed++; else close_++ } else found++
        }
        printf "  a twin every %4d us: %5d made, %5d found, %d missed, %d made within 100 us\n",
          iv, found + missed + close_, found, missed, close_
      }'
  done
  rm -rf mo race.*
fi

# ---- names made to collide ----
# Names whose hash under a fixed seed (std::hash) falls in one bucket, as
# someone who wants a directory lookup to be slow would make them, against
# random names, COLLIDE of each (bench/collide.cc): one member restored into
# a directory that holds COLLIDE files of those names in lower case, and an
# archive of COLLIDE one-byte members of those names restored into an
# empty directory.  Target: the colliding names cost at most 1.5 times the
# random ones.
#   COLLIDE=20000 (0: skip; making the colliding names takes a few seconds)
collide=${COLLIDE:-20000}
if [ "$collide" -gt 0 ]; then
  echo
  echo "names made to collide under a fixed-seed hash against random names ($collide each), best of $reps:"
  printf '%-48s %9s %9s %7s %8s\n' case colliding_s random_s ratio target
  "$build/bench/collide" colliding "$collide" >c.colliding
  "$build/bench/collide" random "$collide" 17 >c.random
  echo hello >c.one && mkdir -p c.oned && cp c.one c.oned/ONE.TXT && "$mkpak" -c c.one.lzh -m lh0 -C c.oned ONE.TXT
  for kind in colliding random; do
    mkdir -p "c.$kind.dir" "c.$kind.mem"
    perl -e 'my ($dir, $mem) = @ARGV; while (my $n = <STDIN>) { chomp $n;
      open(my $f, ">", "$dir/" . lc($n)) or die; close $f;
      open($f, ">", "$mem/$n") or die; print $f "x"; close $f; }' "c.$kind.dir" "c.$kind.mem" <"c.$kind"
    "$mkpak" -c "c.$kind.lzh" -m lh0 -C "c.$kind.mem" .
    rm -rf "c.$kind.mem"
  done
  # collide_run KIND ARCHIVE PRE WANT: one expak run into a copy of PRE (or
  # an empty directory), which must then hold WANT files; its time in m_t.
  collide_run() {
    rm -rf co && if [ -n "$3" ]; then cp -r "$3" co; else mkdir co; fi
    measure "expak on $2 ($1)" "$expak" 1 2 14 1 15 "$2" 'co\'
    [ "$(ls co | wc -l)" = "$4" ] || fail "expak on $2: $(ls co | wc -l) files, not $4"
    rm -rf co
  }
  for row in "one member into a directory of $collide names|c.one.lzh|dir|$((collide + 1))" \
             "$collide one-byte members into an empty directory|KIND|-|$collide"; do
    IFS='|' read -r label arc pre want <<<"$row"
    best_c=999999 best_r=999999
    for ((k = 0; k < reps; k++)); do  # the two kinds alternate
      for kind in colliding random; do
        a=$arc && [ "$arc" = KIND ] && a=c.$kind.lzh
        p="" && [ "$pre" = dir ] && p=c.$kind.dir
        collide_run "$kind" "$a" "$p" "$want"
        if [ $kind = colliding ]; then best_c=$(awk -v a="$m_t" -v b="$best_c" 'BEGIN { print (a < b) ? a : b }')
        else best_r=$(awk -v a="$m_t" -v b="$best_r" 'BEGIN { print (a < b) ? a : b }'); fi
      done
    done
    ratio=$(awk -v a="$best_c" -v b="$best_r" 'BEGIN { printf "%.2f", a / b }')
    printf '%-48s %9.4f %9.4f %7s %8s\n' "$label" "$best_c" "$best_r" "$ratio" 1.5
    target "$label (colliding / random names)" "$ratio" 1.5
  done
  rm -rf c.*
fi

# ---- -lh1- on small members and on incompressible data ----
# expak against lh1ref, a straightforward extractor that decodes one bit at
# a time and writes with fopen/fwrite (bench/lh1ref.cc): LH1_SMALL members
# of 1.5 to 2.5 KiB of the prose input, restored as files into an empty
# directory; the SIZE_MB random input; the SIZE_MB prose.  Then, with
# valgrind, Decode's instructions per byte on the small members and on one
# CG_MB prose member (a figure without a target: a small member has more
# symbols per byte than a large one, having no history to match).
#   LH1_SMALL=1000 (0: skip)
lh1_small=${LH1_SMALL:-1000}
if [ "$lh1_small" -gt 0 ]; then
  echo
  echo "-lh1- against a straightforward bit-by-bit extractor (lh1ref), $reps runs of each:"
  printf '%-40s %9s %9s %9s %9s %6s %6s %7s\n' case expak_min expak_med ref_min ref_med r_min r_med target
  mkdir -p s.d
  perl -e 'my ($n, $size) = @ARGV; open(my $t, "<", "prose") or die; binmode $t; srand(4);
    for my $i (0 .. $n - 1) {
      my $len = 1536 + int(rand(1024)); seek($t, int(rand($size - $len)), 0); read($t, my $b, $len);
      open(my $o, ">", sprintf("s.d/S%07d.TXT", $i)) or die; print $o $b; close $o;
    }' "$lh1_small" "$bytes"
  "$mkpak" -c small1.lzh -m lh1 -C s.d .
  # Both must restore exactly the files of $plain (a directory, or one file
  # restored under its name) from $a into an empty directory.
  run_l_expak() {
    rm -rf lo && mkdir lo
    measure "expak on $a" "$expak" 1 2 14 1 15 "$a" 'lo\'
    lh1_same "expak on $a" "$plain"
  }
  run_l_ref() {
    rm -rf lo && mkdir lo
    measure "lh1ref on $a" "$lh1ref" "$a" lo
    lh1_same "lh1ref on $a" "$plain"
  }
  lh1_same() {  # lh1_same WHAT PLAIN: lo holds exactly the files of PLAIN
    if [ -d "$2" ]; then
      diff -r -q lo "$2" >/dev/null || fail "$1: the files differ from $2"
    else
      [ "$(ls lo)" = "$2" ] || fail "$1: restored $(ls lo | tr '\n' ' ')not $2"
      same lo/"$2" "$2" "$1"
    fi
  }
  for row in "small1.lzh|s.d|$lh1_small small -lh1- members, 1.5-2.5 KiB|0.9" \
             "ranlh1.lzh|random|$size_mb MiB random, -lh1-|0.65" "prolh1.lzh|prose|$size_mb MiB prose, -lh1-|-"; do
    IFS='|' read -r a plain label tgt <<<"$row"
    series run_l_expak run_l_ref
    read -r emin emed lmin lmed <<<"$series_out"
    printf '%-40s %9.4f %9.4f %9.4f %9.4f %6s %6s %7s\n' "$label" "$emin" "$emed" "$lmin" "$lmed" \
      "$(ratio "$emin" "$lmin")" "$(ratio "$emed" "$lmed")" "$tgt"
    target "$label (expak / lh1ref, medians)" "$(ratio "$emed" "$lmed")" "$tgt"
  done
  rm -rf lo
  if command -v valgrind >/dev/null 2>&1; then
    decode_ir() {  # decode_ir ARCHIVE BYTES: dir gets Decode's instructions per restored byte
      local st=0 n
      rm -rf lo cg.out && mkdir lo
      valgrind --tool=callgrind --callgrind-out-file=cg.out --toggle-collect='expak::Decode()' \
        "$expak" 1 2 14 1 15 "$1" 'lo\' >/dev/null 2>cg.log || st=$?
      [ "$st" = 0 ] || fail "callgrind of expak on $1: exit status $st"
      n=$(awk '/^(summary|totals):/ { print $2; exit }' cg.out)
      [ -n "$n" ] && [ "$n" -gt 0 ] || fail "callgrind of expak on $1: no instructions in Decode"
      dir=$(awk -v n="$n" -v b="$2" 'BEGIN { printf "%.1f", n / b }')
      rm -rf lo cg.out cg.log
    }
    mkdir -p cgt.d && head -c $((cg_mb * 1048576)) prose >cgt.d/prose
    "$mkpak" -c cgt.lzh -m lh1 -C cgt.d prose
    decode_ir small1.lzh "$(cat s.d/* | wc -c)"
    si=$dir
    decode_ir cgt.lzh $((cg_mb * 1048576))
    ti=$dir
    printf 'Decode, instructions per byte: %s on the small members, %s on %d MiB of prose (ratio %s)\n' \
      "$si" "$ti" "$cg_mb" "$(ratio "$si" "$ti")"
    rm -rf cgt.d cgt.lzh
  fi
  rm -rf s.d small1.lzh
fi

# ---- PNG snapshots ----
# The display's snapshot encoder (zlib) against the hand-made deflate it
# replaced, on the demo's snapshot (bench/pngbench.cc, the fastest of 200
# runs each).  Targets: no slower, and at most half the bytes.
echo
"$build/bench/pngbench" "$root/docs/demo.png" 200 | tee png.txt
png_col() { awk -v k="$1" -v c="$2" 'index($0, k) { print $(NF - c) }' png.txt; }
target "snapshot time (zlib / hand-made)" "$(ratio "$(png_col ': now' 1)" "$(png_col ': before' 1)")" 1.0
target "snapshot bytes (zlib / hand-made)" "$(ratio "$(png_col ': now' 0)" "$(png_col ': before' 0)")" 0.5
rm -f png.txt

# ---- instructions per restored byte ----
if command -v valgrind >/dev/null 2>&1; then
  echo
  echo "instructions per restored byte (callgrind, $cg_mb MiB of each input):"
  cgbytes=$((cg_mb * 1048576))
  printf '%-8s %8s %8s %8s %10s\n' input lh0 lz5 lh1 "gzip -dc"
  ir() {  # ir OUT COMMAND...: total instructions of COMMAND, its output to OUT
    local out=$1 n st=0
    shift
    rm -f cg.out
    valgrind --tool=callgrind --callgrind-out-file=cg.out "$@" >"$out" 2>cg.log || st=$?
    [ "$st" = 0 ] || fail "callgrind of $*: exit status $st ($(tail -n 3 cg.log | tr '\n' ' '))"
    n=$(awk '/^(summary|totals):/ { print $2; exit }' cg.out)
    [ -n "$n" ] || fail "callgrind of $*: no total in cg.out"
    echo "$n"
  }
  for f in "${inputs[@]}"; do
    head -c "$cgbytes" "$f" >cg.d.in
    mkdir -p cg.d && mv cg.d.in cg.d/"$f"
    row=""
    for m in lh0 lz5 lh1; do
      "$mkpak" -c cg.lzh -m "$m" -C cg.d "$f"
      rm -f out/*
      n=$(ir /dev/null "$expak" 1 2 14 1 15 cg.lzh 'out\')
      same out/"$f" cg.d/"$f" "expak on cg.lzh ($f, $m) under callgrind"
      row="$row $(awk -v n="$n" -v b="$cgbytes" 'BEGIN { printf "%8.2f", n / b }')"
    done
    gzip -6 -c cg.d/"$f" >cg.gz
    n=$(ir cg.plain gzip -dc cg.gz)
    same cg.plain cg.d/"$f" "gzip -dc cg.gz ($f) under callgrind"
    printf '%-8s%s %10.2f\n' "$f" "$row" "$(awk -v n="$n" -v b="$cgbytes" 'BEGIN { print n / b }')"
    rm -rf cg.d cg.lzh cg.gz cg.out cg.log cg.plain
  done
fi

# ---- the progress meter on a terminal ----
# One meter update painted at once, in each way of showing a graphics
# screen, side by side in one run: blocks is the layer's half-block
# drawing (the only way before libchafa, and still the way without it),
# the others are DOSPICTURE's.  On a pseudo-terminal of 80 x 32 cells of
# 8 x 16 pixels, over a dithered picture; meterbench plays the terminal.
# METER_SWEEPS times the meter from 1 to 100 per cent, one per cent an
# update; first_B is the first paint of the whole screen.  Without libchafa
# in the build, symbols, kitty and iterm fall back to blocks.
meter_sweeps=${METER_SWEEPS:-20}
if [ "$meter_sweeps" -gt 0 ]; then
  cmake --build "$build" --target meterbench >/dev/null
  echo
  echo "progress meter: $meter_sweeps sweeps of 100 updates, each painted at once"
  printf '%-8s %10s %10s %10s\n' way first_B B/update us/update
  for way in blocks symbols sixel kitty iterm; do
    "$build/bench/meterbench" "$way" "$meter_sweeps" || fail "meterbench $way"
  done
fi

report_targets
