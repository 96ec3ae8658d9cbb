"""Simulator handlers of the alarm history, alarm report, alarm confirmation and AR label commands.

Loaded by bms_simulator.py. State kept on the simulator object: the alarm history (seeded with
the scenario's "alarm_count" alarms on the tree's channels, default 0) and the AR labels per
channel. A reported alarm joins the history and is pushed (603) to every client, as the platform
does. History pages are numbered from 1.
"""

import json
import threading

_state_lock = threading.Lock()


def _msg(req):
    m = req.get("Message")
    return m if isinstance(m, dict) else {}


def _channels(srv):
    def walk(node):
        yield node
        for child in node.get("children", []):
            yield from walk(child)
    for node in walk(srv.tree):
        if node["iNodeType"] == 101:
            p, _, d, c, _ = node["szNodeId"].split("_")
            yield int(p), int(d), int(c), node["szNodeName"]


def _state(srv):
    with _state_lock:
        if not hasattr(srv, "alarm_state"):
            alarms = []
            chans = list(_channels(srv))
            for i in range(int(srv.scenario.get("alarm_count", 0))):
                p, d, c, name = chans[i % len(chans)]
                alarms.append({"iAlarmID": i + 1, "iAlarmStatus": 0, "iDeviceType": 109, "iAlarmType": 10,
                               "iAlarmLevel": 1, "stAlarmTime": _time(2024, 5, 6, 7, 8, i % 60),
                               "iPlatformID": p, "iDomainID": 1, "szDomainName": "区域1", "iDeviceID": d,
                               "szDeviceName": "设备%d" % d, "iChannelID": c, "iChannelTypeID": 101,
                               "szChannemName": name, "szDescriKey": "seeded", "iAlarmRepeatNum": 1,
                               "iAlarmShieldTime": 0})
            srv.alarm_state = {"alarms": alarms, "labels": {}, "next_id": len(alarms) + 1}
        return srv.alarm_state


def _time(y, mo, d, h, mi, s, ms=0):
    return {"iYear": y, "iMonth": mo, "iDay": d, "iHour": h, "iMinute": mi, "iSecond": s, "iMilliSecond": ms}


def _matches(alarm, m):
    qt = m.get("iQueryType", 0)
    if qt == 0:
        if m.get("iDeviceID", -1) > 0 and alarm["iDeviceID"] != m["iDeviceID"]:
            return False
        if m.get("iChannelID", -1) > 0 and alarm["iChannelID"] != m["iChannelID"]:
            return False
        return True
    key = m.get("szKeyName", "")
    where = alarm["szDeviceName"] if qt == 3 else alarm["szChannemName"] if qt == 4 else \
        alarm["szDeviceName"] + alarm["szChannemName"]
    return key in where and m.get("szDescriKey", "") in alarm["szDescriKey"]


def on_query_alarm(srv, req):
    m = _msg(req)
    with _state_lock:
        found = [dict(a) for a in srv_alarms(srv) if _matches(a, m)]
    size = max(1, m.get("iPageSize", 10))
    index = max(1, m.get("iPageIndex", 1))
    page = found[(index - 1) * size:index * size]
    return 605, {"iOperResult": 0, "iTotalAlarmNum": len(found), "iPageIndex": index, "iAlarmNum": len(page),
                 "stCmdAlarmQueryContent": page}


def srv_alarms(srv):
    return srv.alarm_state["alarms"]


def on_report_alarm(srv, req):
    m = _msg(req)
    items = m.get("stAlarmItem") or [{}]
    item = items[0] if isinstance(items[0], dict) else {}
    src = item.get("stAlarmSourceItem", {})
    state = _state(srv)
    with _state_lock:
        alarm_id = state["next_id"]
        state["next_id"] += 1
        state["alarms"].append({
            "iAlarmID": alarm_id, "iAlarmStatus": 0, "iDeviceType": src.get("iDeviceType", 0),
            "iAlarmType": src.get("iAlarmType", 0), "iAlarmLevel": src.get("iAlarmLevelType", 0),
            "stAlarmTime": item.get("stDateTime", _time(0, 0, 0, 0, 0, 0)),
            "iPlatformID": src.get("iPlatformID", 0), "iDomainID": 1, "szDomainName": "",
            "iDeviceID": src.get("iDeviceID", 0), "szDeviceName": "", "iChannelID": src.get("iChannelID", -1),
            "iChannelTypeID": src.get("iChannelTypeID", -1), "szChannemName": "",
            "szDescriKey": item.get("szAlarmDecri", ""), "iAlarmRepeatNum": 1, "iAlarmShieldTime": 0})
    srv.push(json.dumps({"SessionId": 0, "CommandID": 603, "Message": {
        "iOperResult": 0, "iAlarmID": alarm_id,
        "stLinkageDest": {"iPlatformID": src.get("iPlatformID", 0), "iLinkageDestType": 0, "iLinkageDestID": 0},
        "stAlarmSourceItem": src,
        "stLinkageEvent": {"iLinkageEventType": 1, "iReserve": 0, "iLinkageEventLength": 0, "iLinkageFlag": 0,
                           "szLinkageParam": {"iUsedLocalRecord": 0, "iPlatformID": src.get("iPlatformID", 0),
                                              "iDeviceID": src.get("iDeviceID", 0),
                                              "iChannelID": max(1, src.get("iChannelID", 1)),
                                              "iChannelTypeID": 101, "iDisplayWindowID": 0}},
        "stLinkagExInfo": {"szInfo": item.get("szAlarmDecri", ""), "szPicUrl": ""},
        "stDateTime": item.get("stDateTime", _time(0, 0, 0, 0, 0, 0))}}, ensure_ascii=False))
    return None  # a notice: never answered


def on_alarm_confirm(srv, req):
    m = _msg(req)
    state = _state(srv)
    with _state_lock:
        for c in m.get("stAlarmConfirmItem", []):
            for a in state["alarms"]:
                if a["iAlarmID"] == c.get("iAlarmID"):
                    a["iAlarmStatus"] = c.get("iAlarmStatus", 0)
    return 609, {"iOperResult": 0}


def _label_key(m):
    return (m.get("iPlatformID", 0), m.get("iDevID", 0), m.get("iChnID", 0))


def on_oper_label(srv, req):
    """Operation 3 deletes the label of that id; any other stores it."""
    m = _msg(req)
    info = m.get("stLableInfo", {})
    state = _state(srv)
    with _state_lock:
        labels = state["labels"].setdefault(_label_key(m), {})
        if m.get("iOperType") == 3:
            if labels.pop(info.get("iLableID"), None) is None:
                return 1096, {"iOperResult": 41}
        else:
            labels[info.get("iLableID")] = info
    return 1096, {"iOperResult": 0}


def on_query_labels(srv, req):
    m = _msg(req)
    state = _state(srv)
    with _state_lock:
        labels = list(state["labels"].get(_label_key(m), {}).values())
    items = []
    for l in labels:
        first = (l.get("PosArray") or [{}])[0]
        # The platform answers y under "iYPos".
        items.append({"enType": l.get("enType", 0), "iLableID": l.get("iLableID", 0), "iLevel": l.get("iLevel", 0),
                      "stPos": {"iXpos": first.get("iXpos", 0), "iYPos": first.get("iYpos", 0)},
                      "szContent": l.get("szContent", ""), "szSubContent": l.get("szSubContent", ""),
                      "szLink": l.get("szLink", ""), "szCmdLine": l.get("szCmdLine", "")})
    return 1098, {"iOperResult": 0, "iLableNum": len(items), "stLable": items}


def _seeded(handler):
    def run(srv, req):
        _state(srv)
        return handler(srv, req)
    return run


HANDLERS = {
    600: _seeded(on_report_alarm),
    604: _seeded(on_query_alarm),
    606: _seeded(on_alarm_confirm),
    1095: _seeded(on_oper_label),
    1097: _seeded(on_query_labels),
}
