#!/usr/bin/env bash
# Large replies through the page bridge: the largest file the file-access
# extension reads, once, four and thirty times at once, while the page asks
# for the version every 100 ms. Prints, for each, the seconds until all the
# reads had arrived, how far the memory of the application and of its web
# process grew and the longest wait of a small call. Runs the end-to-end
# scenario of the test suite on an X server of its own.
#
# usage: bench/large-replies.sh [build folder] (default: build); needs the
# application built there and the end-to-end client installed (npm ci in
# tests/e2e, which the test suite does). RUNS=3; BASELINE=<another build's
# src/app/pixmora> runs that build too, in the same rounds, its lines marked
# "baseline" (a build whose figures fail the scenario's bounds still prints
# them).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-build}" && pwd)
binary="$build/src/app/pixmora"
[[ -x "$binary" ]] || { echo "build $binary first (cmake --build $build --target pixmora)" >&2; exit 1; }
[[ -z "${BASELINE:-}" || -x "$BASELINE" ]] || { echo "BASELINE=$BASELINE is no executable" >&2; exit 1; }
[[ -d "$root/tests/e2e/node_modules" ]] || (cd "$root/tests/e2e" && npm ci --no-audit --no-fund >/dev/null)

# The scenario's figure lines of one build, each marked with `label`.
figures() {
  local label=$1 program=$2
  (cd "$root/tests/e2e" && PIXMORA_BINARY="$program" node --test large-replies.test.mjs || true) |
    sed -n "s/^# \([0-9]* x .*\)/$label \1/p"
}

for run in $(seq "${RUNS:-3}"); do
  echo "run $run" >&2
  [[ -z "${BASELINE:-}" ]] || figures baseline "$BASELINE"
  figures "this build" "$binary"
done
