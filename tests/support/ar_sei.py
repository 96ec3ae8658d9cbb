#!/usr/bin/env python3
"""Builds H.264 frames that carry a camera's AR messages in supplemental-information units, for the
Camlink tests (standard library only: xml.etree, base64).

    ar_sei.py < SPEC.json

SPEC: {"frame": PATH, "encoding": "gbk", "trailing_slice": true, "units": [UNIT, ...]}
Writes the frame to PATH and the raw I420 bytes of the k-th picture (counted over all units) to
PATH.pic<k>. The frame is a 12-byte JYRH prefix, an SPS and a PPS, then per unit 00 00 00 01 06
and the unit, then (with trailing_slice) an IDR slice.

UNIT keys:
    marker     the 16-byte marker: "ZV?AugmentRealit"/"ZVAugmentReality" (base64 text) or
               "ZV?ARV01.0100000" (8-digit offset and count, base64 text, run-length pictures)
    type       the Root type ("Post")
    ptz        [OperType, Pan, Tilt, AngleH, AngleV, Distance]
    offset     [x, y]: a PxOffset element
    labels     [[ID, type, Level, content, sub-label, link, command line, [[pan, tilt, dist], ...]], ...]
    pictures   [[seed, width, height, X, Y, FrameW, FrameH, Gender, nAge, Expression, Complexion,
                 Clothes], ...]: laid out one after another after a 7-byte gap in the expanded data
    shift      added to the last picture's Offset element (to point it past the data)
    car        {"base": [Temperature, Humidity, Battery, HumidityAlarm],
                "walk": [RouteId, NewRouteId, PreXBID, NowXBID, NextXBID, Status],
                "state": [CarDirect, SoundSource, CarPitch, CurCarMode, [Block0..Block5]]}
    zero_runs  that many pairs 00 FF appended to the run-length data
    count_extra, offset_extra   added to the numbers written in the ARV01 header
    digits     16 characters written in place of the ARV01 header numbers
"""
import base64
import json
import random
import sys
import xml.etree.ElementTree as ET

GAP = 7


def sub(parent, tag, text=None, **attrs):
    e = ET.SubElement(parent, tag, attrs)
    if text is not None:
        e.text = str(text)
    return e


def picture_bytes(seed, width, height):
    """I420 bytes with zero runs of every length, some longer than 255."""
    rng = random.Random(seed)
    size = width * height * 3 // 2
    out = bytearray()
    while len(out) < size:
        if rng.random() < 0.2:
            out += bytes(rng.choice((1, 2, 3, 40, 254, 255, 256, 300, 600)))
        else:
            out += bytes(rng.randrange(1, 256) for _ in range(rng.randrange(1, 40)))
    return bytes(out[:size])


def run_length(data):
    """A non-zero byte stands for itself; 0 n stands for n zero bytes (n 1..255)."""
    out = bytearray()
    i = 0
    while i < len(data):
        if data[i]:
            out.append(data[i])
            i += 1
            continue
        n = 0
        while i < len(data) and data[i] == 0 and n < 255:
            n += 1
            i += 1
        out += bytes((0, n))
    return bytes(out)


def message(unit, encoding, pictures):
    root = ET.Element("Root", {"CmdType": "Sei", "type": unit.get("type", "Post"), "Ver": "1.00",
                               "ID": "0x0026c5000001", "AttrInfo": "Attribute description"})
    for lid, ltype, level, content, subtext, link, cmd, positions in unit.get("labels", []):
        lable = sub(root, "Lable", type=ltype, ID=str(lid), FartherID="0", AttrInfo="", Level=str(level),
                    PosNum=str(len(positions)))
        for pan, tilt, dist in positions:
            pos = sub(lable, "pos")
            sub(pos, "Pan", pan, type="float")
            sub(pos, "Tilt", tilt, type="float")
            sub(pos, "Distance", dist, type="float")
        sub(lable, "Content", content, type="string")
        sub(sub(lable, "SubLable", type=ltype), "Content", subtext, type="string")
        sub(lable, "Link", link, type="string")
        sub(lable, "CmdLine", cmd, type="string")
    if "ptz" in unit:
        oper, pan, tilt, angle_h, angle_v, dist = unit["ptz"]
        ptz = sub(root, "Ptz", OperType=oper)
        for tag, value in (("Pan", pan), ("Tilt", tilt), ("AngleH", angle_h), ("AngleV", angle_v),
                           ("Distance", dist)):
            sub(ptz, tag, value, type="float")
    if "offset" in unit:
        px = sub(root, "PxOffset")
        sub(px, "Pan", unit["offset"][0])
        sub(px, "Tilt", unit["offset"][1])
    for i, (offset, size, fields) in enumerate(pictures):
        pic = sub(root, "Picture")
        names = ("X", "Y", "FrameW", "FrameH", "Gender", "nAge", "Expression", "Complexion", "Clothes")
        values = (fields[3], fields[4]) + tuple(fields[5:12])
        for tag, value in zip(names, values):
            sub(pic, tag, value)
        sub(pic, "Width", fields[1])
        sub(pic, "Height", fields[2])
        if i == len(pictures) - 1:
            offset += unit.get("shift", 0)
        sub(pic, "Offset", offset)
        sub(pic, "Size", size)
    if "car" in unit:
        car = unit["car"]
        info = sub(root, "CarInfo")
        if "state" in car:
            direct, sound, pitch, mode, blocks = car["state"]
            sub(info, "CarDirect", direct)
            sub(info, "SoundSource", sound)
            sub(info, "CarPitch", pitch)
            sub(info, "CurCarMode", mode)
            road = sub(info, "RoadBlock")
            for k, b in enumerate(blocks):
                sub(road, "Block%d" % k, b)
        if "base" in car:
            base = sub(info, "BaseInfo")
            for tag, value in zip(("Temperature", "Humidity", "Battery", "HumidityAlarm"), car["base"]):
                sub(base, tag, value)
        if "walk" in car:
            walk = sub(info, "AutoWalk")
            for tag, value in zip(("RouteId", "NewRouteId", "PreXBID", "NowXBID", "NextXBID", "Status"),
                                  car["walk"]):
                sub(walk, tag, value)
    text = '<?xml version="1.0" encoding="utf-8"?>\n' + ET.tostring(root, encoding="unicode") + "\n"
    return text.encode(encoding)


def build_unit(unit, encoding, picture_files):
    marker = unit["marker"].encode("ascii")
    assert len(marker) == 16
    if b"ARV01" not in marker:
        return marker + base64.b64encode(message(unit, encoding, []))
    expanded = bytearray(b"\x55" * GAP)
    laid_out = []
    for fields in unit.get("pictures", []):
        raw = picture_bytes(fields[0], fields[1], fields[2])
        laid_out.append((len(expanded), len(raw), fields))
        picture_files.append(raw)
        expanded += raw
    text = base64.b64encode(message(unit, encoding, laid_out))
    data = run_length(bytes(expanded)) if laid_out else b""
    data += b"\x00\xff" * unit.get("zero_runs", 0)
    if "digits" in unit:
        header = unit["digits"].encode("ascii")
    else:
        header = b"%08d%08d" % (len(text) + unit.get("offset_extra", 0), len(data) + unit.get("count_extra", 0))
    return marker + header + text + data


def main():
    spec = json.load(sys.stdin)
    encoding = spec.get("encoding", "utf-8")
    pictures = []
    frame = bytearray(b"JYRH" + (1234).to_bytes(4, "little") + (5678).to_bytes(4, "little"))
    frame += b"\x00\x00\x00\x01\x67\x42\x00\x1f\x95\xa8\x14\x01\x6e\x40"
    frame += b"\x00\x00\x00\x01\x68\xce\x3c\x80"
    for unit in spec["units"]:
        frame += b"\x00\x00\x00\x01\x06" + build_unit(unit, encoding, pictures)
    if spec.get("trailing_slice", True):
        frame += b"\x00\x00\x00\x01\x65" + bytes(random.Random(1).randrange(1, 256) for _ in range(300))
    with open(spec["frame"], "wb") as f:
        f.write(frame)
    for k, raw in enumerate(pictures):
        with open(spec["frame"] + ".pic%d" % k, "wb") as f:
            f.write(raw)
    print(len(frame))
    return 0


if __name__ == "__main__":
    sys.exit(main())
