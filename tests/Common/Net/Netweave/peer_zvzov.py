#!/usr/bin/env python3
"""ZVZov peer for the Netweave tests (standard library only).

server modes print the listening port on the first line of stdout:
  echo    answer every frame with a RESPONSE of the same type and body; a body of
          b"close" closes that connection instead
  stall   accept, read nothing until a line arrives on stdin, then echo like "echo"
  flood   on connect send COUNT frames of SIZE bytes (body starts with the 8-digit
          sequence number), then print "sent", then echo
  greet   on connect send one frame b"hello", print "greeted", then echo
  garbage on connect send bytes that are no ZVZov frame, then echo
client mode:
  client PORT COUNT  send COUNT JSON requests, check the echoes arrive in order,
                     print "ok COUNT" (or "bad ..." and exit 1)
"""
import json
import socket
import sys
import threading

TYPES = {1: b"application/text", 2: b"application/xml", 3: b"application/json"}


def frame(body, kind=1, ctype=3):
    word = b"RESPONSE" if kind == 1 else b"REQUEST"
    head = b"ZVZov: %s\r\nContent-Type: %s\r\nContent-Length: %d\r\n\r\n" % (
        word, TYPES.get(ctype, b"application/binary"), len(body))
    return head + body


class Reader:
    def __init__(self, sock):
        self.sock = sock
        self.buf = b""

    def _fill(self):
        data = self.sock.recv(1 << 16)
        if not data:
            raise EOFError
        self.buf += data

    def read(self):
        """Returns (kind, contentType, body)."""
        while b"\r\n\r\n" not in self.buf:
            self._fill()
        head, self.buf = self.buf.split(b"\r\n\r\n", 1)
        lines = head.split(b"\r\n")
        if not lines[0].lower().startswith(b"zvzov"):
            raise ValueError("bad frame start %r" % lines[0][:40])
        kind = 1 if lines[0].split(b":", 1)[1].strip().upper().startswith(b"RESPONSE") else 0
        ctype, length = 0, 0
        for line in lines[1:]:
            name, _, value = line.partition(b":")
            name, value = name.strip().lower(), value.strip()
            if name == b"content-type":
                ctype = 2 if b"xml" in value else 1 if b"text" in value else 3 if b"json" in value else 0
            elif name == b"content-length":
                length = int(value)
        while len(self.buf) < length:
            self._fill()
        body, self.buf = self.buf[:length], self.buf[length:]
        return kind, ctype, body


def echo(conn, reader):
    while True:
        _, ctype, body = reader.read()
        if body == b"close":
            return
        conn.sendall(frame(body, 1, ctype))


def serve_one(mode, conn, args, go):
    reader = Reader(conn)
    try:
        if mode == "stall":
            go.wait()
        elif mode == "flood":
            count, size = int(args[0]), int(args[1])
            for i in range(count):
                body = (b"%08d" % i).ljust(size, b"x")
                conn.sendall(frame(body, 0, 0))
            print("sent", flush=True)
        elif mode == "greet":
            conn.sendall(frame(b"hello", 0, 1))
            print("greeted", flush=True)
        elif mode == "garbage":
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n")
        echo(conn, reader)
    except (EOFError, OSError):
        pass
    finally:
        conn.close()


def server(mode, args):
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    if mode == "stall":
        # A small receive buffer makes the sender's queue fill quickly.
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 65536)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    print(listener.getsockname()[1], flush=True)
    go = threading.Event()

    def wait_stdin():
        sys.stdin.readline()
        go.set()

    threading.Thread(target=wait_stdin, daemon=True).start()
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=serve_one, args=(mode, conn, args, go), daemon=True).start()


def client(port, count):
    sock = socket.create_connection(("127.0.0.1", port), timeout=60)
    reader = Reader(sock)

    def send_all():
        for i in range(count):
            body = json.dumps({"CommandID": 1, "SessionId": i, "Message": {"n": i}}).encode()
            sock.sendall(frame(body, 0, 3))

    sender = threading.Thread(target=send_all)
    sender.start()
    for i in range(count):
        kind, ctype, body = reader.read()
        msg = json.loads(body)
        if kind != 1 or ctype != 3 or msg.get("SessionId") != i:
            print("bad", i, kind, ctype, body[:80], flush=True)
            sys.exit(1)
    sender.join()
    sock.close()
    print("ok", count, flush=True)


def main():
    mode = sys.argv[1]
    if mode == "client":
        client(int(sys.argv[2]), int(sys.argv[3]))
    else:
        server(mode, sys.argv[2:])


if __name__ == "__main__":
    main()
