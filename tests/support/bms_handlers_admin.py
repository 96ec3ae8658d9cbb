"""Simulator handlers of the platform information, per-user data and administration commands.

Loaded by bms_simulator.py. What clients store (last views, logical groups, group tours, layouts)
is kept on the simulator object and read back under the keys it was saved with. The canned
answers (version, alarm types, users, cascade, storage) are module functions, so that tests can
build the same "Message" the simulator sends.
"""

import json
import threading

_state_lock = threading.RLock()


def _state(srv):
    with _state_lock:
        if not hasattr(srv, "admin_state"):
            srv.admin_state = {"last_play": {}, "logic_group": None, "group_circle": None, "layouts": {},
                               "offline": [], "notices": []}
        return srv.admin_state


def _msg(req):
    m = req.get("Message")
    return m if isinstance(m, dict) else {}


def version_message():
    return {"iOperResult": 0, "iMajorVersion": 4, "iMinorVersion": 0, "iInnerVersion": 0, "iRevVersion": 44420}


def alarm_types_message(request_type):
    items = [{"alarmTypeID": 1, "alarmTypeName": "移动侦测"}, {"alarmTypeID": 2, "alarmTypeName": "视频丢失"},
             {"alarmTypeID": 3 + request_type, "alarmTypeName": "遮挡报警"}]
    return {"iOperResult": 0, "AlarmTypeItem": items, "iNum": len(items)}


def journal_message(m):
    start, rows = m.get("iRowStart", 0), m.get("iPageRows", 0)
    total = 23
    page = [{"iRow": r, "szFunc": m.get("czFuncName", ""), "szTime": "2024-05-01 10:%02d:00" % r}
            for r in range(start, min(start + max(rows, 0), total))]
    return {"iOperResult": 0, "iTotalRows": total, "iRowStart": start, "iPageRows": rows,
            "iRowNums": len(page), "vectorJournal": page}


def user_rights_message(sz_out):
    """Nested objects, arrays of numbers and of objects, an empty array and object, a negative and
    a fractional number, escapes and Chinese text: what a printer can get wrong."""
    return {"iOperResult": 0, "szOut": sz_out, "szUserName": "管理员\t\"admin\"",
            "stRight": {"iLevel": -3, "fWeight": 0.25, "bAdmin": True, "szNote": None,
                        "iModules": [1, 2, 30], "stEmpty": {}, "vectorNone": []},
            "vectorNodes": [{"szNodeId": "3_1_5_2_101", "iRight": 7}, {"szNodeId": "3_1_5_3_101", "iRight": 1}],
            "iBig": 5000000000}


def users_message():
    users = [{"szUserName": "admin", "bOnline": 1, "iLoginPort": 9100, "szUserIP": "10.0.0.8",
              "szLoginTime": "2024-05-01 09:00:00", "szBMSCurrentTime": "2024-05-01 10:00:00"},
             {"szUserName": "观察员", "bOnline": 0, "iLoginPort": 70000, "szUserIP": "10.0.0.9"}]
    return {"iOperResult": 0, "vectorUsers": users, "iUserNums": len(users)}


def cascade_message(down=None):
    m = {"iOperResult": 0, "vectorBMS": [{"szPlatformID": "5", "szName": "下级平台", "bOnline": 1}]}
    if down is not None:
        m["szDownBMSInfo"] = down
        m["iConnectState"] = 1
    return m


def storage_message():
    disk = {"UUID": "disk-a", "szDiskLabel": "/data1", "iTotalSize": 4000000000, "iFreeSize": 1200,
            "iLockSize": -1, "iEnable": 1, "iRole": 2, "bActive": 1}
    disk2 = dict(disk, UUID="disk-b", szDiskLabel="/data2", iFreeSize=0)
    return {"iOperResult": 0, "iItemNums": 2,
            "vectorItemp": [{"stSlave": {"iSrvID": 41, "iRole": 1, "bOnline": 1, "iLoginPort": 9300,
                                         "szServiceIP": "10.0.0.41", "szLoginTime": "2024-05-01 08:00:00"},
                             "iDiskNums": 2, "vectorDisks": [disk, disk2]},
                            {"stSlave": {"iSrvID": 42, "iRole": 1, "bOnline": 0, "iLoginPort": 9300,
                                         "szServiceIP": "10.0.0.42", "szLoginTime": ""},
                             "iDiskNums": 0, "vectorDisks": []}]}


def hotspot_message(m):
    chans = [{"szNodeId": "3_#_5_%d_101" % c, "iCount": 100 - c} for c in range(1, m.get("nHotspotChnNum", 0) + 1)]
    return {"iOperResult": 0, "nHotspotType": m.get("nHotspotType", 0), "szBeginTime": m.get("szBeginTime", ""),
            "szEndTime": m.get("szEndTime", ""), "vectorHotspot": chans}


def on_version(srv, req):
    return 1023, version_message()


def on_sys_info(srv, req):
    return 302, alarm_types_message(_msg(req).get("iRequestType", 0))


def on_journal(srv, req):
    return 822, journal_message(_msg(req))


def on_user_rights(srv, req):
    return 1004, user_rights_message(req.get("szOut", ""))


def on_save_last_play(srv, req):
    with _state_lock:
        _state(srv)["last_play"][req.get("SysID", 0)] = _msg(req)
    return 801, {"iOperResult": 0}


def on_get_last_play(srv, req):
    with _state_lock:
        saved = dict(_state(srv)["last_play"].get(req.get("SysID", 0), {}))
    saved["iOperResult"] = 0
    return 803, saved


def on_save_logic_group(srv, req):
    m = _msg(req)
    with _state_lock:
        _state(srv)["logic_group"] = (m.get("nLen", 0), m.get("szLogicGroup", ""))
    return 814, {"iOperResult": 0}


def on_get_logic_group(srv, req):
    with _state_lock:
        saved = _state(srv)["logic_group"]
    if saved is None:
        return 816, {"iOperResult": 41}
    return 816, {"iOperResult": 0, "nLen": saved[0], "szLogicGroup": saved[1]}


def on_save_group_circle(srv, req):
    m = _msg(req)
    with _state_lock:
        _state(srv)["group_circle"] = {k: m.get(k) for k in
                                       ("nGroupInfoLen", "szGroupInfo", "nSchemaInfoLen", "szSchemaInfo")}
    return 807, {"iOperResult": 0}


def on_get_group_circle(srv, req):
    with _state_lock:
        saved = _state(srv)["group_circle"]
    if saved is None:
        return 804, {"iOperResult": 41}
    return 804, dict(saved, iOperResult=0)


def on_hotspot(srv, req):
    return 1026, hotspot_message(_msg(req))


def on_get_layouts(srv, req):
    with _state_lock:
        layouts = [dict(v) for _, v in sorted(_state(srv)["layouts"].items())]
    return 1042, {"iOperResult": 0, "iNum": len(layouts), "vectorLayout": layouts}


def on_oper_layout(srv, req):
    m = _msg(req)
    with _state_lock:
        layouts = _state(srv)["layouts"]
        if m.get("iOperType") == 2:
            layouts.pop(m.get("iID"), None)
        else:
            layouts[m.get("iID")] = {"iID": m.get("iID"), "iIsDefault": m.get("iIsDefault"),
                                     "szLayoutName": m.get("szLayoutName"), "szLayoutInfo": m.get("szLayoutInfo")}
    return 1045, {"iOperResult": 0}


def on_polling(srv, req):
    return 1082, {"iOperResult": 0 if "iOperType" in _msg(req) else 39}


def on_control_device(srv, req):
    return 812, {"iOperResult": 0 if _msg(req).get("iDevID", 0) > 0 else 14}


def on_force_offline(srv, req):
    name = _msg(req).get("szUserName", "")
    if name == "nobody":
        return 1013, {"iOperResult": 3}
    with _state_lock:
        _state(srv)["offline"].append(name)
    return 1013, {"iOperResult": 0}


def on_users(srv, req):
    return 1015, users_message()


def on_cascade(srv, req):
    return 1028, cascade_message()


def on_connect_down(srv, req):
    return 1031, cascade_message(_msg(req).get("szDownBMSInfo", ""))


def on_storage(srv, req):
    return 925, storage_message()


def on_notice(srv, req):
    """Notices get no answer; they are kept for the tests that read the record file."""
    with _state_lock:
        _state(srv)["notices"].append(req.get("CommandID"))
    return None


HANDLERS = {
    1022: on_version,
    301: on_sys_info,
    821: on_journal,
    1004: on_user_rights,
    800: on_save_last_play,
    802: on_get_last_play,
    813: on_save_logic_group,
    815: on_get_logic_group,
    806: on_save_group_circle,
    804: on_get_group_circle,
    1025: on_hotspot,
    1042: on_get_layouts,
    1044: on_oper_layout,
    1081: on_polling,
    811: on_control_device,
    1012: on_force_offline,
    1014: on_users,
    1027: on_cascade,
    1030: on_connect_down,
    924: on_storage,
    905: on_notice,
    1001: on_notice,
    1046: on_notice,
    1063: on_notice,
    1113: on_notice,
}
