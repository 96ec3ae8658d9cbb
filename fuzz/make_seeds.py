#!/usr/bin/env python3
"""Seed inputs of the fuzz targets, made at build time from the platform simulator's own replies
and pushes (tests/support) and from QRF recordings laid out as the client writes them.

    make_seeds.py <target> <folder>     target: fuzz_zvzov, fuzz_alarm, fuzz_qrf, fuzz_platform,
                                        fuzz_local_files or one of the TV wall's:
                                        fuzz_matrix_chncfg, fuzz_matrix_info, fuzz_splicer_texts,
                                        fuzz_matrix_map, fuzz_matrix_split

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


# ---- the platform link: a request's replies and the pushes -------------------------------------

CHANNEL = {"iPlatformID": 3, "iDevID": 1, "iChnID": 1}
DAY = {"iYear": 2024, "iMonth": 5, "iDay": 6, "iHour": 0, "iMinute": 0, "iSecond": 0, "iMilliSecond": 0}
DAY_END = dict(DAY, iHour=23, iMinute=59, iSecond=59)

# The command of fuzz_platform's free JSON message to the BMS.
JSON_MESSAGE_COMMAND = 5000


def cruise(ident, name, track, old=()):
    """A cruise as the client's cruise control sends it."""
    return {"iCruiseID": ident, "szCruiseName": name, "iCruiseInterval": 5, "iCruiseSpeed": 3, "iCruiseOnce": 0,
            "iCruiseDefault": 0, "iTrackNum": len(track), "iEnable": 0, "iOldTrackNum": len(old),
            "iCruiseTrack": list(track), "iOldCruiseTrack": list(old)}


def scenario(ident, name, screens, ctrltype=1):
    """A plan as the client's scenario request sends it; screens: (id, windows, channel numbers)."""
    return {"scenarioid": ident, "vmsid": 9, "ctrltype": ctrltype, "configmode": 1, "pollinterval": 10,
            "runtime": 60, "starttime": 3600, "name": name,
            "screeninfo": [{"screenid": i, "wndnum": w, "chninfo": c} for i, w, c in screens]}


# What fuzz_platform asks, in its own terms: (CommandID, variant, request "Message"). The replies
# are the simulator's answers to these requests.
PLATFORM_REQUESTS = [
    (1, 0, {"iLoginID": 0, "iLoginType": 107, "szUserName": "admin", "szPassword": "pw",
            "szLoginIP": "127.0.0.1"}),
    (550, 0, {"iClientType": 107, "iDataTypeVersion": 11}),
    (705, 0, {"iFlag": 0}),
    (700, 0, {"szNodeId": "3_#_1_0_#"}),
    (1061, 0, {}),
    (401, 0, {}),
    (740, 0, {"iDevID": 1}),
    (1119, 0, {"iPlatformID": 3, "iDevID": 1, "iChannlID": 1}),
    (732, 0, {"pXMLData": "<a/>"}),
    (730, 0, {"pXMLData": "<a/>"}),
    (532, 0, {"DevInfoList": [{"iDevID": 1, "iCommandType": 1}]}),
    (811, 0, {"iOperType": 1, "iEnable": 1}),
    (1012, 0, {"szUserName": "guest"}),
    (1014, 0, {}),
    (1027, 0, {}),
    (1030, 0, {"szDownBMSInfo": "{\"iPlatformID\":4}"}),
    (924, 0, {"iQueryType": 0}),
    (924, 1, {"iQueryType": 1}),
    (924, 2, {"iQueryType": 2}),
    (604, 0, {"iQueryType": 0, "iPageSize": 10, "iPageIndex": 1}),
    (604, 1, {"iQueryType": 3, "szKeyName": "", "iPageSize": 10, "iPageIndex": 1}),
    (606, 0, {"stAlarmConfirmItem": [{"iAlarmID": 1, "iAlarmStatus": 1}]}),
    (790, 0, {"stOperLockDeviceInfo": dict(CHANNEL, iOperType=1), "iLock": 1, "szLockReason": "why"}),
    (792, 0, {"stOperLockDeviceInfo": dict(CHANNEL, iOperType=1)}),
    (819, 0, {}),
    (825, 0, {"iMatrixID": 9, "iLock": 1, "stUserInfo": {"szUserName": "admin", "iUserLevel": 1}}),
    (780, 0, {"iOperType": 1, "wallid": 9, "screenid": 1, "wndid": 1,
              "devinfo": {"vmsplatformid": 3, "devid": 1, "chnid": 1, "chntype": 101}}),
    (1020, 0, {}),
    (1018, 0, {}),
    (834, 0, {"iOperType": 5, "scenario": scenario(0, "plan", [(1, 4, [3, 1, 1, 101])])}),
    (836, 0, {"scenarioid": 0}),
    (832, 0, {"scenarioid": 0, "iType": 9}),
    (832, 1, {"scenarioid": 100, "iType": 3}),
    (1079, 0, {}),
    (500, 0, {"iChannel": 1, "iOperType": 2, "iOperContent": 1}),
    (510, 0, {"iOperType": 1, "iIndex": 2, "szName": "gate"}),
    (512, 0, {}),
    (514, 0, {"iIndex": 2}),
    (505, 0, {"iOperType": 1, "stDevInfo": CHANNEL, "stCruiseInfo": cruise(1, "round", [1, 2, 3])}),
    (503, 0, {"stDevChn": CHANNEL}),
    (1099, 0, {"iOperType": 0}),
    (1022, 0, {}),
    (700, 1, {"szNodeId": "3_0_0_0_98"}),
    (301, 0, {"iRequestType": 5}),
    (301, 1, {"iRequestType": 6}),
    (821, 0, {"szFuncName": "f", "szArgs": "a", "iRowStart": 0, "iPageRows": 10}),
    (1004, 0, {}),
    (721, 0, dict(CHANNEL, iQueryType=0, iNodeID=1, stRcdStartTime=DAY, stRcdEndTime=DAY_END, iWantedRcdNum=10)),
    (721, 1, dict(CHANNEL, iQueryType=1, iNodeID=1, stRcdStartTime=DAY, stRcdEndTime=DAY_END)),
    (723, 0, dict(CHANNEL, iOperType=0, strRcdFilename="2024-05-06 00:00:00")),
    (1103, 0, {"screenid": 1, "wndnum": 4, "wallid": 9}),
    (1105, 0, {"start": 1, "end": 4, "show": 1, "hidewnd": [2, 3]}),
    (1107, 0, {"start": 1, "end": 4, "show": 1}),
    (1109, 0, {}),
    (1111, 0, {}),
    (1115, 0, {}),
    (101, 0, {"iChannelNum": 1, "iStreamType": 0}),
    (800, 0, {"StruChannelNode 0": {"iChnID": 1, "iDevID": 1, "iPlatformID": 3, "iWindowID": 1},
              "StruChannelNode 2": {"iChnID": 2, "iDevID": 1, "iPlatformID": 3, "iWindowID": 4}}),
    (802, 0, {}),
    (813, 0, {"nLen": 5, "szLogicGroup": "group"}),
    (815, 0, {}),
    (806, 0, {"szGroupInfo": "groups", "szSchemaInfo": "schema"}),
    (804, 0, {}),
    (1044, 0, {"iOperType": 1, "iID": 1, "iIsDefault": 1, "szLayoutName": "four", "szLayoutInfo": "{}",
               "iLayoutInfoLen": 2}),
    (1042, 0, {}),
    (1081, 0, {"iOperType": 1}),
    (1025, 0, {"nHotspotType": 1, "nHotspotChnNum": 10}),
    (907, 0, {"eOperation": 0, "iStorageType": 0, "iChannel": CHANNEL, "vArgs": {"aChannels": CHANNEL}}),
    (907, 1, {"eOperation": 1, "iStorageType": 0, "iChannel": CHANNEL, "vArgs": {"aTask": 7}}),
    (907, 2, {"eOperation": 0, "iStorageType": 1, "iChannel": CHANNEL, "vArgs": {"aChannels": CHANNEL}}),
    (907, 3, {"eOperation": 1, "iStorageType": 1, "iChannel": CHANNEL}),
    (909, 0, {"stRcecordFileLockInfo": {"strRcdFilename": "F1"}, "iLockTimeLen": 60}),
    (1067, 0, dict(CHANNEL, iCaptureResult=0)),
    (1117, 0, {"szLastSplite": "1,4,1||2,3,"}),
    (600, 0, {"stAlarmItem": [{"stAlarmSourceItem": {"iPlatformID": 3, "iDeviceID": 1, "iChannelID": 1,
                                                     "iChannelTypeID": 101, "iAlarmType": 10}}]}),
    (1093, 0, dict(CHANNEL, iYear=2024, iMonth=5)),
    (1095, 0, dict(CHANNEL, iOperType=1, stLableInfo={"enType": 1, "iLableID": 4, "iLevel": 2,
                                                     "PosArray": [{"iXpos": 10, "iYpos": 20}],
                                                     "szContent": "门口", "szSubContent": "sub",
                                                     "szLink": "http://x/y", "szCmdLine": "cmd"})),
    (1097, 0, dict(CHANNEL)),
    (740, 1, {"iDevID": 1}),
    (905, 0, {}),
    (1001, 0, {"PlatformID": "3"}),
    (JSON_MESSAGE_COMMAND, 0, {"szJsonMsg": "{\"a\":1}"}),
    (1046, 0, {"szJson": "{\"iType\":1}"}),
    (1063, 0, {"szPlatformID": "3,4"}),
    (1113, 0, {"szPlatformID": "3,4"}),
    (600, 1, {"stAlarmItem": [{"stAlarmSourceItem": {"iPlatformID": 3, "iDeviceID": 1, "iChannelID": -1,
                                                     "iChannelTypeID": -1, "iAlarmType": 10}}]}),
    (600, 2, {"stAlarmItem": [{"stAlarmSourceItem": {"iPlatformID": 3, "iDeviceID": 25, "iChannelID": 4,
                                                     "iChannelTypeID": 101, "iAlarmType": 5}}]}),
]

# State the simulator is given before the requests above, so that its list replies hold items of
# every shape the readers take: cruises with their old tracks and one longer than a record holds,
# plans with several screens (one without channels, one of no screens, which is not reported),
# layouts.
PLATFORM_STATE = [
    (505, {"iOperType": 1, "stDevInfo": CHANNEL, "stCruiseInfo": cruise(2, "long", list(range(1, 131)), [7, 8])}),
    (505, {"iOperType": 1, "stDevInfo": CHANNEL, "stCruiseInfo": cruise(3, "empty", [])}),
    (834, {"iOperType": 5, "scenario": scenario(0, "wall", [(1, 4, [3, 1, 1, 101, 3, 1, 2, 101]), (2, 1, []),
                                                            (3, 9, [3, 1, 1, 101])], ctrltype=2)}),
    (834, {"iOperType": 5, "scenario": scenario(0, "none", [])}),
    (1044, {"iOperType": 1, "iID": 2, "iIsDefault": 0, "szLayoutName": "九画面", "szLayoutInfo": "{\"split\":9}",
            "iLayoutInfoLen": 11}),
]

# Pushes the simulator makes only inside its scenarios, written here as its handlers write theirs.
EXTRA_PUSHES = [
    {"SessionId": 0, "CommandID": 201, "Message": {"iPlatformID": 3, "iUnitType": 100, "iUnitNum": 2,
                                                   "stUnitStatusArray": [{"iUnitID": 1, "iStatusType": 1},
                                                                         {"iUnitID": 2, "iStatusType": 0}]}},
    {"SessionId": 0, "CommandID": 501, "Message": {"iOperResult": 42, "iOperType": 1, "iPlatformID": 3, "iDevID": 1,
                                                   "iChnID": 1, "iChnType": 1}},
    {"SessionId": 0, "CommandID": 808, "Message": {"stDateTime": DAY}},
    {"SessionId": 0, "CommandID": 904, "Message": {"stDataVersion": [{"iDataTypeVersion": t, "iDataVersion": 9}
                                                                     for t in range(1, 12)]}},
    {"SessionId": 0, "CommandID": 906, "Message": {"iNoticeType": 7}},
    {"SessionId": 0, "CommandID": 906, "Message": {"iNoticeType": 1, "iDataLen": 16, "szData": "\x03\x01\x01\x01" * 4}},
    {"SessionId": 0, "CommandID": 1047, "Message": {"szJson": {"iType": 1, "szNodeId": "3_#_1_1_#"}}},
    {"SessionId": 0, "CommandID": 1048, "Message": {"iNotice": 2, "szText": "更新"}},
    {"SessionId": 0, "CommandID": 1056, "Message": {"szJson": "{\"a\":1}"}},
    {"SessionId": 0, "SysID": 6, "CommandID": 829, "Message": {"iOperType": 3, "ncommandid": 5, "nparam": 1,
                                                               "nwaram": 2, "uuid": "u-1"}},
    {"SessionId": 0, "SysID": 6, "CommandID": 829,
     "Message": {"iOperType": 1, "url": "rtsp://x", "videoopertype": 1, "opentype": 0,
                 "devinfo": {"vmsplatformid": 3, "devid": 1, "chnid": 1, "chntype": 101, "streamtype": 0},
                 "screenctrlinfo": {"screenid": 1, "wndid": 1, "wallid": 9}}},
    {"SessionId": 0, "SysID": 6, "CommandID": 831, "Message": {"iOperType": 0, "iMasterID": 6, "iOnLine": 1}},
    {"SessionId": 0, "SysID": 6, "CommandID": 831,
     "Message": {"iOperType": 5, "vmdcsnum": 1, "vmdcs": [{"vmdcsid": 11, "vmdcsname": "从机", "vmsid": 6, "state": 0}]}},
    {"SessionId": 0, "SysID": 6, "CommandID": 831,
     "Message": {"iOperType": 2, "dcnum": 1, "dc": [{"dcid": 101, "dcname": "解码器", "dcip": "10.0.0.9",
                                                     "vmdcsname": "从机", "state": 0}]}},
    {"SessionId": 0, "SysID": 6, "CommandID": 831, "Message": {"iOperType": 6, "scenario": [{"scenarioid": 1, "state": 1}]}},
    # Every shape the push readers take apart: the devices' status, an alarm on a channel with its
    # linked camera, one on a device, the end of an alarm, a lock of a whole device, the wall's
    # windows all closed, a service gone, a decode service's list, short node data, a push that is
    # dropped and one of no known kind.
    {"SessionId": 0, "CommandID": 201, "Message": {"iPlatformID": 3, "iUnitType": 109, "iUnitNum": 3,
                                                   "stUnitStatusArray": [{"iUnitID": 1, "iStatusType": 1},
                                                                         {"iUnitID": 2, "iStatusType": 0}]}},
    {"SessionId": 0, "CommandID": 603,
     "Message": {"iAlarmID": 7, "stAlarmSourceItem": {"iPlatformID": 3, "iDeviceID": 1, "iChannelID": 2,
                                                      "iChannelTypeID": 101, "iDeviceType": 109, "iAlarmType": 10,
                                                      "iAlarmLevelType": 1},
                 "stLinkageEvent": {"iLinkageEventType": 1,
                                    "szLinkageParam": {"iPlatformID": 3, "iDeviceID": 1, "iChannelID": 1,
                                                       "iUsedLocalRecord": 1}},
                 "stDateTime": DAY, "stLinkagExInfo": {"szInfo": "门禁告警"}}},
    {"SessionId": 0, "CommandID": 603,
     "Message": {"iAlarmID": 8, "stAlarmSourceItem": {"iPlatformID": 3, "iDeviceID": 1, "iChannelID": -1,
                                                      "iChannelTypeID": -1, "iDeviceType": 109, "iAlarmType": 3},
                 "stLinkageEvent": {"iLinkageEventType": 1, "szLinkageParam": {"iPlatformID": 3, "iDeviceID": 1,
                                                                               "iChannelID": 2}},
                 "stDateTime": DAY_END}},
    {"SessionId": 0, "CommandID": 603, "Message": {"iAlarmID": 0, "stAlarmSourceItem": {"iDeviceID": 1}}},
    {"SessionId": 0, "CommandID": 794,
     "Message": {"stOperLockDeviceInfo": {"iOperType": 2, "iPlatformID": 3, "iDevID": 1}, "szReason": "检修",
                 "stLockUserInfo": {"szUserName": "admin", "iUserLevel": 1}, "iMonolizeType": 1}},
    {"SessionId": 0, "CommandID": 794,
     "Message": {"stOperLockDeviceInfo": {"iOperType": 1, "iPlatformID": 3, "iDevID": 1, "iChnID": 2},
                 "szReason": "", "stLockUserInfo": {"szUserName": "guest", "iUserLevel": 3}, "iMonolizeType": 0}},
    {"SessionId": 0, "SysID": 6, "CommandID": 829,
     "Message": {"iOperType": 0, "vmscloseall": 1, "screenctrlinfo": {"screenid": 1, "wndid": 0, "wallid": 9}}},
    {"SessionId": 0, "SysID": 6, "CommandID": 829, "Message": {"iOperType": 2, "screenid": 1, "wndnum": 9, "wallid": 9}},
    {"SessionId": 0, "SysID": 6, "CommandID": 829,
     "Message": {"iOperType": 4, "start": 1, "end": 4, "show": 1, "hidewnd": [2, 3]}},
    {"SessionId": 0, "SysID": 6, "CommandID": 831, "Message": {"iOperType": 4}},
    {"SessionId": 0, "SysID": 6, "CommandID": 831,
     "Message": {"iOperType": 5, "vmdcsnum": 3, "vmdcs": [{"vmdcsid": 11, "vmdcsname": "从机", "vmsid": 6, "state": 1},
                                                          {"vmdcsid": 12, "vmdcsname": "slave-2", "vmsid": 6,
                                                           "state": 0}]}},
    {"SessionId": 0, "CommandID": 906, "Message": {"iNoticeType": 1, "iDataLen": 8, "szData": "\x03\x01"}},
    {"SessionId": 0, "CommandID": 906, "Message": {"iNoticeType": 5}},
    {"SessionId": 0, "CommandID": 753, "Message": {"iOperResult": 0}},
    {"SessionId": 0, "CommandID": 4321, "Message": {"szPassword": "secret"}},
]

SEPARATOR = b"\x1e\x1e"
RESPONSE_JSON, REQUEST_JSON = b"\x07", b"\x06"


def platform_seeds():
    sim, srv = simulator()
    for command, message in PLATFORM_STATE:
        sim.HANDLERS[command](srv, {"SessionId": 1, "SrcPlatformID": 3, "SysID": 1000, "DstPlatformID": 3,
                                    "DstID": 1, "CommandID": command, "Message": message})
    for command, variant, message in PLATFORM_REQUESTS:
        srv.pushed = []
        srv.push = srv.pushed.append
        req = {"SessionId": 1, "SrcPlatformID": 3, "SysID": 1000, "DstPlatformID": 3, "DstID": 1,
               "CommandID": command, "Message": message}
        try:
            # A command the simulator does not know (the free JSON message) gets the plain answer.
            answer = sim.HANDLERS[command](srv, req) if command in sim.HANDLERS else None
        except (KeyError, TypeError, ValueError, AttributeError, IndexError) as e:
            print("fuzz_platform seeds: the simulator has no answer to %d (%s)" % (command, e), file=sys.stderr)
            answer = None
        if answer is None:
            answer = (command + 1, {"iOperResult": 0})
        reply_command, reply_message = answer
        text = json.dumps({"SessionId": 1, "SrcPlatformID": 3, "SysID": 1, "DstPlatformID": 3, "DstID": 1000,
                           "CommandID": reply_command, "Message": reply_message}, ensure_ascii=False)
        head = struct.pack("<HBB", command, variant, 40)
        body = RESPONSE_JSON + gbk(text)
        for push in srv.pushed:
            body += SEPARATOR + REQUEST_JSON + gbk(push)
        yield "reply_%d_%d" % (command, variant), head + body
    # A device whose connection text names a code number in place of its port (the simulator's
    # devices are all of one model).
    coded = {"iOperResult": 0, "iPlatformID": 3, "iDevID": 2, "iModelID": 50001, "szLoginName": "admin",
             "szLoginPWD": "dev2", "szDevConn": "Ip:10.0.0.2, Port:0, Mac:00-11-22-33-44-02 [CodeID:37010200]"}
    text = json.dumps({"SessionId": 1, "SrcPlatformID": 3, "SysID": 1, "DstPlatformID": 3, "DstID": 1000,
                       "CommandID": 741, "Message": coded})
    yield "reply_740_code_id", struct.pack("<HBB", 740, 0, 40) + RESPONSE_JSON + gbk(text)
    # A refused request and a reply to nobody.
    refused = json.dumps({"SessionId": 1, "CommandID": 706, "Message": {"iOperResult": 12}})
    yield "refused", struct.pack("<HBB", 705, 0, 3) + RESPONSE_JSON + gbk(refused)
    late = json.dumps({"SessionId": 77, "CommandID": 706, "Message": {"iOperResult": 0}})
    yield "late_reply", struct.pack("<HBB", 705, 0, 0) + RESPONSE_JSON + gbk(late)
    # The pushes, with a heartbeat and a request of another kind of body between them.
    pushes = [gbk(json.dumps(p, ensure_ascii=False)) for p in EXTRA_PUSHES]
    beat = gbk(json.dumps({"SessionId": 0, "CommandID": 0, "Message": {}}))
    for i, push in enumerate(pushes):
        yield "push_%d" % i, struct.pack("<HBB", 0xffff, 0, 5) + REQUEST_JSON + push
    yield "pushes", struct.pack("<HBB", 0xffff, 0, 63) + SEPARATOR.join(
        [REQUEST_JSON + beat] + [REQUEST_JSON + p for p in pushes] + [b"\x02" + b"<xml/>"])


# ---- local recordings: the players and the cutter ------------------------------------------------

def local_file_seeds():
    # The target's header: reader, seek percent, steps back, unused, then the cut's start and end.
    def head(reader, percent, steps, start=1000, end=1005):
        return struct.pack("<BBBBII", reader, percent, steps, 0, start, end)
    for name, data in qrf_seeds():
        yield "qrf_" + name, head(0, 50, 2) + data
        yield "cut_" + name, head(2, 0, 0) + data
    yield "cut_late_start", head(2, 0, 0, 1006, 2000) + recording(
        [(1, t % 2 == 0, t, b"\x00\x00\x00\x01\x65" + bytes(20)) for t in range(1000, 1010)], True)
    for name, data in avi_files():
        yield "avi_" + name, head(1, 0, 0) + data
        yield "avi_seek_" + name, head(1, 40, 0) + data


def avi_files():
    """Short AVI files from ffmpeg: MPEG-4 and H.264 video, one with audio. None without ffmpeg."""
    import tempfile
    made = [("mpeg4", ["-c:v", "mpeg4"]), ("h264", ["-c:v", "libx264", "-g", "5"]),
            ("mpeg4_audio", ["-c:v", "mpeg4", "-c:a", "pcm_s16le"])]
    with tempfile.TemporaryDirectory() as tmp:
        for name, codec in made:
            path = os.path.join(tmp, name + ".avi")
            inputs = ["-f", "lavfi", "-i", "testsrc2=size=64x48:rate=10"]
            if "audio" in name:
                inputs += ["-f", "lavfi", "-i", "sine=sample_rate=8000"]
            try:
                subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y"] + inputs +
                               ["-frames:v", "8", "-t", "0.8"] + codec + [path], check=True)
            except (OSError, subprocess.CalledProcessError) as e:
                print("fuzz_local_files seeds: no %s AVI from ffmpeg (%s)" % (name, e), file=sys.stderr)
                continue
            with open(path, "rb") as f:
                yield name, f.read()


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
             "fuzz_platform": platform_seeds, "fuzz_local_files": local_file_seeds,
             "fuzz_matrix_chncfg": chncfg_seeds, "fuzz_matrix_info": matrix_info_seeds,
             "fuzz_splicer_texts": splicer_text_seeds, "fuzz_matrix_map": matrix_map_seeds,
             "fuzz_matrix_split": split_seeds}[target]
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
