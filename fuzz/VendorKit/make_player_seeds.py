#!/usr/bin/env python3
"""Seeds of fuzz_player_input: a short H.264 elementary stream from ffmpeg, cut into access units,
behind each library's stream header or frame prefix.

    make_player_seeds.py <folder>
"""
import os
import struct
import subprocess
import sys
import tempfile

SEPARATOR = b"\x1e\x1e"


def stream():
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "clip.h264")
        subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=64x48:rate=10",
                        "-frames:v", "8", "-c:v", "libx264", "-g", "4", "-bf", "0", "-f", "h264", path], check=True)
        with open(path, "rb") as f:
            return f.read()


def nals(data):
    """(start, nal type) of every NAL behind a start code."""
    out = []
    i = 0
    while True:
        i = data.find(b"\x00\x00\x01", i)
        if i < 0 or i + 3 >= len(data):
            return out
        start = i - 1 if i > 0 and data[i - 1] == 0 else i
        out.append((start, data[i + 3] & 0x1F))
        i += 3


def access_units(data):
    """Blocks of one picture each; parameter sets and SEI go with the picture after them."""
    units, begin, held = [], 0, False
    for start, kind in nals(data):
        if kind in (1, 5):
            if held:
                held = False
                continue
            if start > begin:
                units.append(data[begin:start])
            begin = start
        elif kind in (6, 7, 8, 9):
            if not held and start > begin:
                units.append(data[begin:start])
                begin = start
            held = True
    units.append(data[begin:])
    return [u for u in units if u]


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    units = access_units(stream())
    header = b"ZVVS" + struct.pack("<9i", 1, 17, 64, 48, 10, 0, 0, 0, 0)
    extra = units[0][:units[0].find(b"\x00\x00\x01\x65") + 1] if b"\x00\x00\x01\x65" in units[0] else b""
    server = b"ZVSH" + struct.pack("<10i", 44 + len(extra), 17, 64, 48, 10, 0, 0, 0, len(extra), 0) + extra
    whole = b"".join(units)
    seeds = {
        "playctrl": b"\x00" + SEPARATOR.join([header] + units),
        "playctrl_cut_anywhere": b"\x00" + SEPARATOR.join([header, whole[:200], whole[200:333], whole[333:]]),
        "dhplay": b"\x01" + SEPARATOR.join([header] + units),
        "lumaplay_prefixed": b"\x02" + SEPARATOR.join(b"JYRH" + struct.pack("<ii", len(u), i) + u
                                                      for i, u in enumerate(units)),
        "lumaplay_server_header": b"\x02" + SEPARATOR.join([server] + units),
        "transform": b"\x03" + SEPARATOR.join([header, header] + units),
    }
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
