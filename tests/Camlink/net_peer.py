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


def crowd(port, count, source, junk_ms):
    import select
    import socket
    import threading
    import time

    conns = []
    for _ in range(count):
        c = socket.socket()
        c.bind((source, 0))
        c.connect(("127.0.0.1", port))
        conns.append(c)
    print("open %d" % len(conns), flush=True)
    stop = threading.Event()
    threading.Thread(target=lambda: (sys.stdin.read(), stop.set()), daemon=True).start()
    closed = set()
    last = time.monotonic()
    while not stop.is_set() and len(closed) < len(conns):
        live = [c for c in conns if c not in closed]
        ready, _, _ = select.select(live, [], [], 0.05)
        before = len(closed)
        for c in ready:
            try:
                if not c.recv(4096):
                    closed.add(c)
            except OSError:
                closed.add(c)
        if junk_ms > 0 and time.monotonic() - last >= junk_ms / 1000.0:
            last = time.monotonic()
            for c in conns:
                if c in closed:
                    continue
                try:
                    c.send(b"junk-junk-12")
                except OSError:
                    closed.add(c)
        if len(closed) != before:
            print("closed %d" % len(closed), flush=True)
    for c in conns:
        c.close()
    return 0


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
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
