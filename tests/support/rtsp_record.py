#!/usr/bin/env python3
"""Records what an RTSP server sends over TCP-interleaved RTP (standard library only): for the
depacketising benchmark and the seed corpora of the RTSP fuzz targets.

    rtsp_record.py --url rtsp://127.0.0.1:PORT/clip --out FILE [--seconds S] [--replies DIR]

Sends DESCRIBE, SETUP of every media (interleaved 0-1, 2-3, ...) and PLAY, then writes every byte
received from the PLAY reply on into FILE for S seconds (3), or until the server closes. With
--replies, the replies to DESCRIBE and SETUP go to DIR/describe, DIR/setup1, ... as received.
"""

import argparse
import socket
import sys
import time


def read_reply(sock, buffer):
    while b"\r\n\r\n" not in buffer:
        chunk = sock.recv(65536)
        if not chunk:
            raise ConnectionError("closed")
        buffer += chunk
    head, _, rest = buffer.partition(b"\r\n\r\n")
    length = 0
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value.strip())
    while len(rest) < length:
        chunk = sock.recv(65536)
        if not chunk:
            raise ConnectionError("closed")
        rest += chunk
    reply = head + b"\r\n\r\n" + rest[:length]
    return reply, rest[length:]


def header(reply, name):
    for line in reply.split(b"\r\n\r\n")[0].split(b"\r\n")[1:]:
        key, _, value = line.partition(b":")
        if key.strip().lower() == name.lower():
            return value.strip().decode("latin-1")
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--url", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--seconds", type=float, default=3.0)
    parser.add_argument("--replies")
    args = parser.parse_args()

    hostport = args.url.split("/")[2]
    host, _, port = hostport.partition(":")
    sock = socket.create_connection((host, int(port or 554)), timeout=10)
    cseq = 0
    buffer = b""

    def request(method, url, extra=""):
        nonlocal cseq, buffer
        cseq += 1
        text = "%s %s RTSP/1.0\r\nCSeq: %d\r\n%s\r\n" % (method, url, cseq, extra)
        sock.sendall(text.encode("latin-1"))

    def save(name, reply):
        if args.replies:
            with open("%s/%s" % (args.replies, name), "wb") as f:
                f.write(reply)

    request("DESCRIBE", args.url, "Accept: application/sdp\r\n")
    reply, buffer = read_reply(sock, buffer)
    save("describe", reply)
    base = header(reply, b"Content-Base") or args.url
    sdp = reply.split(b"\r\n\r\n", 1)[1].decode("latin-1")
    controls = [line[len("a=control:"):] for line in sdp.split("\r\n") if line.startswith("a=control:")]
    controls = [c for c in controls if c != "*"]
    session = None
    for index, control in enumerate(controls):
        url = control if control.startswith("rtsp://") else base.rstrip("/") + "/" + control
        extra = "Transport: RTP/AVP/TCP;unicast;interleaved=%d-%d\r\n" % (2 * index, 2 * index + 1)
        if session:
            extra += "Session: %s\r\n" % session
        request("SETUP", url, extra)
        reply, buffer = read_reply(sock, buffer)
        save("setup%d" % (index + 1), reply)
        session = session or (header(reply, b"Session") or "").split(";")[0]
    request("PLAY", base, "Session: %s\r\nRange: npt=0.0-\r\n" % session)

    end = time.monotonic() + args.seconds
    with open(args.out, "wb") as out:
        out.write(buffer)
        sock.settimeout(0.2)
        while time.monotonic() < end:
            try:
                chunk = sock.recv(65536)
            except socket.timeout:
                continue
            if not chunk:
                break
            out.write(chunk)
    sock.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
