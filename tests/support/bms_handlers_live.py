"""Simulator handlers of the device tree, live stream URL, PTZ and exclusive lock commands.

Loaded by bms_simulator.py. State kept on the simulator object: presets and cruises per channel
and the locks that are held. Taking or releasing a lock pushes 794 to every client, as the
platform does.
"""

import json
import threading
import time

_state_lock = threading.Lock()


def _state(srv):
    with _state_lock:
        if not hasattr(srv, "live_state"):
            srv.live_state = {"presets": {}, "cruises": {}, "locks": {}}
        return srv.live_state


def _msg(req):
    m = req.get("Message")
    return m if isinstance(m, dict) else {}


def _walk(node):
    yield node
    for child in node.get("children", []):
        yield from _walk(child)


def _ids(node_id):
    """platform_domain_device_channel_type with '#' for 0."""
    parts = (node_id.split("_") + ["0"] * 5)[:5]
    return [int(p) if p.lstrip("-").isdigit() else 0 for p in parts]


def _same_node(tree_id, wanted):
    """Ids compared field by field; a '#' on either side matches anything."""
    a, b = (tree_id.split("_") + [""] * 5)[:5], (wanted.split("_") + [""] * 5)[:5]
    return all(x == y or "#" in (x, y) for x, y in zip(a, b))


def on_device_list(srv, req):
    """Children of the node that the request names in the client's form (a device is
    platform_#_device_#_100, without its domain)."""
    wanted = _msg(req).get("szNodeId", "")
    items = []
    for node in _walk(srv.tree):
        if wanted and _same_node(node["szNodeId"], wanted):
            for child in node.get("children", []):
                items.append({"iNodeType": child["iNodeType"], "szNodeId": child["szNodeId"],
                              "szNodeName": child["szNodeName"], "iNodeStatus": child.get("iNodeStatus", 1),
                              "iSubNodeFlag": 1 if child.get("children") else 0})
            break
    return 701, {"iOperResult": 0, "szUpNodeId": wanted, "iNodeSum": len(items), "iNodeNum": len(items),
                 "stCmdNodeItemInfo": items}


def on_all_node_data(srv, req):
    """The tree text is made once: clients fetch it many times at once. The scenario's
    "tree_pace_ms" spaces the replies of one connection, so that a client that parses them one
    at a time is not flooded past its receive budget."""
    pace = srv.scenario.get("tree_pace_ms", 0)
    if pace:
        time.sleep(pace / 1000.0)
    with _state_lock:
        text = getattr(srv, "live_tree_text", None)
        if text is None:
            text = srv.live_tree_text = json.dumps(srv.tree, ensure_ascii=False)
    return 706, {"iOperResult": 0, "root": text}


def on_real_video_url(srv, req):
    """The scenario's "live_urls" (node id -> URL, '#' matching any field) answer first, by
    platform, device and channel; other channels get an RTSP address of the simulator's form."""
    m = _msg(req)
    if m.get("iChannelNum", 0) <= 0:
        return 102, {"iOperResult": 15}
    asked = "%d_#_%d_%d_#" % (req.get("DstPlatformID", 0), req.get("DstID", 0), m.get("iChannelNum", 0))
    for node_id, mapped in srv.scenario.get("live_urls", {}).items():
        if _same_node(node_id, asked):
            return 102, {"iOperResult": 0, "szStreamURI": mapped}
    url = "rtsp://127.0.0.1:554/live/%d_%d_%d_%d" % (req.get("DstPlatformID", 0), req.get("DstID", 0),
                                                     m.get("iChannelNum", 0), m.get("iStreamType", 0))
    return 102, {"iOperResult": 0, "szStreamURI": url}


def on_capture_log(srv, req):
    return None  # a notice: recorded, never answered


def on_dev_and_chn_status(srv, req):
    devices, channels = [], []
    for node in _walk(srv.tree):
        ids = _ids(node["szNodeId"])
        if node["iNodeType"] == 100:
            devices.append({"iDevID": ids[2], "iStatus": node.get("iNodeStatus", 1)})
        elif node["iNodeType"] in (101, 102, 103):
            channels.append({"iDevID": ids[2], "iChnID": ids[3], "iStatus": node.get("iNodeStatus", 1)})
    return 1062, {"iOperResult": 0, "stDevStatus": devices, "stChnStatus": channels}


def on_gb28181_codes(srv, req):
    items = []
    for node in _walk(srv.tree):
        p, d, dev, ch, t = _ids(node["szNodeId"])
        if t not in (99, 100, 101, 102, 103):
            continue
        items.append({"iPlatformID": p, "iDomainID": d, "iDevID": dev, "iChnID": ch, "iNodeType": t,
                      "szNodeName": node["szNodeName"], "szGBCode": "3402%06d%02d%04d%04d" % (p, t % 100, dev, ch)})
    return 402, {"iOperResult": 0, "iNum": len(items), "stCodeInfo": items}


def _channel_key(req, m, chn_key):
    return (req.get("DstPlatformID", 0), req.get("DstID", 0), m.get(chn_key, 0))


def _locked_for(srv, req, chn):
    """42 when another login holds a lock on the channel or its device."""
    locks = _state(srv)["locks"]
    p, d = req.get("DstPlatformID", 0), req.get("DstID", 0)
    for key in ((p, d, chn, 1), (p, d, 0, 2)):
        holder = locks.get(key)
        if holder is not None and holder["login"] != req.get("SysID"):
            return True
    return False


def on_ptz_control(srv, req):
    m = _msg(req)
    if _locked_for(srv, req, m.get("iChannel", 0)):
        srv.push(json.dumps({"SessionId": 0, "CommandID": 501, "Message": {
            "iOperResult": 42, "iOperType": 1, "iPlatformID": req.get("DstPlatformID", 0),
            "iDevID": req.get("DstID", 0), "iChnID": m.get("iChannel", 0), "iChnType": 1}}))
    return None  # PTZ commands are not answered


def on_set_preset(srv, req):
    m = _msg(req)
    presets = _state(srv)["presets"].setdefault(_channel_key(req, m, "iChannel"), {})
    op, index = m.get("iOperType"), m.get("iIndex", 0)
    if op in (0, 1):
        presets[index] = m.get("szName", "")
    elif op == 2:
        presets.clear()
    return 511, {"iOperResult": 0}


def on_get_preset(srv, req):
    m = _msg(req)
    presets = _state(srv)["presets"].get(_channel_key(req, m, "iChnID"), {})
    items = [{"iIndex": i, "iDefaultPreset": 0, "szName": n} for i, n in sorted(presets.items())]
    return 513, {"iOperResult": 0, "iChnID": m.get("iChnID", 0), "iNum": len(items), "stPreset": items}


def on_set_default_preset(srv, req):
    return 515, {"iOperResult": 0}


def on_get_cruise(srv, req):
    chn = _msg(req).get("stDevChn", {})
    key = (chn.get("iPlatformID", 0), chn.get("iDevID", 0), chn.get("iChnID", 0))
    items = list(_state(srv)["cruises"].get(key, {}).values())
    return 504, {"iOperResult": 0, "iNum": len(items), "stCruiseInfo": items}


def on_cruise_ctrl(srv, req):
    m = _msg(req)
    dev, info = m.get("stDevInfo", {}), dict(m.get("stCruiseInfo", {}))
    key = (dev.get("iPlatformID", 0), dev.get("iDevID", 0), dev.get("iChnID", 0))
    cruises = _state(srv)["cruises"].setdefault(key, {})
    if m.get("iOperType") == 3:
        cruises.pop(info.get("iCruiseID"), None)
    else:
        cruises[info.get("iCruiseID")] = info
    return 506, {"iOperResult": 0}


def on_keep_watch(srv, req):
    return 1100, {"iOperResult": 0, "iStatus": 1 if _msg(req).get("enOperType") == 1 else 0}


def _lock_key(target):
    op = target.get("iOperType", 0)
    chn = target.get("iChnID", 0) if op == 1 else 0
    return (target.get("iPlatformID", 0), target.get("iDevID", 0), chn, op)


def on_lock_device(srv, req):
    m = _msg(req)
    target = m.get("stOperLockDeviceInfo", {})
    key = _lock_key(target)
    locks = _state(srv)["locks"]
    holder = locks.get(key)
    if holder is not None and holder["login"] != req.get("SysID"):
        return 791, {"iOperResult": 42}
    if m.get("iLock"):
        locks[key] = {"login": req.get("SysID"), "reason": m.get("szLockReason", ""), "lock": m.get("iLock")}
    else:
        locks.pop(key, None)
    srv.push(json.dumps({"SessionId": 0, "CommandID": 794, "Message": {
        "stOperLockDeviceInfo": target, "szReason": m.get("szLockReason", ""),
        "stLockUserInfo": {"szUserName": "user%s" % req.get("SysID"), "iUserLevel": 1},
        "iMonolizeType": 1 if m.get("iLock") else 0}}, ensure_ascii=False))
    return 791, {"iOperResult": 0}


def on_lock_status(srv, req):
    target = _msg(req).get("stOperLockDeviceInfo", {})
    holder = _state(srv)["locks"].get(_lock_key(target))
    return 793, {"iOperResult": 0, "stOperLockDeviceInfo": target, "iLock": holder["lock"] if holder else 0,
                 "iUserMonolizeRight": 1 if holder else 0,
                 "stLockUserInfo": {"szUserName": "user%s" % holder["login"] if holder else "", "iUserLevel": "1"},
                 "szLockReason": holder["reason"] if holder else ""}


HANDLERS = {
    101: on_real_video_url,
    401: on_gb28181_codes,
    500: on_ptz_control,
    503: on_get_cruise,
    505: on_cruise_ctrl,
    510: on_set_preset,
    512: on_get_preset,
    700: on_device_list,
    705: on_all_node_data,
    514: on_set_default_preset,
    790: on_lock_device,
    792: on_lock_status,
    1061: on_dev_and_chn_status,
    1067: on_capture_log,
    1099: on_keep_watch,
}
