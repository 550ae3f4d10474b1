#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test under a private X display.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${PIXMORA_BUILD_DIR:-$root/build}
"$root/scripts/setup.sh"
"$root/scripts/build.sh"

# Tests that open windows get their own display, whatever the caller has.
display=:$((90 + RANDOM % 400))
Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  [[ -e /tmp/.X11-unix/X${display#:} ]] && break
  sleep 0.1
done
export DISPLAY=$display

ctest --test-dir "$build_dir" --output-on-failure --parallel "$(nproc)" --timeout 600
