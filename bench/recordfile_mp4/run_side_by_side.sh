#!/usr/bin/env bash
# Our MP4 writer against ffmpeg -c copy into MOV (its MP4 muxer takes no A-law), and our
# reader against ffprobe -show_packets, on the same H.264 + A-law input: each one's wall
# time per minute of media as the slope between a run over S seconds of it and one over
# 10 S, so every program's start-up and probe cancel. ffmpeg copies from a MOV of the
# same streams (demuxed, as our writer's frames come cut); our tool times its write and
# its read alone. Prints both ratios, ours over the tool's (1 or less: we are as quick).
# Usage: run_side_by_side.sh <build dir> [S seconds, default 60]
set -euo pipefail
build=${1:?build dir}
secs=${2:-60}
tool=$build/bench/recordfile_mp4/recordfile_mp4_tool
work=$(mktemp -d /tmp/recordfile-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
now() { date +%s.%N; }
for n in 1 10; do
    t=$((secs * n))
    ffmpeg -v error -f lavfi -i testsrc2=size=640x480:rate=25 -t "$t" -pix_fmt yuv420p \
        -c:v libx264 -preset ultrafast -g 50 -bf 0 -f h264 "$work/clip$n.h264"
    ffmpeg -v error -f lavfi -i sine=sample_rate=8000 -t "$t" -f alaw "$work/tone$n.alaw"
    ffmpeg -v error -y -f h264 -framerate 25 -i "$work/clip$n.h264" -f alaw -ar 8000 -ac 1 \
        -i "$work/tone$n.alaw" -c copy -f mov "$work/in$n.mov"
done
# Seconds of each of the four jobs over S and over 10 S.
declare -A took
for n in 1 10; do
    t0=$(now)
    ffmpeg -v error -nostdin -y -i "$work/in$n.mov" -c copy -f mov "$work/ffmpeg$n.mov"
    t1=$(now)
    took[ffmpeg$n]=$(echo "$t1 - $t0" | bc -l)
    line=$("$tool" write "$work/clip$n.h264" "$work/tone$n.alaw" 25 "$work/ours$n.mp4")
    echo "ours, $((secs * n)) s of media: $line"
    took[write$n]=$(echo "$line" | sed -n 's/.*write \([0-9.]*\) s.*/\1/p')
    t0=$(now)
    ffprobe -v error -show_packets "$work/ours$n.mp4" >/dev/null
    t1=$(now)
    took[ffprobe$n]=$(echo "$t1 - $t0" | bc -l)
    line=$("$tool" read "$work/ours$n.mp4")
    echo "ours, $((secs * n)) s of media: $line"
    took[read$n]=$(echo "$line" | sed -n 's/^read \([0-9.]*\) s.*/\1/p')
done
# Wall seconds per minute of media.
slope() { echo "(${took[${1}10]} - ${took[${1}1]}) * 60 / (9 * $secs)" | bc -l; }
for job in write ffmpeg read ffprobe; do
    printf '%-8s %.4f s per minute of media\n' "$job" "$(slope $job)"
done
printf 'MP4 writer / ffmpeg -c copy: %.3f\n' "$(echo "$(slope write) / $(slope ffmpeg)" | bc -l)"
printf 'MP4 reader / ffprobe -show_packets: %.3f\n' "$(echo "$(slope read) / $(slope ffprobe)" | bc -l)"
