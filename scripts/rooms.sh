#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Prints the include graph between the host layer's rooms and checks that
# every arrow points down: ground < screen < fs < exec.  A room may include
# the headers of the rooms below it only, and fs/ reaches the screen only
# through the console device (conio.h).  With --files it also prints each
# arrow between rooms file by file.  Exits 1 on an arrow that points up or
# sideways.
set -euo pipefail
cd "$(dirname "$0")/.."

rooms=(ground screen fs exec)
rank() { local i; for i in "${!rooms[@]}"; do [ "${rooms[$i]}" = "$1" ] && echo "$i" && return; done; echo -1; }

files=0
[ "${1:-}" = --files ] && files=1
bad=0
for from in "${rooms[@]}"; do
  edges=$(grep -H -o '#include "dos/[a-z]*/[a-z_]*\.h"' dos/"$from"/*.cc dos/"$from"/*.h 2>/dev/null \
          | sed -E 's|^dos/[a-z]+/([a-z_.]+):#include "dos/([a-z]+)/([a-z_]+\.h)"$|\1 \2 \3|' \
          | awk -v from="$from" '$2 != from')
  line="$from ->"
  detail=""
  for to in "${rooms[@]}"; do
    [ "$to" = "$from" ] && continue
    n=$(printf '%s\n' "$edges" | awk -v to="$to" '$2 == to' | grep -c . || true)
    [ "$n" -gt 0 ] || continue
    heads=$(printf '%s\n' "$edges" | awk -v to="$to" '$2 == to { print $3 }' | sort -u | tr '\n' ' ')
    line="$line $to ($n: ${heads% })"
    if [ "$(rank "$to")" -gt "$(rank "$from")" ]; then
      echo "up: $from includes $to: ${heads% }" >&2; bad=1
    fi
    if [ "$from" = fs ] && [ "$to" = screen ] && [ "${heads% }" != conio.h ]; then
      echo "fs reaches the screen other than through conio.h: ${heads% }" >&2; bad=1
    fi
    if [ $files = 1 ]; then
      detail="$detail$(printf '%s\n' "$edges" | awk -v to="$to" -v from="$from" '$2 == to { printf "    %s/%s -> %s/%s\n", from, $1, to, $3 }')
"
    fi
  done
  [ "$line" = "$from ->" ] && line="$line (nothing)"
  echo "$line"
  printf '%s' "$detail"
done
# Nothing outside the rooms but dos.h, which gathers them.
stray=$(find dos -maxdepth 1 \( -name '*.cc' -o -name '*.h' \) ! -name dos.h)
if [ -n "$stray" ]; then echo "outside the rooms: $stray" >&2; bad=1; fi
exit $bad
