#!/usr/bin/env python3
"""Platform management server (BMS) simulator for the client tests. Standard library only.

Speaks JSON platform messages in ZVZov frames over TCP:
    "ZVZov: REQUEST\r\nContent-Type: application/json\r\nContent-Length: N\r\n\r\n" + N body bytes
Listens on 127.0.0.1 (port 0 unless --port) and prints the port on the first line of stdout.

Replies come from HANDLERS (a table by CommandID) or from the scenario file, which can override
any CommandID with a template, delays, dropped replies, wrong ids or a non-JSON body:

    {"seed": 1,
     "default": {"delay_ms": [0, 0]},
     "commands": {
        "7001": {"reply_command": 7002,
                 "message": {"iOperResult": 0, "iValue": "$req:iValue"},
                 "delay_ms": [0, 20],          # random delay per reply: replies overtake each other
                 "drop": false,                # true: never answer
                 "wrong_session": false,       # true: answer with SessionId + 1
                 "raw": null,                  # a text sent as the body instead of JSON
                 "wire": null,                 # bytes (latin-1 text) sent instead of the frame,
                 "wire_repeat": 1,             #   that many times over
                 "reset": false}}}             # then the connection is reset (RST)

In a "message" template a string "$req:Key" is replaced by the request's Message[Key] and
"$req.SessionId" by the request's SessionId.

Commands, one per line on stdin:
    push <json text>        send the text (SessionId 0 expected) to every connected client
    close                   close every client connection
    rule <CommandID> <json> the scenario's rule for that command from now on (as in "commands")
    quit                    stop
and those of the request families (COMMANDS of bms_handlers_*.py, such as "wallstate").

Every message received is appended to --record as one JSON line
    {"conn": n, "kind": "REQUEST", "content_type": "application/json", "pairs": [...]}
where "pairs" keeps the key order (json.loads with object_pairs_hook=list) or, for a body that
is not JSON, {"raw": text}. Bodies are read as GBK.
"""

import os
import argparse
import heapq
import itertools
import json
import random
import struct
import socket
import sys
import threading
import time

ENCODING = "gbk"


# ---- ZVZov frames ---------------------------------------------------------------------------

def encode_frame(body, kind="RESPONSE", content_type="application/json"):
    if isinstance(body, str):
        body = body.encode(ENCODING, errors="surrogateescape")
    header = "ZVZov: %s\r\nContent-Type: %s\r\nContent-Length: %d\r\n\r\n" % (kind, content_type, len(body))
    return header.encode("ascii") + body


class FrameReader:
    """Cuts a byte stream into (kind, content type, body) frames."""

    def __init__(self):
        self.buf = b""

    def feed(self, data):
        self.buf += data
        frames = []
        while True:
            end = self.buf.find(b"\r\n\r\n")
            if end < 0:
                if len(self.buf) >= 256:
                    raise ValueError("no header terminator within 256 bytes")
                break
            if self.buf[:5].lower() != b"zvzov":
                raise ValueError("bad frame prefix")
            lines = self.buf[:end].decode("ascii", errors="replace").split("\r\n")
            first = lines[0].replace(":", " ").split()
            kind = first[1] if len(first) > 1 else ""
            ctype, length = "", 0
            for line in lines[1:]:
                name, _, value = line.partition(":")
                if name.strip().lower() == "content-type":
                    ctype = value.strip()
                elif name.strip().lower() == "content-length":
                    digits = "".join(itertools.takewhile(str.isdigit, value.strip()))
                    length = int(digits or "0")
            start = end + 4
            if len(self.buf) < start + length:
                break
            frames.append((kind, ctype, self.buf[start:start + length]))
            self.buf = self.buf[start + length:]
        return frames


# ---- generated device tree ------------------------------------------------------------------

def device_tree(platform_id, domains, devices, channels):
    """Domains of devices of channels, with Chinese names (sent as GBK)."""
    root = {"szNodeId": "%d_0_0_0_98" % platform_id, "szNodeName": "平台%d" % platform_id, "iNodeType": 98,
            "children": []}
    for d in range(1, domains + 1):
        dom = {"szNodeId": "%d_%d_#_#_99" % (platform_id, d), "szNodeName": "区域%d" % d, "iNodeType": 99,
               "children": []}
        for v in range(1, devices + 1):
            dev_id = (d - 1) * devices + v
            dev = {"szNodeId": "%d_%d_%d_#_100" % (platform_id, d, dev_id), "szNodeName": "设备%d" % dev_id,
                   "iNodeType": 100, "iNodeStatus": 1, "children": []}
            for c in range(1, channels + 1):
                dev["children"].append({"szNodeId": "%d_%d_%d_%d_101" % (platform_id, d, dev_id, c),
                                        "szNodeName": "通道%d-%d" % (dev_id, c), "iNodeType": 101,
                                        "iNodeStatus": 1})
            dom["children"].append(dev)
        root["children"].append(dom)
    return root


# ---- handlers by CommandID ------------------------------------------------------------------
# Each takes (server, request dict) and returns (reply CommandID, Message) or None for no reply.

def on_heartbeat(srv, req):
    return None


def on_login(srv, req):
    msg = req.get("Message", {})
    if srv.args.password is not None and msg.get("szPassword") != srv.args.password:
        return 2, {"iOperResult": 5}
    if srv.args.user is not None and msg.get("szUserName") != srv.args.user:
        return 2, {"iOperResult": 3}
    login_id = srv.next_login_id()
    srv.login_users[login_id] = msg.get("szUserName", "")
    return 2, {"iOperResult": 0, "iPlatformID": srv.args.platform_id, "iLoginID": login_id}


def on_data_version(srv, req):
    data_type = req.get("Message", {}).get("iDataTypeVersion", 0)
    return 551, {"iOperResult": 0, "iDataTypeVersion": data_type, "iDataVersion": 100 + data_type}


def on_all_node_data(srv, req):
    return 706, {"iOperResult": 0, "root": json.dumps(srv.tree, ensure_ascii=False)}


def on_device_list(srv, req):
    wanted = req.get("Message", {}).get("szNodeId", "")
    items = []

    def walk(node):
        if node["szNodeId"] == wanted:
            for child in node.get("children", []):
                items.append({"iNodeType": child["iNodeType"], "szNodeId": child["szNodeId"],
                              "szNodeName": child["szNodeName"], "iNodeStatus": child.get("iNodeStatus", 1),
                              "iSubNodeFlag": 1 if child.get("children") else 0})
            return True
        return any(walk(c) for c in node.get("children", []))

    walk(srv.tree)
    return 701, {"iOperResult": 0, "szUpNodeId": wanted, "iNodeSum": len(items), "iNodeNum": len(items),
                 "stCmdNodeItemInfo": items}


# Commands on standard input that the request families add: name -> function(srv, rest) -> an
# error text, or None when done.
COMMANDS = {}

HANDLERS = {
    0: on_heartbeat,
    1: on_login,
    550: on_data_version,
    700: on_device_list,
    705: on_all_node_data,
}


def load_family_handlers():
    """Each request family keeps its commands in bms_handlers_<family>.py beside this file, with a
    HANDLERS table of its own (CommandID -> function(srv, req) -> (reply CommandID, message))."""
    import glob
    import importlib.util
    here = os.path.dirname(os.path.abspath(__file__))
    for path in sorted(glob.glob(os.path.join(here, "bms_handlers_*.py"))):
        spec = importlib.util.spec_from_file_location(os.path.basename(path)[:-3], path)
        module = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(module)
        sys.modules[spec.name] = module  # a family may hand a command on to another's handler
        HANDLERS.update(getattr(module, "HANDLERS", {}))
        COMMANDS.update(getattr(module, "COMMANDS", {}))


load_family_handlers()


# ---- server ---------------------------------------------------------------------------------

def fill_template(value, req):
    if isinstance(value, dict):
        return {k: fill_template(v, req) for k, v in value.items()}
    if isinstance(value, list):
        return [fill_template(v, req) for v in value]
    if isinstance(value, str):
        if value == "$req.SessionId":
            return req.get("SessionId")
        if value.startswith("$req:"):
            return req.get("Message", {}).get(value[5:])
    return value


class Connection:
    def __init__(self, srv, sock, number):
        self.srv, self.sock, self.number = srv, sock, number
        self.lock = threading.Lock()
        self.cond = threading.Condition(self.lock)
        self.queue = []  # (due time, sequence, bytes)
        self.seq = itertools.count()
        self.closed = False
        self.resetting = False

    def send_now(self, data):
        try:
            with self.srv.write_lock(self):
                self.sock.sendall(data)
        except OSError:
            pass

    def send_later(self, delay_s, data):
        with self.cond:
            heapq.heappush(self.queue, (time.monotonic() + delay_s, next(self.seq), data))
            self.cond.notify()

    def writer(self):
        while True:
            with self.cond:
                while not self.closed and (not self.queue or self.queue[0][0] > time.monotonic()):
                    self.cond.wait(None if not self.queue else max(0.0, self.queue[0][0] - time.monotonic()))
                if self.closed:
                    return
                _, _, data = heapq.heappop(self.queue)
            if data is None:
                self.reset()
                return
            self.send_now(data)

    def reset(self):
        """Ends the connection with a TCP reset instead of an orderly close: the reader, woken
        without a word to the peer, closes the socket with a zero linger time."""
        with self.cond:
            self.closed = True
            self.resetting = True
            self.cond.notify_all()
        try:
            self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.sock.shutdown(socket.SHUT_RD)
        except OSError:
            pass

    def reader(self):
        frames = FrameReader()
        try:
            while True:
                data = self.sock.recv(65536)
                if not data:
                    break
                for kind, ctype, body in frames.feed(data):
                    self.srv.on_message(self, kind, ctype, body)
        except (OSError, ValueError) as e:
            print("connection %d: %s" % (self.number, e), file=sys.stderr)
        if self.resetting:
            self.sock.close()
            self.srv.forget(self)
            return
        self.close()

    def close(self):
        with self.cond:
            if self.closed:
                return
            self.closed = True
            self.cond.notify_all()
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.sock.close()
        self.srv.forget(self)


class Simulator:
    def __init__(self, args):
        self.args = args
        self.scenario = {}
        if args.scenario:
            with open(args.scenario, encoding="utf-8") as f:
                self.scenario = json.load(f)
        self.rng = random.Random(self.scenario.get("seed", 1))
        self.rng_lock = threading.Lock()
        self.tree = device_tree(args.platform_id, args.domains, args.devices, args.channels)
        self.conns = []
        self.conns_lock = threading.Lock()
        self.record_lock = threading.Lock()
        self.login_ids = itertools.count(1000)
        self.numbers = itertools.count(1)
        self.write_locks = {}
        self.login_users = {}  # login id -> user name
        self.local = threading.local()  # .conn: the connection whose request is being handled

    def next_login_id(self):
        return next(self.login_ids)

    def write_lock(self, conn):
        with self.conns_lock:
            return self.write_locks.setdefault(conn.number, threading.Lock())

    def forget(self, conn):
        with self.conns_lock:
            if conn in self.conns:
                self.conns.remove(conn)

    def record(self, conn, kind, ctype, body):
        if not self.args.record:
            return
        text = body.decode(ENCODING, errors="replace")
        try:
            pairs = json.loads(text, object_pairs_hook=list)
        except ValueError:
            pairs = {"raw": text}
        line = json.dumps({"conn": conn.number, "kind": kind, "content_type": ctype, "pairs": pairs},
                          ensure_ascii=False)
        with self.record_lock:
            with open(self.args.record, "a", encoding="utf-8") as f:
                f.write(line + "\n")

    def rule(self, command):
        rule = dict(self.scenario.get("default", {}))
        rule.update(self.scenario.get("commands", {}).get(str(command), {}))
        return rule

    def on_message(self, conn, kind, ctype, body):
        self.local.conn = conn
        self.local.after_reply = []
        self.record(conn, kind, ctype, body)
        try:
            req = json.loads(body.decode(ENCODING, errors="replace"))
        except ValueError:
            return
        if not isinstance(req, dict):
            return
        command = req.get("CommandID")
        rule = self.rule(command)
        if rule.get("drop"):
            return
        if rule.get("wire") is not None or rule.get("reset"):
            wire = (rule.get("wire") or "").encode("latin-1") * int(rule.get("wire_repeat", 1))
            if wire:
                conn.send_later(0, wire)
            if rule.get("reset"):
                conn.send_later(0, None)
            return
        if "message" in rule:
            reply_command = rule.get("reply_command", (command or 0) + 1)
            message = fill_template(rule["message"], req)
        elif command in HANDLERS:
            answer = HANDLERS[command](self, req)
            if answer is None:
                return
            reply_command, message = answer
            reply_command = rule.get("reply_command", reply_command)
        else:
            return
        session = req.get("SessionId", 0)
        if rule.get("wrong_session"):
            session = session % 65535 + 1
        if rule.get("raw") is not None:
            body_out = rule["raw"]
        else:
            body_out = json.dumps({"SessionId": session, "SrcPlatformID": req.get("DstPlatformID", 0),
                                   "SysID": req.get("DstID", 0), "DstPlatformID": req.get("SrcPlatformID", 0),
                                   "DstID": req.get("SysID", 0), "CommandID": reply_command,
                                   "Message": message}, ensure_ascii=False)
        low, high = rule.get("delay_ms", [0, 0])
        with self.rng_lock:
            delay = self.rng.uniform(low, high) / 1000.0
        conn.send_later(delay, encode_frame(body_out, kind="RESPONSE"))
        # Pushes a handler left for right behind its reply (queued after it, so never before it).
        for text in getattr(self.local, "after_reply", []):
            conn.send_later(delay, encode_frame(text, kind="REQUEST"))
        self.local.after_reply = []

    def push(self, text):
        frame = encode_frame(text, kind="REQUEST")
        with self.conns_lock:
            conns = list(self.conns)
        for c in conns:
            c.send_now(frame)

    def push_to(self, conn, text):
        """A push to one client only."""
        if conn is not None:
            conn.send_now(encode_frame(text, kind="REQUEST"))

    def close_all(self):
        with self.conns_lock:
            conns = list(self.conns)
        for c in conns:
            c.close()

    def serve(self):
        lsock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        lsock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        lsock.bind(("127.0.0.1", self.args.port))
        lsock.listen(128)
        print(lsock.getsockname()[1], flush=True)
        threading.Thread(target=self.accept_loop, args=(lsock,), daemon=True).start()
        for line in sys.stdin:
            cmd, _, rest = line.strip().partition(" ")
            if cmd == "push":
                self.push(rest)
            elif cmd == "close":
                self.close_all()
            elif cmd == "rule":
                command, _, text = rest.partition(" ")
                try:
                    rule = json.loads(text)
                except ValueError:
                    rule = None
                if not command or not isinstance(rule, dict):
                    print("error rule: <CommandID> <json object>", flush=True)
                    continue
                # Replaced whole, so a reply in flight sees the old rule or the new one.
                commands = dict(self.scenario.get("commands", {}))
                commands[command] = rule
                self.scenario = dict(self.scenario, commands=commands)
            elif cmd == "quit":
                break
            elif cmd in COMMANDS:
                error = COMMANDS[cmd](self, rest)
                if error:
                    print("error " + error, flush=True)
                    continue
            print("ok " + cmd, flush=True)
        self.close_all()
        lsock.close()

    def accept_loop(self, lsock):
        while True:
            try:
                sock, _ = lsock.accept()
            except OSError:
                return
            sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            conn = Connection(self, sock, next(self.numbers))
            with self.conns_lock:
                self.conns.append(conn)
            threading.Thread(target=conn.reader, daemon=True).start()
            threading.Thread(target=conn.writer, daemon=True).start()


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--scenario")
    p.add_argument("--record")
    p.add_argument("--user")
    p.add_argument("--password")
    p.add_argument("--platform-id", type=int, default=1)
    p.add_argument("--domains", type=int, default=1)
    p.add_argument("--devices", type=int, default=2)
    p.add_argument("--channels", type=int, default=2)
    Simulator(p.parse_args()).serve()


if __name__ == "__main__":
    main()
