#!/usr/bin/env python3
"""Reference of the split-screen container: pane rectangles of every layout and the JSON texts of
its layout queries, computed from the written rules (integer division truncating toward zero).

    split_reference.py < cases.jsonl

One case per input line, one answer per output line, in order:
  {"kind": "fixed", "W", "H", "count"}            -> {"rects": [[x, y, cx, cy], ...]}
  {"kind": "grid", "W", "H", "rows", "cols"}      -> {"rects": ...}
  {"kind": "layer", "W", "H", "request"}          -> {"rects": ..., "text": GetVideoScreenInfo}
      request: the host's DispWndByLayer text with dispMode 2
  {"kind": "screen", "splitCount", "rows", "cols"} -> {"text": GetVideoScreenInfo}
  {"kind": "pane", "index", "node", "status", "record", "reqType", "attr", "lock"}
                                                   -> {"text": GetLiveDispWndInfo}
Texts are 8-bit, written with a line feed at the end; they travel as hex (node, attr and every
answer's "text"), since the container's texts are in the ANSI code page.
"""
import json
import sys


def tdiv(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


def tmod(a, b):
    return a - b * tdiv(a, b)


def rect(x, y, cx, cy):
    return [x, y, max(cx, 0), max(cy, 0)]


def grid(W, H, rows, cols):
    c, rc = tdiv(W - 2 * cols - 2, cols), tmod(W - 2 * cols - 2, cols)
    d, rd = tdiv(H - 2 * rows - 2, rows), tmod(H - 2 * rows - 2, rows)

    def extras(n, left):
        out = []
        for _ in range(n):
            e = min(2, max(0, left))
            out.append(e)
            left -= e
        return out

    e, f = extras(cols, rc), extras(rows, rd)
    out = []
    for i in range(1, rows + 1):
        for k in range(1, cols + 1):
            out.append(rect(2 * k + c * (k - 1) + sum(e[:k - 1]), 2 * i + d * (i - 1) + sum(f[:i - 1]),
                            c + e[k - 1], d + f[i - 1]))
    return out


def fixed(W, H, n):
    if n == 1:
        return [rect(2, 2, W - 4, H - 4)]
    if n in (4, 9, 16):
        s = {4: 2, 9: 3, 16: 4}[n]
        return grid(W, H, s, s)
    if n == 6:
        K, Kh, rw, rh = tdiv(W - 8, 3), tdiv(H - 8, 3), tmod(W - 8, 3), tmod(H - 8, 3)
        return [rect(2, 2, 2 * K + 2, 2 * Kh + 2), rect(2 * K + 6, 2, K + rw, Kh),
                rect(2 * K + 6, Kh + 4, K + rw, Kh), rect(2 * K + 6, 2 * Kh + 6, K + rw, Kh + rh),
                rect(K + 4, 2 * Kh + 6, K, Kh + rh), rect(2, 2 * Kh + 6, K, Kh + rh)]
    K, Kh, rw, rh = tdiv(W - 10, 4), tdiv(H - 10, 4), tmod(W - 10, 4), tmod(H - 10, 4)
    if n == 8:
        out = [rect(2, 2, 3 * K + 4, 3 * Kh + 4)]
        out += [rect(3 * K + 8, y, K + rw, Kh) for y in (2, Kh + 4, 2 * Kh + 6)]
        out.append(rect(3 * K + 8, 3 * Kh + 8, K + rw, Kh + rh))
        out += [rect(x, 3 * Kh + 8, K, Kh + rh) for x in (2 * K + 6, K + 4, 2)]
        return out
    if n == 13:
        out = [rect(K + 4, Kh + 4, 2 * K + 2, 2 * Kh + 2)]
        out += [rect(x, 2, K, Kh) for x in (2, K + 4, 2 * K + 6)]
        out.append(rect(3 * K + 8, 2, K + rw, Kh))
        out += [rect(3 * K + 8, y, K + rw, Kh) for y in (Kh + 4, 2 * Kh + 6)]
        out.append(rect(3 * K + 8, 3 * Kh + 8, K + rw, Kh + rh))
        out += [rect(x, 3 * Kh + 8, K, Kh + rh) for x in (2 * K + 6, K + 4, 2)]
        out += [rect(2, y, K, Kh) for y in (2 * Kh + 6, Kh + 4)]
        return out
    return []


def text(action, data):
    msg = {"action": action, "code": 0, "data": data}
    out = json.dumps(msg, sort_keys=True, separators=(",", ":"), ensure_ascii=False) + "\n"
    return out.encode("latin-1").hex()


def member_int(obj, key):
    v = obj.get(key) if isinstance(obj, dict) else None
    return v if isinstance(v, int) and not isinstance(v, bool) else 0


def layer(case):
    args = json.loads(case["request"])["arguments"]
    info = args.get("userDispInfo", {})
    full = info.get("fullRect", {})
    fl, ft = member_int(full, "x"), member_int(full, "y")
    fr, fb = fl + member_int(full, "width"), ft + member_int(full, "height")
    rects = []
    for e in info.get("spliteRectArry", []):
        x, y = member_int(e, "x"), member_int(e, "y")
        rects.append((x, y, x + member_int(e, "width"), y + member_int(e, "height"), bool(e.get("bSplite"))))
    W, H, FW, FH = case["W"], case["H"], fr - fl, fb - ft
    out = []
    for (l, t, r, b, _) in rects:
        x, y = tdiv(W * l, FW), tdiv(H * t, FH)
        # a 2 px gap right of and below each rectangle, in pixels after scaling
        out.append([x, y, max(0, tdiv(W * r, FW) - 2 - x), max(0, tdiv(H * b, FH) - 2 - y)])
    data = {"dispMode": 2, "nDispNum": len(rects), "userDispInfo": {
        "fullRect": {"x": fl, "y": ft, "width": fr - fl, "height": fb - ft},
        "spliteRectArry": [{"x": l, "y": t, "width": r - l, "height": b - t, "bSplite": s}
                           for (l, t, r, b, s) in rects]}}
    return {"rects": out, "text": text("GetVideoScreenInfo", data)}


def screen(case):
    if case["splitCount"] == 1000:
        data = {"dispMode": 1, "row": case["rows"], "column": case["cols"],
                "nDispNum": case["rows"] * case["cols"]}
    else:
        data = {"dispMode": 0, "nDispNum": case["splitCount"]}
    return {"text": text("GetVideoScreenInfo", data)}


def pane(case):
    data = {"nIndex": case["index"], "szNodeID": bytes.fromhex(case["node"]).decode("latin-1"),
            "dispStatus": case["status"], "localRecord": case["record"], "videoReqType": case["reqType"],
            "szWndAttribute": bytes.fromhex(case["attr"]).decode("latin-1"), "nLockStatus": case["lock"]}
    return {"text": text("GetLiveDispWndInfo", data)}


def main():
    for line in sys.stdin:
        case = json.loads(line)
        kind = case["kind"]
        if kind == "fixed":
            answer = {"rects": fixed(case["W"], case["H"], case["count"])}
        elif kind == "grid":
            answer = {"rects": grid(case["W"], case["H"], case["rows"], case["cols"])}
        elif kind == "layer":
            answer = layer(case)
        elif kind == "screen":
            answer = screen(case)
        else:
            answer = pane(case)
        print(json.dumps(answer, ensure_ascii=True))


if __name__ == "__main__":
    main()
