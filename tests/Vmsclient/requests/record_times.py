"""Reference texts for the recording tests, from Python's time module.

Reads lines "fmt <y> <mo> <d> <h> <mi> <s> <ms>" and "parse <text>" on stdin; writes one line per
input: the client's time text of that date-time, or the fields that time.strptime reads.
"""

import sys
import time

for line in sys.stdin:
    kind, _, rest = line.strip().partition(" ")
    if kind == "fmt":
        y, mo, d, h, mi, s, ms = (int(v) for v in rest.split())
        t = time.struct_time((y, mo, d, h, mi, s, 0, 1, -1))
        print("%s:%02d" % (time.strftime("%Y-%m-%d %H:%M:%S", t), ms))
    elif kind == "parse":
        t = time.strptime(rest, "%Y-%m-%d %H:%M:%S")
        print("%d %d %d %d %d %d" % (t.tm_year, t.tm_mon, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec))
