#!/usr/bin/env python3
"""Fake JYRH camera for the Camlink tests (standard library only). Usable as a module
(build_packet, PacketReader, media_packets, h264_frames, FakeCamera) or as a program:

    jyrh_camera.py [options]

Listens on 127.0.0.1 on a command port (0: any free port whose successor is free too) and on the
media port = command port + 1; prints the command port on the first line of stdout. A command
connection and the media connection bound to it (by the session key of its login) form a
session. By default one session at a time: a new command connection replaces the old one; with
--multi every connection is a session of its own, each login with its own session key
(--session-key + the login's number). Every packet received and every frame sent is appended to
--record as one JSON line (below).

Dial-in mode (--dial PORT): instead of listening, the camera connects to 127.0.0.1:PORT (a 4G
listener) and carries commands and media on that one connection; it prints its own local port
on its first line.
It sends a registration (3022) with --device-id at once and then every --register-every ms (0:
only on the "register" command), and answers requests as a dialled camera does.

Commands on stdin, one per line, each answered by one line on stdout, "ok" or "error <why>"; they
act on the latest session:
    send cmd|media HEX            raw bytes on the session's connection
    packet cmd|media CODE [HEX]   one packet of that code with the payload
    frames CHANNEL COUNT          COUNT more frames of the channel on the media connection
    clip CHANNEL                  the frames of --clip, once, on the media connection
    register                      one registration (dial-in mode)
    mute / unmute                 stop / resume answering and sending anything
    silent CODE                   never answer this request code from now on
    login-status N                the status of the logins from now on
    reply-raw CODE HEX|.|-        the reply to CODE is a header and these bytes (".": none;
                                  "-": as before)
    ptz-data ITEM HEX             the item data of PTZ item replies to ITEM
    ptz-result N                  the device result of PTZ item replies (0)
    close                         closes the session's connections
    quit

Options:
    --port N              command port (default 0)
    --record FILE         the JSON-lines record
    --multi               one session per command connection
    --answer-heartbeat    answer a heartbeat with a header of code 10002001
    --talk-file FILE      the audio of every talk-data packet (3008) is appended to it
    --clip FILE           an H.264 elementary stream, cut into frames for "clip"
    --dial PORT, --device-id TEXT, --register-every MS   dial-in mode
    --no-media            the media port is taken but refuses every connection
    --user, --password, --option-word, --option16, --option8, --receive-timeout
                          what a login must carry; every field is checked at its offset and a
                          field that differs is listed in the login record's "errors" (the reply
                          status is then --bad-login-status, default -99)
    --login-status N      status of an accepted login (0)
    --login-length N      length of the login reply (548)
    --session-key N       (0x5A5A1234), checked again in the media bind
    --device-type TEXT    at offset 140 of the login reply ("JYR-ISP-T1")
    --silent CODE         never answer this request code (repeatable)
    --close-on CODE       close the session's connections on reading this request code, instead
                          of answering it (repeatable)
    --reset-on CODE       the same with a reset (RST) instead of an orderly close (repeatable)
    --reply CODE=STATUS[:LENGTH]   status and length of the reply to a request code (repeatable)
    --frame-sizes A,B,..  payload sizes of the frames of a stream, cycled (5000,120000,1,9000)
    --frames-on-start N   frames sent per channel once it is switched on and media is bound (0)
    --fragment N          payload bytes per media fragment (1400)
    --garbage-every N     random garbage (never holding the magic) before every Nth media packet
    --zero-every N        a zero-length header before every Nth media packet
    --short-every N       a header with a length of 5 before every Nth media packet
    --split N             media bytes written in random pieces of 1..N bytes
    --seed N              of every random choice (1)

Record lines ("event" tells the kind; "session" is the session's number, from 0):
    {"event": "packet", "conn": "cmd"|"media", "code": C, "length": L, "hex": first 64 bytes}
    {"event": "login", "errors": [...], "status": S, "reply_hex": the whole reply}
    {"event": "stream", "channel": C, "on": 0|1}
    {"event": "talk", "on": 0|1}
    {"event": "bind", "key": K, "ok": true|false}
    {"event": "frame", "channel": C, "seq": S, "type": T, "ts1": A, "ts2": B, "length": L, "md5": M}
    {"event": "frames_done", "channel": C, "count": N}
    {"event": "register", "id": TEXT}
    {"event": "closed", "conn": "cmd"|"media"}   a connection ended (either side closed it)
    {"event": "junk", "conn": ..., "bytes": N}   bytes the fake skipped before a magic
    {"event": "config", "code": C, "hex": H}     a configuration request (4000xxxx), whole
    {"event": "ptz", "code": C, "item": I, "a1": A, "a2": B}   a PTZ item request {1, 1, I, A, B}

A PTZ item request (40001107, 40001108 with the payload {1, 1, item, a1, a2}) is answered with
status 0, the echo {1, 1, item}, the device result (i32), the item's data and one byte more.
"""

import argparse
import hashlib
import json
import random
import socket
import struct
import sys
import threading
import time

MAGIC = b"JYRH"
HEADER = struct.Struct("<4sII")
MEDIA_HEADER = struct.Struct("<4sIIBBHII")

LOGIN, HEARTBEAT, STREAM, TALK, RECORD = 10001000, 10001001, 20001001, 20001027, 20001028
UPGRADE_START, SYSLOG = 30001008, 30001013
PTZ_CTRL, PTZ_QUERY = 40001107, 40001108
MEDIA, MEDIA_BIND, TALK_DATA, UPGRADE_DATA, REGISTER = 3002, 3021, 3008, 3004, 3022

# Fixed reply lengths and the words the fake puts in them.
REPLY_LENGTH = {STREAM: 18, TALK: 81, RECORD: 24, UPGRADE_START: 28}
RECORD_WORDS = (0x11111111, 0x22222222)
UPGRADE_WORD = 0x33333333


def build_packet(code, payload=b"", length=None):
    total = HEADER.size + len(payload)
    return HEADER.pack(MAGIC, total if length is None else length, code) + payload


def reply_packet(request_code, status, body=b"", length=None):
    """Reply (code + 1000) with the status at offset 12, padded or cut to length."""
    packet = build_packet(request_code + 1000, struct.pack("<i", status) + body)
    if length is not None:
        packet = (packet + b"\0" * max(0, length - len(packet)))[:length]
        packet = packet[:4] + struct.pack("<I", length) + packet[8:]
    return packet


def register_packet(device_id):
    """3022: 4 bytes, then the 32-character id at offset 16."""
    raw = device_id.encode("ascii")[:32]
    return build_packet(REGISTER, b"\0" * 4 + raw + b"\0" * (32 - len(raw)))


class PacketReader:
    """Cuts a byte stream into packets; bytes before a magic are skipped and counted."""

    def __init__(self):
        self.buf = b""
        self.junk = 0

    def feed(self, data):
        self.buf += data
        out = []
        while len(self.buf) >= HEADER.size:
            if self.buf[:4] != MAGIC:
                at = self.buf.find(MAGIC, 1)
                cut = at if at >= 0 else len(self.buf) - 3
                self.junk += cut
                self.buf = self.buf[cut:]
                continue
            _, length, code = HEADER.unpack_from(self.buf)
            if length < HEADER.size:
                self.junk += 4
                self.buf = self.buf[4:]
                continue
            if len(self.buf) < length:
                break
            out.append((code, self.buf[:length]))
            self.buf = self.buf[length:]
        return out


def frame_payload(seed, channel, index, size):
    return random.Random(seed * 1000003 + channel * 100003 + index).randbytes(size)


def media_packets(channel, index, payload, fragment):
    """The fragments of frame `index`: (header fields, packets)."""
    seq = (index + 65530) & 0xFFFF  # wraps early in a long run
    ftype = index % 4
    ts1, ts2 = 1000 + 40 * index, index
    pieces = [payload[i:i + fragment] for i in range(0, len(payload), fragment)] or [b""]
    packets = []
    for i, piece in enumerate(pieces):
        flags = (ftype << 1) | (1 if i == len(pieces) - 1 else 0)
        packets.append(MEDIA_HEADER.pack(MAGIC, MEDIA_HEADER.size + len(piece), MEDIA, flags, channel, seq, ts1,
                                         ts2) + piece)
    return {"seq": seq, "type": ftype, "ts1": ts1, "ts2": ts2}, packets


def h264_frames(stream):
    """Cuts an H.264 elementary stream into access units: each holds the NAL units up to and
    including the slices of one picture (the first slice of a picture has first_mb_in_slice 0)."""
    starts = []
    at = stream.find(b"\0\0\1")
    while at >= 0:
        begin = at - 1 if at > 0 and stream[at - 1] == 0 else at
        starts.append((begin, at + 3))
        at = stream.find(b"\0\0\1", at + 3)
    units = []
    for i, (begin, body) in enumerate(starts):
        end = starts[i + 1][0] if i + 1 < len(starts) else len(stream)
        units.append((stream[begin:end], stream[body:end]))
    frames, current, has_slice = [], b"", False
    for whole, nal in units:
        if not nal:
            continue
        kind = nal[0] & 0x1F
        slice_unit = 1 <= kind <= 5
        first_slice = slice_unit and len(nal) > 1 and nal[1] & 0x80
        if has_slice and (not slice_unit or first_slice):
            frames.append(current)
            current, has_slice = b"", False
        current += whole
        has_slice = has_slice or slice_unit
    if current:
        frames.append(current)
    return frames


def garbage(rng):
    while True:
        junk = rng.randbytes(rng.randint(1, 40))
        if MAGIC not in junk and not junk.endswith(b"J") and not junk.endswith(b"JY") and not junk.endswith(b"JYR"):
            return junk


class Session:
    """One command connection and the media connection bound to it (the same socket when
    dialled in)."""

    def __init__(self, number, cmd, key):
        self.number = number
        self.cmd = cmd
        self.media = None
        self.key = key
        self.bound = threading.Event()
        self.streams = {}                 # channel -> next frame index
        self.media_lock = threading.Lock()
        self.closed = False


class FakeCamera:
    def __init__(self, args):
        self.args = args
        self.rng = random.Random(args.seed)
        self.lock = threading.Lock()          # record file, sessions
        self.record = open(args.record, "a") if args.record else None
        self.sessions = []
        self.current = None
        self.logins = 0
        self.muted = False
        self.replies = {}
        for spec in args.reply:
            code, _, rest = spec.partition("=")
            status, _, length = rest.partition(":")
            self.replies[int(code)] = (int(status), int(length) if length else None)
        self.silent = set(args.silent)
        self.raw_replies = {}
        self.ptz_data = {}
        self.ptz_result = 0
        self.media_packet_count = 0
        self.clip = h264_frames(open(args.clip, "rb").read()) if args.clip else []
        self.talk_lock = threading.Lock()

    # ---- record -------------------------------------------------------------------------------
    def note(self, session=None, **fields):
        if not self.record:
            return
        if session is not None:
            fields["session"] = session.number
        with self.lock:
            self.record.write(json.dumps(fields) + "\n")
            self.record.flush()

    # ---- connections --------------------------------------------------------------------------
    def listen(self):
        for _ in range(100):
            cmd = socket.socket()
            cmd.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            cmd.bind(("127.0.0.1", self.args.port))
            port = cmd.getsockname()[1]
            media = socket.socket()
            media.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            try:
                media.bind(("127.0.0.1", port + 1))
            except OSError:
                cmd.close()
                media.close()
                if self.args.port:
                    raise
                continue
            cmd.listen(64)
            if not self.args.no_media:
                media.listen(64)
            return cmd, media, port
        raise OSError("no free pair of ports")

    def new_session(self, conn):
        with self.lock:
            # With --multi a session has a key only once it logged in.
            session = Session(len(self.sessions), conn, None if self.args.multi else self.args.session_key)
            self.sessions.append(session)
            old = self.current if not self.args.multi else None
            self.current = session
        if old:
            self.close_session(old)
        return session

    def accept_loop(self, server, kind):
        while True:
            try:
                conn, _ = server.accept()
            except OSError:
                return
            conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            session = self.new_session(conn) if kind == "cmd" else None
            threading.Thread(target=self.read_loop, args=(conn, kind, session), daemon=True).start()

    def dial(self):
        conn = socket.create_connection(("127.0.0.1", self.args.dial))
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        session = self.new_session(conn)
        session.media = conn
        session.bound.set()
        threading.Thread(target=self.read_loop, args=(conn, "cmd", session), daemon=True).start()
        self.register(session)
        if self.args.register_every:
            threading.Thread(target=self.register_loop, args=(session,), daemon=True).start()
        return conn.getsockname()[1]

    def register(self, session):
        if self.muted or session.closed:
            return
        self.note(session, event="register", id=self.args.device_id)
        self.send_cmd(session, register_packet(self.args.device_id))

    def register_loop(self, session):
        while not session.closed:
            time.sleep(self.args.register_every / 1000.0)
            self.register(session)

    def close_session(self, session):
        session.closed = True
        for conn in {c for c in (session.cmd, session.media) if c}:
            try:
                conn.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            conn.close()

    def read_loop(self, conn, kind, session):
        reader = PacketReader()
        while True:
            try:
                data = conn.recv(65536)
            except OSError:
                data = b""
            if not data:
                break
            junk = reader.junk
            for code, packet in reader.feed(data):
                self.note(session, event="packet", conn=kind, code=code, length=len(packet), hex=packet[:64].hex())
                try:
                    if kind == "media" and session is None:
                        session = self.bind(conn, code, packet)
                    else:
                        self.dispatch(session, kind, code, packet)
                except OSError:
                    pass
            if reader.junk != junk:
                self.note(session, event="junk", conn=kind, bytes=reader.junk - junk)
        self.note(session, event="closed", conn=kind)
        conn.close()

    def send_cmd(self, session, data):
        if self.muted:
            return
        try:
            session.cmd.sendall(data)
        except OSError:
            pass

    # ---- requests -----------------------------------------------------------------------------
    def answer(self, session, code, status, body=b"", length=None):
        if code in self.silent:
            return
        if code in self.replies:
            status, override = self.replies[code]
            length = override if override is not None else length
        self.send_cmd(session, reply_packet(code, status, body, length))

    def bind(self, conn, code, packet):
        """The first packet of a media connection binds it to the session of its key."""
        if code != MEDIA_BIND:
            return None
        key = struct.unpack_from("<I", packet, 12)[0] if len(packet) >= 16 else -1
        with self.lock:
            matches = [s for s in self.sessions if s.key is not None and s.key == key and not s.closed]
            session = matches[-1] if len(packet) == 16 and matches else None
        self.note(session, event="bind", key=key, ok=session is not None)
        if session is None:
            return None
        with session.media_lock:
            old, session.media = session.media, conn
        if old and old is not conn:
            old.close()
        session.bound.set()
        return session

    def dispatch(self, session, kind, code, packet):
        a = self.args
        if kind == "media" or code == MEDIA_BIND:
            if code == TALK_DATA and a.talk_file:
                with self.talk_lock, open(a.talk_file, "ab") as out:
                    out.write(packet[12:])
            return
        if code == TALK_DATA:
            if a.talk_file:
                with self.talk_lock, open(a.talk_file, "ab") as out:
                    out.write(packet[12:])
            return
        if self.muted:
            return
        if code in a.close_on or code in a.reset_on:
            if code in a.reset_on:
                session.closed = True
                for conn in {c for c in (session.cmd, session.media) if c}:
                    conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                    conn.close()
            else:
                self.close_session(session)
            return
        if code == LOGIN:
            self.login(session, packet)
        elif code == HEARTBEAT:
            if a.answer_heartbeat:
                self.send_cmd(session, build_packet(HEARTBEAT + 1000))
        elif code == STREAM and len(packet) == 27:
            channel, on = packet[13], packet[14]
            self.note(session, event="stream", channel=channel, on=on)
            self.answer(session, code, 0, length=REPLY_LENGTH[STREAM])
            with self.lock:
                if on and channel not in session.streams:
                    session.streams[channel] = 0
                    if a.frames_on_start:
                        threading.Thread(target=self.stream, args=(session, channel, a.frames_on_start),
                                         daemon=True).start()
                elif not on:
                    session.streams.pop(channel, None)
        elif code == TALK:
            self.note(session, event="talk", on=packet[12] if len(packet) > 12 else -1)
            self.answer(session, code, 0, length=REPLY_LENGTH[TALK])
        elif code == RECORD:
            self.answer(session, code, 0, struct.pack("<II", *RECORD_WORDS), length=REPLY_LENGTH[RECORD])
        elif code == UPGRADE_START:
            self.answer(session, code, 0, b"\0" * 8 + struct.pack("<I", UPGRADE_WORD),
                        length=REPLY_LENGTH[UPGRADE_START])
        elif 40000000 <= code <= 40009999:
            self.note(session, event="config", code=code, hex=packet.hex())
            payload = packet[12:]
            if code in self.raw_replies:
                self.send_cmd(session, build_packet(code + 1000, self.raw_replies[code]))
            elif code in (PTZ_CTRL, PTZ_QUERY) and len(payload) == 5 and payload[:2] == b"\x01\x01":
                item = payload[2]
                self.note(session, event="ptz", code=code, item=item, a1=payload[3], a2=payload[4])
                body = bytes([1, 1, item]) + struct.pack("<i", self.ptz_result) + self.ptz_data.get(item, b"") + b"\0"
                self.answer(session, code, 0, body)
            elif code % 10000 // 1000 == 1:
                self.answer(session, code, 0, payload)
            elif code in self.replies:
                self.answer(session, code, 0)
        elif code in self.replies:
            self.answer(session, code, 0)

    def login(self, session, packet):
        a = self.args
        errors = []

        def check(name, offset, fmt, want):
            got = struct.unpack_from(fmt, packet, offset)[0] if len(packet) >= offset + struct.calcsize(fmt) else None
            if got != want:
                errors.append("%s at %d: %r, not %r" % (name, offset, got, want))

        if len(packet) != 132:
            errors.append("length %d" % len(packet))
        else:
            check("version", 12, "<H", 258)
            for name, offset, want in (("user", 14, a.user), ("password", 31, a.password)):
                field = packet[offset:offset + 17]
                expect = want.encode("gbk")[:16]
                if field != expect + b"\0" * (17 - len(expect)):
                    errors.append("%s at %d: %r" % (name, offset, field))
            check("option word", 48, "<I", a.option_word)
            now = time.localtime()
            stamp = struct.unpack_from("<HBBBBB", packet, 52)
            sent = time.mktime((stamp[0], stamp[1], stamp[2], stamp[3], stamp[4], stamp[5], 0, 0, -1))
            if abs(sent - time.mktime(now)) > 120:
                errors.append("local time at 52: %r" % (stamp,))
            check("option16", 59, "<H", a.option16)
            check("option8", 61, "<B", a.option8)
            check("receive time-out", 62, "<I", a.receive_timeout)
            if packet[66:132] != b"\0" * 66:
                errors.append("bytes 66..131 not zero")
        status = a.login_status if not errors else a.bad_login_status
        with self.lock:
            if a.multi:
                session.key = (a.session_key + self.logins) & 0xFFFFFFFF
            self.logins += 1
        body = bytearray(548 - 16)
        info = bytes((i * 7 + 3) & 0xFF for i in range(225))
        body[136 - 16:361 - 16] = info
        device_type = a.device_type.encode("ascii")
        body[140 - 16:140 - 16 + 32] = device_type + b"\0" * (32 - len(device_type))
        more = bytes((i * 11 + 5) & 0xFF for i in range(59))
        body[423 - 16:482 - 16] = more
        struct.pack_into("<I", body, 440 - 16, session.key)
        reply = reply_packet(LOGIN, status, bytes(body), a.login_length)
        self.note(session, event="login", errors=errors, status=status, reply_hex=reply.hex())
        if LOGIN not in self.silent:
            self.send_cmd(session, reply)

    # ---- media --------------------------------------------------------------------------------
    def write_media(self, session, data):
        split = self.args.split
        with session.media_lock:
            conn = session.media
            if not conn or self.muted:
                return False
            try:
                if not split:
                    conn.sendall(data)
                    return True
                at = 0
                writes = 0
                while at < len(data):
                    n = self.rng.randint(1, split)
                    conn.sendall(data[at:at + n])
                    at += n
                    writes += 1
                    if writes % 64 == 0:
                        time.sleep(0.0005)
            except OSError:
                return False
        return True

    def decorate(self, packet):
        """Garbage, zero-length and short headers in front of some media packets."""
        a = self.args
        with self.lock:
            self.media_packet_count += 1
            n = self.media_packet_count
            out = b""
            if a.garbage_every and n % a.garbage_every == 0:
                out += garbage(self.rng)
        if a.zero_every and n % a.zero_every == 0:
            out += HEADER.pack(MAGIC, 0, MEDIA)
        if a.short_every and n % a.short_every == 0:
            out += HEADER.pack(MAGIC, 5, MEDIA)
        return out + packet

    def stream(self, session, channel, count, payloads=None):
        if not session.bound.wait(20):
            return
        a = self.args
        sizes = [int(s) for s in a.frame_sizes.split(",")]
        sent = 0
        while sent < count:
            with self.lock:
                if channel not in session.streams:
                    break
                index = session.streams[channel]
                session.streams[channel] = index + 1
            if payloads is not None:
                payload = payloads[sent]
            else:
                payload = frame_payload(a.seed, channel, index, sizes[index % len(sizes)])
            fields, packets = media_packets(channel, index, payload, a.fragment)
            data = b"".join(self.decorate(p) for p in packets)
            if not self.write_media(session, data):
                break
            self.note(session, event="frame", channel=channel, length=len(payload),
                      md5=hashlib.md5(payload).hexdigest(), **fields)
            sent += 1
        self.note(session, event="frames_done", channel=channel, count=sent)

    # ---- stdin commands -----------------------------------------------------------------------
    def command(self, line):
        words = line.split()
        if not words:
            return "error empty"
        op = words[0]
        with self.lock:
            session = self.current
        if op in ("mute", "unmute"):
            self.muted = op == "mute"
            return "ok"
        if op == "silent":
            self.silent.add(int(words[1]))
            return "ok"
        if op == "login-status":
            self.args.login_status = int(words[1])
            return "ok"
        if op == "reply-raw":
            if words[2] == "-":
                self.raw_replies.pop(int(words[1]), None)
            else:
                self.raw_replies[int(words[1])] = bytes.fromhex(words[2]) if words[2] != "." else b""
            return "ok"
        if op == "ptz-data":
            self.ptz_data[int(words[1])] = bytes.fromhex(words[2]) if len(words) > 2 else b""
            return "ok"
        if op == "ptz-result":
            self.ptz_result = int(words[1])
            return "ok"
        if not session:
            return "error no session"
        if op in ("send", "packet"):
            kind = words[1]
            conn = session.cmd if kind == "cmd" else session.media
            if not conn:
                return "error no %s connection" % kind
            data = bytes.fromhex(words[2]) if op == "send" else build_packet(int(words[2]), bytes.fromhex(
                words[3]) if len(words) > 3 else b"")
            if kind == "media":
                self.write_media(session, data)
            else:
                conn.sendall(data)
            return "ok"
        if op in ("frames", "clip"):
            channel = int(words[1])
            if op == "clip" and not self.clip:
                return "error no clip"
            count = int(words[2]) if op == "frames" else len(self.clip)
            with self.lock:
                session.streams.setdefault(channel, 0)
            payloads = self.clip if op == "clip" else None
            threading.Thread(target=self.stream, args=(session, channel, count, payloads), daemon=True).start()
            return "ok"
        if op == "register":
            self.register(session)
            return "ok"
        if op == "close":
            self.close_session(session)
            return "ok"
        return "error unknown command"


def parse_args(argv):
    p = argparse.ArgumentParser(description="fake JYRH camera")
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--record")
    p.add_argument("--multi", action="store_true")
    p.add_argument("--answer-heartbeat", action="store_true")
    p.add_argument("--talk-file")
    p.add_argument("--clip")
    p.add_argument("--dial", type=int, default=0)
    p.add_argument("--device-id", default="")
    p.add_argument("--register-every", type=int, default=0)
    p.add_argument("--no-media", action="store_true")
    p.add_argument("--user", default="admin")
    p.add_argument("--password", default="")
    p.add_argument("--option-word", type=lambda v: int(v, 0), default=0)
    p.add_argument("--option16", type=lambda v: int(v, 0), default=0)
    p.add_argument("--option8", type=lambda v: int(v, 0), default=0)
    p.add_argument("--receive-timeout", type=int, default=30000)
    p.add_argument("--login-status", type=int, default=0)
    p.add_argument("--bad-login-status", type=int, default=-99)
    p.add_argument("--login-length", type=int, default=548)
    p.add_argument("--session-key", type=lambda v: int(v, 0), default=0x5A5A1234)
    p.add_argument("--device-type", default="JYR-ISP-T1")
    p.add_argument("--silent", type=int, action="append", default=[])
    p.add_argument("--close-on", type=int, action="append", default=[])
    p.add_argument("--reset-on", type=int, action="append", default=[])
    p.add_argument("--reply", action="append", default=[])
    p.add_argument("--frame-sizes", default="5000,120000,1,9000")
    p.add_argument("--frames-on-start", type=int, default=0)
    p.add_argument("--fragment", type=int, default=1400)
    p.add_argument("--garbage-every", type=int, default=0)
    p.add_argument("--zero-every", type=int, default=0)
    p.add_argument("--short-every", type=int, default=0)
    p.add_argument("--split", type=int, default=0)
    p.add_argument("--seed", type=int, default=1)
    return p.parse_args(argv)


def main(argv=None):
    camera = FakeCamera(parse_args(argv))
    if camera.args.dial:
        print(camera.dial(), flush=True)
    else:
        cmd, media, port = camera.listen()
        threading.Thread(target=camera.accept_loop, args=(cmd, "cmd"), daemon=True).start()
        threading.Thread(target=camera.accept_loop, args=(media, "media"), daemon=True).start()
        print(port, flush=True)
    for line in sys.stdin:
        line = line.strip()
        if line == "quit":
            break
        try:
            print(camera.command(line), flush=True)
        except (OSError, ValueError, IndexError) as e:
            print("error %s" % e, flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
