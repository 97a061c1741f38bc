#!/usr/bin/env python3
"""Clips made by ffmpeg's own encoders with their defaults, for the record-file and player
tests: the files other programs write, and the same stream cut into the frames a device
would send.

    clips.py DIR NAME --video x264-high --frames 250 --fps 25 --size 160x120 --audio aac

writes, in DIR:
    NAME.mov            the encode (every other file is a copy of its packets)
    NAME.mp4            MP4 as ffmpeg writes it (moov at the end)      } H.264, H.265 with
    NAME-fast.mp4       the same with its moov in front (faststart)    } no audio or AAC
    NAME-frag.mp4       fragmented (frag_keyframe+empty_moov)          }
    NAME.avi            AVI (streams without B-frames)
    NAME.ves, NAME.aes  the video packets in Annex B form (JPEG pictures for MJPEG) and
                        the audio packets (ADTS frames for AAC, raw bytes for G.711), back
                        to back in decode order
    NAME.frames         one line per packet, in file order of the .ves and .aes:
                        "V size pts_us dts_us key" and "A size pts_us"
"""
import argparse
import os
import re
import subprocess
import sys

TIMEOUT = 120


def ffmpeg(*args):
    subprocess.run(['ffmpeg', '-v', 'error', '-y', '-nostdin', *args], check=True, timeout=TIMEOUT)


def packets(src, stream, bsf=None):
    """(size, pts_us, dts_us, key) of each packet of one stream, in file order."""
    cmd = ['ffmpeg', '-v', 'error', '-nostdin', '-i', src, '-map', f'0:{stream}', '-c', 'copy']
    if bsf:
        cmd += ['-bsf:' + stream, bsf]
    cmd += ['-f', 'framemd5', '-']
    out = subprocess.run(cmd, check=True, timeout=TIMEOUT, capture_output=True, text=True).stdout
    num, den = 1, 1
    rows = []
    for line in out.splitlines():
        m = re.match(r'#tb 0: (\d+)/(\d+)', line)
        if m:
            num, den = int(m.group(1)), int(m.group(2))
            continue
        if line.startswith('#') or not line.strip():
            continue
        fields = [f.strip() for f in line.split(',')]
        dts, pts, size = int(fields[1]), int(fields[2]), int(fields[4])
        rows.append((size, pts * 1000000 * num // den, dts * 1000000 * num // den))
    # framemd5 has no key flag: ffprobe has, in the same order.
    flags = subprocess.run(['ffprobe', '-v', 'error', '-select_streams', stream, '-show_entries',
                            'packet=flags', '-of', 'csv=p=0', src], check=True, timeout=TIMEOUT,
                           capture_output=True, text=True).stdout.split()
    if len(flags) != len(rows):
        sys.exit(f'{src}: {len(rows)} packets but {len(flags)} flags')
    return [(s, p, d, 'K' in f) for (s, p, d), f in zip(rows, flags)]


VIDEO = {
    'x264-baseline': ['-c:v', 'libx264', '-profile:v', 'baseline', '-pix_fmt', 'yuv420p'],
    'x264-main': ['-c:v', 'libx264', '-profile:v', 'main', '-pix_fmt', 'yuv420p'],
    'x264-high': ['-c:v', 'libx264', '-profile:v', 'high', '-pix_fmt', 'yuv420p'],
    'x265': ['-c:v', 'libx265', '-pix_fmt', 'yuv420p', '-x265-params', 'log-level=error'],
    'mjpeg': ['-c:v', 'mjpeg', '-pix_fmt', 'yuvj420p', '-q:v', '3'],
}
AUDIO = {
    'alaw': ['-c:a', 'pcm_alaw', '-ar', '8000', '-ac', '1'],
    'aac': ['-c:a', 'aac', '-ar', '16000', '-ac', '1'],
}
ANNEXB = {'x264': 'h264_mp4toannexb', 'x265': 'hevc_mp4toannexb'}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('dir')
    ap.add_argument('name')
    ap.add_argument('--video', choices=VIDEO, required=True)
    ap.add_argument('--frames', type=int, required=True)
    ap.add_argument('--fps', type=int, default=25)
    ap.add_argument('--size', default='160x120')
    ap.add_argument('--audio', choices=['none', *AUDIO], default='none')
    ap.add_argument('--gop', type=int, default=0, help='key frame interval; 0: the encoder default')
    ap.add_argument('--preset', default='', help='x264/x265 preset; empty: the default')
    a = ap.parse_args()

    base = os.path.join(a.dir, a.name)
    seconds = a.frames / a.fps
    # Sources that end by themselves: a frame limit would cut the sound behind the
    # encoder's look-ahead.
    cmd = ['-f', 'lavfi', '-i', f'testsrc2=size={a.size}:rate={a.fps}:duration={seconds:.6f}']
    if a.audio != 'none':
        cmd += ['-f', 'lavfi', '-i', f'sine=frequency=440:sample_rate=16000:duration={seconds:.6f}']
    cmd += VIDEO[a.video]
    if a.gop:
        cmd += ['-g', str(a.gop)]
    if a.preset:
        cmd += ['-preset', a.preset]
    if a.audio != 'none':
        cmd += AUDIO[a.audio]
    ffmpeg(*cmd, base + '.mov')

    family = a.video.split('-')[0]
    bsf = ANNEXB.get(family)
    raw = {'x264': 'h264', 'x265': 'hevc', 'mjpeg': 'mjpeg'}[family]
    ffmpeg('-i', base + '.mov', '-map', '0:v', '-c', 'copy', *(['-bsf:v', bsf] if bsf else []),
           '-f', raw, base + '.ves')
    video = packets(base + '.mov', 'v', bsf)
    audio = []
    if a.audio != 'none':
        ffmpeg('-i', base + '.mov', '-map', '0:a', '-c', 'copy', '-f',
               'adts' if a.audio == 'aac' else 'alaw', base + '.aes')
        audio = [(s + 7 if a.audio == 'aac' else s, p) for s, p, _, _ in packets(base + '.mov', 'a')]
    with open(base + '.frames', 'w') as f:
        for size, pts, dts, key in video:
            f.write(f'V {size} {pts} {dts} {int(key)}\n')
        for size, pts in audio:
            f.write(f'A {size} {pts}\n')

    if family in ('x264', 'x265') and a.audio in ('none', 'aac'):
        tag = ['-tag:v', 'hvc1'] if family == 'x265' else []
        ffmpeg('-i', base + '.mov', '-c', 'copy', *tag, base + '.mp4')
        ffmpeg('-i', base + '.mov', '-c', 'copy', *tag, '-movflags', 'faststart', base + '-fast.mp4')
        ffmpeg('-i', base + '.mov', '-c', 'copy', *tag, '-movflags', 'frag_keyframe+empty_moov',
               base + '-frag.mp4')
    if not any(p != d for _, p, d, _ in video) and a.audio in ('none', 'alaw'):
        ffmpeg('-i', base + '.mov', '-c', 'copy', base + '.avi')


if __name__ == '__main__':
    main()
