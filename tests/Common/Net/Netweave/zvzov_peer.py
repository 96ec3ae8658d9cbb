#!/usr/bin/env python3
"""ZVZov peer for the Netweave tests, written from the wire format alone.

  frames OUT   write a stream of frames to OUT; print the expected messages
  parse IN     parse the frames in IN, check every header is the canonical one byte for
               byte, print the messages
Messages are printed one a line: kind, content type, body in hex ("-" when empty).
  server       asyncio server on 127.0.0.1, port 0 (printed first); answers every frame with
               a RESPONSE frame of the same content type and body
"""
import asyncio
import re
import sys

TYPES = {0: "application/binary", 1: "application/text", 2: "application/xml", 3: "application/json"}
NAMES = {v: k for k, v in TYPES.items()}
HEADER_RE = re.compile(
    rb"ZVZov: (REQUEST|RESPONSE)\r\nContent-Type: ([a-z/]+)\r\nContent-Length: (\d+)\r\n\r\n")


def write_frame(kind, content_type, body):
    head = "ZVZov: %s\r\nContent-Type: %s\r\nContent-Length: %d\r\n\r\n" % (
        "RESPONSE" if kind == 1 else "REQUEST", TYPES.get(content_type, "application/binary"), len(body))
    return head.encode("ascii") + body


def parse_stream(data):
    """Canonical frames only: anything else is an error."""
    out, pos = [], 0
    while pos < len(data):
        m = HEADER_RE.match(data, pos)
        if not m:
            raise ValueError("bad header at %d: %r" % (pos, data[pos:pos + 80]))
        kind = 1 if m.group(1) == b"RESPONSE" else 0
        ctype = NAMES[m.group(2).decode()]
        length = int(m.group(3))
        body = data[m.end():m.end() + length]
        if len(body) != length:
            raise ValueError("short body at %d" % pos)
        if write_frame(kind, ctype, body) != data[pos:m.end() + length]:
            raise ValueError("not canonical at %d" % pos)
        out.append((kind, ctype, body))
        pos = m.end() + length
    return out


def print_messages(messages):
    for kind, ctype, body in messages:
        print(kind, ctype, body.hex() or "-")


def frames(path):
    stream, expected = b"", []

    def add(raw, kind, ctype, body):
        nonlocal stream
        stream += raw
        expected.append((kind, ctype, body))

    for kind, ctype, body in [
        (0, 3, b'{"CommandID":101,"SessionId":"7"}'),
        (1, 2, b"<a>x</a>"),
        (0, 1, b"plain text"),
        (1, 0, b"\x00\r\n\r\nZVZov: REQUEST\r\n\r\n\xff"),  # a header inside a body is body
        (0, 3, b""),
        (1, 0, bytes(range(256)) * 2),
    ]:
        add(write_frame(kind, ctype, body), kind, ctype, body)
    # Written by hand the way other peers do it: lower case, extra lines, parameters.
    body = b"[1,2,3]"
    add(b"zvzov: response\r\nX-Seq: 9\r\ncontent-type: application/json; charset=utf-8\r\n"
        b"Content-Length: %d\r\n\r\n" % len(body) + body, 1, 3, body)
    add(b"ZVZov:REQUEST\r\nContent-Length: 3\r\n\r\nabc", 0, 0, b"abc")
    add(b"ZVZov: REQUEST\r\nContent-Type: application/text\r\n\r\n", 0, 1, b"")
    with open(path, "wb") as f:
        f.write(stream)
    print_messages(expected)


async def handle(reader, writer):
    buf = b""
    try:
        while True:
            chunk = await reader.read(65536)
            if not chunk:
                break
            buf += chunk
            while True:
                end = buf.find(b"\r\n\r\n")
                if end < 0:
                    break
                m = HEADER_RE.match(buf)
                if not m:
                    return
                length = int(m.group(3))
                if len(buf) < m.end() + length:
                    break
                body = buf[m.end():m.end() + length]
                writer.write(write_frame(1, NAMES[m.group(2).decode()], body))
                buf = buf[m.end() + length:]
            await writer.drain()
    finally:
        writer.close()


async def serve():
    server = await asyncio.start_server(handle, "127.0.0.1", 0)
    print(server.sockets[0].getsockname()[1], flush=True)
    async with server:
        await server.serve_forever()


def main():
    if sys.argv[1] == "frames":
        frames(sys.argv[2])
    elif sys.argv[1] == "parse":
        with open(sys.argv[2], "rb") as f:
            print_messages(parse_stream(f.read()))
    elif sys.argv[1] == "server":
        asyncio.run(serve())
    else:
        sys.exit("unknown mode")


if __name__ == "__main__":
    main()
