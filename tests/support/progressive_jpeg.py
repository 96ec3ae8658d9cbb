#!/usr/bin/env python3
"""Writes grey progressive JPEGs of many scans, as a hostile sender would (standard library only).

  progressive_jpeg.py OUT WIDTH HEIGHT SCANS [--repeat]

WIDTH and HEIGHT are multiples of 8. The first scan holds the DC values: blocks alternate between
two levels, which costs two bits a block. Then SCANS - 1 AC scans, each a run of empty blocks over
the whole picture: cheap to send, but the decoder walks every block of the picture in each.
  default   a legal progression: one coefficient at a time, each refined bit by bit (Al 13 down
            to 0), so at most 1 + 63 * 14 = 883 scans; djpeg -strict takes it without a warning.
  --repeat  the same first AC scan (coefficients 1 to 63) again and again.
"""
import struct
import sys


def segment(marker, body):
    return struct.pack(">BBH", 0xFF, marker, len(body) + 2) + body


def huffman_table(table_class, lengths):
    """DHT segment of table 0 from {symbol: code length}; the codes, canonical, by symbol."""
    counts = [0] * 16
    for length in lengths.values():
        counts[length - 1] += 1
    symbols = sorted(lengths, key=lambda s: (lengths[s], s))
    codes, code, last = {}, 0, 0
    for s in symbols:
        code <<= lengths[s] - last
        last = lengths[s]
        codes[s] = format(code, "0%db" % last)
        code += 1
    body = bytes([table_class << 4]) + bytes(counts) + bytes(symbols)
    return segment(0xC4, body), codes


def entropy_bytes(bits):
    """The bits padded with ones to a byte, 0xFF stuffed."""
    bits += "1" * (-len(bits) % 8)
    data = int(bits, 2).to_bytes(len(bits) // 8, "big") if bits else b""
    return data.replace(b"\xff", b"\xff\x00")


def dc_scan(blocks):
    table, codes = huffman_table(0, {1: 1, 0: 2})
    # Block values 0, 1, 0, 1, ...: differences 0, then +1 and -1 (category 1, one extra bit).
    bits = codes[0] + (codes[1] + "1" + codes[1] + "0") * ((blocks - 1) // 2)
    if (blocks - 1) % 2:
        bits += codes[1] + "1"
    sos = segment(0xDA, bytes([1, 1, 0x00, 0, 0, 0]))
    return table + sos + entropy_bytes(bits)


def ac_scan(blocks, ss, se, ah, al):
    # Every block empty: end-of-band runs of 2^r + r extra bits, at most 32767 blocks each.
    table, codes = huffman_table(1, {r << 4: 4 for r in range(15)})
    parts, left = [], blocks
    while left:
        run = min(left, 32767)
        r = run.bit_length() - 1
        parts.append(codes[r << 4] + (format(run - (1 << r), "0%db" % r) if r else ""))
        left -= run
    sos = segment(0xDA, bytes([1, 1, 0x00, ss, se, (ah << 4) | al]))
    return table + sos + entropy_bytes("".join(parts))


def legal_plan(scans):
    plan = []
    for k in range(1, 64):
        plan.append((k, k, 0, 13))
        plan.extend((k, k, a + 1, a) for a in range(12, -1, -1))
    if scans - 1 > len(plan):
        sys.exit("a legal progression has at most %d scans" % (len(plan) + 1))
    return plan[: scans - 1]


def main():
    if len(sys.argv) not in (5, 6) or (len(sys.argv) == 6 and sys.argv[5] != "--repeat"):
        sys.exit(__doc__)
    out, width, height, scans = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
    if width % 8 or height % 8 or width <= 0 or height <= 0 or scans < 1:
        sys.exit(__doc__)
    blocks = (width // 8) * (height // 8)
    plan = [(1, 63, 0, 0)] * (scans - 1) if len(sys.argv) == 6 else legal_plan(scans)
    data = bytearray(b"\xff\xd8")
    data += segment(0xDB, bytes([0]) + bytes([16] * 64))
    data += segment(0xC2, struct.pack(">BHHB", 8, height, width, 1) + bytes([1, 0x11, 0]))
    data += dc_scan(blocks)
    for ss, se, ah, al in plan:
        data += ac_scan(blocks, ss, se, ah, al)
    data += b"\xff\xd9"
    with open(out, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
