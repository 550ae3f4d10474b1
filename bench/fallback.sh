#!/usr/bin/env bash
# Speed and memory of the built-in enlargement: seconds per 1080p key frame
# at 2x and 4x (hyperfine, the whole fallback over a folder of frames: decode,
# Lanczos3, encode), and peak resident memory (/usr/bin/time -v) for a small
# and a large number of frames, which must come out about the same. The peak
# is one or two frames' images whatever the count: glibc gives each thread of
# the blocking pool its own arena, and which thread takes a file varies, so
# runs land at either level (MALLOC_ARENA_MAX=1 pins it at the lower one).
#
# usage: bench/fallback.sh [build folder] (default: build); needs the target
# pixmora_bench_upscale built there. Formats: FORMATS="jpg png webp" (default jpg).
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
  local codec=(-pix_fmt rgb24)
  [[ $format == webp ]] && codec=(-c:v libwebp -lossless 1)  # a still, not an animation
  ffmpeg -loglevel error -f lavfi -i "testsrc2=size=1920x1080:rate=15" -frames:v "$count" \
    "${codec[@]}" "$folder/scene_%03d_00-00-00.07.$format"
  echo "$folder"
}

# Mean seconds of 3 runs (hyperfine) over the frames of a folder.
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
  # A frame the fallback skipped would make every figure meaningless.
  local made
  made=$(find "$out" -type f | wc -l)
  [[ $made -eq $(ls "$frames" | wc -l) ]] || { echo "only $made frames enlarged from $frames" >&2; exit 1; }
  awk -F': ' '/Maximum resident set size/ {printf "%.0f", $2 / 1024}' "$scratch/time.txt"
}

printf '%-6s %-6s %-16s %-16s %-16s\n' format factor "s per frame" "peak MiB ($few)" "peak MiB ($many)"
for format in $formats; do
  few_frames=$(make_frames "$few" "$format")
  many_frames=$(make_frames "$many" "$format")
  for factor in 2 4; do
    seconds=$(time_run "$many_frames" "$factor")
    per_frame=$(awk -v s="$seconds" -v n="$many" 'BEGIN {printf "%.3f", s / n}')
    few_peak=$(peak_rss_mib "$few_frames" "$factor")
    many_peak=$(peak_rss_mib "$many_frames" "$factor")
    printf '%-6s %-6s %-16s %-16s %-16s\n' "$format" "${factor}x" "$per_frame" "$few_peak" "$many_peak"
  done
done
