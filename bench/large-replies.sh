#!/usr/bin/env bash
# Large replies through the page bridge: the largest file the file-access
# extension reads, once and four times at once, while the page asks for the
# version every 100 ms. Prints, for each, the seconds the reads took, how far
# the application's own memory grew and the longest wait of a small call.
# Runs the end-to-end scenario of the test suite on an X server of its own.
#
# usage: bench/large-replies.sh [build folder] (default: build); needs the
# application built there and the end-to-end client installed (npm ci in
# tests/e2e, which the test suite does). RUNS=3.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-build}" && pwd)
binary="$build/src/app/pixmora"
[[ -x "$binary" ]] || { echo "build $binary first (cmake --build $build --target pixmora)" >&2; exit 1; }
[[ -d "$root/tests/e2e/node_modules" ]] || (cd "$root/tests/e2e" && npm ci --no-audit --no-fund >/dev/null)

for run in $(seq "${RUNS:-3}"); do
  echo "run $run" >&2
  (cd "$root/tests/e2e" && PIXMORA_BINARY="$binary" node --test large-replies.test.mjs) |
    sed -n 's/^# \([0-9] x .*\)/\1/p'
done
