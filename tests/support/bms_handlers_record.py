"""Simulator handlers of the recording queries, playback URLs, platform recording, recording
locks and month retrieval.

Loaded by bms_simulator.py. Every channel has one 30-minute recording per half hour of the span
asked; file names are "<platform>_<device>_<channel>_<yyyymmddHHMM>.qrf". Recording tasks and
locks are kept on the simulator object.
"""

import datetime
import itertools
import socket
import threading

_state_lock = threading.Lock()
_task_ids = itertools.count(100)


def _state(srv):
    with _state_lock:
        if not hasattr(srv, "record_state"):
            srv.record_state = {"tasks": {}, "locks": {}}
        return srv.record_state


def _msg(req):
    m = req.get("Message")
    return m if isinstance(m, dict) else {}


def _when(obj):
    try:
        return datetime.datetime(obj["iYear"], obj["iMonth"], obj["iDay"], obj["iHour"], obj["iMinute"],
                                 obj["iSecond"])
    except (KeyError, TypeError, ValueError):
        return None


def _time(t):
    return {"iYear": t.year, "iMonth": t.month, "iDay": t.day, "iHour": t.hour, "iMinute": t.minute,
            "iSecond": t.second, "iMilliSecond": 0}


def file_name(platform, device, channel, start):
    return "%d_%d_%d_%s.qrf" % (platform, device, channel, start.strftime("%Y%m%d%H%M"))


def on_query_record(srv, req):
    m = _msg(req)
    start, end = _when(m.get("stRcdStartTime")), _when(m.get("stRcdEndTime"))
    if start is None or end is None or end < start:
        return 722, {"iOperResult": 29}
    platform, device = m.get("iPlatformID", 0), m.get("iNodeID", 0)
    channel = m.get("iChnID", 0)
    if channel <= 0:
        channel = 1
    files = []
    t = start.replace(minute=0 if start.minute < 30 else 30, second=0)
    while t < end:
        files.append(t)
        t += datetime.timedelta(minutes=30)
    first = max(m.get("iStartRowIndex", 1), 1) if m.get("iStartRowIndex", -1) != -1 else 1
    wanted = m.get("iWantedRcdNum", -1)
    page = files[first - 1:] if wanted == -1 else files[first - 1:first - 1 + wanted]
    locks = _state(srv)["locks"]
    content = []
    for i, f in enumerate(page):
        name = file_name(platform, device, channel, f)
        content.append({"iRowIndex": first + i, "iPlatformID": platform, "iDevID": device, "iChnID": channel,
                        "iStorageType": m.get("iStorageType", 0), "iMediaType": 0,
                        "iRelevantReason": m.get("iRelevantReason", 0), "iLocked": 1 if name in locks else 0,
                        "uiRcdFileSize": 64 << 20, "strRcdFilename": name, "stRcdStartTime": _time(f),
                        "stRcdEndTime": _time(f + datetime.timedelta(minutes=30)),
                        "stLockStartTime": _time(f), "stLockEndTime": _time(f)})
    return 722, {"iOperResult": 0, "iVersion": 0, "iTotals": len(files), "iRcdNum": len(content),
                 "stRcdContent": content}


def _same_node(tree_id, wanted):
    """Ids compared field by field; a '#' on either side matches anything."""
    a, b = (tree_id.split("_") + [""] * 5)[:5], (wanted.split("_") + [""] * 5)[:5]
    return all(x == y or "#" in (x, y) for x, y in zip(a, b))


def _serve_media(path, size):
    """One media link: a listener on 127.0.0.1 that hands the first `size` bytes of the file (all
    of it when None) to each client, then closes the connection in order (FIN). Returns the port."""
    data = open(path, "rb").read()
    if size is not None:
        data = data[:size]
    lsock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    lsock.bind(("127.0.0.1", 0))
    lsock.listen(4)

    def client(conn):
        try:
            conn.sendall(data)
            conn.shutdown(socket.SHUT_WR)
            conn.settimeout(10)
            while conn.recv(65536):  # until the reader closes its side
                pass
        except OSError:
            pass
        finally:
            conn.close()

    def accept():
        while True:
            try:
                conn, _ = lsock.accept()
            except OSError:
                return
            threading.Thread(target=client, args=(conn,), daemon=True).start()

    threading.Thread(target=accept, daemon=True).start()
    return lsock.getsockname()[1]


def on_record_url(srv, req):
    """The scenario's "record_urls" (node id -> URL or clip path, '#' matching any field) answer
    first, for every kind of request of that channel; other channels get an RTSP address. Its
    "record_media" (node id -> {"path": clip, "bytes": n}) serves the clip itself over TCP, cut
    after n bytes by an orderly close when n is given, and answers with that link."""
    m = _msg(req)
    kinds = {0: "play", 1: "download", 2: "play", 3: "download"}
    kind = kinds.get(m.get("iOperType"))
    asked = "%d_#_%d_%d_#" % (m.get("iPlatformID", 0), m.get("iDevID", 0), m.get("iChnID", 0))
    for node_id, media in srv.scenario.get("record_media", {}).items():
        if kind is not None and _same_node(node_id, asked):
            port = _serve_media(media["path"], media.get("bytes"))
            return 724, {"iOperResult": 0, "strRecFileURI": "tcp://127.0.0.1:%d" % port}
    for node_id, mapped in srv.scenario.get("record_urls", {}).items():
        if kind is not None and _same_node(node_id, asked):
            return 724, {"iOperResult": 0, "strRecFileURI": mapped}
    if kind is None or not m.get("strRcdFilename"):
        return 724, {"iOperResult": 39}
    uri = "rtsp://127.0.0.1:554/vod/%s/%d_%d_%d?%s" % (kind, m.get("iPlatformID", 0), m.get("iDevID", 0),
                                                      m.get("iChnID", 0), m["strRcdFilename"].replace(" ", "T"))
    return 724, {"iOperResult": 0, "strRecFileURI": uri}


def on_vods_record(srv, req):
    m = _msg(req)
    channel = m.get("iChannel") or m.get("vArgs", {}).get("aChannels", {})
    key = (channel.get("iPlatformID", 0), channel.get("iDevID", 0), channel.get("iChnID", 0), m.get("iStorageType"))
    tasks = _state(srv)["tasks"]
    result = {"iOperResult": 0, "strRcdFilename": "", "iTaskID": 0, "stDeviceChannel": channel}
    if m.get("eOperation") == 0:
        task = next(_task_ids)
        with _state_lock:
            tasks[task] = key
        result["iTaskID"] = task
        result["strRcdFilename"] = "manual_%d_%d_%d_%d.qrf" % (key[0], key[1], key[2], task)
    else:
        task = m.get("vArgs", {}).get("aTask")
        with _state_lock:
            if task is None:  # a device recording is named by its channel
                found = [t for t, k in tasks.items() if k == key]
                task = found[0] if found else None
            if task not in tasks:
                result["iOperResult"] = 33
            else:
                del tasks[task]
        result["iTaskID"] = task or 0
    return 908, {"eOperation": m.get("eOperation", 0), "iResultCounts": 1, "aResults": [result]}


def on_record_lock(srv, req):
    info = _msg(req).get("stRcecordFileLockInfo", {})
    locks = _state(srv)["locks"]
    with _state_lock:
        if info.get("iOperType") == 0:
            locks[info.get("strRcdFilename", "")] = _msg(req).get("iLockTimeLen", 0)
        else:
            locks.pop(info.get("strRcdFilename", ""), None)
    return None  # a notice: recorded, never answered


def on_month(srv, req):
    m = _msg(req)
    year, month = m.get("iYear", 0), m.get("iMonth", 0)
    if not 1 <= month <= 12:
        return 1094, {"iOperResult": 39}
    # Recordings on every day whose number is a multiple of the channel id.
    step = max(m.get("iChnID", 1), 1)
    days = [d for d in range(1, 32) if d % step == 0]
    try:
        days = [d for d in days if datetime.date(year, month, d)]
    except ValueError:
        days = [d for d in days if d <= 28]
    return 1094, {"iOperResult": 0, "iVersion": m.get("iVersion", 0), "iValid": [{"recordId": d} for d in days]}


HANDLERS = {
    721: on_query_record,
    723: on_record_url,
    907: on_vods_record,
    909: on_record_lock,
    1093: on_month,
}
