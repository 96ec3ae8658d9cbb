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
    mysql_peer.py rows LOG [HEX]     answers each select, as a query or a prepared statement, with
                                     one row whose Value field (its length and bytes as they go
                                     out) is the bytes the SubType spells in hex, whatever they
                                     claim, or HEX for a SubType that is not hex; the column is
                                     declared NOT NULL. SubType "size N" gives a well-formed value
                                     of N bytes, "stall" the column but no row and no end. Each
                                     select's Value field is appended to LOG, after "text" or
                                     "binary", as hex (its first 64 bytes).

Listens on 127.0.0.1, port 0, and prints the port on its first line. Ends when stdin closes.
"""

import re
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
EOF = b"\xfe\x00\x00\x02\x00"
NOT_NULL = 0x0001
VAR_STRING = 0xFD
GBK = 28


def lenenc(n):
    if n < 251:
        return bytes([n])
    if n < 1 << 16:
        return b"\xfc" + struct.pack("<H", n)
    if n < 1 << 24:
        return b"\xfd" + struct.pack("<I", n)[:3]
    return b"\xfe" + struct.pack("<Q", n)


def lenenc_text(text):
    return lenenc(len(text)) + text


def read_lenenc(data, at):
    first = data[at]
    if first < 251:
        return first, at + 1
    size = {0xFC: 2, 0xFD: 3, 0xFE: 8}[first]
    return int.from_bytes(data[at + 1:at + 1 + size], "little"), at + 1 + size


def column(name, flags=0):
    return (lenenc_text(b"def") + lenenc_text(b"zidav") + lenenc_text(b"Profile") + lenenc_text(b"Profile") +
            lenenc_text(name) + lenenc_text(name) + b"\x0c" + struct.pack("<HIBHBH", GBK, 65535, VAR_STRING,
                                                                        flags, 0, 0))


def sql_text(sql, name):
    """The quoted value compared with the column `name` in a select's text, unescaped."""
    match = re.search(name + rb"\s*=\s*'((?:[^'\\]|\\.|'')*)'", sql)
    if not match:
        return b""
    return re.sub(rb"\\(.)|''", lambda m: m.group(1) or b"'", match.group(1))


def execute_texts(body, count):
    """The texts bound to a prepared statement's parameters in a COM_STMT_EXECUTE."""
    at = 1 + 4 + 1 + 4 + (count + 7) // 8
    if body[at] == 1:
        at += 1 + 2 * count
    else:
        at += 1
    texts = []
    for _ in range(count):
        n, at = read_lenenc(body, at)
        texts.append(body[at:at + n])
        at += n
    return texts


def lying_field(sub_type, default):
    text = sub_type.decode("latin-1")
    if text.startswith("size "):
        return lenenc_text(b"v" * int(text[5:]))
    try:
        return bytes.fromhex(text)
    except ValueError:
        return default if default is not None else lenenc_text(sub_type)


def serve_rows(conn, log, default):
    """Commands after the login: a select's row carries the lie its SubType spells."""
    prepared = {}
    while True:
        seq, body = read_packet(conn)
        if body is None or not body or body[0] == 0x01:
            return
        command, rest = body[0], body[1:]
        replies = []
        if command == 0x03 and rest.lower().startswith(b"select"):
            sub_type = sql_text(rest, b"SubType")
            if sub_type == b"stall":
                replies = [lenenc(1), column(b"Value", NOT_NULL), EOF]
            else:
                field = lying_field(sub_type, default)
                note(log, "text " + field[:64].hex())
                replies = [lenenc(1), column(b"Value", NOT_NULL), EOF, field, EOF]
        elif command == 0x16:
            select = rest.lower().startswith(b"select")
            params = rest.count(b"?")
            statement = len(prepared) + 1
            prepared[statement] = (select, params)
            replies = [b"\x00" + struct.pack("<IHHBH", statement, 1 if select else 0, params, 0, 0)]
            replies += [column(b"?") for _ in range(params)] + [EOF]
            if select:
                replies += [column(b"Value", NOT_NULL), EOF]
        elif command == 0x17:
            select, params = prepared.get(struct.unpack("<I", rest[:4])[0], (False, 0))
            sub_type = execute_texts(body, params)[1] if select else b""
            if sub_type == b"stall":
                replies = [lenenc(1), column(b"Value", NOT_NULL), EOF]
            elif select:
                field = lying_field(sub_type, default)
                note(log, "binary " + field[:64].hex())
                replies = [lenenc(1), column(b"Value", NOT_NULL), EOF, b"\x00\x00" + field, EOF]
            else:
                replies = [OK]
        elif command == 0x19:
            continue
        else:
            replies = [OK]
        for reply in replies:
            seq += 1
            conn.sendall(packet(seq, reply))


def note(path, text):
    with open(path, "a") as log:
        log.write(text + "\n")


def serve(conn, mode, log, default):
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
        if mode == "rows":
            serve_rows(conn, log, default)
            return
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
    if len(sys.argv) not in (3, 4) or sys.argv[1] not in ("clear-text", "silent", "trickle", "rows"):
        print(__doc__, file=sys.stderr)
        return 2
    mode, log = sys.argv[1], sys.argv[2]
    default = bytes.fromhex(sys.argv[3]) if len(sys.argv) == 4 else None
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
            threading.Thread(target=serve, args=(conn, mode, log, default), daemon=True).start()

    threading.Thread(target=accept, daemon=True).start()
    sys.stdin.read()
    server.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
