"""Simulator handlers of the TV-wall commands: wall services, control rights, streams to wall
windows, the camera to matrix map, keyboards, scenarios and their states, polling, screen split
and splicing.

Loaded by bms_simulator.py. State kept on the simulator object: who holds each wall, the
scenarios and their running states, the last splice. Changes made on a wall are pushed to every
client (829 for screen control, 831 for scenario states), as the wall services do.

The wall layout comes from the scenario's "wall" object; every key is optional:

    {"walls": [{"id": 6, "name": "wall-6",          # the wall services of 819, in reply order
                "grid": [2, 2], "wndnum": 4,         # screens 1..n laid out row by row, 1920 x 1080 each
                "screens": [{"id": 1, "wndnum": 4, "rect": [x1, y1, x2, y2],
                             "slave": 11, "decoder": 101, "chn": 1}, ...],   # instead of the grid
                "split_xml": "...", "chn_xml": "...",  # texts sent instead of the generated ones
                "split_num": 1}],                    # "SplitScreenNum" sent (default 1)
     "matrix_num": 1,                                # "MatrixNum" sent (default: the walls' count)
     "slaves": [{"id": 11, "name": "slave-11", "wall": 6}],
     "decoders": [{"id": 101, "name": "decoder-1", "slave": 11, "ip": "127.0.0.2"}],
     "keyboards": [{"nVMSID": 6, "szKBName": ..., "nKBType": 10000, "nSerialPort": 1,
                    "szSerialParam": "9600,8,N,1", "nUseType": 1, ...}],     # 1018's KBInfoArray
     "matrix_map": [{"iPlatformID": 1, "iDevID": 1, "iDevChannelID": 1, "iChannelType": 101,
                     "strChannelExtParam": "{\"basicparam\":{\"matrixid\":1}}"}],   # 1020's items
     "splicer": {"usetype": 1, "param": "1,9600,0,0", ...},                 # over 1115's defaults
     "scenarios": [{"scenarioid": 30, "vmsid": 6, "name": ..., "ctrltype": 1, "screeninfo": [...]}]}

Without "walls" there is wall 6 "wall-6" of 2 x 2 screens with 4 windows each. A wall laid out
by its grid has screen k fed by slave service 11 ("slave-11"), decoder 100 + k ("decoder-k") and
channel k. Without "matrix_map" the
k-th video channel of the device tree has matrix number k. The splicer's "spliteinfo" is the
last text stored with 1117, once one was.

Control right: 825 gives a free wall to the login that asks and answers 42 with the holder to any
other; the wall lock (790, kind 3) takes it over for a user of an equal or higher level ("wall":
{"levels": {user: level}}, default 1; lower: 54) and tells the old holder alone (794), or gives
it up (iLock 1).

Commands on standard input (see bms_simulator.py):
    wallstate master WALL ONLINE | slave ID ONLINE | decoder ID ONLINE
pushes the service state (831, kinds 0, 5 and 2) with the names of the layout; ONLINE is 1 or 0.
    splicer {"param": "2,19200,0,0", "address": 7, ...}
changes fields of the splicer record that 1115 answers from then on, as an administrator would.
    wallholder WALL
prints "holder WALL LOGIN" with the login (SysID) holding the wall's control, or "holder WALL -".
    wallsteal WALL USER
makes the next grant of WALL (825) taken over at once by USER (level 1, no connection), as another
client's wall lock would: the granted login hears of it (794) right behind the grant's answer.
"""

import json
import sys
import threading

_state_lock = threading.RLock()


def _state(srv):
    with _state_lock:
        if not hasattr(srv, "wall_state"):
            srv.wall_state = {"holders": {}, "scenarios": {}, "states": {}, "next_id": 100, "last_splice": None}
            # Plans the platform holds from the start (836's items), stopped.
            cfg = srv.scenario.get("wall", {}) if isinstance(getattr(srv, "scenario", None), dict) else {}
            for plan in cfg.get("scenarios", []):
                srv.wall_state["scenarios"][plan["scenarioid"]] = dict(plan)
                srv.wall_state["states"][plan["scenarioid"]] = 2
        return srv.wall_state


def _msg(req):
    m = req.get("Message")
    return m if isinstance(m, dict) else {}


def _push(srv, command, sys_id, message):
    srv.push(json.dumps({"SessionId": 0, "SysID": sys_id, "CommandID": command, "Message": message},
                        ensure_ascii=False))


# ---- wall layout ------------------------------------------------------------------------------

SCREEN_W, SCREEN_H = 1920, 1080


def layout(srv):
    """The scenario's "wall" object with its defaults filled in."""
    scenario = srv.scenario if isinstance(getattr(srv, "scenario", None), dict) else {}
    cfg = scenario.get("wall", {})
    walls = []
    for w in cfg.get("walls", [{"id": 6, "name": "wall-6"}]):
        wall = dict(w)
        if "screens" not in wall:
            cols, rows = wall.get("grid", [2, 2])
            wall["screens"] = [{"id": r * cols + c + 1, "wndnum": wall.get("wndnum", 4),
                                "rect": [c * SCREEN_W, r * SCREEN_H, (c + 1) * SCREEN_W, (r + 1) * SCREEN_H],
                                "slave": 11, "decoder": 100 + r * cols + c + 1, "chn": r * cols + c + 1}
                               for r in range(rows) for c in range(cols)]
        walls.append(wall)
    slaves = cfg.get("slaves")
    if slaves is None:
        slaves = [{"id": 11, "name": "slave-11", "wall": walls[0]["id"] if walls else 0}]
    decoders = cfg.get("decoders")
    if decoders is None:
        decoders = {}
        for w in walls:
            for s in w["screens"]:
                decoders.setdefault(s.get("decoder", 0), {"id": s.get("decoder", 0), "name": "decoder-%d" % s["id"],
                                                          "slave": s.get("slave", 0), "ip": "127.0.0.2"})
        decoders = list(decoders.values())
    return {"walls": walls, "matrix_num": cfg.get("matrix_num", len(walls)), "slaves": slaves,
            "decoders": decoders, "keyboards": cfg.get("keyboards"), "matrix_map": cfg.get("matrix_map"),
            "splicer": cfg.get("splicer", {})}


def split_xml(wall):
    if "split_xml" in wall:
        return wall["split_xml"]
    items = "".join('<SCREEN%d><CONFIG SCREENID="%d" WNDNUM="%d" XBEGIN="%d" YBEGIN="%d" XEND="%d" YEND="%d"/>'
                    "</SCREEN%d>" % ((i + 1, s["id"], s.get("wndnum", 1)) + tuple(s["rect"]) + (i + 1,))
                    for i, s in enumerate(wall["screens"]))
    return "<NUM>%d</NUM>%s" % (len(wall["screens"]), items)


def chn_xml(wall):
    if "chn_xml" in wall:
        return wall["chn_xml"]
    items = "".join('<CONFIG%d><CONFIG SCREENID="%d" VMDCSID="%d" DCID="%d" CHN="%d"/></CONFIG%d>'
                    % (i + 1, s["id"], s.get("slave", 0), s.get("decoder", 0), s.get("chn", 0), i + 1)
                    for i, s in enumerate(wall["screens"]))
    return "<NUM>%d</NUM>%s" % (len(wall["screens"]), items)


def matrix_info_message(srv):
    """The "Message" of the 819 reply."""
    lay = layout(srv)
    infos = [{"Name": w.get("name", ""), "MatrixID": w["id"], "SplitScreenNum": w.get("split_num", 1),
              "SplitScreen": [{"SplitScreen": split_xml(w), "ChnCfg": chn_xml(w)}]} for w in lay["walls"]]
    return {"iOperResult": 0, "MatrixNum": lay["matrix_num"], "MatrixInfo": infos}


def on_matrix_info(srv, req):
    return 820, matrix_info_message(srv)


def _level(srv, user):
    """A user's level for the wall lock: the scenario's "wall": {"levels": {user: level}}, else 1."""
    scenario = srv.scenario if isinstance(getattr(srv, "scenario", None), dict) else {}
    return int(scenario.get("wall", {}).get("levels", {}).get(user, 1))


def _requester(srv, req, named=""):
    login = req.get("SysID")
    name = named or srv.login_users.get(login, "")
    return {"login": login, "name": name, "level": _level(srv, name), "conn": getattr(srv.local, "conn", None)}


def on_oper_matrix(srv, req):
    """The control request: the wall goes to the first login that asks; any other is told who
    holds it (42). It is given up with the wall lock (790, kind 3)."""
    m = _msg(req)
    matrix, user = m.get("iMatrixID"), m.get("stUserInfo", {})
    holders = _state(srv)["holders"]
    with _state_lock:
        holder = holders.get(matrix)
        if holder is not None and holder["login"] != req.get("SysID"):
            return 826, {"iOperResult": 42, "szIP": "127.0.0.1", "uiPort": 9000,
                         "stUserInfo": {"szUserName": holder["name"], "iUserLevel": holder["level"]}}
        holders[matrix] = _requester(srv, req, user.get("szUserName", ""))
        thief = _state(srv).get("steals", {}).pop(matrix, None)
        if thief is not None:
            holders[matrix] = {"login": -1, "name": thief, "level": 1, "conn": None}
            srv.local.after_reply.append(json.dumps({"SessionId": 0, "CommandID": 794, "Message": {
                "stOperLockDeviceInfo": {"iOperType": 3, "iPlatformID": 1, "iDevID": matrix, "iChnID": -1},
                "szReason": "", "stLockUserInfo": {"szUserName": thief, "iUserLevel": 1},
                "iMonolizeType": 1}}, ensure_ascii=False))
    return 826, {"iOperResult": 0}


def on_wall_lock(srv, req):
    """The wall lock (790 with kind 3, the wall in iDevID). iLock 1 gives the wall up; any other
    value takes it: from another holder only for a user of an equal or higher level (else 54),
    and the old holder alone hears of it (794)."""
    m = _msg(req)
    target = m.get("stOperLockDeviceInfo", {})
    wall = target.get("iDevID", 0)
    holders = _state(srv)["holders"]
    me = _requester(srv, req)
    with _state_lock:
        holder = holders.get(wall)
        if m.get("iLock") == 1:
            if holder is not None and holder["login"] == me["login"]:
                holders.pop(wall, None)
            return 791, {"iOperResult": 0}
        if holder is not None and holder["login"] != me["login"]:
            if me["level"] < holder["level"]:
                return 791, {"iOperResult": 54}
            srv.push_to(holder["conn"], json.dumps({"SessionId": 0, "CommandID": 794, "Message": {
                "stOperLockDeviceInfo": target, "szReason": m.get("szLockReason", ""),
                "stLockUserInfo": {"szUserName": me["name"], "iUserLevel": me["level"]},
                "iMonolizeType": 1}}, ensure_ascii=False))
        holders[wall] = me
    return 791, {"iOperResult": 0}


def on_lock_device(srv, req):
    if _msg(req).get("stOperLockDeviceInfo", {}).get("iOperType") == 3:
        return on_wall_lock(srv, req)
    return sys.modules["bms_handlers_live"].on_lock_device(srv, req)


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


def channel_nodes(tree):
    """The video channels of the device tree, in tree order."""
    out = []

    def walk(node):
        if node.get("iNodeType") == 101:
            out.append(node["szNodeId"])
        for child in node.get("children", []):
            walk(child)

    walk(tree)
    return out


def matrix_map_items(srv):
    items = layout(srv)["matrix_map"]
    if items is not None:
        return items
    items = []
    for k, node in enumerate(channel_nodes(srv.tree), start=1):
        platform, _, device, channel, kind = node.split("_")
        items.append({"iPlatformID": int(platform), "iDevID": int(device), "iDevChannelID": int(channel),
                      "iChannelType": int(kind), "strChannelExtParam": json.dumps({"basicparam": {"matrixid": k}})})
    return items


def on_matrix_id_map(srv, req):
    return 1021, {"iOperResult": 0, "StruDevChnnel": matrix_map_items(srv)}


DEFAULT_KEYBOARDS = [{"nVMSID": 6, "szKBName": "desk-1", "nKBType": 10000, "nKBInputType": 2, "szUsrName": "kb",
                      "szPsw": "kb-pass", "nPort": 9100, "szIP": "127.0.0.1", "nSerialPort": 1,
                      "szSerialParam": "9600,8,N,1", "nSerialType": 0, "nUseType": 1}]


def on_keyboards(srv, req):
    keyboards = layout(srv)["keyboards"]
    return 1019, {"iOperResult": 0, "KBInfoArray": DEFAULT_KEYBOARDS if keyboards is None else keyboards}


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
                # A new plan waits for its time when it has one, else it stands stopped.
                st["states"][scenario["scenarioid"]] = 1 if scenario.get("ctrltype") == 2 else 2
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
            items = [{"scenarioid": i, "state": st["states"].get(i, 2)} for i in sorted(st["scenarios"])]
        return 833, {"iOperResult": 0, "scenario": items}
    if m.get("iType") in (3, 4):
        with _state_lock:
            # Scenario states: 0 running, 1 waiting for its start time, 2 stopped.
            st["states"][m.get("scenarioid")] = 0 if m.get("iType") == 3 else 2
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


DEFAULT_SPLICER = {"id": 1, "name": "splicer-1", "vmsid": 6, "vender": 0, "param": "1,9600,0,0", "address": 1,
                   "matrixscreen": "1,1,1;2,2,2;3,3,3;4,4,4;", "chnnum": 4,
                   "splicerscreen": "01,1;02,2;03,3;04,4;", "spliteinfo": "", "usetype": 2}


def on_splicer_info(srv, req):
    info = dict(DEFAULT_SPLICER)
    info.update(layout(srv)["splicer"])
    with _state_lock:
        info.update(_state(srv).get("splicer_changes", {}))
        last = _state(srv)["last_splice"]
    if last is not None:
        info["spliteinfo"] = last
    return 1116, {"iOperResult": 0, "splicerinfo": info}


def on_save_last_splice(srv, req):
    with _state_lock:
        _state(srv)["last_splice"] = _msg(req).get("szLastSplite")
    return None  # not answered


def wall_state(srv, rest):
    """The "wallstate" command: one service-state push (831)."""
    words = rest.split()
    if len(words) != 3 or words[0] not in ("master", "slave", "decoder"):
        return "usage: wallstate master WALL ONLINE | slave ID ONLINE | decoder ID ONLINE"
    kind, ident, online = words[0], int(words[1]), int(words[2])
    lay = layout(srv)
    # The platform reports a slave or decoder online with state 0.
    state = 0 if online else 1
    if kind == "master":
        _push(srv, 831, ident, {"iOperType": 0, "iMasterID": ident, "iOnLine": online})
    elif kind == "slave":
        slave = next((s for s in lay["slaves"] if s["id"] == ident), {"id": ident, "name": "", "wall": 0})
        _push(srv, 831, slave.get("wall", 0), {"iOperType": 5, "vmdcsnum": 1, "vmdcs": [
            {"vmdcsid": ident, "vmdcsname": slave.get("name", ""), "vmsid": slave.get("wall", 0), "state": state}]})
    else:
        decoder = next((d for d in lay["decoders"] if d["id"] == ident), {"id": ident, "name": "", "slave": 0})
        slave = next((s for s in lay["slaves"] if s["id"] == decoder.get("slave")), {"name": "", "wall": 0})
        _push(srv, 831, slave.get("wall", 0), {"iOperType": 2, "dcnum": 1, "dc": [
            {"dcid": ident, "dcname": decoder.get("name", ""), "dcip": decoder.get("ip", ""),
             "vmdcsname": slave.get("name", ""), "state": state}]})
    return None


def set_splicer(srv, rest):
    """The "splicer" command: fields of the splicer record changed from now on."""
    try:
        fields = json.loads(rest)
    except ValueError:
        fields = None
    if not isinstance(fields, dict):
        return "usage: splicer {JSON object of splicer record fields}"
    with _state_lock:
        _state(srv).setdefault("splicer_changes", {}).update(fields)
    return None


def wall_holder(srv, rest):
    """The "wallholder" command: prints "holder WALL LOGIN" for the login holding the wall, or
    "holder WALL -" when none does."""
    try:
        wall = int(rest)
    except ValueError:
        return "usage: wallholder WALL"
    with _state_lock:
        holder = _state(srv)["holders"].get(wall)
    print("holder %d %s" % (wall, "-" if holder is None else holder["login"]), flush=True)
    return None


def wall_steal(srv, rest):
    """The "wallsteal" command: the next grant of WALL goes to USER right behind its answer."""
    wall, _, user = rest.strip().partition(" ")
    try:
        wall = int(wall)
    except ValueError:
        return "usage: wallsteal WALL USER"
    if not user:
        return "usage: wallsteal WALL USER"
    with _state_lock:
        _state(srv).setdefault("steals", {})[wall] = user
    return None


COMMANDS = {"wallstate": wall_state, "splicer": set_splicer, "wallholder": wall_holder, "wallsteal": wall_steal}


HANDLERS = {
    780: on_stream_to_matrix,
    790: on_lock_device,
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
