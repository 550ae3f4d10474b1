#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need.
# Idempotent and quiet when everything is already there.
set -euo pipefail

packages=(
  # build
  build-essential cmake pkg-config
  libgtest-dev libgmock-dev
  nlohmann-json3-dev libspdlog-dev libglib2.0-dev
  libturbojpeg0-dev libpng-dev libwebp-dev libswscale-dev libavutil-dev
  libbrotli-dev libsodium-dev libcurl4-openssl-dev
  libwebkit2gtk-4.1-dev
  # run
  ffmpeg fonts-wqy-microhei fonts-noto-color-emoji
  # test
  xvfb xauth webkit2gtk-driver xdotool x11-utils imagemagick openbox xcompmgr
  minisign openssl
  # benchmarks (libvips-tools: the reference for the fallback's speed)
  time hyperfine python3 libvips-tools
)

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done

# The page is built with the machine's Node.js; Debian's is only a fallback.
command -v node >/dev/null 2>&1 || missing+=(nodejs)
command -v npm >/dev/null 2>&1 || missing+=(npm)

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
