#!/usr/bin/env python3
"""asyncio peers of the network-service tests (standard library only).

    net_peer.py server               echo server on 127.0.0.1, port 0; prints the port first.
                                     A connection whose data holds b"CLOSE!" is closed by the
                                     server (everything is echoed, the marker too).
    net_peer.py clients PORT N       opens N connections to 127.0.0.1:PORT at once; each sends a
                                     line and waits for it to come back; prints "ok N" when all
                                     did, then closes them all and exits (exit 1 on a failure).
    net_peer.py crowd PORT N SOURCE JUNK_MS
                                     a hostile crowd: opens N connections to 127.0.0.1:PORT from
                                     the local address SOURCE, one at a time, and never registers
                                     on them; with JUNK_MS above 0 it sends 12 bytes of junk on
                                     each every JUNK_MS. Prints "open N" once all are open, then
                                     "closed K" each time the count of connections the server has
                                     closed grows; ends when all are closed or stdin closes.
    net_peer.py jyrh PORT N SOURCE KIND
                                     JYRH cameras dialling in: N connections to 127.0.0.1:PORT
                                     from SOURCE, each with its own device id ("PEER" and its
                                     number), speaking by KIND:
                                       noid      a registration without an id, then a status, an
                                                 event and a log message every 50 ms
                                       register  a registration every 300 ms, nothing else
                                       flood     one registration, then registrations and
                                                 status messages (255 to 1) as fast as the
                                                 connection takes them
                                     Prints "open N" and "closed K" as the crowd does.
"""

import asyncio
import sys

MARKER = b"CLOSE!"


async def handle(reader, writer):
    # Everything is echoed at once; the marker may arrive split across reads.
    tail = b""
    try:
        while True:
            data = await reader.read(65536)
            if not data:
                break
            writer.write(data)
            await writer.drain()
            if MARKER in tail + data:
                break
            tail = (tail + data)[-(len(MARKER) - 1):]
    except (ConnectionError, OSError):
        pass
    finally:
        writer.close()


async def serve():
    server = await asyncio.start_server(handle, "127.0.0.1", 0)
    port = server.sockets[0].getsockname()[1]
    print(port, flush=True)
    async with server:
        await server.serve_forever()


async def one_client(port, i):
    reader, writer = await asyncio.open_connection("127.0.0.1", port)
    line = b"client %d\n" % i
    writer.write(line)
    await writer.drain()
    got = await asyncio.wait_for(reader.readexactly(len(line)), 30)
    return writer, got == line


async def clients(port, count):
    results = await asyncio.gather(*(one_client(port, i) for i in range(count)), return_exceptions=True)
    good = [r for r in results if not isinstance(r, BaseException) and r[1]]
    print("ok %d" % len(good), flush=True)
    for r in results:
        if not isinstance(r, BaseException):
            r[0].close()
    await asyncio.sleep(0.1)
    return 0 if len(good) == count else 1


def open_crowd(port, count, source, first=None):
    """count connections to 127.0.0.1:port from source, each sent first(i) once, non-blocking."""
    import socket

    conns = []
    for i in range(count):
        c = socket.socket()
        c.bind((source, 0))
        c.connect(("127.0.0.1", port))
        if first:
            try:
                c.sendall(first(i))
            except OSError:
                # The server refused it before its first message: it counts among the closed ones.
                pass
        c.setblocking(False)
        conns.append(c)
    print("open %d" % len(conns), flush=True)
    return conns


def watch_crowd(conns, period, periodic=None, flood=None):
    """Reads and drops what the server sends; sends periodic(i) every period seconds and flood(i)
    whenever a connection takes more. Prints "closed K" as the closed count grows; ends when all are
    closed or stdin closes."""
    import select
    import threading
    import time

    stop = threading.Event()
    threading.Thread(target=lambda: (sys.stdin.read(), stop.set()), daemon=True).start()
    closed = set()

    def send(c, data):
        try:
            c.send(data)
        except BlockingIOError:
            pass
        except OSError:
            closed.add(c)

    last = time.monotonic()
    while not stop.is_set() and len(closed) < len(conns):
        live = [c for c in conns if c not in closed]
        ready, writable, _ = select.select(live, live if flood else [], [], 0.05)
        before = len(closed)
        for c in ready:
            try:
                if not c.recv(65536):
                    closed.add(c)
            except BlockingIOError:
                pass
            except OSError:
                closed.add(c)
        for c in writable:
            if c not in closed:
                send(c, flood(conns.index(c)))
        if periodic and time.monotonic() - last >= period:
            last = time.monotonic()
            for i, c in enumerate(conns):
                if c not in closed:
                    send(c, periodic(i))
        if len(closed) != before:
            print("closed %d" % len(closed), flush=True)
    for c in conns:
        c.close()
    return 0


def crowd(port, count, source, junk_ms):
    conns = open_crowd(port, count, source)
    junk = (lambda i: b"junk-junk-12") if junk_ms > 0 else None
    return watch_crowd(conns, junk_ms / 1000.0, junk)


def jyrh_packet(code, payload):
    import struct
    return b"JYRH" + struct.pack("<II", 12 + len(payload), code) + payload


def jyrh(port, count, source, kind):
    import struct

    def register(i):
        device_id = ("PEER%028d" % i).encode() if kind != "noid" else b""
        return jyrh_packet(3022, b"\0" * 4 + device_id + b"\0" * (32 - len(device_id)))

    status = jyrh_packet(3003, struct.pack("<HI", 1, 2))
    chatter = status + jyrh_packet(3018, b"E" * 32) + jyrh_packet(3001, b"log line")
    conns = open_crowd(port, count, source, register)
    if kind == "noid":
        return watch_crowd(conns, 0.05, lambda i: chatter)
    if kind == "register":
        return watch_crowd(conns, 0.3, register)
    return watch_crowd(conns, 0, flood=lambda i: register(i) + status * 255)


def main():
    if len(sys.argv) >= 2 and sys.argv[1] == "server":
        try:
            asyncio.run(serve())
        except KeyboardInterrupt:
            pass
        return 0
    if len(sys.argv) == 4 and sys.argv[1] == "clients":
        return asyncio.run(clients(int(sys.argv[2]), int(sys.argv[3])))
    if len(sys.argv) == 6 and sys.argv[1] == "crowd":
        return crowd(int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], int(sys.argv[5]))
    if len(sys.argv) == 6 and sys.argv[1] == "jyrh" and sys.argv[5] in ("noid", "register", "flood"):
        return jyrh(int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
