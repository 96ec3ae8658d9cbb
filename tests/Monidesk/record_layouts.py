#!/usr/bin/env python3
"""Packs the client SDK request records that Monidesk's SDK wrapper fills, from their byte layouts,
with struct, and compares them with the bytes the SDK's test double received.

    record_layouts.py cases.json

cases.json: [{"name": ..., "layout": ..., "fields": {...}, "bytes": hex}, ...]; text fields are hex
(8-bit bytes), cut by the record to its width less one. Prints every mismatch; exit 1 when any.
"""
import json
import struct
import sys

NATIVE_POINTER = struct.calcsize("P")


def text(fields, key, width):
    raw = bytes.fromhex(fields.get(key, ""))
    return raw[:width - 1].ljust(width, b"\0")


def url_request(f):
    # kind, first value, second value, third value (-1 for the kinds by file), file name, three texts
    return struct.pack("<iiii", f["kind"], f["v1"], f["v2"], f["v3"]) + text(f, "file", 512) + \
        text(f, "t1", 128) + text(f, "t2", 128) + text(f, "t3", 128)


def stream_server_url(f):
    buf = bytearray(276)
    struct.pack_into("<i", buf, 0, f["first"])
    struct.pack_into("<i", buf, 136, 1)
    struct.pack_into("<i", buf, 204, f["at204"])
    buf[208:240] = text(f, "node", 32)
    return bytes(buf)


def vod_url(f):
    return text(f, "file", 256) + text(f, "begin", 128) + text(f, "end", 128) + struct.pack("<i", 1)


def file_query(f):
    return struct.pack("<iii", f["platform"], f["storage"], f["reason"]) + text(f, "begin", 128) + \
        text(f, "end", 128) + struct.pack("<iiii", f["locked"], f["sort"], f["start"], f["count"])


def time_query(f):
    return struct.pack("<iii", f["platform"], f["storage"], f["reason"]) + text(f, "begin", 128) + \
        text(f, "end", 128) + struct.pack("<i", f["locked"])


def lock_record(f):
    return struct.pack("<ii", f["kind"], f["flag"]) + text(f, "reason", 128) + struct.pack("<i", f["id"])


def download_record(f):
    return struct.pack("<iii", f["device"], f["channel"], f["platform"]) + text(f, "url", 512) + \
        text(f, "path", 512) + text(f, "begin", 128) + struct.pack("<iii", f["rtype"], f["from"], f["speed"])


def cruise_record(f):
    # Native layout: the list pointers are native width (188 bytes with 4-byte pointers).
    return struct.pack("@12iP128siP", *f["ints"], f["track"], text(f, "name", 128), f["oldnum"], f["oldtrack"])


def layout_record(f):
    return struct.pack("@iii128siP", f["id"], f["oper"], f["default"], text(f, "name", 128), f["length"],
                       f["data"])


LAYOUTS = {
    "url_request": (url_request, 912),
    "stream_server_url": (stream_server_url, 276),
    "vod_url": (vod_url, 516),
    "file_query": (file_query, 284),
    "time_query": (time_query, 272),
    "lock_record": (lock_record, 140),
    "download_record": (download_record, 1176),
    "cruise_record": (cruise_record, 188 if NATIVE_POINTER == 4 else 200),
    "layout_record": (layout_record, 148 if NATIVE_POINTER == 4 else 152),
}


def main():
    with open(sys.argv[1], encoding="ascii") as f:
        cases = json.load(f)
    bad = 0
    for case in cases:
        pack, size = LAYOUTS[case["layout"]]
        want = pack(case["fields"])
        got = bytes.fromhex(case["bytes"])
        if len(want) != size:
            print("%s: the layout packs %d bytes, not %d" % (case["name"], len(want), size))
            bad += 1
        if got != want:
            at = next((i for i in range(min(len(got), len(want))) if got[i] != want[i]), min(len(got), len(want)))
            print("%s (%s): %d bytes received, %d packed; first difference at byte %d: %s vs %s" % (
                case["name"], case["layout"], len(got), len(want), at, got[at:at + 8].hex(), want[at:at + 8].hex()))
            bad += 1
    print("%d records, %d mismatches" % (len(cases), bad))
    sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()
