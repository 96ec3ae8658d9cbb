#!/usr/bin/env python3
"""A camera for the network-library stand-ins' tests.

It speaks the stand-ins' own line protocol (Platform/Vendor/VendorKit/DeviceLink.h), not a
camera maker's: LOGIN, TALK, AUDIO (played back to the sender), STOPTALK and LOGOUT. It listens
on 127.0.0.1, prints its port on the first line and then one line per event:
"login <id> <user>", "refused <user>", "talk <id> start", "talk <id> stop", "logout <id>".
"""
import argparse
import socketserver
import sys
import threading
import urllib.parse

ERR_PASSWORD = 1
ERR_HANDLE = 6
ERR_REFUSED = 7
MAX_LINE = 512
MAX_AUDIO = 65536


class Device(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, user, password):
        super().__init__(("127.0.0.1", 0), Session)
        self.user = user
        self.password = password
        self.lock = threading.Lock()
        self.next_id = 1

    def new_id(self):
        with self.lock:
            n = self.next_id
            self.next_id += 1
            return n

    def event(self, text):
        with self.lock:
            print(text, flush=True)


class Session(socketserver.StreamRequestHandler):
    def reply(self, text):
        self.wfile.write(text.encode("ascii") + b"\n")
        self.wfile.flush()

    def handle(self):
        device = self.server
        login = None
        talks = set()
        while True:
            line = self.rfile.readline(MAX_LINE + 1)
            if not line or not line.endswith(b"\n"):
                break
            words = line.decode("ascii", "replace").split()
            if not words:
                continue
            command, args = words[0], words[1:]
            if command == "LOGIN" and len(args) == 2:
                user, password = (urllib.parse.unquote(a) for a in args)
                if user == device.user and password == device.password:
                    login = device.new_id()
                    self.reply("OK %d ZVFAKE%04d" % (login, login))
                    device.event("login %d %s" % (login, user))
                else:
                    self.reply("ERR %d" % ERR_PASSWORD)
                    device.event("refused %s" % user)
            elif login is None:
                self.reply("ERR %d" % ERR_HANDLE)
            elif command == "TALK" and len(args) == 1:
                talk = device.new_id()
                talks.add(talk)
                self.reply("OK %d" % talk)
                device.event("talk %d start" % talk)
            elif command == "AUDIO" and len(args) == 2:
                talk, length = int(args[0]), int(args[1])
                if length <= 0 or length > MAX_AUDIO:
                    break
                data = self.rfile.read(length)
                if len(data) != length:
                    break
                if talk in talks:
                    self.wfile.write(b"AUDIO %d %d\n" % (talk, length) + data)
                    self.wfile.flush()
            elif command == "STOPTALK" and len(args) == 1 and int(args[0]) in talks:
                talks.discard(int(args[0]))
                self.reply("OK")
                device.event("talk %s stop" % args[0])
            elif command == "LOGOUT":
                self.reply("OK")
                device.event("logout %d" % login)
                break
            else:
                self.reply("ERR %d" % ERR_REFUSED)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--user", default="admin")
    parser.add_argument("--password", default="admin")
    options = parser.parse_args()
    device = Device(options.user, options.password)
    print(device.server_address[1], flush=True)
    try:
        device.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
