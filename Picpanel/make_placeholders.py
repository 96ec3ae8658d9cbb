#!/usr/bin/env python3
"""Writes the viewer's resource pictures as plain placeholders: res/<id>.bmp beside the library.

The tool bar's background (1015) is a soft gradient; each tool icon is a 20 x 20 glyph, dark on
light when normal and light on blue when pressed. Usage: make_placeholders.py <res folder>
"""
import math
import os
import struct
import sys

SIZE = 20


def write_bmp(path, width, height, pixel):
    """24-bit bottom-up BMP; pixel(x, y) gives (r, g, b)."""
    row_bytes = (width * 3 + 3) // 4 * 4
    rows = []
    for y in range(height - 1, -1, -1):
        row = bytearray()
        for x in range(width):
            r, g, b = pixel(x, y)
            row += bytes((b, g, r))
        row += b"\0" * (row_bytes - len(row))
        rows.append(bytes(row))
    data = b"".join(rows)
    header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(data), 3780, 3780, 0, 0)
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(header + info + data)
    os.replace(tmp, path)


def near_segment(px, py, ax, ay, bx, by, width=1.0):
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy
    t = 0.0 if length2 == 0 else max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / length2))
    cx, cy = ax + t * dx, ay + t * dy
    return math.hypot(px - cx, py - cy) <= width


def segments(*segs):
    return lambda x, y: any(near_segment(x, y, *s) for s in segs)


def ellipse(x, y):
    v = ((x - 9.5) / 8.0) ** 2 + ((y - 9.5) / 5.5) ** 2
    return 0.75 <= v <= 1.25


def frame(l, t, r, b):
    return lambda x, y: (l <= x <= r and t <= y <= b) and (x in (l, r) or y in (t, b))


def union(*shapes):
    return lambda x, y: any(s(x, y) for s in shapes)


GLYPHS = {
    "text": segments((4, 4, 15, 4, 1.0), (9.5, 4, 9.5, 16, 1.0)),
    "ellipse": ellipse,
    "rect": frame(3, 5, 16, 14),
    "actual": union(segments((5, 5, 5, 15, 0.6), (14, 5, 14, 15, 0.6), (3.5, 6.5, 5, 5, 0.6),
                             (12.5, 6.5, 14, 5, 0.6)),
                    lambda x, y: x in (9, 10) and y in (7, 8, 12, 13)),
    "fit": union(frame(2, 3, 17, 16), frame(6, 7, 13, 12)),
    "undo": segments((4, 10, 16, 10, 0.8), (4, 10, 8, 6, 0.8), (4, 10, 8, 14, 0.8)),
    "redo": segments((4, 10, 16, 10, 0.8), (16, 10, 12, 6, 0.8), (16, 10, 12, 14, 0.8)),
    "move": segments((10, 2, 10, 18, 0.6), (2, 10, 18, 10, 0.6), (10, 2, 7, 5, 0.6), (10, 2, 13, 5, 0.6),
                     (10, 18, 7, 15, 0.6), (10, 18, 13, 15, 0.6), (2, 10, 5, 7, 0.6), (2, 10, 5, 13, 0.6),
                     (18, 10, 15, 7, 0.6), (18, 10, 15, 13, 0.6)),
}

# id: (glyph, pressed)
ICONS = {
    1014: ("text", False), 1038: ("text", True),
    1011: ("ellipse", False), 1034: ("ellipse", True),
    1013: ("rect", False), 1037: ("rect", True),
    1032: ("actual", False), 1036: ("actual", True),
    1029: ("fit", False), 1033: ("fit", True),
    1022: ("undo", False), 1021: ("redo", False),
    1012: ("move", False), 1035: ("move", True),
}


def icon_pixel(glyph, pressed):
    ink, paper = ((255, 255, 255), (40, 90, 170)) if pressed else ((30, 40, 60), (228, 232, 238))
    return lambda x, y: ink if glyph(x, y) else paper


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    write_bmp(os.path.join(folder, "1015.bmp"), 539, 485,
              lambda x, y: (200 - y * 40 // 485, 212 - y * 40 // 485, 228 - y * 30 // 485))
    for rid, (name, pressed) in ICONS.items():
        write_bmp(os.path.join(folder, "%d.bmp" % rid), SIZE, SIZE, icon_pixel(GLYPHS[name], pressed))


if __name__ == "__main__":
    main()
