#!/usr/bin/env python3
"""Seed inputs of the fuzz targets, made at build time from the platform simulator's own replies
and pushes (tests/support) and from QRF recordings laid out as the client writes them.

    make_seeds.py <target> <folder>     target: fuzz_zvzov, fuzz_alarm, fuzz_qrf or one of the
                                        TV wall's: fuzz_matrix_chncfg, fuzz_matrix_info,
                                        fuzz_splicer_texts, fuzz_matrix_map, fuzz_matrix_split

Standard library only. Each seed is one file in the folder.
"""

import argparse
import importlib.util
import json
import os
import struct
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SUPPORT = os.path.join(HERE, "..", "tests", "support")


def load(name, path):
    spec = importlib.util.spec_from_file_location(name, path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def simulator():
    """The simulator module and a server object that answers without sockets."""
    sim = load("bms_simulator", os.path.join(SUPPORT, "bms_simulator.py"))
    args = argparse.Namespace(port=0, scenario=None, record=None, user=None, password=None, platform_id=3,
                              domains=1, devices=2, channels=2)
    srv = sim.Simulator(args)
    srv.scenario = {"alarm_count": 3}
    srv.pushed = []
    srv.push = srv.pushed.append
    return sim, srv


def reply(sim, srv, command, message, session=7):
    """The reply text the simulator sends for a request (the envelope of its on_message)."""
    req = {"SessionId": session, "SrcPlatformID": 0, "SysID": 0, "DstPlatformID": 3, "DstID": 1000,
           "CommandID": command, "Message": message}
    reply_command, answer = sim.HANDLERS[command](srv, req)
    return json.dumps({"SessionId": session, "SrcPlatformID": 3, "SysID": 1000, "DstPlatformID": 0, "DstID": 0,
                       "CommandID": reply_command, "Message": answer}, ensure_ascii=False)


def gbk(text):
    return text.encode("gbk", errors="surrogateescape")


def zvzov_seeds():
    sim, srv = simulator()
    login = reply(sim, srv, 1, {"iLoginID": 0, "iLoginType": 107, "szUserName": "admin", "szPassword": "pw",
                                "szLoginIP": "127.0.0.1"})
    versions = reply(sim, srv, 550, {"iClientType": 107, "iDataTypeVersion": 11})
    tree = reply(sim, srv, 705, {"iFlag": 0})
    push = json.dumps({"SessionId": 0, "CommandID": 906, "Message": {"iNoticeType": 7}})
    beat = json.dumps({"SessionId": 0, "DstPlatformID": 0, "Message": {}, "CommandID": 0, "DstID": 0,
                       "SrcPlatformID": 0, "SysID": 0})
    frames = [sim.encode_frame(t, kind="RESPONSE") for t in (login, versions)]
    frames.append(sim.encode_frame(push, kind="REQUEST"))
    frames.append(sim.encode_frame(beat, kind="REQUEST"))
    frames.append(sim.encode_frame(gbk(tree)[:3000], kind="RESPONSE"))
    frames.append(sim.encode_frame(b"\x00\x01binary", kind="RESPONSE", content_type="application/binary"))
    # Two control bytes (piece size, length limit), then the stream as the client receives it.
    yield "login_reply", bytes([6, 16]) + frames[0]
    yield "replies_in_small_pieces", bytes([2, 19]) + frames[0] + frames[1]
    yield "push_and_heartbeat", bytes([60, 19]) + frames[2] + frames[3]
    yield "device_tree_part", bytes([17, 12]) + frames[4]
    yield "binary_body", bytes([1, 8]) + frames[5]
    yield "header_split", bytes([0, 19]) + frames[1][:40]


def alarm_seeds():
    sim, srv = simulator()
    # The first byte picks the reader of the target: 0 query reply, 1 push, 2 AR labels, 3 answers,
    # 4 the analysis server's XML.
    query = reply(sim, srv, 604, {"iQueryType": 0, "iPageSize": 10, "iPageIndex": 1})
    yield "query_reply", b"\x00" + gbk(query)
    yield "query_empty_page", b"\x00" + gbk(reply(sim, srv, 604, {"iQueryType": 0, "iPageIndex": 9}))
    report = {"stAlarmItem": [{"stAlarmSourceItem": {"iPlatformID": 3, "iDeviceID": 1, "iChannelID": 1,
                                                     "iChannelTypeID": 101, "iDeviceType": 109, "iAlarmType": 10,
                                                     "iAlarmLevelType": 1},
                               "stDateTime": {"iYear": 2024, "iMonth": 5, "iDay": 6, "iHour": 7, "iMinute": 8,
                                              "iSecond": 9, "iMilliSecond": 0},
                               "szAlarmDecri": "手动告警"}]}
    sim.HANDLERS[600](srv, {"SessionId": 0, "CommandID": 600, "Message": report})
    for i, text in enumerate(srv.pushed):
        yield "push_%d" % i, b"\x01" + gbk(text)
    label = {"iPlatformID": 3, "iDevID": 1, "iChnID": 1, "iOperType": 1,
             "stLableInfo": {"enType": 1, "iLableID": 4, "iLevel": 2, "PosArray": [{"iXpos": 10, "iYpos": 20}],
                             "szContent": "门口", "szSubContent": "sub", "szLink": "http://x/y",
                             "szCmdLine": "cmd"}}
    yield "label_oper_reply", b"\x03" + gbk(reply(sim, srv, 1095, label))
    yield "labels_reply", b"\x02" + gbk(reply(sim, srv, 1097, {"iPlatformID": 3, "iDevID": 1, "iChnID": 1}))
    yield "confirm_reply", b"\x03" + gbk(reply(sim, srv, 606, {"stAlarmConfirmItem": [
        {"iAlarmID": 1, "iAlarmStatus": 1}]}))
    xml = subprocess.run([sys.executable, os.path.join(HERE, "..", "tests", "Vmsclient", "requests", "alarm_xml.py")],
                         capture_output=True, check=True).stdout.decode("ascii")
    for line in xml.splitlines():
        name, _, hexed = line.partition(" ")
        yield "xml_" + name, b"\x04" + bytes.fromhex(hexed)


# ---- QRF recordings -------------------------------------------------------------------------------

MAGIC = 0x67BFC0E3
MARKER, INDEX_BEGIN, INDEX_END = b"MfrQ", b"qibg", b"qied"


def frame(kind, key, time, payload):
    return MARKER + struct.pack("<II", kind << 25 | (1 << 24 if key else 0) | len(payload), time) + payload


def recording(frames, indexed, codec=17, streams=((1, 17),)):
    out = struct.pack("<IHBB16s", MAGIC, 24 + 16 * len(streams), 1, len(streams), b"2024050607080900")
    for kind, c in streams:
        out += struct.pack("<IIHHBBH", kind, c if kind != 1 else codec, 160, 120, 25, 0, 0)
    index = b""
    for kind, key, time, payload in frames:
        if kind == 1 and key:
            index += struct.pack("<II", time, len(out))
        out += frame(kind, key, time, payload)
    if indexed and index:
        out += MARKER + struct.pack("<II", 8 << 25 | (len(index) + 12), 0)
        begin = len(out)
        out += INDEX_BEGIN + index + struct.pack("<I", begin) + INDEX_END
    return out


def qrf_seeds():
    clip = []
    for t in range(1000, 1008):
        clip.append((1, t % 4 == 0, t, b"\x00\x00\x00\x01\x65" + bytes([t % 251]) * 40))
        clip.append((1, False, t, b"\x00\x00\x00\x01\x41" + bytes([t % 13]) * 20))
        clip.append((2, False, t, b"\xff\xf1" + b"a" * 16))
    yield "indexed", recording(clip, True)
    yield "cut_short_without_index", recording(clip, False)
    whole = recording(clip, True)
    yield "ends_inside_a_frame", whole[:len(whole) // 2 + 5]
    yield "stream_header_first", recording([(64, False, 999, b"HIKHEADER" * 4)] + clip[:12], True, codec=4864)
    yield "video_and_audio_streams", recording(clip[:9], True, streams=((1, 17), (2, 779)))
    yield "one_key_frame", recording(clip[:3], True)


# ---- TV wall --------------------------------------------------------------------------------------

WALL_LAYOUTS = [
    {},
    {"wall": {"walls": [{"id": 9, "name": "大屏-九", "grid": [1, 1]}, {"id": 6, "name": "wall-6", "grid": [3, 2]},
                        {"id": 9, "name": "again"}]}},
    {"wall": {"walls": [{"id": 3, "name": "墙" * 70, "split_num": 2}], "matrix_num": 2}},
]


def wall_servers():
    sim, srv = simulator()
    wall = load("bms_handlers_wall", os.path.join(SUPPORT, "bms_handlers_wall.py"))
    for layout in WALL_LAYOUTS:
        srv.scenario = layout
        yield wall, srv


def chncfg_seeds():
    for n, (wall, srv) in enumerate(wall_servers()):
        for w in wall.layout(srv)["walls"]:
            yield "chn_%d_%d" % (n, w["id"]), gbk(wall.chn_xml(w))
            yield "split_%d_%d" % (n, w["id"]), gbk(wall.split_xml(w))


def split_seeds():
    for n, (wall, srv) in enumerate(wall_servers()):
        for w in wall.layout(srv)["walls"]:
            yield "split_%d_%d" % (n, w["id"]), gbk(wall.split_xml(w))
    yield "split_missing", b'<NUM>3</NUM><SCREEN1><CONFIG SCREENID="1" WNDNUM="1" XEND="9" YEND="9"/></SCREEN1>' \
        b'<SCREEN3><CONFIG SCREENID="3" WNDNUM="4" XBEGIN="9" XEND="18" YEND="9"/></SCREEN3>'


def matrix_info_seeds():
    for n, (wall, srv) in enumerate(wall_servers()):
        yield "matrix_info_%d" % n, gbk(json.dumps(wall.matrix_info_message(srv), ensure_ascii=False))


def splicer_text_seeds():
    wall = load("bms_handlers_wall", os.path.join(SUPPORT, "bms_handlers_wall.py"))
    info = wall.DEFAULT_SPLICER
    yield "screens", b"\x00" + info["splicerscreen"].encode("ascii")
    yield "screens_hex", b"\x00" + b"0A,1;0b,2;FF,3;"
    yield "matrix", b"\x01" + info["matrixscreen"].encode("ascii")
    yield "splices", b"\x02" + b"0,3,0||1,2,3,;4,5,4||5,;"
    yield "splices_open_end", b"\x02" + b"0,3,0||1,2,3;"


def matrix_map_seeds():
    for n, (wall, srv) in enumerate(wall_servers()):
        for i, item in enumerate(wall.matrix_map_items(srv)[:3]):
            yield "map_%d_%d" % (n, i), gbk(item["strChannelExtParam"])


def main():
    target, folder = sys.argv[1], sys.argv[2]
    seeds = {"fuzz_zvzov": zvzov_seeds, "fuzz_alarm": alarm_seeds, "fuzz_qrf": qrf_seeds,
             "fuzz_matrix_chncfg": chncfg_seeds, "fuzz_matrix_info": matrix_info_seeds,
             "fuzz_splicer_texts": splicer_text_seeds, "fuzz_matrix_map": matrix_map_seeds,
             "fuzz_matrix_split": split_seeds}[target]
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
