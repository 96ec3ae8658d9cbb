"""Simulator handlers of the TV-wall commands: wall services, control rights, streams to wall
windows, the camera to matrix map, keyboards, scenarios and their states, polling, screen split
and splicing.

Loaded by bms_simulator.py. State kept on the simulator object: who holds each wall, the
scenarios and their running states, the last splice. Changes made on a wall are pushed to every
client (829 for screen control, 831 for scenario states), as the wall services do.
"""

import json
import threading

_state_lock = threading.RLock()


def _state(srv):
    with _state_lock:
        if not hasattr(srv, "wall_state"):
            srv.wall_state = {"holders": {}, "scenarios": {}, "states": {}, "next_id": 100, "last_splice": None}
        return srv.wall_state


def _msg(req):
    m = req.get("Message")
    return m if isinstance(m, dict) else {}


def _push(srv, command, sys_id, message):
    srv.push(json.dumps({"SessionId": 0, "SysID": sys_id, "CommandID": command, "Message": message},
                        ensure_ascii=False))


def on_matrix_info(srv, req):
    return 820, {"iOperResult": 0, "iMatrixNum": 1,
                 "stMatrixInfo": [{"iMatrixID": 6, "szMatrixName": "wall-6", "iOnLine": 1}]}


def on_oper_matrix(srv, req):
    m = _msg(req)
    matrix, user = m.get("iMatrixID"), m.get("stUserInfo", {})
    holders = _state(srv)["holders"]
    with _state_lock:
        holder = holders.get(matrix)
        if holder is not None and holder["login"] != req.get("SysID"):
            return 826, {"iOperResult": 42, "szIP": "127.0.0.1", "uiPort": 9000,
                         "stUserInfo": {"szUserName": holder["name"], "iUserLevel": holder["level"]}}
        if m.get("iLock"):
            holders[matrix] = {"login": req.get("SysID"), "name": user.get("szUserName", ""),
                               "level": user.get("iUserLevel", 0)}
        else:
            holders.pop(matrix, None)
    return 826, {"iOperResult": 0}


def on_stream_to_matrix(srv, req):
    m = _msg(req)
    op = m.get("iOperType")
    if op not in (0, 1):
        return 781, {"iOperResult": 64}
    push = dict(m)
    reply = {"iOperResult": 0}
    if op == 1:
        dev = m.get("devinfo", {})
        url = "rtsp://127.0.0.1:554/wall/%d_%d_%d" % (dev.get("vmsplatformid", 0), dev.get("devid", 0),
                                                      dev.get("chnid", 0))
        reply["url"] = push["url"] = url
    _push(srv, 829, req.get("DstID", 0), push)
    return 781, reply


def on_matrix_id_map(srv, req):
    items = [{"iPlatformID": srv.args.platform_id, "iDevID": d, "iDevChannelID": 1, "iChannelType": 101,
              "strChannelExtParam": "point-%d" % d} for d in (1, 2)]
    return 1021, {"iOperResult": 0, "StruDevChnnel": items}


def on_keyboards(srv, req):
    return 1019, {"iOperResult": 0, "KBInfoArray": [{
        "nVMSID": 6, "szKBName": "desk-1", "nKBType": 1, "nKBInputType": 0, "szUsrName": "kb", "szPsw": "kb-pass",
        "nPort": 9100, "szIP": "127.0.0.1", "nSerialPort": 0, "szSerialParam": "", "nSerialType": 0,
        "nUseType": 1}]}


def on_add_scenario(srv, req):
    m = _msg(req)
    st = _state(srv)
    op = m.get("iOperType")
    with _state_lock:
        if op in (5, 6):
            scenario = dict(m.get("scenario", {}))
            if op == 5:
                scenario["scenarioid"] = st["next_id"]
                st["next_id"] += 1
            elif scenario.get("scenarioid") not in st["scenarios"]:
                return 835, {"iOperResult": 41}
            st["scenarios"][scenario["scenarioid"]] = scenario
            reply = {"iOperResult": 0, "scenarioid": scenario["scenarioid"]}
        elif op == 7:
            st["scenarios"].pop(m.get("scenarioid"), None)
            st["states"].pop(m.get("scenarioid"), None)
            return None  # a delete is not answered
        else:
            reply = {"iOperResult": 39}
    return 835, reply


def on_get_scenario(srv, req):
    wanted = _msg(req).get("scenarioid", 0)
    with _state_lock:
        items = [s for i, s in sorted(_state(srv)["scenarios"].items()) if wanted in (0, i)]
    return 837, {"iOperResult": 0, "scenario": items}


def on_scenario_state(srv, req):
    m = _msg(req)
    st = _state(srv)
    if m.get("iType") == 9:
        with _state_lock:
            items = [{"scenarioid": i, "state": st["states"].get(i, 0)} for i in sorted(st["scenarios"])]
        return 833, {"iOperResult": 0, "scenario": items}
    if m.get("iType") in (3, 4):
        with _state_lock:
            st["states"][m.get("scenarioid")] = 1 if m.get("iType") == 3 else 0
            state = st["states"][m.get("scenarioid")]
        _push(srv, 831, 6, {"iOperType": 6, "scenario": [{"scenarioid": m.get("scenarioid"), "state": state}]})
    return None  # start and stop are notices


def on_polling(srv, req):
    return 1080, {"iOperResult": 0, "polling": [{"id": 1, "interval": 10, "channels": [1, 2]}]}


def on_split(srv, req):
    m = _msg(req)
    _push(srv, 829, 6, {"iOperType": 2, "screenid": m.get("screenid"), "wndnum": m.get("wndnum"),
                        "wallid": m.get("wallid")})
    return 1104, {"iOperResult": 0}


def on_splice(srv, req):
    m = _msg(req)
    if req.get("CommandID") == 1105:
        _push(srv, 829, 6, {"iOperType": 4, "start": m.get("start"), "end": m.get("end"), "show": m.get("show"),
                            "hidewnd": m.get("hidewnd", [])})
    return req.get("CommandID") + 1, {"iOperResult": 0}


def on_splice_mode(srv, req):
    return req.get("CommandID") + 1, {"iOperResult": 0}


def on_splicer_info(srv, req):
    return 1116, {"iOperResult": 0, "splicerinfo": {
        "id": 1, "name": "splicer-1", "vmsid": 6, "vender": 2, "param": "baud=9600", "address": 1,
        "matrixscreen": "1,2,3,4", "chnnum": 4, "splicerscreen": "2x2", "spliteinfo": "", "usetype": 1}}


def on_save_last_splice(srv, req):
    with _state_lock:
        _state(srv)["last_splice"] = _msg(req).get("szLastSplite")
    return None  # not answered


HANDLERS = {
    780: on_stream_to_matrix,
    819: on_matrix_info,
    825: on_oper_matrix,
    832: on_scenario_state,
    834: on_add_scenario,
    836: on_get_scenario,
    1018: on_keyboards,
    1020: on_matrix_id_map,
    1079: on_polling,
    1103: on_split,
    1105: on_splice,
    1107: on_splice,
    1109: on_splice_mode,
    1111: on_splice_mode,
    1115: on_splicer_info,
    1117: on_save_last_splice,
}
