#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_avimux from ffmpeg-made streams.

  make_seeds.py <corpus folder>

The build runs it over the committed corpus; without a usable ffmpeg (with libx264) it says so
and leaves the committed seeds as they are.

A seed is the target's selector byte (mode in bits 0-1, no framing marker, buffer size in bits
4-7) followed by a stream: raw Annex B, JYRH-prefixed frames, MPEG-1 and MPEG-2 program streams
from ffmpeg, and a hand-built program stream with a clock reference and audio.
"""
import os
import struct
import subprocess
import sys
import tempfile


def ffmpeg(*args):
    subprocess.run(['ffmpeg', '-nostdin', '-v', 'error', '-y', *args], check=True)


def units(clip):
    out = subprocess.run(['ffprobe', '-v', 'error', '-f', 'h264', '-show_entries', 'packet=pos,size',
                          '-of', 'csv=p=0', clip], check=True, capture_output=True, text=True).stdout
    data = open(clip, 'rb').read()
    for line in out.split():
        size, pos = (int(v) for v in line.split(','))
        yield data[pos:pos + size]


def pack(scr, video, audio):
    b = bytes([0x44 | ((scr >> 27) & 0x38) | ((scr >> 28) & 3), (scr >> 20) & 0xFF,
               ((scr >> 12) & 0xF8) | 4 | ((scr >> 13) & 3), (scr >> 5) & 0xFF, ((scr << 3) & 0xF8) | 4,
               1, 1, 0x89, 0xC3, 0xF8])
    out = b'\0\0\1\xba' + b + b'\0\0\1\xbb\0\x0c\x80\x01\x01\x04\xe1\xff\xe0\xe0\xe8\xc0\xc0\x20'
    out += b'\0\0\1\xe0' + struct.pack('>H', len(video) + 8) + b'\x80\x80\x05\x21\0\1\0\1' + video
    out += b'\0\0\1\xc0' + struct.pack('>H', len(audio) + 3) + b'\x80\0\0' + audio
    return out


def main(folder):
    with tempfile.TemporaryDirectory() as tmp:
        clip = os.path.join(tmp, 'clip.h264')
        ffmpeg('-f', 'lavfi', '-i', 'testsrc2=size=64x64:rate=25', '-frames:v', '6', '-c:v', 'libx264',
               '-g', '3', '-f', 'h264', clip)
        raw = open(clip, 'rb').read()
        aus = list(units(clip))
        jyrh = b''.join(b'JYRH' + struct.pack('<II', 40 * n, n) + u for n, u in enumerate(aus))
        streams = {'raw': raw, 'jyrh': jyrh,
                   'scr': b''.join(pack(900000 + 90000 * n, u, b'\x55' * 160) for n, u in enumerate(aus))}
        for fmt in ('mpeg', 'vob'):
            path = os.path.join(tmp, 'ps.' + fmt)
            ffmpeg('-f', 'h264', '-i', clip, '-c', 'copy', '-f', fmt, path)
            streams[fmt] = open(path, 'rb').read()
    os.makedirs(folder, exist_ok=True)
    for name, stream in streams.items():
        for mode in range(3):
            with open(os.path.join(folder, '%s_mode%d' % (name, mode)), 'wb') as f:
                f.write(bytes([mode | 0x20]) + stream)


if __name__ == '__main__':
    try:
        main(sys.argv[1])
    except (OSError, subprocess.CalledProcessError) as e:
        print('fuzz_avimux seeds: ffmpeg not usable (%s); the committed seeds stay' % e, file=sys.stderr)
