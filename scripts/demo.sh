#!/usr/bin/env bash
# Runs the installer on the bundled sample distribution (until the demo
# lands: the extractor without arguments, which prints its usage line).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -x build/expak/expak ]; then
  build/expak/expak
else
  echo "expak is not built yet"
fi
