#!/usr/bin/env python3
"""Serves one MPEG-TS stream to any number of TCP clients, so that a camera can be opened again.

    ts_relay.py INPUT [--port N] [--hold-ms MS]

Runs `ffmpeg -re -stream_loop -1 -i INPUT -c copy -f mpegts pipe:1` (a late client decodes from
the next key frame that carries the parameter sets: give the clips short GOPs), listens on 127.0.0.1 (port 0
by default: any free port), prints "PORT <n>" on its standard output and hands every client the
stream from the next 188-byte packet boundary on. A client that cannot keep up is dropped. Ends
when its standard input closes, on SIGTERM (at once, with its standard input still open) or when
ffmpeg ends, and takes ffmpeg with it. With --hold-ms, a client
is accepted at once but gets its first bytes only MS later (a relay slow to answer). A line
"cut N" on its standard input cuts the next client to come: it gets N bytes, then the relay closes
its connection (a camera whose stream fails right after it opened), and prints "CUT".
"""
import argparse
import os
import select
import signal
import socket
import subprocess
import sys
import threading

PACKET = 188
CHUNK = PACKET * 64
# Longest wait of the main loop between two looks at a signal that did not wake it.
WAIT_S = 0.5


class Relay:
    def __init__(self, source, port, hold_ms=0):
        self.hold = hold_ms / 1000.0
        self.ffmpeg = subprocess.Popen(
            ["ffmpeg", "-nostdin", "-loglevel", "error", "-re", "-stream_loop", "-1", "-i", source,
             "-c", "copy", "-f", "mpegts", "pipe:1"],
            stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
        self.server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.server.bind(("127.0.0.1", port))
        self.server.listen(16)
        self.port = self.server.getsockname()[1]
        self.clients = []
        self.cuts = []    # bytes the next clients get before their connection is closed
        self.budget = {}  # a cut client: the bytes it has still to get
        self.lock = threading.Lock()
        self.stopping = threading.Event()
        # A byte here wakes the main loop out of its wait on the standard input: a stop, SIGTERM.
        self.wake_r, self.wake_w = os.pipe()
        os.set_blocking(self.wake_w, False)

    def wake(self):
        try:
            os.write(self.wake_w, b"w")
        except (BlockingIOError, OSError):
            pass  # a byte is already waiting, or the loop has ended

    def accept_loop(self):
        while not self.stopping.is_set():
            try:
                conn, _ = self.server.accept()
            except OSError:
                return
            conn.settimeout(2.0)
            if self.hold > 0:
                threading.Timer(self.hold, self.admit, (conn,)).start()
            else:
                self.admit(conn)

    def admit(self, conn):
        with self.lock:
            if self.stopping.is_set():
                conn.close()
            else:
                self.clients.append(conn)
                if self.cuts:
                    self.budget[conn] = self.cuts.pop(0)

    def cut_next(self, size):
        with self.lock:
            self.cuts.append(size)

    def pump_loop(self):
        pending = b""
        while not self.stopping.is_set():
            data = self.ffmpeg.stdout.read1(CHUNK) if hasattr(self.ffmpeg.stdout, "read1") else \
                self.ffmpeg.stdout.read(CHUNK)
            if not data:
                break
            pending += data
            whole = len(pending) - len(pending) % PACKET
            if whole == 0:
                continue
            out, pending = pending[:whole], pending[whole:]
            with self.lock:
                clients = list(self.clients)
            for conn in clients:
                with self.lock:
                    left = self.budget.get(conn)
                piece = out if left is None else out[:left]
                try:
                    conn.sendall(piece)
                except OSError:
                    self.drop(conn)
                    continue
                if left is not None:
                    with self.lock:
                        self.budget[conn] = left - len(piece)
                    if left - len(piece) <= 0:
                        self.drop(conn)
                        sys.stdout.write("CUT\n")
                        sys.stdout.flush()
        self.stop()

    def drop(self, conn):
        with self.lock:
            if conn in self.clients:
                self.clients.remove(conn)
            self.budget.pop(conn, None)
        try:
            conn.close()
        except OSError:
            pass

    def stop(self):
        if self.stopping.is_set():
            return
        self.stopping.set()
        self.wake()
        try:
            self.server.close()
        except OSError:
            pass
        with self.lock:
            clients, self.clients = self.clients, []
        for conn in clients:
            try:
                conn.close()
            except OSError:
                pass
        if self.ffmpeg.poll() is None:
            self.ffmpeg.terminate()
            try:
                self.ffmpeg.wait(5)
            except subprocess.TimeoutExpired:
                self.ffmpeg.kill()
                self.ffmpeg.wait()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("input")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--hold-ms", type=int, default=0)
    args = parser.parse_args()
    relay = Relay(args.input, args.port, args.hold_ms)
    # The handler only wakes the main loop: the stop itself takes the lock that a command may
    # hold when the signal comes. The kernel may hand the signal to any thread, and Python runs the
    # handler on the main thread only once it leaves its wait: the C-level handler writes the wake
    # byte itself, and the wait is bounded in case a byte is lost all the same.
    signal.signal(signal.SIGTERM, lambda *_: relay.wake())
    signal.set_wakeup_fd(relay.wake_w, warn_on_full_buffer=False)
    threading.Thread(target=relay.accept_loop, daemon=True).start()
    pump = threading.Thread(target=relay.pump_loop, daemon=True)
    pump.start()
    sys.stdout.write("PORT %d\n" % relay.port)
    sys.stdout.flush()
    # The parent closing our standard input ends the relay; its lines are commands.
    stdin = sys.stdin.fileno()
    pending = b""
    while not relay.stopping.is_set():
        ready, _, _ = select.select([stdin, relay.wake_r], [], [], WAIT_S)
        if relay.wake_r in ready:
            break
        if not ready:
            continue
        data = os.read(stdin, 4096)
        if not data:
            break
        pending += data
        while b"\n" in pending:
            line, pending = pending.split(b"\n", 1)
            words = line.decode("ascii", "replace").split()
            if len(words) == 2 and words[0] == "cut" and words[1].isdigit():
                relay.cut_next(int(words[1]))
    relay.stop()
    pump.join(5)


if __name__ == "__main__":
    main()
