#!/usr/bin/env python3
"""The far end of a serial line in the tests: opens one pseudo-terminal and answers commands
read line by line from standard input, one reply line each.

  write HEX          write the bytes                                   -> ok
  trickle HEX        write them one byte at a time, pausing in between -> ok
  read N MS          read up to N bytes, at most MS milliseconds       -> data HEX
  frame KIND ARGS    read one splicer frame and compare it with the one built here:
                       matrix ADDRESS INPUT OUTPUT | splice START END ON | power ON
                                                                        -> match HEX | mismatch got=HEX want=HEX
  matrixframes N MS  read N matrix-switch frames, check every checksum  -> inputs I1,I2,... | bad HEX
  flood              write bytes without pause until stop               -> ok
  stop               end the flood                                      -> ok BYTES
  drain MS           read and drop for MS milliseconds                  -> count N
"""
import os
import select
import sys
import threading
import time


def matrix_frame(address, inp, out):
    body = [0xFF, 0x07, address & 0xFF, 0x02, inp & 0xFF, out & 0xFF]
    return bytes(body + [(-sum(body)) & 0xFF])


def control_frame(kind, first, second, on):
    body = [0xD5, kind, first & 0xFF, second & 0xFF, on & 0xFF]
    return bytes(body + [(0xFF - sum(body)) & 0xFF])


class Line:
    def __init__(self, path):
        self.fd = os.open(path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        self.lock = threading.Lock()

    def write(self, data):
        view = memoryview(data)
        while view:
            select.select([], [self.fd], [], 5)
            try:
                with self.lock:
                    n = os.write(self.fd, view)
            except BlockingIOError:
                continue
            view = view[n:]

    def read(self, count, ms):
        deadline = time.monotonic() + ms / 1000.0
        got = bytearray()
        while len(got) < count:
            left = deadline - time.monotonic()
            if left <= 0:
                break
            ready, _, _ = select.select([self.fd], [], [], left)
            if not ready:
                break
            try:
                chunk = os.read(self.fd, count - len(got))
            except BlockingIOError:
                continue
            except OSError:
                break
            if not chunk:
                break
            got += chunk
        return bytes(got)


def main():
    line = Line(sys.argv[1])
    flood = {"thread": None, "stop": None, "bytes": 0}

    def flooder(stop):
        block = bytes(range(256))
        while not stop.is_set():
            try:
                with line.lock:
                    n = os.write(line.fd, block)
                flood["bytes"] += n
            except BlockingIOError:
                select.select([], [line.fd], [], 0.05)
            except OSError:
                return

    print("ready", flush=True)
    for raw in sys.stdin:
        words = raw.split()
        if not words:
            continue
        cmd, args = words[0], words[1:]
        if cmd == "write":
            line.write(bytes.fromhex(args[0]) if args else b"")
            reply = "ok"
        elif cmd == "trickle":
            for b in bytes.fromhex(args[0]):
                line.write(bytes([b]))
                time.sleep(0.002)
            reply = "ok"
        elif cmd == "read":
            reply = "data " + line.read(int(args[0]), int(args[1])).hex()
        elif cmd == "frame":
            kind, values = args[0], [int(v) for v in args[1:]]
            if kind == "matrix":
                want = matrix_frame(*values)
            elif kind == "splice":
                want = control_frame(0x20, values[0], values[1], values[2])
            else:
                want = control_frame(0x10, 0, 0, values[0])
            got = line.read(len(want), 5000)
            reply = "match " + got.hex() if got == want else "mismatch got=%s want=%s" % (got.hex(), want.hex())
        elif cmd == "matrixframes":
            count, ms = int(args[0]), int(args[1])
            data = line.read(count * 7, ms)
            inputs, bad = [], None
            for i in range(0, len(data), 7):
                frame = data[i:i + 7]
                if len(frame) != 7 or frame != matrix_frame(frame[2], frame[4], frame[5]):
                    bad = frame.hex()
                    break
                inputs.append(str(frame[4]))
            reply = ("bad " + bad) if bad is not None else "inputs " + ",".join(inputs)
        elif cmd == "flood":
            stop = threading.Event()
            flood["stop"] = stop
            flood["thread"] = threading.Thread(target=flooder, args=(stop,), daemon=True)
            flood["thread"].start()
            reply = "ok"
        elif cmd == "stop":
            if flood["thread"]:
                flood["stop"].set()
                flood["thread"].join()
                flood["thread"] = None
            reply = "ok %d" % flood["bytes"]
        elif cmd == "drain":
            deadline = time.monotonic() + int(args[0]) / 1000.0
            total = 0
            while time.monotonic() < deadline:
                total += len(line.read(65536, max(1, int((deadline - time.monotonic()) * 1000))))
            reply = "count %d" % total
        else:
            reply = "unknown " + cmd
        print(reply, flush=True)


if __name__ == "__main__":
    main()
