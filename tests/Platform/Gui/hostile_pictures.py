#!/usr/bin/env python3
"""Writes pictures that are small or plain on the wire and large in pixels (standard library only).

  hostile_pictures.py FOLDER [NAME...]   (all of them without names)

  flat.png      8000 x 8000, 1 bit grey, all black: about 8 KB
  adam7.png     the same, interlaced
  flat-png.ico  an icon holding flat.png
  flat24.bmp    8000 x 4000, 24 bits, black
  flat32.ico    an icon holding a 4000 x 4000 32-bit picture and its mask
"""
import os
import struct
import sys
import zlib


def png(width, height, interlaced):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    z = zlib.compressobj(9)
    data = b""
    if interlaced:
        # Adam7: (x start, y start, x step, y step) of each pass.
        passes = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]
        for x0, y0, dx, dy in passes:
            w = (width - x0 + dx - 1) // dx
            h = (height - y0 + dy - 1) // dy
            if w and h:
                row = b"\0" * (1 + (w + 7) // 8)
                data += z.compress(row * h)
    else:
        row = b"\0" * (1 + (width + 7) // 8)
        data = z.compress(row * height)
    data += z.flush()
    ihdr = struct.pack(">IIBBBBB", width, height, 1, 0, 0, 0, 1 if interlaced else 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", data) + chunk(b"IEND", b"")


def icon(image):
    return struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", 0, 0, 0, 0, 1, 32, len(image), 22) + image


def write(path, *parts):
    with open(path, "wb") as f:
        for p in parts:
            if isinstance(p, int):
                block = b"\0" * (1 << 20)
                while p > 0:
                    f.write(block[:p])
                    p -= len(block)
            else:
                f.write(p)


def main():
    folder = sys.argv[1]
    wanted = set(sys.argv[2:])

    def want(name):
        return not wanted or name in wanted

    flat = png(8000, 8000, False)
    if want("flat.png"):
        write(os.path.join(folder, "flat.png"), flat)
    if want("adam7.png"):
        write(os.path.join(folder, "adam7.png"), png(8000, 8000, True))
    if want("flat-png.ico"):
        write(os.path.join(folder, "flat-png.ico"), icon(flat))
    if want("flat24.bmp"):
        w, h = 8000, 4000
        pixels = w * 3 * h
        write(os.path.join(folder, "flat24.bmp"), struct.pack("<2sIHHI", b"BM", 54 + pixels, 0, 0, 54),
              struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, pixels, 0, 0, 0, 0), pixels)
    if not want("flat32.ico"):
        return 0
    w = h = 4000
    pixels = w * 4 * h + (w + 31) // 32 * 4 * h
    dib = struct.pack("<IiiHHIIiiII", 40, w, 2 * h, 1, 32, 0, 0, 0, 0, 0, 0)
    write(os.path.join(folder, "flat32.ico"), icon(b"")[:14] + struct.pack("<II", 40 + pixels, 22), dib, pixels)
    return 0

if __name__ == "__main__":
    sys.exit(main())
