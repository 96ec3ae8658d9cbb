#!/usr/bin/env python3
"""For each line "y m d h mi s" prints int(time.mktime(...)) with daylight saving off, under the
TZ of the environment."""
import sys
import time

for line in sys.stdin:
    y, mo, d, h, mi, s = (int(x) for x in line.split())
    print(int(time.mktime((y, mo, d, h, mi, s, 0, 0, 0))))
