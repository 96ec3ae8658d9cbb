#!/usr/bin/env python3
"""Scripted RTSP server for the Camlink tests (standard library only): it answers one client from
a script and sends what a real server will not (broken replies, odd RTP headers, split frames).

    rtsp_fake_server.py --script FILE.json --log FILE

Listens on 127.0.0.1 (port 0) and prints the port on the first line of stdout. Serves one
connection, then exits. Every request received is appended to --log as it came (requests have
no body: each ends with an empty line).

Script (JSON):
    {"replies": {METHOD: [REPLY, ...], ...},   replies to the Nth request of that method; the last
                                               one is reused; a method not listed gets "200 OK"
                                               with its CSeq and Session "1234ABCD;timeout=60"
     "stream": [WRITE, ...]}                   sent after the reply to PLAY
REPLY:
    {"head": "RTSP/1.0 200 OK\\r\\nCSeq: {cseq}\\r\\n...", start line and header lines (each ending
                                               in CR LF); {cseq}, {port} and {base} (the request
                                               URL) are replaced; "\\r\\n" closes it
     "body": TEXT,                             optional: Content-Length is added
     "hex": HEX,                               raw bytes instead of head and body
     "before_hex": HEX,                        raw bytes sent first, then a pause
     "close": true}                            close the connection after this reply
     "silent": true                            no reply at all
WRITE:
    {"hex": HEX, "pause_ms": N}                bytes, then a pause (so that reads split there)
After the stream the connection is closed (unless "hold": true in the script, which keeps it
open, answering requests, until the client closes it).
"""

import argparse
import json
import socket
import sys
import time


def read_request(conn, buffer):
    while b"\r\n\r\n" not in buffer:
        chunk = conn.recv(65536)
        if not chunk:
            return None, buffer
        buffer += chunk
    head, _, rest = buffer.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    method, _, tail = lines[0].partition(" ")
    url = tail.rsplit(" ", 1)[0]
    headers = {}
    for line in lines[1:]:
        name, _, value = line.partition(":")
        headers[name.strip()] = value.strip()
    return {"method": method, "url": url, "headers": headers, "raw": head.decode("latin-1") + "\r\n\r\n"}, rest


def cseq_of(request):
    for name, value in request["headers"].items():
        if name.lower() == "cseq":
            return value
    return "0"


def render(reply, request, port):
    if "hex" in reply:
        return bytes.fromhex(reply["hex"])
    head = reply["head"].replace("{cseq}", cseq_of(request)).replace("{port}", str(port))
    head = head.replace("{base}", request["url"])
    body = reply.get("body")
    if body is None:
        return (head + "\r\n").encode("latin-1")
    body = body.replace("{port}", str(port)).encode("latin-1")
    return (head + "Content-Length: %d\r\n\r\n" % len(body)).encode("latin-1") + body


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--script", required=True)
    parser.add_argument("--log", required=True)
    args = parser.parse_args()
    with open(args.script) as f:
        script = json.load(f)
    replies = script.get("replies", {})
    counts = {}

    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    port = listener.getsockname()[1]
    print(port, flush=True)
    listener.settimeout(60)
    conn, _ = listener.accept()
    conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    log = open(args.log, "a", buffering=1, newline="")
    buffer = b""
    try:
        while True:
            request, buffer = read_request(conn, buffer)
            if request is None:
                break
            log.write(request["raw"])
            method = request["method"]
            index = counts.get(method, 0)
            counts[method] = index + 1
            listed = replies.get(method)
            if listed:
                reply = listed[min(index, len(listed) - 1)]
            else:
                reply = {"head": "RTSP/1.0 200 OK\r\nCSeq: {cseq}\r\nSession: 1234ABCD;timeout=60\r\n"}
            if reply.get("silent"):
                continue
            if "before_hex" in reply:
                conn.sendall(bytes.fromhex(reply["before_hex"]))
                time.sleep(0.2)
            conn.sendall(render(reply, request, port))
            if reply.get("close"):
                break
            if method == "PLAY":
                for write in script.get("stream", []):
                    conn.sendall(bytes.fromhex(write["hex"]))
                    if write.get("pause_ms"):
                        time.sleep(write["pause_ms"] / 1000.0)
                if not script.get("hold"):
                    break
    except (ConnectionError, OSError):
        pass
    finally:
        time.sleep(0.1)
        conn.close()
        listener.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
