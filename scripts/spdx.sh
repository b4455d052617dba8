#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every source file of the repository names its licence in an SPDX line
# within its first three lines: scripts/spdx.sh [SOURCE_DIR].  The files
# that do not are named and the run fails.  Sources that are not a git
# checkout print "SKIPPED: reason".
set -uo pipefail
cd "${1:-$(dirname "$0")/..}"
git -c safe.directory='*' rev-parse --git-dir >/dev/null 2>&1 || { echo "SKIPPED: the sources are not a git checkout"; exit 0; }
missing=0
while IFS= read -r f; do
  case $f in
    fuzz/corpus/* | demo/src/* | demo/dist/* | docs/* | packaging/* | tests/fixtures/*) continue ;;
    *.cc | *.h | *.h.in | *.sh | *.py | *.cmake | *CMakeLists.txt | Makefile | .ci/run | man/*.[0-9]) ;;
    *) continue ;;
  esac
  if ! head -n 3 -- "$f" | grep -q 'SPDX-License-Identifier: '; then
    echo "no SPDX line: $f"
    missing=$((missing + 1))
  fi
done < <(git -c safe.directory='*' ls-files)
[ $missing -eq 0 ] || { echo "$missing files without an SPDX-License-Identifier line"; exit 1; }
echo "every source file names its licence"
