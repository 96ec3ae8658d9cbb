#!/usr/bin/env python3
"""Draws the pictures of the AR overlays (disc, banner, marker, needle, icon, dial, label box)
as 32-bit RGBA PNG files named <id>.png into each folder given on the command line."""
import math
import struct
import sys
import zlib
from pathlib import Path


def png(width, height, pixel):
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows.extend(pixel(x, y))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b""))


CLEAR = (0, 0, 0, 0)

# Direction of each pressed disc picture, as an angle in degrees (0 = right, 90 = up).
PRESSED = {1118: 180, 1122: 0, 1125: 90, 1119: 270, 1121: 135, 1124: 45, 1120: 225, 1123: 315}


def disc(pressed_angle=None):
    def pixel(x, y):
        dx, dy = x - 64.5, 64.5 - y
        r = math.hypot(dx, dy)
        if r > 64:
            return CLEAR
        if r > 61:
            return (200, 200, 210, 230)
        angle = math.degrees(math.atan2(dy, dx)) % 360
        near = min(abs(angle - a) % 360 for a in range(0, 360, 45))
        near = min(near, 360 - near)
        if 30 < r < 58 and near < 10:
            if pressed_angle is not None and min(abs(angle - pressed_angle) % 360,
                                                 360 - abs(angle - pressed_angle) % 360) < 10:
                return (255, 160, 0, 255)
            return (230, 230, 240, 220)
        if r < 18:
            return (90, 100, 120, 220)
        return (40, 50, 70, 170)
    return pixel


def banner(x, y):
    if x < 2 or y < 2 or x > 251 or y > 46:
        return (120, 170, 230, 200)
    return (20, 40, 80, 150)


def marker(x, y):
    r = math.hypot(x - 15, y - 15)
    if r <= 6:
        return (255, 255, 255, 255)
    if r <= 14:
        return (40, 146, 255, 220)
    return CLEAR


def needle(x, y):
    return (230, 40, 40, 255) if y < 16 else (240, 240, 240, 255)


def icon(x, y):
    r = math.hypot(x - 12, y - 11)
    if r <= 11 or (y > 11 and abs(x - 12) <= (29 - y) * 0.6):
        return (255, 255, 255, 255) if r <= 4 else (40, 146, 255, 255)
    return CLEAR


def dial(x, y):
    r = math.hypot(x - 21.5, y - 21.5)
    if r > 21.5:
        return CLEAR
    if r > 19:
        return (200, 200, 210, 230)
    return (40, 50, 70, 170)


def box(x, y):
    if x < 2 or y < 2 or x > 181 or y > 69:
        return (40, 146, 255, 230)
    return (10, 30, 60, 190)


def plain(colour):
    return lambda x, y: colour


PICTURES = {
    1096: (130, 130, disc()),
    1103: (254, 49, banner),
    1110: (31, 31, marker),
    1114: (8, 32, needle),
    1115: (25, 30, icon),
    1129: (44, 44, dial),
    1162: (184, 72, box),
    1101: (177, 54, plain((20, 40, 80, 150))),
    1116: (1, 37, plain((120, 170, 230, 200))),
    1117: (6, 37, plain((120, 170, 230, 200))),
}
for picture, angle in PRESSED.items():
    PICTURES[picture] = (130, 130, disc(angle))


def main():
    for folder in sys.argv[1:]:
        out = Path(folder)
        out.mkdir(parents=True, exist_ok=True)
        for picture, (w, h, pixel) in PICTURES.items():
            (out / f"{picture}.png").write_bytes(png(w, h, pixel))


if __name__ == "__main__":
    main()
