#!/usr/bin/env python3
"""The AR geometry of Camlink written again with Python's math module (standard library), for the
Camlink tests to compare with. Prints one line per case over a grid of pans, tilts and view angles:

    a2s A B H P T  OK X Y                      angle to screen
    s2a X Y A B H  OK PAN TILT                 screen to angle
    height H U V  OK VALUE                     object height (single precision)
    length H U V P Q  OK VALUE                 ground length (single precision)
    ref P1 T1 T2 P3 T3 T4 H0  OK DELTT HEIGHT RADIUS PAN TILT
    centre N P1 T1 ... PN TN  PAN TILT         centre of label positions

Numbers are written with repr (exact doubles); OK is 1 or 0. A result that is not a finite number
counts as a failure, as a screen coordinate outside 32 bits does.
"""
import math
import struct
import sys

PI = 3.141592653589793
FAIL = (-961, -541)
INT_MIN, INT_MAX = -2**31, 2**31 - 1


def f32(x):
    """x rounded to single precision (inf beyond its range)."""
    try:
        return struct.unpack("f", struct.pack("f", x))[0]
    except OverflowError:
        return math.copysign(math.inf, x)


def finite(*values):
    return all(math.isfinite(v) for v in values)


def angle_to_screen(a, b, h, p, t):
    if b < 40:
        d = abs(a - p)
        if d > 180:
            d = 360 - d
        if 160 - h / 2 <= d:
            return False, FAIL
    T = math.tan(h * PI / 360)
    if -0.001 <= T <= 0.001:
        return False, FAIL
    F = 960 / T
    beta = b * PI / 180
    G = math.tan(t * PI / 180)
    D = (p - a) * PI / 180
    try:
        R = F * (math.cos(beta) * G - math.sin(beta) * math.cos(D)) / (
            math.cos(beta) * math.cos(D) + math.sin(beta) * G)
        X = math.tan(D) * (F * math.cos(beta) - math.sin(beta) * R)
    except ZeroDivisionError:
        return False, FAIL
    if not finite(R, X):
        return False, FAIL
    x = math.trunc(X) + 960
    y = math.trunc(R) + 540
    if not (INT_MIN <= x <= INT_MAX and INT_MIN <= y <= INT_MAX):
        return False, FAIL
    return True, (x, y)


def screen_to_angle(x, y, a, b, h):
    T = math.tan(h * PI / 360)
    if -0.001 <= T <= 0.001:
        return False, (0.0, 0.0)
    F = 960 / T
    L = y - 540
    C = math.cos(b * PI / 180)
    S = math.sin(b * PI / 180)
    M = C * F - S * L
    try:
        O = math.atan((x - 960) / M)
        tl = math.atan(math.cos(O) * (S * F + C * L) / M)
    except ZeroDivisionError:
        return False, (0.0, 0.0)
    if tl < 0 and M < 0:
        tl = -tl
        O = O + PI
    pan = math.fmod(360000 - math.trunc(-(O * 180 / PI + a) * 1000), 360000) / 1000
    tilt = tl * 180 / PI
    if not finite(pan, tilt):
        return False, (0.0, 0.0)
    return True, (pan, tilt)


def object_height(H, u, v):
    H, u, v = f32(H), f32(u), f32(v)
    if H < 0.000001:
        return False, 0.0
    U = f32(f32(u * f32(6.2831852)) / 360)
    V = f32(f32(v * f32(6.2831852)) / 360)
    try:
        if v > u:
            value = f32(H * f32(1 - f32(f32(math.tan(U)) / f32(math.tan(V)))))
        else:
            value = f32(H * f32(1 - f32(f32(math.tan(V)) / f32(math.tan(U)))))
    except ZeroDivisionError:
        return False, 0.0
    return (True, value) if finite(value) else (False, 0.0)


def round2(z):
    return f32(math.trunc(f32(f32(z * 100) + 0.5)) / 100) if math.isfinite(z) else z


def ground_length(H, u, v, p, q):
    H, u, v, p, q = f32(H), f32(u), f32(v), f32(p), f32(q)
    d = f32(p - q)
    if d > 180:
        d = f32(360 - d)
    elif d < -180:
        d = f32(d + 360)
    else:
        d = abs(d)
    if H < 0.000001:
        return False, 0.0
    two_pi = f32(6.283185)
    try:
        g = round2(f32(H / f32(math.tan(f32(f32(u * two_pi) / 360)))))
        l = round2(f32(H / f32(math.tan(f32(f32(v * two_pi) / 360)))))
    except ZeroDivisionError:
        return False, 0.0
    c = f32(math.cos(f32(f32(d * two_pi) / 360)))
    s = f32(f32(f32(g * g) + f32(l * l)) - f32(f32(f32(2 * g) * l) * c))
    if not finite(s) or s < 0:
        return False, 0.0
    return True, f32(math.sqrt(s))


def reference(p1, t1, t2, p3, t3, t4, H0):
    pi = f32(3.1415925)

    def rad(x):
        return f32(f32(x * pi) / 180)

    def deg(x):
        return f32(f32(x * 180) / pi)

    p1, t1, t2, p3, t3, t4, H0 = (f32(v) for v in (p1, t1, t2, p3, t3, t4, H0))
    if H0 <= 0:
        return False, ()
    A = f32(t1 + t2)
    B = f32(t3 + t4)
    S1 = f32(math.sin(rad(f32(t1 - t2))))
    S2 = f32(math.sin(rad(f32(t3 - t4))))
    N = f32(f32(f32(math.sin(rad(B))) * S1) - f32(f32(math.sin(rad(A))) * S2))
    Dn = f32(f32(f32(math.cos(rad(A))) * S2) - f32(f32(math.cos(rad(B))) * S1))
    E = f32(deg(f32(math.atan(f32(N / Dn)))) / 2)
    H = f32(f32(f32(f32(math.sin(rad(f32(A + f32(2 * E))))) / S1) + 1) * f32(H0 / 2))
    ok, R = ground_length(H, f32(t1 + E), f32(t3 + E), p1, p3)
    if not ok:
        return False, ()
    if p1 <= p3:
        Pa, Ta, Tb, larger = p1, t1, t3, p3
    else:
        Pa, Ta, Tb, larger = p3, t3, t1, p1
    if f32(larger - Pa) > 180:
        Pa, Ta, Tb = f32(larger - 360), Tb, Ta
    try:
        Ga = f32(H / f32(math.tan(rad(f32(Ta + E)))))
        Gb = f32(H / f32(math.tan(rad(f32(Tb + E)))))
        Mh = f32(f32(math.sqrt(f32(f32(f32(f32(2 * Ga) * Ga) + f32(f32(2 * Gb) * Gb)) - f32(R * R)))) / 2)
        tilt = f32(deg(f32(math.atan(f32(H / Mh)))) - E)
        K = min(f32(f32(f32(f32(Mh * Mh) + f32(Ga * Ga)) - f32(f32(R * R) / 4)) / f32(f32(2 * Mh) * Ga)), 1.0)
        pan = f32(deg(f32(math.acos(K))) + Pa)
    except (ZeroDivisionError, ValueError):
        return False, ()
    if not finite(tilt, pan):
        return False, ()
    return True, (E, H, R, pan, tilt)


def centre(positions):
    pans = [p for p, _ in positions]
    tilts = [t for _, t in positions]
    if max(pans) - min(pans) > 180:
        smallest = min(pans)
        pans = [p - 360 if p - smallest > 180 else p for p in pans]
    return (min(pans) + max(pans)) / 2, (min(tilts) + max(tilts)) / 2


def line(*items):
    print(" ".join(repr(v) if isinstance(v, float) else str(v) for v in items))


def main():
    for a in (0.0, 90.5, 200.0, 359.9):
        for b in (-10.0, 0.0, 15.0, 30.0, 39.9, 45.0, 60.0, 80.0):
            for h in (0.0, 0.1, 2.0, 20.0, 59.0, 90.0, 120.0):
                for dp in (-150.0, -40.0, -10.0, 0.0, 7.5, 30.0, 150.0):
                    for dt in (-20.0, -5.0, 0.0, 5.0, 20.0):
                        p, t = (a + dp) % 360, b + dt
                        ok, (x, y) = angle_to_screen(a, b, h, p, t)
                        line("a2s", a, b, h, p, t, int(ok), x, y)
    for x in (0.0, 250.0, 959.0, 960.0, 1500.0, 1919.0, 1920.0):
        for y in (0.0, 100.0, 540.0, 800.0, 1079.0, 1080.0):
            for a in (0.0, 120.0, 359.9):
                for b in (-30.0, 0.0, 20.0, 45.0, 70.0, 89.0):
                    for h in (0.0, 2.0, 30.0, 59.0, 100.0):
                        ok, (pan, tilt) = screen_to_angle(x, y, a, b, h)
                        line("s2a", x, y, a, b, h, int(ok), pan, tilt)
    for H in (0.0, 0.0000005, 1.5, 10.0, 30.0):
        for u in (-10.0, 0.0, 5.0, 20.0, 40.0, 70.0, 89.0):
            for v in (-10.0, 0.0, 5.0, 20.0, 40.0, 70.0, 89.0):
                ok, value = object_height(H, u, v)
                line("height", H, u, v, int(ok), value)
    for H in (0.0, 1.5, 10.0):
        for u in (5.0, 20.0, 45.0, 80.0):
            for v in (5.0, 20.0, 45.0, 80.0):
                for p in (0.0, 10.0, 170.0, 190.0, 350.0):
                    for q in (0.0, 10.0, 350.0):
                        ok, value = ground_length(H, u, v, p, q)
                        line("length", H, u, v, p, q, int(ok), value)
    for p1, t1, t2, p3, t3, t4 in ((10.0, 30.0, 20.0, 40.0, 35.0, 22.0), (350.0, 25.0, 15.0, 20.0, 28.0, 12.0),
                                   (100.0, 45.0, 30.0, 130.0, 50.0, 33.0), (5.0, 12.0, 8.0, 300.0, 18.0, 9.0)):
        for H0 in (-1.0, 0.0, 2.0, 12.5):
            ok, r = reference(p1, t1, t2, p3, t3, t4, H0)
            line("ref", p1, t1, t2, p3, t3, t4, H0, int(ok), *(r if ok else (0.0,) * 5))
    for positions in (((10.0, 5.0),), ((10.0, 5.0), (20.0, -5.0), (15.0, 30.0)), ((350.0, 1.0), (10.0, 3.0)),
                      ((1.0, 0.0), (359.0, 2.0), (180.5, 4.0)), ((100.0, 10.0), (290.0, 20.0), (200.0, 0.0))):
        pan, tilt = centre(positions)
        line("centre", len(positions), *[v for pt in positions for v in pt], pan, tilt)
    return 0


if __name__ == "__main__":
    sys.exit(main())
