#!/usr/bin/env python3
"""Reads host notification texts (one JSON text per line, 8-bit, read as latin-1) and prints one
line per text: action, code, nIndex, szNodeID and the pane keys that are present, separated by
'|'; a text that is not a JSON object prints "BAD"."""
import json
import sys

KEYS = ("dispStatus", "videoReqType", "nCurGroup", "nGroupNum", "picPath")

for raw in sys.stdin.buffer.read().split(b"\n"):
    if not raw:
        continue
    try:
        msg = json.loads(raw.decode("latin-1"))
    except ValueError:
        print("BAD")
        continue
    if not isinstance(msg, dict):
        print("BAD")
        continue
    data = msg.get("data", {})
    parts = [str(msg.get("action")), str(msg.get("code", "-")), str(data.get("nIndex", "-")),
             str(data.get("szNodeID", "-"))]
    parts += ["%s=%s" % (k, data[k]) for k in KEYS if k in data]
    print("|".join(parts))
