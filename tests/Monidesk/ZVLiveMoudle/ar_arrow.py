#!/usr/bin/env python3
"""Arrow of a vector label, from math: reads "x0 y0 x1 y1" lines, prints the six points
start, P1, A, tip, B, P2 as twelve integers per line."""
import math
import struct
import sys


def half(v):
    q = abs(v) // 2
    return q if v >= 0 else -q


for line in sys.stdin:
    if not line.strip():
        continue
    x0, y0, x1, y1 = map(int, line.split())
    theta = struct.unpack("f", struct.pack("f", math.atan2(y0 - y1, x0 - x1)))[0]
    c, s = math.cos(theta), math.sin(theta)
    a = (int(x1 + 50.31 * c - 25.34 * s), int(y1 + 50.31 * s + 25.34 * c))
    b = (int(x1 + 50.31 * c + 25.34 * s), int(y1 + 50.31 * s - 25.34 * c))
    m = (half(a[0] + b[0]), half(a[1] + b[1]))
    p1 = (half(m[0] + a[0]), half(m[1] + a[1]))
    p2 = (half(m[0] + b[0]), half(m[1] + b[1]))
    points = [(x0, y0), p1, a, (x1, y1), b, p2]
    print(" ".join(f"{x} {y}" for x, y in points))
