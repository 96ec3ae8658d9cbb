#!/usr/bin/env python3
"""Writes an H.264 clip as a stream of JYRH-prefixed frames, as the camera SDK joins them.

  jyrh_stream.py <clip.h264> <out>

Each access unit (as ffprobe's parser cuts the clip) gets the 12-byte prefix: the magic "JYRH"
and two little-endian 32-bit time stamps (milliseconds at 25 fps, and the frame number).
"""
import struct
import subprocess
import sys


def access_units(clip):
    out = subprocess.run(['ffprobe', '-v', 'error', '-f', 'h264', '-show_entries', 'packet=pos,size',
                          '-of', 'csv=p=0', clip], check=True, capture_output=True, text=True).stdout
    for line in out.split():
        size, pos = (int(v) for v in line.split(','))
        yield pos, size


def main(clip, out):
    data = open(clip, 'rb').read()
    with open(out, 'wb') as f:
        for n, (pos, size) in enumerate(access_units(clip)):
            f.write(b'JYRH' + struct.pack('<II', n * 40, n) + data[pos:pos + size])


if __name__ == '__main__':
    main(sys.argv[1], sys.argv[2])
