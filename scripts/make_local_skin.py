#!/usr/bin/env python3
"""Writes the pictures of the local player and instant replay tool bars into each folder given:
Skin/local_*_{normal,hover,down}.png (the buttons) and res/1170.bmp, res/1171.bmp, res/1172.bmp
(the slider's thumb, channel and played part). Plain shapes; only the standard library."""
import math
import os
import struct
import sys
import zlib


def png(path, w, h, pixel):
    rows = b"".join(b"\0" + b"".join(bytes(pixel(x, y)) for x in range(w)) for y in range(h))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")
    write(path, data)


def bmp(path, w, h, pixel):
    stride = (w * 3 + 3) & ~3
    rows = b""
    for y in reversed(range(h)):  # bottom-up
        row = b"".join(bytes(reversed(pixel(x, y))) for x in range(w))  # BGR
        rows += row + b"\0" * (stride - w * 3)
    header = struct.pack("<2sIHHI", b"BM", 54 + len(rows), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
    write(path, header + info + rows)


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


# Shapes in a unit square: (u, v) in 0..1 -> inside? The arrows are drawn pointing left and
# mirrored for the right-pointing ones.
def triangle(u, v):
    u = 1 - u
    return 0.2 <= u <= 0.75 and abs(v - 0.5) <= (u - 0.2) * 0.9


def bars(u, v):
    return 0.2 <= v <= 0.8 and (0.25 <= u <= 0.42 or 0.58 <= u <= 0.75)


def square(u, v):
    return 0.25 <= u <= 0.75 and 0.25 <= v <= 0.75


def double(right):
    def shape(u, v):
        uu = 1 - u if right else u
        a = 0.15 <= uu <= 0.5 and abs(v - 0.5) <= (uu - 0.15) * 1.2
        b = 0.5 <= uu <= 0.85 and abs(v - 0.5) <= (uu - 0.5) * 1.2
        return a or b
    return shape


def step(right):
    def shape(u, v):
        uu = 1 - u if right else u
        return (0.2 <= uu <= 0.65 and abs(v - 0.5) <= (uu - 0.2) * 0.9) or (0.7 <= uu <= 0.82 and 0.2 <= v <= 0.8)
    return shape


def camera(u, v):
    body = 0.15 <= u <= 0.85 and 0.3 <= v <= 0.8
    lens = (u - 0.5) ** 2 + (v - 0.55) ** 2 <= 0.03
    top = 0.35 <= u <= 0.6 and 0.2 <= v <= 0.3
    return (body and not lens) or top


def disk(u, v):
    outer = 0.15 <= u <= 0.85 and 0.15 <= v <= 0.85
    label = 0.3 <= u <= 0.7 and 0.15 <= v <= 0.4
    return outer and not label


LOOKS = {"normal": (230, 230, 230), "hover": (1, 172, 254), "down": (0, 110, 170)}

BUTTONS = {
    "local_slider_play": (34, triangle),
    "local_slider_pause": (34, bars),
    "local_slider_stop": (16, square),
    "local_slider_fast": (16, double(True)),
    "local_slider_slow": (16, double(False)),
    "local_slider_next_step": (16, step(True)),
    "local_slider_back_step": (16, step(False)),
    "local_capture": (16, camera),
    "local_save": (16, disk),
}


def make(folder):
    for name, (size, shape) in BUTTONS.items():
        for look, colour in LOOKS.items():
            def pixel(x, y, shape=shape, size=size, colour=colour):
                inside = shape((x + 0.5) / size, (y + 0.5) / size)
                return (*colour, 255) if inside else (0, 0, 0, 0)
            png(os.path.join(folder, "Skin", "%s_%s.png" % (name, look)), size, size, pixel)

    def knob(x, y):
        d = math.hypot(x - 6, y - 6)
        if d > 6.2:
            return (8, 8, 8)  # the corner colour is the thumb's transparent colour
        return (1, 172, 254) if d > 3.5 else (240, 240, 240)
    bmp(os.path.join(folder, "res", "1170.bmp"), 13, 13, knob)
    bmp(os.path.join(folder, "res", "1171.bmp"), 6, 3, lambda x, y: (0x2C, 0x33, 0x3B))
    bmp(os.path.join(folder, "res", "1172.bmp"), 6, 3, lambda x, y: (0x01, 0xAC, 0xFE))


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: make_local_skin.py FOLDER...")
    for folder in sys.argv[1:]:
        make(folder)
