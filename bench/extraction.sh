#!/usr/bin/env bash
# Speed and memory of a whole extraction against the video tool alone.
#
# Makes a 1080p30 H.264 clip with a hard cut every 5 seconds, then times with
# hyperfine, in one run and RUNS alternating rounds, (a) the frame-stream
# command line writing to /dev/null and (b) a whole extraction of the clip
# (JPEG, factor 1), with (c) the same stream read by a bare pipe reader (dd,
# 1 MiB reads) as a reference for what the pipe itself costs. Also prints the per-frame cost of histogram + decision
# at 1080p and the peak resident memory of an extraction (/usr/bin/time -v).
# The last line is "ratio X.XX", (b) over (a), the median of the rounds.
#
# usage: bench/extraction.sh [build folder] (default: build); needs the
# targets pixmora_bench_extract and pixmora_bench_scene_measure built there.
# MINUTES=3 (clip length), RUNS=5. BASELINE=<another pixmora_bench_extract>
# also times (d) that build's extraction in the same rounds and prints (b)/(d),
# for a before/after comparison that the machine's drift does not skew.
set -euo pipefail

build=${1:-build}
extract="$build/bench/pixmora_bench_extract"
measure="$build/bench/pixmora_bench_scene_measure"
for tool in "$extract" "$measure"; do
  [[ -x "$tool" ]] || { echo "build $tool first (cmake --build $build --target $(basename "$tool"))" >&2; exit 1; }
done
minutes=${MINUTES:-3}
runs=${RUNS:-5}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
clip="$scratch/clip.mp4"

# Six 5-second shots of different sources make a 30-second piece; the clip
# repeats it (stream copy), so every cut is a hard one.
echo "making a ${minutes}-minute 1080p30 clip..." >&2
shot() { echo "$1,format=yuv420p,trim=duration=5,setpts=PTS-STARTPTS[$2]"; }
graph="$(shot "testsrc2=s=1920x1080:r=30" s0);$(shot "smptehdbars=s=1920x1080:r=30" s1);"
graph+="$(shot "color=c=navy:s=1920x1080:r=30,noise=alls=30:allf=t" s2);$(shot "rgbtestsrc=s=1920x1080:r=30" s3);"
graph+="$(shot "color=c=orange:s=1920x1080:r=30,drawgrid=w=120:h=120:t=4:c=black" s4);"
graph+="$(shot "testsrc=s=1920x1080:r=30,hue=h=120" s5);"
graph+="[s0][s1][s2][s3][s4][s5]concat=n=6:v=1:a=0[v]"
ffmpeg -hide_banner -loglevel error -y -filter_complex "$graph" -map "[v]" \
  -c:v libx264 -preset veryfast -crf 20 -pix_fmt yuv420p "$scratch/piece.mp4"
pieces=$((minutes * 2))
for _ in $(seq "$pieces"); do echo "file '$scratch/piece.mp4'"; done >"$scratch/list.txt"
ffmpeg -hide_banner -loglevel error -y -f concat -safe 0 -i "$scratch/list.txt" -c copy "$clip"

stream="ffmpeg -loglevel error -nostats -i $clip -f image2pipe -vcodec rawvideo -pix_fmt rgb24 -vf fps=15 pipe:1"
job="$extract $clip $scratch/out jpg 1"
piped="sh -c '$stream | dd bs=1M of=/dev/null status=none'"

# The machines are shared and their load drifts over minutes, so the
# commands run in alternating rounds and each ratio is the median of the
# per-round ratios. With a baseline, (b) and (d) swap places every other
# round: on a loaded machine a command's place in the round alone moved
# its time by about a third.
echo "timing $runs alternating rounds (one warm-up)..." >&2
$stream >/dev/null
for round in $(seq "$runs"); do
  this=(-n "extraction (JPEG, 1x)" "$job")
  other=()
  [[ -n "${BASELINE:-}" ]] && other=(-n "baseline extraction (JPEG, 1x)" "${BASELINE} $clip $scratch/out jpg 1")
  if ((round % 2 == 0)) && [[ ${#other[@]} -gt 0 ]]; then
    swap=("${this[@]}")
    this=("${other[@]}")
    other=("${swap[@]}")
  fi
  hyperfine --runs 1 --prepare "rm -rf $scratch/out" --output null --style none \
    --export-json "$scratch/round$round.json" -n "frame stream to /dev/null" "$stream" "${this[@]}" \
    -n "frame stream through a pipe" "$piped" "${other[@]}" >/dev/null 2>&1
done

"$measure"

rm -rf "$scratch/out"
/usr/bin/time -v $job 2>"$scratch/job_time.txt" >/dev/null
/usr/bin/time -v $stream 2>"$scratch/stream_time.txt" >/dev/null
awk -v frame_bytes=$((1920 * 1080 * 3)) -v frames=$((minutes * 60 * 15)) '
  FNR == 1 { file++ }
  file == 1 && /own peak RSS/ { own = $4 }
  file == 1 && /scenes,/ { scenes = $1 }
  file == 1 && /Maximum resident set size/ { tree = $NF }
  file == 1 && /own processor time/ { cpu = $0; sub(/^own /, "", cpu) }
  file == 2 && /Maximum resident set size/ { tool = $NF }
  END {
    frame = frame_bytes / 1048576
    printf "peak RSS of the extraction process: %.1f MiB (goal below %.1f MiB = frame buffer %.1f MiB x 8 + 64 MiB; %d scenes)\n",
      own / 1024, frame * 8 + 64, frame, scenes
    printf "  /usr/bin/time counts the reaped video tool in: %.1f MiB; the video tool alone: %.1f MiB\n", tree / 1024, tool / 1024
    printf "the extraction process'"'"'s own %s for %d frames\n", cpu, frames
  }' "$scratch/job_time.txt" "$scratch/stream_time.txt"

python3 - "$scratch"/round*.json <<'PY'
import json, statistics, sys
# Each round's results by command name, in the order (a), (b), (c), (d).
names = ["frame stream to /dev/null", "extraction (JPEG, 1x)", "frame stream through a pipe",
         "baseline extraction (JPEG, 1x)"]
rounds = []
for path in sys.argv[1:]:
    by_name = {r["command"]: r for r in json.load(open(path))["results"]}
    rounds.append([by_name[n] for n in names if n in by_name])
stream, job, piped = ([r[i]["mean"] for r in rounds] for i in range(3))
for name, times in (("(a) frame stream to /dev/null", stream), ("(b) extraction (JPEG, 1x)", job),
                    ("(c) frame stream through a pipe", piped)):
    print(f"{name:32s}" + " ".join(f"{t:6.2f}" for t in times) + f" s (median {statistics.median(times):.2f} s)")
print(f"(b)/(c), the engine beyond the pipe: {statistics.median(j / p for j, p in zip(job, piped)):.2f}")
if len(rounds[0]) > 3:
    base = [r[3]["mean"] for r in rounds]
    print(f"{'(d) baseline extraction':32s}" + " ".join(f"{t:6.2f}" for t in base) +
          f" s (median {statistics.median(base):.2f} s)")
    print(f"(b)/(d), this build over the baseline: {statistics.median(j / b for j, b in zip(job, base)):.3f}")
# Processor time drifts less with the machine's load than wall time does.
cpu = [[x["user"] + x["system"] for x in r] for r in rounds]
print(f"processor time (user+sys) (b)/(a): {statistics.median(c[1] / c[0] for c in cpu):.2f}, "
      f"(c)/(a): {statistics.median(c[2] / c[0] for c in cpu):.2f}" +
      (f", (b)/(d): {statistics.median(c[1] / c[3] for c in cpu):.3f}" if len(cpu[0]) > 3 else ""))
print(f"ratio {statistics.median(j / s for j, s in zip(job, stream)):.2f}")
PY
