"""Reference results of the enhancement algorithms, written independently of the library: OpenCV's
own calls where the library uses them as published, numpy versions of the formulas elsewhere.

Usage: clarifix_reference.py JOBS.json
Each job: {"alg": type, "in": picture, "x", "y", "w", "h", "out": PNG path, and the type's
parameters}. The region of the picture (read in colour, as the library reads it) is enhanced and
written to "out".
  python3 clarifix_reference.py --data-dir   prints the folder of scikit-image's sample photographs
"""
import json
import math
import os
import sys

import cv2
import numpy as np

F32 = np.float32


def stretch_table(hist, fractions):
    """The histogram stretch table (cut 0.01, widening 1.0)."""
    if fractions:
        bins = [float(v) for v in hist]          # float32 fractions summed in double
        total = sum(bins)
        threshold = float(F32(0.01)) * total
        acc = lambda s, v: s + v
        reached = lambda s: s >= threshold
    else:
        bins = [int(v) for v in hist]            # counts compared in single precision
        total = sum(bins)
        threshold = F32(total) * F32(0.01)
        acc = lambda s, v: s + v
        reached = lambda s: F32(s) >= threshold
    nonzero = [m for m in range(256) if bins[m] != 0]
    lowest, highest = (nonzero[0], nonzero[-1]) if nonzero else (0, 255)
    low, high = 0, 255
    s = 0
    for m in range(256):
        s = acc(s, bins[m])
        if reached(s):
            low = m
            break
    s = 0
    for m in range(255, -1, -1):
        s = acc(s, bins[m])
        if reached(s):
            high = m
            break
    widen = int(F32(highest - lowest) * F32(1.0) * F32(0.5))
    new_min, new_max = max(lowest - widen, 0), min(highest + widen, 255)
    table = np.empty(256, np.int64)
    for m in range(256):
        if low == high:
            table[m] = high
        elif m < low:
            table[m] = new_min
        elif m > high:
            table[m] = new_max
        else:
            table[m] = new_min + ((new_max - new_min) * (m - low)) // (high - low)
    return table


def eqhist(region):
    hsv = cv2.cvtColor(region, cv2.COLOR_BGR2HSV)
    v = hsv[:, :, 2]
    counts = np.bincount(v.ravel(), minlength=256)
    fractions = counts.astype(F32) / F32(v.shape[0] * v.shape[1])
    hsv[:, :, 2] = stretch_table(fractions, True)[v].astype(np.uint8)
    return cv2.cvtColor(hsv, cv2.COLOR_HSV2BGR)


def fog_plane(p):
    yres, xres = p.shape
    xs, ys = xres // 3, yres // 3
    tables = [[stretch_table(np.bincount(p[ry * ys:(ry + 1) * ys, rx * xs:(rx + 1) * xs].ravel(),
                                         minlength=256), False)
               for rx in range(3)] for ry in range(3)]

    def axis(b, size):
        if b == 0:
            return size >> 1, 0, 0
        if b == 3:
            return size >> 1, 2, 2
        return size, b - 1, b

    out = p.copy()
    top = 0
    for by in range(4):
        suby, up, lo = axis(by, ys)
        left = 0
        for bx in range(4):
            subx, l, r = axis(bx, xs)
            if subx * suby:
                g = p[top:top + suby, left:left + subx].astype(np.int64)
                yc = np.arange(suby)[:, None]
                xc = np.arange(subx)[None, :]
                yinv, xinv = suby - yc, subx - xc
                lu, ru, lb, rb = (tables[a][b][g] for a, b in ((up, l), (up, r), (lo, l), (lo, r)))
                out[top:top + suby, left:left + subx] = \
                    (yinv * (xinv * lu + xc * ru) + yc * (xinv * lb + xc * rb)) // (subx * suby)
            left += subx
        top += suby
    return out


def gamma(region, g):
    v = 255.0 * np.power(region.astype(np.float64) * 0.00392156862745098, g)
    return np.rint(np.clip(v, 0, 255)).astype(np.uint8)


def bright(region, e):
    gain = 1.0 if e == 0 else (1.1 + 0.05 * (e - 1) if e > 0 else 1.1 - e * (-0.1))
    hsv = cv2.cvtColor(region, cv2.COLOR_BGR2HSV)
    hsv[:, :, 2] = np.trunc(np.clip(hsv[:, :, 2].astype(np.float64) * gain, 0, 255)).astype(np.uint8)
    return cv2.cvtColor(hsv, cv2.COLOR_HSV2BGR)


def undistort(region, focal, raw):
    h, w = region.shape[:2]
    f = 10.0 if focal == 0 else float(10 * focal)
    camera = np.array([[f, 0, w // 2], [0, f, h // 2], [0, 0, 1]], F32)
    raw = [F32(v) for v in raw]
    k1 = F32(0) if raw[0] == 0 else F32(raw[0] * F32(0.01)) - F32(3.0)
    dist = np.array([[k1, raw[1] * F32(0.01), raw[2] * F32(0.1), raw[3] * F32(0.1)]], F32)
    return cv2.undistort(region, camera, dist)


def denoise_plane(p, strength):
    d0 = 65.0 if strength == 0 else 60 - (strength - 1) * 5
    if d0 == 0 or p.min() == p.max():
        return p
    rows, cols = p.shape
    di = np.array([i if i <= rows // 2 else rows - i for i in range(rows)], np.float64)[:, None]
    dj = np.array([j if j <= cols // 2 else cols - j for j in range(cols)], np.float64)[None, :]
    t = np.sqrt(di * di + dj * dj) / d0
    t = t * t
    t = t * t
    r = np.fft.ifft2(np.fft.fft2(p.astype(np.float64)) / (1 + t)).real
    r = (r - r.min()) / (r.max() - r.min())
    return np.clip(np.rint(np.abs(255 * r)), 0, 255).astype(np.uint8)


def psf(length, angle):
    ln = float(F32(length))
    theta = math.fmod(angle, 180.0)
    if theta < 0:
        theta += 180.0
    phi = theta * 0.005555555555555556 * 3.1415926
    c, s = math.cos(phi), math.sin(phi)
    width, height = int(ln * abs(c) + 1.5), int(ln * s + 1.5)
    k = np.zeros((height, width))
    for i in range(height):
        for j in range(width):
            v = abs(c) * i - j * s
            if math.sqrt(i * i + j * j) >= ln and abs(v) <= 1:
                x = int(ln - abs((v * s + j) / c))
                v = math.sqrt(x * x + v * v)
            k[i, j] = max(1 - abs(v), 0.0)
    return k * (1 / k.sum())


def deblur(region, length, angle):
    rows, cols = region.shape[:2]
    side = max(rows, cols)
    top, left = (side - rows) // 2, (side - cols) // 2
    square = cv2.copyMakeBorder(region, top, side - rows - top, left, side - cols - left, cv2.BORDER_REPLICATE)
    k = psf(length, angle)
    padded = np.zeros((side, side))
    padded[:k.shape[0], :k.shape[1]] = k
    spectrum = np.fft.fft2(padded)
    out = np.empty_like(square)
    for c in range(square.shape[2]):
        g = np.fft.fft2(square[:, :, c].astype(np.float64))
        r = np.fft.ifft2(g * np.conj(spectrum) / (np.abs(spectrum) ** 2 + 0.005)).real
        out[:, :, c] = np.clip(r, 0, 255).astype(np.uint8)
    return out[top:top + rows, left:left + cols]


def run(job):
    picture = cv2.imread(job["in"], cv2.IMREAD_COLOR)
    x, y, w, h = job["x"], job["y"], job["w"], job["h"]
    region = np.ascontiguousarray(picture[y:y + h, x:x + w])
    alg = job["alg"]
    if alg == 0:
        out = np.dstack([fog_plane(region[:, :, c]) for c in range(3)])
    elif alg == 1:
        out = eqhist(region)
    elif alg == 2:
        b = job["lightCompensation"]
        out = gamma(region, 0.7 if b == 0 else 1 - ((b - 1) * 0.04 + 0.34))
    elif alg == 3:
        out = undistort(region, job["focalFactor"], job["lens"])
    elif alg == 4:
        out = np.dstack([denoise_plane(region[:, :, c], job["denoise"]) for c in range(3)])
    elif alg == 5:
        out = bright(region, job["brightness"])
    elif alg == 6:
        kernel = np.array([[0, -1, 0], [-1, 5, -1], [0, -1, 0]], F32)
        out = cv2.filter2D(region, -1, kernel)
    elif alg == 7:
        s = job["deStrongLight"]
        out = gamma(region, 1.0 if s == 0 else ((s - 1) * 2 + 7) * 0.2)
    elif alg == 8:
        out = cv2.GaussianBlur(region, (3, 3), 0)
    elif alg == 9:
        out = deblur(region, job["blurLength"], job["blurAngle"])
    else:
        raise ValueError("unknown algorithm %r" % alg)
    if not cv2.imwrite(job["out"], out):
        raise OSError("cannot write " + job["out"])


def main():
    if sys.argv[1] == "--data-dir":
        import skimage.data
        print(os.path.dirname(skimage.data.__file__))
        return
    with open(sys.argv[1]) as f:
        for job in json.load(f):
            run(job)


if __name__ == "__main__":
    main()
