#!/usr/bin/env bash
# Times our MP4 writer against ffmpeg -c copy and our reader against ffprobe -show_packets
# on the same H.264 + A-law input, ten minutes of it by default, so the tools' start-up
# (about 0.1 s; -stream_loop cannot rewind raw inputs) is a small share of their time.
# Usage: run_side_by_side.sh <build dir> [seconds]
set -euo pipefail
build=${1:?build dir}
secs=${2:-600}
tool=$build/bench/recordfile_mp4/recordfile_mp4_tool
work=$(mktemp -d /tmp/recordfile-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
ffmpeg -v error -f lavfi -i testsrc2=size=640x480:rate=25 -t "$secs" -pix_fmt yuv420p \
    -c:v libx264 -preset ultrafast -g 50 -bf 0 -f h264 "$work/clip.h264"
ffmpeg -v error -f lavfi -i sine=sample_rate=8000 -t "$secs" -f alaw "$work/tone.alaw"
now() { date +%s.%N; }
t0=$(now); ffmpeg -v error -y -f h264 -framerate 25 -i "$work/clip.h264" -f alaw -ar 8000 -ac 1 -i "$work/tone.alaw" \
    -c copy -f mov "$work/ffmpeg.mov"; t1=$(now)
echo "ffmpeg -c copy (mov: its mp4 muxer takes no A-law): $(echo "$t1 - $t0" | bc) s"
"$tool" write "$work/clip.h264" "$work/tone.alaw" 25 "$work/ours.mp4"
t0=$(now); ffprobe -v error -show_packets "$work/ours.mp4" > /dev/null; t1=$(now)
echo "ffprobe -show_packets: $(echo "$t1 - $t0" | bc) s"
"$tool" read "$work/ours.mp4"
