#!/usr/bin/env bash
# Speed and memory of the built-in enlargement: seconds per 1080p key frame
# at 2x and 4x for the whole fallback over a folder of frames (decode,
# Lanczos3, encode), next to `vips resize --kernel lanczos3` doing the same
# files with the same encoder settings (the reference only: libvips is not
# Lanczos3 when enlarging), and the ratio of the two; then the peak resident
# memory (/usr/bin/time -v) for a small and a large number of frames, which
# must come out about the same. The peak is one or two frames' images
# whatever the count: glibc gives each thread of the blocking pool its own
# arena, and which thread takes a file varies, so runs land at either level
# (MALLOC_ARENA_MAX=1 pins it at the lower one).
#
# usage: bench/fallback.sh [build folder] (default: build); needs the target
# pixmora_bench_upscale built there and `vips` (libvips-tools).
# FORMATS="jpg png webp" (default jpg), MANY=12 frames, RUNS=3 rounds.
set -euo pipefail

build=${1:-build}
cli="$build/bench/pixmora_bench_upscale"
[[ -x "$cli" ]] || { echo "build $cli first (cmake --build $build --target pixmora_bench_upscale)" >&2; exit 1; }
command -v vips >/dev/null || { echo "vips is missing (apt-get install libvips-tools)" >&2; exit 1; }
formats=${FORMATS:-jpg}
few=2
many=${MANY:-12}
runs=${RUNS:-3}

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

# The key-frame writer's settings in libvips' terms.
vips_save_options() {
  case $1 in
    png) echo "[compression=1]" ;;
    webp) echo "[lossless,effort=0]" ;;
    *) echo "[Q=75]" ;;
  esac
}

# The load on these machines drifts over minutes, so ours and the reference
# run in alternating rounds; prints the medians of "ours vips ratio" in
# seconds per frame.
time_side_by_side() {
  local frames=$1 factor=$2 format=$3 work="$scratch/work" out="$scratch/out"
  local prepare="rm -rf '$work' '$out'; mkdir -p '$out'; cp -r '$frames' '$work'"
  local reference="for f in '$frames'/*; do vips resize \"\$f\" '$out'/\$(basename \"\$f\")'$(vips_save_options "$format")' $factor --kernel lanczos3; done"
  for round in $(seq "$runs"); do
    hyperfine --runs 1 --style none --output null --prepare "$prepare" --export-json "$scratch/round$round.json" \
      -n ours "'$cli' '$work' '$out' $factor" -n vips "$reference" >/dev/null
  done
  python3 - "$many" "$scratch"/round*.json <<'PY'
import json, statistics, sys
count = int(sys.argv[1])
rounds = [json.load(open(path))["results"] for path in sys.argv[2:]]
ours = [r[0]["mean"] / count for r in rounds]
vips = [r[1]["mean"] / count for r in rounds]
print(f"{statistics.median(ours):.3f} {statistics.median(vips):.3f} "
      f"{statistics.median(o / v for o, v in zip(ours, vips)):.2f}")
PY
  rm -f "$scratch"/round*.json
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

printf '%-6s %-6s %-14s %-14s %-12s %-16s %-16s\n' format factor "ours s/frame" "vips s/frame" "ours/vips" \
  "peak MiB ($few)" "peak MiB ($many)"
for format in $formats; do
  few_frames=$(make_frames "$few" "$format")
  many_frames=$(make_frames "$many" "$format")
  for factor in 2 4; do
    read -r ours reference ratio < <(time_side_by_side "$many_frames" "$factor" "$format")
    few_peak=$(peak_rss_mib "$few_frames" "$factor")
    many_peak=$(peak_rss_mib "$many_frames" "$factor")
    printf '%-6s %-6s %-14s %-14s %-12s %-16s %-16s\n' "$format" "${factor}x" "$ours" "$reference" "$ratio" \
      "$few_peak" "$many_peak"
  done
done
