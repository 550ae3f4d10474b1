#!/usr/bin/env bash
# Installs what is needed, builds, and starts the application.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
exec "${PIXMORA_BUILD_DIR:-$root/build}/src/app/pixmora" "$@"
