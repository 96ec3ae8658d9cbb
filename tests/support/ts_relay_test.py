#!/usr/bin/env python3
"""The relay against ffmpeg's own output: clients read whole TS packets from any moment on,
one after the other and side by side, and ffprobe reads the relayed stream."""
import ctypes
import os
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
# Bounds for each wait on a peer (ffmpeg, the relay, ffprobe): loaded cores slow all of them, and
# none of these times is what is tested.
PEER_S = 120
# A stop by signal takes ffmpeg's end (it is waited for); far less than this even on loaded cores.
PROMPT_S = 20


class RelayTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.clip = os.path.join(cls.tmp.name, "red.ts")
        subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                        "color=red:size=160x120:rate=25", "-t", "1", "-c:v", "libx264", "-g", "5",
                        "-f", "mpegts", cls.clip], check=True, timeout=PEER_S)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def start_relay(self, *options):
        relay = subprocess.Popen([sys.executable, os.path.join(HERE, "ts_relay.py"), self.clip, *options],
                                 stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        line = relay.stdout.readline().decode()
        self.assertTrue(line.startswith("PORT "), line)
        return relay, int(line.split()[1])

    def setUp(self):
        self.relay, self.port = self.start_relay()

    def tearDown(self):
        self.relay.stdin.close()
        self.relay.wait(PEER_S)
        self.relay.stdout.close()

    def read_packets(self, sock, count):
        sock.settimeout(PEER_S)
        data = b""
        while len(data) < 188 * count:
            got = sock.recv(65536)
            self.assertTrue(got, "the relay closed the connection")
            data += got
        return data

    def test_clients_get_whole_packets_again_and_again(self):
        for _ in range(2):
            a = socket.create_connection(("127.0.0.1", self.port))
            b = socket.create_connection(("127.0.0.1", self.port))
            for s in (a, b):
                data = self.read_packets(s, 40)
                for i in range(0, 188 * 40, 188):
                    self.assertEqual(data[i], 0x47, "packet %d does not start with the sync byte" % (i // 188))
                s.close()

    def test_ffprobe_reads_the_relayed_stream(self):
        out = subprocess.run(["ffprobe", "-v", "error", "-analyzeduration", "10000000", "-probesize", "10000000", "-select_streams", "v:0", "-show_entries",
                              "stream=codec_name,width,height", "-of", "csv=p=0",
                              "tcp://127.0.0.1:%d" % self.port], capture_output=True, text=True, timeout=PEER_S)
        self.assertEqual(out.stdout.split()[0], "h264,160,120", out.stderr)

    def test_sigterm_ends_the_relay_and_ffmpeg_with_standard_input_open(self):
        # A client held longer than the bound is waiting for its first bytes when the signal comes.
        # The kernel hands a signal sent to the process to any one of its threads: the signal is
        # sent to the process, then to each thread other than the main one in turn (the main loop
        # must wake whichever thread took it).
        for options, threads in (((), 2), (("--hold-ms", "60000"), 3)):
            for target in ["process"] + list(range(threads)):
                with self.subTest(options=options, target=target):
                    self.check_sigterm(options, threads, target)

    def check_sigterm(self, options, threads, target):
        relay, port = self.start_relay(*options)
        try:
            client = socket.create_connection(("127.0.0.1", port))
            if not options:
                self.read_packets(client, 1)  # a client being served
            with open("/proc/%d/task/%d/children" % (relay.pid, relay.pid)) as f:
                children = [int(pid) for pid in f.read().split()]
            self.assertEqual(len(children), 1, "ffmpeg under the relay")
            if target == "process":
                relay.terminate()
            else:
                # The accepting and pumping threads, and the timer that holds the client.
                for _ in range(PEER_S * 10):
                    others = sorted(int(t) for t in os.listdir("/proc/%d/task" % relay.pid)
                                    if int(t) != relay.pid)
                    if len(others) >= threads:
                        break
                    time.sleep(0.1)
                self.assertEqual(len(others), threads, "threads of the relay")
                tgkill = ctypes.CDLL(None, use_errno=True).tgkill
                self.assertEqual(tgkill(relay.pid, others[target], signal.SIGTERM), 0,
                                 os.strerror(ctypes.get_errno()))
            try:
                relay.wait(PROMPT_S)
            except subprocess.TimeoutExpired:
                self.fail("the relay still runs %d s after SIGTERM" % PROMPT_S)
            with self.assertRaises(ProcessLookupError, msg="ffmpeg outlived the relay"):
                os.kill(children[0], 0)
            client.close()
        finally:
            relay.stdin.close()
            if relay.poll() is None:
                relay.kill()
            relay.wait(PEER_S)
            relay.stdout.close()


if __name__ == "__main__":
    unittest.main()
