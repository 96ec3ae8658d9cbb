#!/usr/bin/env python3
"""Python's side of the TV-wall peer tests.

    wall_peer.py list SCENARIO HEX    the wall list for the host (HEX: the GBK bytes the client
                                      sent) against the one built here from the scenario's walls:
                                      ascending ids, the first wall of an id, names cut to 127
                                      GBK bytes on a character boundary; prints "equal" or both
    wall_peer.py received RECORD CMD  the "Message" of every request CMD the simulator recorded,
                                      one line each, keys sorted
"""
import json
import sys


def as_object(value):
    """A recorded value (objects kept as lists of [key, value] pairs) as plain JSON values."""
    if isinstance(value, list):
        if value and all(isinstance(p, list) and len(p) == 2 and isinstance(p[0], str) for p in value):
            return {k: as_object(v) for k, v in value}
        return [as_object(v) for v in value]
    return value


def cut(name, limit=127):
    out = b""
    for ch in name:
        b = ch.encode("gbk")
        if len(out) + len(b) > limit:
            break
        out += b
    return out.decode("gbk")


def expected_list(scenario):
    walls = scenario.get("wall", {}).get("walls", [{"id": 6, "name": "wall-6"}])
    first = {}
    for w in walls:
        first.setdefault(w["id"], cut(w.get("name", "")))
    message = {"action": "GetMatrixInfoList", "code": 0, "ocxID": scenario.get("ocx", "")}
    if first:
        message["data"] = [{"nVMSID": i, "szVMSName": first[i]} for i in sorted(first)]
    return json.dumps(message, sort_keys=True, separators=(",", ":"), ensure_ascii=False) + "\n"


def main():
    if sys.argv[1] == "list":
        with open(sys.argv[2], encoding="utf-8") as f:
            scenario = json.load(f)
        got = bytes.fromhex(sys.argv[3]).decode("gbk")
        want = expected_list(scenario)
        if got == want and json.loads(got) == json.loads(want):
            print("equal")
        else:
            print("client %r\npython %r" % (got, want))
    elif sys.argv[1] == "received":
        command = int(sys.argv[3])
        with open(sys.argv[2], encoding="utf-8") as f:
            for line in f:
                message = as_object(json.loads(line)["pairs"])
                if isinstance(message, dict) and message.get("CommandID") == command:
                    print(json.dumps(message.get("Message"), sort_keys=True, separators=(",", ":"),
                                     ensure_ascii=False))


if __name__ == "__main__":
    main()
