#!/usr/bin/env python3
"""A hostile MySQL server for the profile store's tests (standard library only).

    mysql_peer.py clear-text LOG     asks every client that logs in to switch to the clear-text
                                     password plugin; what the client then sends (its password in
                                     clear, when it agrees) is appended to LOG as hex, one line
                                     per reply; the login is then accepted.
    mysql_peer.py silent LOG         accepts every login and never answers a query; each query
                                     received is appended to LOG.
    mysql_peer.py trickle LOG        sends its greeting one byte a second (so that no single read
                                     waits long); each connection is appended to LOG.

Listens on 127.0.0.1, port 0, and prints the port on its first line. Ends when stdin closes.
"""

import socket
import struct
import sys
import threading
import time

NATIVE = b"mysql_native_password"
CLEAR = b"mysql_clear_password"
# LONG_PASSWORD, CONNECT_WITH_DB, PROTOCOL_41, TRANSACTIONS, SECURE_CONNECTION, PLUGIN_AUTH
CAPABILITIES = 0x1 | 0x8 | 0x200 | 0x2000 | 0x8000 | 0x80000


def packet(seq, payload):
    return struct.pack("<I", len(payload))[:3] + bytes([seq & 0xFF]) + payload


def read_packet(conn):
    head = b""
    while len(head) < 4:
        more = conn.recv(4 - len(head))
        if not more:
            return None, None
        head += more
    length = head[0] | head[1] << 8 | head[2] << 16
    body = b""
    while len(body) < length:
        more = conn.recv(length - len(body))
        if not more:
            return None, None
        body += more
    return head[3], body


def greeting():
    salt = b"0123456789abcdefghij"
    return (b"\x0a" + b"5.5.5-10.11-peer\0" + struct.pack("<I", 7) + salt[:8] + b"\0" +
            struct.pack("<H", CAPABILITIES & 0xFFFF) + b"\x21" + struct.pack("<H", 2) +
            struct.pack("<H", CAPABILITIES >> 16) + bytes([21]) + b"\0" * 10 + salt[8:] + b"\0" +
            NATIVE + b"\0")


OK = b"\x00\x00\x00\x02\x00\x00\x00"


def note(path, text):
    with open(path, "a") as log:
        log.write(text + "\n")


def serve(conn, mode, log):
    try:
        if mode == "trickle":
            note(log, "connection")
            for byte in packet(0, greeting()):
                conn.sendall(bytes([byte]))
                time.sleep(1.0)
        else:
            conn.sendall(packet(0, greeting()))
        seq, body = read_packet(conn)
        if body is None:
            return
        if mode == "clear-text":
            conn.sendall(packet(seq + 1, b"\xfe" + CLEAR + b"\0"))
            seq, body = read_packet(conn)
            if body is None:
                note(log, "closed")
                return
            note(log, body.hex())
        conn.sendall(packet(seq + 1, OK))
        while True:
            seq, body = read_packet(conn)
            if body is None:
                return
            if mode == "silent":
                note(log, "query " + body[1:].decode("latin-1"))
                continue
            conn.sendall(packet(seq + 1, OK))
    except OSError:
        pass
    finally:
        conn.close()


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("clear-text", "silent", "trickle"):
        print(__doc__, file=sys.stderr)
        return 2
    mode, log = sys.argv[1], sys.argv[2]
    server = socket.socket()
    server.bind(("127.0.0.1", 0))
    server.listen(8)
    print(server.getsockname()[1], flush=True)

    def accept():
        while True:
            try:
                conn, _ = server.accept()
            except OSError:
                return
            threading.Thread(target=serve, args=(conn, mode, log), daemon=True).start()

    threading.Thread(target=accept, daemon=True).start()
    sys.stdin.read()
    server.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
