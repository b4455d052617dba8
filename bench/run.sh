#!/usr/bin/env bash
# Restoring speed and memory of expak, side by side in one run with the
# reference commands on the same bytes:
#   stored (-lh0-)   expak   vs  cat FILE
#   -lz5-, -lh1-     expak   vs  gzip -dc FILE.gz   (gzip -6 of the same plain bytes)
# over four kinds of input (text, binary, incompressible, long runs), each
# archived with every method by mkpak.  Each command runs REPS times,
# alternating with its reference; the fastest run of each counts.  Then the
# peak memory of expak on a 1 KiB and a BIG_MB archive; mkpak's speed
# against gzip -6 and its peak memory on MKPAK_MB MiB; many small members
# against tar -xf; names made to collide under a fixed-seed hash against
# random names; -lh1- on small members and on random data against a
# straightforward bit-by-bit extractor (lh1ref); and, when valgrind is
# installed, instructions per restored byte (callgrind).
#
#   bench/run.sh                     # defaults: SIZE_MB=32 REPS=5 BIG_MB=1024 CG_MB=4 MKPAK_MB=256
#                                    #   MEMBERS=10000 (0 skips the many-members rows)
#                                    #   COLLIDE=20000 (0 skips the colliding-names rows)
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
cmake -S "$root" -B "$build" -G Ninja -DKIT_TESTS=OFF >/dev/null
cmake --build "$build" --target expak mkpak peakrss lh1ref collide >/dev/null
expak=$build/expak/expak
mkpak=$build/tools/mkpak/mkpak
peakrss=$build/bench/peakrss
lh1ref=$build/bench/lh1ref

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

# ---- inputs ----
echo "making inputs of $size_mb MiB in $work"
# Text: lines of words drawn with a skewed (Zipf-like) choice from the words
# of the project's own sources and documents.
cat "$root"/README.md "$root"/expak/*.cc "$root"/dos/*/*.cc "$root"/install/*.cc 2>/dev/null |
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
  cat "$expak" "$mkpak" "$build"/dos/libdos_*.a "$build"/expak/libexpakcore.a >>binary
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
      measure "expak on ${f:0:3}$m.lzh" "$expak" 1 2 14 1 15 "${f:0:3}$m.lzh" 'out\'
      same out/"$f" "$f" "expak on ${f:0:3}$m.lzh"
      eb=$(awk -v a="$m_t" -v b="$eb" 'BEGIN { print (a < b) ? a : b }')
      ers=$m_r
      rm -f out/*
      measure "$refname for $f" "${ref[@]}"
      same out/ref "$f" "$refname for $f"
      rb=$(awk -v a="$m_t" -v b="$rb" 'BEGIN { print (a < b) ? a : b }')
    done
    ratio=$(awk -v a="$eb" -v b="$rb" 'BEGIN { printf "%.2f", a / b }')
    printf '%-8s %-6s %10s %9.4f %9.4f %7s %8s %10s  %s\n' "$f" "$m" "$(stat -c %s "${f:0:3}$m.lzh")" \
      "$eb" "$rb" "$ratio" "$target" "$ers" "$refname"
    target "$f $m (expak / $refname)" "$ratio" "$target"
  done
done

# ---- peak memory: a 1 KiB and a big archive ----
echo
head -c 1024 text >small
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
# -m lh1 on the text against gzip -6 of the same bytes (target 3), -m best
# beside it; then mkpak's peak memory packing MKPAK_MB MiB of the text
# repeated (target 64 MiB), with -m best, which runs both encoders.
mkpak_mb=${MKPAK_MB:-256}
echo
printf '%-22s %9s %9s %7s %8s %10s\n' "mkpak on $size_mb MiB text" mkpak_s gzip6_s ratio target packed
for m in lh1 best; do
  mb=999999 gb=999999
  for ((k = 0; k < reps; k++)); do
    read -r t r s < <("$peakrss" "$mkpak" -c pk.lzh -m "$m" -C text.lh1 text 2>&1 >/dev/null | tail -1)
    [ "$s" = 0 ] || { echo "mkpak failed ($s)" >&2; exit 1; }
    mb=$(awk -v a="$t" -v b="$mb" 'BEGIN { print (a < b) ? a : b }')
    read -r t r s < <("$peakrss" -o out/ref gzip -6 -c text 2>&1 >/dev/null | tail -1)
    gb=$(awk -v a="$t" -v b="$gb" 'BEGIN { print (a < b) ? a : b }')
  done
  printf '%-22s %9.4f %9.4f %7.2f %8s %10s\n' "-m $m" "$mb" "$gb" \
    "$(awk -v a="$mb" -v b="$gb" 'BEGIN { print a / b }')" "$([ $m = lh1 ] && echo 3 || echo -)" \
    "$(stat -c %s pk.lzh)"
  target "mkpak -m $m on text (mkpak / gzip -6)" "$(awk -v a="$mb" -v b="$gb" 'BEGIN { print a / b }')" \
    "$([ $m = lh1 ] && echo 3 || echo -)"
done
rm -f pk.lzh out/ref
if [ "$mkpak_mb" -gt 0 ]; then
  mkdir -p mk.d
  while [ "$(stat -c %s mk.d/text 2>/dev/null || echo 0)" -lt $((mkpak_mb * 1048576)) ]; do cat text >>mk.d/text; done
  truncate -s $((mkpak_mb * 1048576)) mk.d/text
  read -r t r s < <("$peakrss" "$mkpak" -c mk.lzh -m best -C mk.d text 2>&1 >/dev/null | tail -1)
  [ "$s" = 0 ] || { echo "mkpak failed ($s) on $mkpak_mb MiB" >&2; exit 1; }
  echo "mkpak peak memory, $mkpak_mb MiB of text (-m best): $r KiB (target 65536 KiB; $t s)"
  target "mkpak peak memory on $mkpak_mb MiB (KiB)" "$r" 65536
  rm -rf mk.d mk.lzh
fi

# ---- many small members ----
# Stored members of 100 B to 4 KiB with 8-letter names (every letter a case
# to fold), restored by expak and by tar -xf from a tar of the same files:
# into an empty directory, and into one that already holds FULL other
# files; then the time per member at SCALE_LO and SCALE_HI members.
#   MEMBERS=10000 FULL=10000 FEW=2000 SCALE_LO=1000 SCALE_HI=50000 (MEMBERS=0: skip)
members=${MEMBERS:-10000}
full=${FULL:-10000}
few=${FEW:-2000}
scale_lo=${SCALE_LO:-1000}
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
# members_time NAME PRE: best expak and tar -xf times of NAME.lzh / NAME.tar
# into a directory holding a copy of PRE (or nothing), alternating.
# Both must leave the members' files there, as many as the archive holds
# (NAME.count, written by pack_members) beside those of PRE.
members_time() {
  local eb=999999 tb=999999 want
  want=$(( $(cat "$1.count") + $(if [ -n "$2" ]; then ls "$2" | wc -l; else echo 0; fi) ))
  for ((k = 0; k < reps; k++)); do
    rm -rf mo && if [ -n "$2" ]; then cp -r "$2" mo; else mkdir mo; fi
    measure "expak on $1.lzh" "$expak" 1 2 14 1 15 "$1.lzh" 'mo\'
    [ "$(ls mo | wc -l)" = "$want" ] || fail "expak on $1.lzh: $(ls mo | wc -l) files, not $want"
    eb=$(awk -v a="$m_t" -v b="$eb" 'BEGIN { print (a < b) ? a : b }')
    rm -rf mo && if [ -n "$2" ]; then cp -r "$2" mo; else mkdir mo; fi
    measure "tar -xf $1.tar" tar -C mo -xf "$1.tar"
    [ "$(ls mo | wc -l)" = "$want" ] || fail "tar -xf $1.tar: $(ls mo | wc -l) files, not $want"
    tb=$(awk -v a="$m_t" -v b="$tb" 'BEGIN { print (a < b) ? a : b }')
  done
  rm -rf mo
  echo "$eb $tb"
}
pack_members() {  # pack_members NAME DIR
  "$mkpak" -c "$1.lzh" -m lh0 -C "$2" .
  tar -C "$2" -cf "$1.tar" .
  ls "$2" | wc -l >"$1.count"
}
if [ "$members" -gt 0 ]; then
  echo
  echo "many members, 8-letter names (stored, 100 B - 4 KiB), best of $reps:"
  printf '%-40s %9s %9s %7s %8s\n' case expak_s tar_s ratio target
  make_members m.many "$members" 11
  pack_members many m.many
  read -r e t < <(members_time many "")
  printf '%-40s %9.4f %9.4f %7.2f %8s\n' "$members members into an empty directory" "$e" "$t" \
    "$(awk -v a="$e" -v b="$t" 'BEGIN { print a / b }')" 2.5
  target "$members members into an empty directory (expak / tar)" \
    "$(awk -v a="$e" -v b="$t" 'BEGIN { printf "%.2f", a / b }')" 2.5
  make_members m.full "$full" 12
  make_members m.few "$few" 13
  for f in m.few/*; do [ -e "m.full/${f#m.few/}" ] && rm "$f"; done
  pack_members few m.few
  read -r e t < <(members_time few m.full)
  printf '%-40s %9.4f %9.4f %7.2f %8s\n' "$(ls m.few | wc -l) members into a directory of $full" "$e" "$t" \
    "$(awk -v a="$e" -v b="$t" 'BEGIN { print a / b }')" 2.5
  target "$(ls m.few | wc -l) members into a directory of $full (expak / tar)" \
    "$(awk -v a="$e" -v b="$t" 'BEGIN { printf "%.2f", a / b }')" 2.5
  rm -rf m.many m.few many.* few.*
  make_members m.lo "$scale_lo" 14
  pack_members lo m.lo
  make_members m.hi "$scale_hi" 15
  pack_members hi m.hi
  rm -rf m.lo m.hi
  read -r elo tlo < <(members_time lo "")
  read -r ehi thi < <(members_time hi "")
  printf 'time per member: %.1f us at %d members, %.1f us at %d (ratio %.2f, target 1.5; tar %.1f and %.1f us)\n' \
    "$(awk -v a="$elo" -v n="$scale_lo" 'BEGIN { print a / n * 1e6 }')" "$scale_lo" \
    "$(awk -v a="$ehi" -v n="$scale_hi" 'BEGIN { print a / n * 1e6 }')" "$scale_hi" \
    "$(awk -v a="$elo" -v b="$ehi" -v m="$scale_lo" -v n="$scale_hi" 'BEGIN { print (b / n) / (a / m) }')" \
    "$(awk -v a="$tlo" -v n="$scale_lo" 'BEGIN { print a / n * 1e6 }')" \
    "$(awk -v a="$thi" -v n="$scale_hi" 'BEGIN { print a / n * 1e6 }')"
  target "time per member, $scale_hi against $scale_lo members" \
    "$(awk -v a="$elo" -v b="$ehi" -v m="$scale_lo" -v n="$scale_hi" 'BEGIN { printf "%.2f", (b / n) / (a / m) }')" 1.5
  rm -rf m.full lo.* hi.*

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
# of 1.5 to 2.5 KiB of the text input, restored as files into an empty
# directory; the SIZE_MB random input; the SIZE_MB text.  Then, with
# valgrind, Decode's instructions per byte on the small members against
# those on one CG_MB text member.
#   LH1_SMALL=1000 (0: skip)
lh1_small=${LH1_SMALL:-1000}
if [ "$lh1_small" -gt 0 ]; then
  echo
  echo "-lh1- against a straightforward bit-by-bit extractor (lh1ref), best of $reps:"
  printf '%-40s %9s %9s %7s %8s\n' case expak_s lh1ref_s ratio target
  mkdir -p s.d
  perl -e 'my ($n, $size) = @ARGV; open(my $t, "<", "text") or die; binmode $t; srand(4);
    for my $i (0 .. $n - 1) {
      my $len = 1536 + int(rand(1024)); seek($t, int(rand($size - $len)), 0); read($t, my $b, $len);
      open(my $o, ">", sprintf("s.d/S%07d.TXT", $i)) or die; print $o $b; close $o;
    }' "$lh1_small" "$bytes"
  "$mkpak" -c small1.lzh -m lh1 -C s.d .
  # lh1_time ARCHIVE PLAIN: best expak and lh1ref times into an empty
  # directory, alternating; both must restore exactly the files of PLAIN
  # (a directory, or one file restored under its name).
  lh1_time() {
    local eb=999999 lb=999999
    for ((k = 0; k < reps; k++)); do
      rm -rf lo && mkdir lo
      measure "expak on $1" "$expak" 1 2 14 1 15 "$1" 'lo\'
      lh1_same "expak on $1" "$2"
      eb=$(awk -v a="$m_t" -v b="$eb" 'BEGIN { print (a < b) ? a : b }')
      rm -rf lo && mkdir lo
      measure "lh1ref on $1" "$lh1ref" "$1" lo
      lh1_same "lh1ref on $1" "$2"
      lb=$(awk -v a="$m_t" -v b="$lb" 'BEGIN { print (a < b) ? a : b }')
    done
    rm -rf lo
    echo "$eb $lb"
  }
  lh1_same() {  # lh1_same WHAT PLAIN: lo holds exactly the files of PLAIN
    if [ -d "$2" ]; then
      diff -r -q lo "$2" >/dev/null || fail "$1: the files differ from $2"
    else
      [ "$(ls lo)" = "$2" ] || fail "$1: restored $(ls lo | tr '\n' ' ')not $2"
      same lo/"$2" "$2" "$1"
    fi
  }
  for row in "small1.lzh|s.d|$lh1_small small -lh1- members, 1.5-2.5 KiB|1.0" \
             "ranlh1.lzh|random|$size_mb MiB random, -lh1-|0.65" "texlh1.lzh|text|$size_mb MiB text, -lh1-|-"; do
    IFS='|' read -r a plain label tgt <<<"$row"
    read -r e l < <(lh1_time "$a" "$plain")
    ratio=$(awk -v a="$e" -v b="$l" 'BEGIN { printf "%.2f", a / b }')
    printf '%-40s %9.4f %9.4f %7s %8s\n' "$label" "$e" "$l" "$ratio" "$tgt"
    target "$label (expak / lh1ref)" "$ratio" "$tgt"
  done
  if command -v valgrind >/dev/null 2>&1; then
    decode_ir() {  # decode_ir ARCHIVE BYTES: Decode's instructions per restored byte
      local st=0 n
      rm -rf lo cg.out && mkdir lo
      valgrind --tool=callgrind --callgrind-out-file=cg.out --toggle-collect='expak::Decode()' \
        "$expak" 1 2 14 1 15 "$1" 'lo\' >/dev/null 2>cg.log || st=$?
      [ "$st" = 0 ] || fail "callgrind of expak on $1: exit status $st"
      n=$(awk '/^(summary|totals):/ { print $2; exit }' cg.out)
      [ -n "$n" ] && [ "$n" -gt 0 ] || fail "callgrind of expak on $1: no instructions in Decode"
      awk -v n="$n" -v b="$2" 'BEGIN { printf "%.1f", n / b }'
      rm -rf lo cg.out cg.log
    }
    mkdir -p cgt.d && head -c $((cg_mb * 1048576)) text >cgt.d/text
    "$mkpak" -c cgt.lzh -m lh1 -C cgt.d text
    si=$(decode_ir small1.lzh "$(cat s.d/* | wc -c)")
    ti=$(decode_ir cgt.lzh $((cg_mb * 1048576)))
    ratio=$(awk -v a="$si" -v b="$ti" 'BEGIN { printf "%.2f", a / b }')
    printf 'Decode, instructions per byte: %s on the small members, %s on %d MiB of text (ratio %s, target 1.2)\n' \
      "$si" "$ti" "$cg_mb" "$ratio"
    target "Decode's instructions per byte, small members against $cg_mb MiB of text" "$ratio" 1.2
    rm -rf cgt.d cgt.lzh
  fi
  rm -rf s.d small1.lzh
fi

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
  for f in text binary random runs; do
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

report_targets
