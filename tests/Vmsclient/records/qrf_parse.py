#!/usr/bin/env python3
"""Independent reader of QRF recordings for the tests (standard library only).

qrf_parse.py FILE [VIDEO_OUT]
Checks the file header, stream descriptors, every frame header and the key-frame index trailer,
prints one JSON summary, and writes the video payloads one after the other to VIDEO_OUT.
Exits 1 with a message on the first inconsistency.
"""
import json
import struct
import sys


def fail(msg):
    print(msg, file=sys.stderr)
    sys.exit(1)


def main():
    data = open(sys.argv[1], 'rb').read()
    out = open(sys.argv[2], 'wb') if len(sys.argv) > 2 else None
    if len(data) < 24:
        fail('short file')
    magic, hlen, version, count = struct.unpack_from('<IHBB', data, 0)
    if magic != 0x67BFC0E3:
        fail('magic %x' % magic)
    if hlen != 24 + 16 * count:
        fail('header length %d for %d streams' % (hlen, count))
    ctime = data[8:24]
    streams = [struct.unpack_from('<IIHHBBH', data, 24 + 16 * i) for i in range(count)]
    pos = hlen
    frames = []
    keys = []
    index = None
    while pos < len(data):
        if pos + 12 > len(data):
            fail('partial frame header at %d' % pos)
        marker, word, ts = struct.unpack_from('<4sII', data, pos)
        if marker != b'MfrQ':
            fail('marker %r at %d' % (marker, pos))
        ftype, key, length = word >> 25, (word >> 24) & 1, word & 0xFFFFFF
        if pos + 12 + length > len(data):
            fail('partial frame at %d' % pos)
        payload = data[pos + 12:pos + 12 + length]
        if ftype == 8:
            if pos + 12 + length != len(data):
                fail('index frame is not last')
            if payload[:4] != b'qibg' or payload[-4:] != b'qied' or (length - 12) % 8:
                fail('index tags')
            (begin,) = struct.unpack_from('<I', payload, length - 8)
            if begin != pos + 12:
                fail('qibg offset %d, expected %d' % (begin, pos + 12))
            index = [list(struct.unpack_from('<II', payload, 4 + 8 * i)) for i in range((length - 12) // 8)]
        else:
            if ftype == 1 and key:
                keys.append([ts, pos])
            if key and ftype != 1:
                fail('key flag on frame type %d' % ftype)
            if ftype == 1 and out:
                out.write(payload)
        frames.append({'type': ftype, 'key': key, 'len': length, 'time': ts, 'offset': pos})
        pos += 12 + length
    if index is not None and index != keys:
        fail('index %r differs from key frames %r' % (index[:4], keys[:4]))
    print(json.dumps({
        'version': version, 'streams': [list(s) for s in streams], 'ctime': ctime.hex(),
        'frames': frames, 'index': index, 'size': len(data)}))


main()
