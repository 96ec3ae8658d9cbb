#!/usr/bin/env python3
"""Writes the pictures of the video windows' bars into each folder given, and a gallery of them.

    make_bar_pictures.py [--gallery PNG] FOLDER...

Into every FOLDER:
  res/<id>.png     the live and playback tool bars' buttons (20 x 16, light glyphs on transparent
                   pixels; the second images of the burst and sound buttons in the "on" blue);
  Skin/local_*_{normal,hover,down,disabled}.png
                   the local player's and instant replay's buttons in their four looks;
  res/1170.bmp, res/1171.bmp, res/1172.bmp
                   the slider's thumb, channel and played part.
--gallery writes one PNG of every bar's pictures, three times their size: a row per bar (live tool
bar, playback tool bar), then the local player bar once per look. Only the standard library.
"""
import math
import os
import struct
import sys
import zlib

# ---- files ---------------------------------------------------------------------------------


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


def png_bytes(w, h, rgba_rows):
    """rgba_rows: h rows of w (r, g, b, a) tuples."""
    raw = b"".join(b"\0" + b"".join(bytes(p) for p in row) for row in rgba_rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def bmp(path, w, h, pixel):
    stride = (w * 3 + 3) & ~3
    rows = b""
    for y in reversed(range(h)):  # bottom-up
        row = b"".join(bytes(reversed(pixel(x, y))) for x in range(w))  # BGR
        rows += row + b"\0" * (stride - w * 3)
    header = struct.pack("<2sIHHI", b"BM", 54 + len(rows), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
    write(path, header + info + rows)


# ---- shapes: functions of a point (u, v) of the unit square, v downwards -> inside? ----------


def poly(*pts):
    def inside(u, v):
        hit = False
        j = len(pts) - 1
        for i in range(len(pts)):
            (xi, yi), (xj, yj) = pts[i], pts[j]
            if (yi > v) != (yj > v) and u < (xj - xi) * (v - yi) / (yj - yi) + xi:
                hit = not hit
            j = i
        return hit
    return inside


def rect(l, t, r, b):
    return lambda u, v: l <= u <= r and t <= v <= b


def frame(l, t, r, b, w):
    return lambda u, v: l <= u <= r and t <= v <= b and not (l + w < u < r - w and t + w < v < b - w)


def disc(cx, cy, r):
    return lambda u, v: (u - cx) ** 2 + (v - cy) ** 2 <= r * r


def ring(cx, cy, r, w):
    return lambda u, v: abs(math.hypot(u - cx, v - cy) - r) <= w / 2


def line(ax, ay, bx, by, w):
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy

    def inside(u, v):
        t = 0.0 if length2 == 0 else max(0.0, min(1.0, ((u - ax) * dx + (v - ay) * dy) / length2))
        return math.hypot(u - ax - t * dx, v - ay - t * dy) <= w / 2
    return inside


def arc(cx, cy, r, w, start, end):
    """Degrees, counter-clockwise from the right; v grows downwards."""
    def inside(u, v):
        if abs(math.hypot(u - cx, v - cy) - r) > w / 2:
            return False
        a = math.degrees(math.atan2(cy - v, u - cx)) % 360
        return (start <= a <= end) if start <= end else (a >= start or a <= end)
    return inside


def union(*shapes):
    return lambda u, v: any(s(u, v) for s in shapes)


def minus(shape, *holes):
    return lambda u, v: shape(u, v) and not any(h(u, v) for h in holes)


def mirror(shape):
    return lambda u, v: shape(1 - u, v)


# ---- glyphs --------------------------------------------------------------------------------

PLAY = poly((0.3, 0.18), (0.8, 0.5), (0.3, 0.82))
PAUSE = union(rect(0.27, 0.2, 0.42, 0.8), rect(0.58, 0.2, 0.73, 0.8))
STOP = rect(0.25, 0.25, 0.75, 0.75)
FAST = union(poly((0.12, 0.25), (0.5, 0.5), (0.12, 0.75)), poly((0.5, 0.25), (0.88, 0.5), (0.5, 0.75)))
SLOW = mirror(FAST)
STEP = union(poly((0.2, 0.22), (0.62, 0.5), (0.2, 0.78)), rect(0.68, 0.22, 0.8, 0.78))
STEP_BACK = mirror(STEP)
CAMERA = union(minus(rect(0.1, 0.32, 0.9, 0.8), ring(0.5, 0.56, 0.15, 0.08)), rect(0.35, 0.2, 0.62, 0.34),
               disc(0.5, 0.56, 0.06))
SAVE = union(minus(rect(0.15, 0.15, 0.85, 0.85), rect(0.3, 0.15, 0.68, 0.38), rect(0.27, 0.55, 0.73, 0.85)),
             rect(0.56, 0.2, 0.64, 0.34), rect(0.33, 0.62, 0.67, 0.67), rect(0.33, 0.72, 0.67, 0.77))
RECORD = union(ring(0.5, 0.5, 0.34, 0.1), disc(0.5, 0.5, 0.18))
RATIO = union(line(0.12, 0.22, 0.35, 0.22, 0.09), line(0.12, 0.22, 0.12, 0.42, 0.09),
              line(0.88, 0.22, 0.65, 0.22, 0.09), line(0.88, 0.22, 0.88, 0.42, 0.09),
              line(0.12, 0.78, 0.35, 0.78, 0.09), line(0.12, 0.78, 0.12, 0.58, 0.09),
              line(0.88, 0.78, 0.65, 0.78, 0.09), line(0.88, 0.78, 0.88, 0.58, 0.09), rect(0.4, 0.4, 0.6, 0.6))
ZOOM = union(ring(0.42, 0.42, 0.26, 0.09), line(0.61, 0.61, 0.86, 0.86, 0.13), line(0.29, 0.42, 0.55, 0.42, 0.07),
             line(0.42, 0.29, 0.42, 0.55, 0.07))
BELL = union(minus(union(disc(0.5, 0.45, 0.27), rect(0.23, 0.45, 0.77, 0.72)), rect(0, 0.0, 1, 0.2)),
             poly((0.15, 0.76), (0.85, 0.76), (0.77, 0.66), (0.23, 0.66)), disc(0.5, 0.84, 0.08),
             rect(0.45, 0.12, 0.55, 0.22))
# A circular arrow round a small play triangle.
REPLAY = union(arc(0.5, 0.52, 0.32, 0.1, 120, 60), poly((0.3, 0.1), (0.5, 0.3), (0.2, 0.4)),
               poly((0.42, 0.38), (0.66, 0.52), (0.42, 0.66)))
MAIN_STREAM = union(frame(0.1, 0.18, 0.9, 0.72, 0.07), rect(0.22, 0.3, 0.78, 0.4), rect(0.22, 0.48, 0.78, 0.58),
                    rect(0.4, 0.72, 0.6, 0.8), rect(0.28, 0.8, 0.72, 0.86))
SUB_STREAM = union(frame(0.26, 0.3, 0.74, 0.7, 0.07), rect(0.36, 0.42, 0.56, 0.5), rect(0.44, 0.7, 0.56, 0.78),
                   rect(0.34, 0.78, 0.66, 0.84))
AR = union(minus(union(disc(0.5, 0.38, 0.27), poly((0.27, 0.5), (0.73, 0.5), (0.5, 0.9))), disc(0.5, 0.38, 0.1)),
           line(0.12, 0.9, 0.88, 0.9, 0.06))
TO_LIVE = union(rect(0.08, 0.3, 0.62, 0.72), poly((0.62, 0.51), (0.92, 0.3), (0.92, 0.72)), disc(0.2, 0.22, 0.08),
                disc(0.42, 0.22, 0.08))
TO_RECORD = union(ring(0.5, 0.5, 0.36, 0.09), line(0.5, 0.5, 0.5, 0.26, 0.08), line(0.5, 0.5, 0.68, 0.6, 0.08))
TO_WALL = union(rect(0.1, 0.15, 0.47, 0.47), rect(0.53, 0.15, 0.9, 0.47), rect(0.1, 0.53, 0.47, 0.85),
                rect(0.53, 0.53, 0.9, 0.85))
BURST = union(frame(0.06, 0.08, 0.62, 0.5, 0.06), frame(0.22, 0.28, 0.78, 0.7, 0.06),
              minus(rect(0.38, 0.48, 0.94, 0.92), ring(0.66, 0.7, 0.1, 0.06)))
SPEAKER = union(rect(0.1, 0.38, 0.3, 0.62), poly((0.28, 0.38), (0.5, 0.16), (0.5, 0.84), (0.28, 0.62)))
SOUND_OFF = union(SPEAKER, line(0.62, 0.36, 0.88, 0.64, 0.08), line(0.62, 0.64, 0.88, 0.36, 0.08))
SOUND_ON = union(SPEAKER, arc(0.5, 0.5, 0.16, 0.07, 300, 60), arc(0.5, 0.5, 0.3, 0.07, 305, 55))
SLICE = union(ring(0.25, 0.72, 0.13, 0.07), ring(0.75, 0.72, 0.13, 0.07), line(0.34, 0.62, 0.72, 0.12, 0.08),
              line(0.66, 0.62, 0.28, 0.12, 0.08))
DOWNLOAD = union(rect(0.43, 0.1, 0.57, 0.48), poly((0.24, 0.44), (0.76, 0.44), (0.5, 0.7)),
                 rect(0.12, 0.66, 0.2, 0.88), rect(0.8, 0.66, 0.88, 0.88), rect(0.12, 0.8, 0.88, 0.88))

# The tool bars' buttons by picture id, in their bars' order; second images follow their first.
LIVE_BAR = [(1062, CAMERA), (1064, RECORD), (1063, RATIO), (1049, ZOOM), (1054, BELL), (1057, REPLAY),
            (1056, MAIN_STREAM), (1061, SUB_STREAM), (1113, AR), (1072, TO_LIVE), (1073, TO_RECORD),
            (1131, TO_WALL), (1174, BURST), (1176, BURST), (1182, SOUND_OFF), (1181, SOUND_ON)]
RECORD_BAR = [(1062, CAMERA), (1063, RATIO), (1049, ZOOM), (1053, SLICE), (1052, DOWNLOAD), (1054, BELL),
              (1113, AR), (1174, BURST), (1176, BURST), (1182, SOUND_OFF), (1181, SOUND_ON)]
SECOND_IMAGES = {1176, 1181}  # the pressed ("on") look of the burst and sound buttons
STRIP_SIZE = (20, 16)

LOCAL_BAR = [("local_slider_play", 34, PLAY), ("local_slider_pause", 34, PAUSE), ("local_slider_stop", 16, STOP),
             ("local_slider_slow", 16, SLOW), ("local_slider_fast", 16, FAST),
             ("local_slider_back_step", 16, STEP_BACK), ("local_slider_next_step", 16, STEP),
             ("local_capture", 16, CAMERA), ("local_save", 16, SAVE)]

LIGHT = (230, 230, 230)
ON_BLUE = (1, 172, 254)
LOOKS = {"normal": LIGHT, "hover": ON_BLUE, "down": (0, 110, 170), "disabled": (110, 112, 116)}
SAMPLES = 4  # per side: 16 samples a pixel for the edges


def render(shape, w, h, colour):
    """RGBA rows of the glyph centred in a square of the smaller side."""
    side = min(w, h)
    x0, y0 = (w - side) / 2, (h - side) / 2
    rows = []
    for y in range(h):
        row = []
        for x in range(w):
            hits = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    u = (x + (sx + 0.5) / SAMPLES - x0) / side
                    v = (y + (sy + 0.5) / SAMPLES - y0) / side
                    if 0 <= u <= 1 and 0 <= v <= 1 and shape(u, v):
                        hits += 1
            alpha = round(255 * hits / (SAMPLES * SAMPLES))
            row.append((*colour, alpha) if alpha else (0, 0, 0, 0))
        rows.append(row)
    return rows


def make(folder, made):
    for id_, shape in LIVE_BAR + RECORD_BAR:
        if id_ in made:
            continue
        w, h = STRIP_SIZE
        made[id_] = render(shape, w, h, ON_BLUE if id_ in SECOND_IMAGES else LIGHT)
    for id_ in {i for i, _ in LIVE_BAR + RECORD_BAR}:
        write(os.path.join(folder, "res", "%d.png" % id_), png_bytes(*STRIP_SIZE, made[id_]))
    for name, size, shape in LOCAL_BAR:
        for look, colour in LOOKS.items():
            key = (name, look)
            if key not in made:
                made[key] = render(shape, size, size, colour)
            write(os.path.join(folder, "Skin", "%s_%s.png" % (name, look)), png_bytes(size, size, made[key]))

    def knob(x, y):
        d = math.hypot(x - 6, y - 6)
        if d > 6.2:
            return (8, 8, 8)  # the corner colour is the thumb's transparent colour
        return (1, 172, 254) if d > 3.5 else (240, 240, 240)
    bmp(os.path.join(folder, "res", "1170.bmp"), 13, 13, knob)
    bmp(os.path.join(folder, "res", "1171.bmp"), 6, 3, lambda x, y: (0x2C, 0x33, 0x3B))
    bmp(os.path.join(folder, "res", "1172.bmp"), 6, 3, lambda x, y: (0x01, 0xAC, 0xFE))


def gallery(path, made):
    zoom, pad, cell = 3, 6, 34 * 3 + 12
    rows = [[made[i] for i, _ in LIVE_BAR], [made[i] for i, _ in RECORD_BAR]]
    rows += [[made[(name, look)] for name, _, _ in LOCAL_BAR] for look in LOOKS]
    width = pad + max(len(r) for r in rows) * cell
    height = pad + len(rows) * cell
    background, band = (40, 44, 52), (24, 26, 30)
    canvas = [[list(background) for _ in range(width)] for _ in range(height)]
    for r, pictures in enumerate(rows):
        top = pad + r * cell
        for y in range(top - pad // 2, min(height, top - pad // 2 + 2)):
            for x in range(width):
                canvas[y][x] = list(band)
        for c, picture in enumerate(pictures):
            ph, pw = len(picture), len(picture[0])
            left = pad + c * cell + (cell - pad - pw * zoom) // 2
            y0 = top + (cell - pad - ph * zoom) // 2
            for y in range(ph * zoom):
                for x in range(pw * zoom):
                    pr, pg, pb, pa = picture[y // zoom][x // zoom]
                    if pa:
                        bg = canvas[y0 + y][left + x]
                        canvas[y0 + y][left + x] = [(pr * pa + bg[k] * (255 - pa)) // 255 for k, pr in
                                                    enumerate((pr, pg, pb))]
    write(path, png_bytes(width, height, [[(*p, 255) for p in row] for row in canvas]))


if __name__ == "__main__":
    args = sys.argv[1:]
    gallery_path = None
    if len(args) >= 2 and args[0] == "--gallery":
        gallery_path, args = args[1], args[2:]
    if not args:
        sys.exit("usage: make_bar_pictures.py [--gallery PNG] FOLDER...")
    made = {}
    for folder in args:
        make(folder, made)
    if gallery_path:
        gallery(gallery_path, made)
