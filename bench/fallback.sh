#!/usr/bin/env bash
# Speed and memory of the built-in enlargement: seconds per 1080p key frame
# at 2x and 4x (hyperfine, the whole fallback over a folder of frames: decode,
# Lanczos3, encode), and peak resident memory (/usr/bin/time -v) for a small
# and a large number of frames, which must come out about the same.
#
# usage: bench/fallback.sh [build folder] (default: build); needs the target
# pixmora_bench_upscale built there. Formats: FORMATS="jpg png" (default jpg).
set -euo pipefail

build=${1:-build}
cli="$build/bench/pixmora_bench_upscale"
[[ -x "$cli" ]] || { echo "build $cli first (cmake --build $build --target pixmora_bench_upscale)" >&2; exit 1; }
formats=${FORMATS:-jpg}
few=2
many=${MANY:-12}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Distinct 1080p frames with detail everywhere, so that no encoder shortcut
# makes one frame cheaper than another.
make_frames() {
  local count=$1 format=$2 folder="$scratch/frames-$1-$2"
  mkdir -p "$folder"
  ffmpeg -loglevel error -f lavfi -i "testsrc2=size=1920x1080:rate=15" -frames:v "$count" \
    -pix_fmt rgb24 "$folder/scene_%03d_00-00-00.07.$format"
  echo "$folder"
}

# Seconds for one run over `count` frames, as hyperfine's mean of 3 runs.
time_run() {
  local frames=$1 factor=$2 work="$scratch/work" out="$scratch/out"
  hyperfine --style none --runs 3 --export-csv "$scratch/run.csv" \
    --prepare "rm -rf '$work' '$out'; mkdir -p '$out'; cp -r '$frames' '$work'" \
    "'$cli' '$work' '$out' $factor" >/dev/null
  awk -F, 'NR == 2 {print $2}' "$scratch/run.csv"
}

peak_rss_mib() {
  local frames=$1 factor=$2 work="$scratch/work" out="$scratch/out"
  rm -rf "$work" "$out"; mkdir -p "$out"; cp -r "$frames" "$work"
  /usr/bin/time -v "$cli" "$work" "$out" "$factor" 2>"$scratch/time.txt" >/dev/null
  awk -F': ' '/Maximum resident set size/ {printf "%.0f", $2 / 1024}' "$scratch/time.txt"
}

printf '%-6s %-6s %-16s %-16s %-16s\n' format factor "s per frame" "peak MiB ($few)" "peak MiB ($many)"
for format in $formats; do
  few_frames=$(make_frames "$few" "$format")
  many_frames=$(make_frames "$many" "$format")
  for factor in 2 4; do
    seconds=$(time_run "$many_frames" "$factor")
    per_frame=$(awk -v s="$seconds" -v n="$many" 'BEGIN {printf "%.3f", s / n}')
    printf '%-6s %-6s %-16s %-16s %-16s\n' "$format" "${factor}x" "$per_frame" \
      "$(peak_rss_mib "$few_frames" "$factor")" "$(peak_rss_mib "$many_frames" "$factor")"
  done
done
