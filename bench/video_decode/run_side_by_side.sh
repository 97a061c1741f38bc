#!/usr/bin/env bash
# Times ffmpeg -threads 1 decoding a 1080p H.264 clip to rgb24 from the shell, as the slope
# between one pass and ten (-stream_loop 9), so its start-up and probe cancel; then runs
# the decoder benchmark on the very same file. Usage: run_side_by_side.sh <build dir> [seconds]
set -euo pipefail
build=${1:?build dir}
secs=${2:-10}
bench=$build/bench/video_decode/bench_video_decode
work=$(mktemp -d /tmp/video-decode-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
ffmpeg -v error -f lavfi -i testsrc2=size=1920x1080:rate=30 -t "$secs" -pix_fmt yuv420p \
    -c:v libx264 -preset veryfast -bf 0 -g 30 -f h264 "$work/clip.h264"
# -stream_loop cannot rewind a raw H.264 stream: ffmpeg reads the same units from Matroska.
ffmpeg -v error -r 30 -f h264 -i "$work/clip.h264" -c copy "$work/clip.mkv"
frames=$((secs * 30))
now() { date +%s.%N; }
pass() { ffmpeg -v error -nostdin -threads 1 -stream_loop "$1" -i "$work/clip.mkv" -pix_fmt rgb24 -f null -; }
t0=$(now); pass 0; t1=$(now); pass 9; t2=$(now)
echo "ffmpeg -threads 1 -pix_fmt rgb24: $(echo "9 * $frames / (($t2 - $t1) - ($t1 - $t0))" | bc -l | cut -c1-7) frames/s"
VIDEO_BENCH_CLIP=$work/clip.h264 "$bench" --benchmark_filter='BM_Decoder|BM_BareDecode'
