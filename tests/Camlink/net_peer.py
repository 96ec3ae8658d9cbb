#!/usr/bin/env python3
"""asyncio peers of the network-service tests (standard library only).

    net_peer.py server               echo server on 127.0.0.1, port 0; prints the port first.
                                     A connection whose data holds b"CLOSE!" is closed by the
                                     server (everything is echoed, the marker too).
    net_peer.py clients PORT N       opens N connections to 127.0.0.1:PORT at once; each sends a
                                     line and waits for it to come back; prints "ok N" when all
                                     did, then closes them all and exits (exit 1 on a failure).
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


def main():
    if len(sys.argv) >= 2 and sys.argv[1] == "server":
        try:
            asyncio.run(serve())
        except KeyboardInterrupt:
            pass
        return 0
    if len(sys.argv) == 4 and sys.argv[1] == "clients":
        return asyncio.run(clients(int(sys.argv[2]), int(sys.argv[3])))
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
