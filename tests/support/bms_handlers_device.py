"""Simulator handlers of the device information, extended information, parameter blocks and
arming commands.

Loaded by bms_simulator.py. Device d of the tree has model 30001 at 10.0.<d/256>.<d%256>, port
8000 + d; parameter blocks set with 730 are kept per device and returned by 732.
"""

import threading

_state_lock = threading.Lock()


def _msg(req):
    m = req.get("Message")
    return m if isinstance(m, dict) else {}


def _params(srv):
    with _state_lock:
        if not hasattr(srv, "device_params"):
            srv.device_params = {}
        return srv.device_params


def on_device_info(srv, req):
    dev = _msg(req).get("iDevID", 0)
    if dev <= 0:
        return 741, {"iOperResult": 14}
    conn = "Ip:10.0.%d.%d, Port:%d, Mac:00-11-22-33-44-%02x" % (dev // 256, dev % 256, 8000 + dev, dev % 256)
    return 741, {"iOperResult": 0, "iPlatformID": _msg(req).get("iPlatformID", 0), "iDevID": dev,
                 "szDevConn": conn, "szLoginName": "admin", "szLoginPWD": "dev%d" % dev, "iModelID": 30001}


def on_device_ext_info(srv, req):
    m = _msg(req)
    extend = '{"basicparam":{"encodetype":%d,"channel":%d}}' % (m.get("iChnID", m.get("iChannlID", 0)) % 3,
                                                                 m.get("iChannlID", 0))
    return 1120, {"iOperResult": 0, "ExtendParam": extend}


def on_set_para(srv, req):
    params = _params(srv)
    with _state_lock:
        params[req.get("DstID", 0)] = _msg(req).get("pXMLData", "")
    return 731, {"iOperResult": 0}


def on_get_para(srv, req):
    params = _params(srv)
    with _state_lock:
        xml = params.get(req.get("DstID", 0), "")
    return 733, {"iOperResult": 0, "iLen": len(xml), "pXMLData": xml}


def on_deployment(srv, req):
    m = _msg(req)
    devices = m.get("DevInfoList") or [{}]
    return 533, {"iOperResult": 0, "iCmdType": m.get("iCmdType", 0), "stDevInfo": devices[0]}


HANDLERS = {
    532: on_deployment,
    730: on_set_para,
    732: on_get_para,
    740: on_device_info,
    1119: on_device_ext_info,
}
