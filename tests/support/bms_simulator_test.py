#!/usr/bin/env python3
"""Self-test of bms_simulator.py: drives it over a raw socket on 127.0.0.1."""

import json
import os
import socket
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import bms_simulator as sim  # noqa: E402


def request(session, command, message, src=0, sys_id=0):
    # Keys in the client's order, with a GBK name inside.
    return ('{"SessionId":%d,"SrcPlatformID":%d,"SysID":%d,"DstPlatformID":0,"DstID":0,"CommandID":%d,'
            '"Message":%s}' % (session, src, sys_id, command, json.dumps(message, ensure_ascii=False)))


class Client:
    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=5)
        self.reader = sim.FrameReader()
        self.pending = []

    def send(self, text):
        self.sock.sendall(sim.encode_frame(text, kind="REQUEST"))

    def recv(self):
        while not self.pending:
            data = self.sock.recv(65536)
            if not data:
                raise EOFError
            self.pending += self.reader.feed(data)
        kind, ctype, body = self.pending.pop(0)
        return kind, ctype, body

    def recv_json(self):
        return json.loads(self.recv()[2].decode("gbk"))


class SimulatorTest(unittest.TestCase):
    def start(self, scenario=None, extra=()):
        self.tmp = tempfile.TemporaryDirectory()
        self.record = os.path.join(self.tmp.name, "record.jsonl")
        args = [sys.executable, os.path.join(HERE, "bms_simulator.py"), "--record", self.record] + list(extra)
        if scenario is not None:
            path = os.path.join(self.tmp.name, "scenario.json")
            with open(path, "w", encoding="utf-8") as f:
                json.dump(scenario, f)
            args += ["--scenario", path]
        self.proc = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.addCleanup(self.stop)
        self.port = int(self.proc.stdout.readline())
        self.assertGreater(self.port, 0)

    def stop(self):
        try:
            self.proc.stdin.write("quit\n")
            self.proc.stdin.close()
            self.proc.wait(timeout=10)
        except (OSError, subprocess.TimeoutExpired):
            self.proc.kill()
            self.proc.wait()
        self.proc.stdout.close()
        self.tmp.cleanup()

    def client(self):
        c = Client(self.port)
        self.addCleanup(c.sock.close)
        return c

    def records(self):
        with open(self.record, encoding="utf-8") as f:
            return [json.loads(line) for line in f]

    def test_login_data_version_and_tree(self):
        self.start(extra=["--password", "pw", "--devices", "3", "--channels", "2"])
        c = self.client()
        c.send(request(5, 1, {"iLoginID": 0, "iLoginType": 107, "szUserName": "管理员", "szPassword": "bad"}))
        self.assertEqual(c.recv_json()["Message"], {"iOperResult": 5})
        c.send(request(6, 1, {"szUserName": "u", "szPassword": "pw"}))
        kind, ctype, body = c.recv()
        self.assertEqual((kind, ctype), ("RESPONSE", "application/json"))
        reply = json.loads(body.decode("gbk"))
        self.assertEqual((reply["SessionId"], reply["CommandID"]), (6, 2))
        self.assertEqual(reply["Message"]["iOperResult"], 0)
        c.send(request(7, 550, {"iClientType": 107, "iDataTypeVersion": 12}))
        self.assertEqual(c.recv_json()["Message"], {"iOperResult": 0, "iDataTypeVersion": 12, "iDataVersion": 112})
        c.send(request(8, 705, {"iStartIndex": 0, "iNodeNum": 0, "szNodeId": "0_0_0_0_0"}))
        raw = c.recv()[2]
        "设备1".encode("gbk") in raw or self.fail("names are not GBK")
        tree = json.loads(json.loads(raw.decode("gbk"))["Message"]["root"])
        devices = tree["children"][0]["children"]
        self.assertEqual(len(devices), 3)
        self.assertEqual(devices[0]["children"][1]["szNodeName"], "通道1-2")
        c.send(request(9, 700, {"iStartIndex": -1, "iNodeNum": -1, "szNodeId": "1_1_1_#_100"}))
        listing = c.recv_json()["Message"]
        self.assertEqual(listing["iNodeSum"], 2)
        self.assertEqual(listing["stCmdNodeItemInfo"][0]["szNodeId"], "1_1_1_1_101")
        # The record keeps the client's key order and its text.
        first = self.records()[0]
        self.assertEqual([k for k, _ in first["pairs"]],
                         ["SessionId", "SrcPlatformID", "SysID", "DstPlatformID", "DstID", "CommandID", "Message"])
        self.assertEqual(dict(dict(first["pairs"])["Message"])["szUserName"], "管理员")

    def test_scenario_delays_reorder_drop_wrong_id_and_raw(self):
        self.start(scenario={"seed": 3, "commands": {
            "7001": {"reply_command": 7002, "message": {"iOperResult": 0, "iValue": "$req:iValue"},
                     "delay_ms": [0, 50]},
            "7003": {"drop": True},
            "7005": {"message": {"iOperResult": 0}, "wrong_session": True},
            "7007": {"message": {}, "raw": "not json"}}})
        c = self.client()
        for i in range(1, 41):
            c.send(request(i, 7001, {"iValue": i * 10}))
        got = [c.recv_json() for _ in range(40)]
        order = [g["SessionId"] for g in got]
        self.assertEqual(sorted(order), list(range(1, 41)))
        self.assertNotEqual(order, list(range(1, 41)), "random delays should reorder the replies")
        for g in got:
            self.assertEqual(g["Message"]["iValue"], g["SessionId"] * 10)
            self.assertEqual(g["CommandID"], 7002)
        c.send(request(50, 7003, {}))
        c.send(request(51, 7005, {}))
        self.assertEqual(c.recv_json()["SessionId"], 52)  # the dropped one never answers
        c.send(request(65535, 7005, {}))
        self.assertEqual(c.recv_json()["SessionId"], 1)
        c.send(request(53, 7007, {}))
        self.assertEqual(c.recv()[2], b"not json")

    def test_live_urls_of_the_scenario(self):
        self.start(scenario={"live_urls": {"0_#_0_2_101": "tcp://127.0.0.1:4100", "0_#_0_3_101": "udp://x"}})
        c = self.client()
        c.send(request(1, 101, {"iClientType": 107, "iChannelNum": 2, "iStreamType": 1}))
        self.assertEqual(c.recv_json()["Message"]["szStreamURI"], "tcp://127.0.0.1:4100")
        c.send(request(2, 101, {"iClientType": 107, "iChannelNum": 4, "iStreamType": 2}))
        self.assertEqual(c.recv_json()["Message"]["szStreamURI"], "rtsp://127.0.0.1:554/live/0_0_4_2")
        c.send(request(3, 101, {"iClientType": 107, "iChannelNum": 0, "iStreamType": 1}))
        self.assertEqual(c.recv_json()["Message"]["iOperResult"], 15)

    def test_push_and_close_commands(self):
        self.start()
        c = self.client()
        c.send(request(1, 0, {}))  # heartbeat: recorded, not answered
        # The heartbeat is in the record before the push and the close (a loaded machine may take
        # a while to read it; a close before that would drop it).
        deadline = time.time() + 30
        while not (os.path.exists(self.record) and self.records()) and time.time() < deadline:
            time.sleep(0.01)
        self.proc.stdin.write('push {"SessionId":0,"CommandID":808,"Message":{"szTime":"2020"}}\n')
        self.proc.stdin.flush()
        kind, _, body = c.recv()
        self.assertEqual(kind, "REQUEST")
        self.assertEqual(json.loads(body)["CommandID"], 808)
        self.proc.stdin.write("close\n")
        self.proc.stdin.flush()
        self.assertEqual(self.proc.stdout.readline().strip(), "ok push")
        self.assertEqual(self.proc.stdout.readline().strip(), "ok close")
        with self.assertRaises((EOFError, ConnectionResetError)):
            c.recv()
        self.assertEqual(self.records()[0]["pairs"][5], ["CommandID", 0])

    def test_rule_command_changes_later_replies_only(self):
        self.start(scenario={"commands": {"7001": {"message": {"iOperResult": 0}, "delay_ms": [3000, 3000]}}})
        c = self.client()
        c.send(request(1, 7001, {}))
        deadline = time.time() + 30
        while not (os.path.exists(self.record) and self.records()) and time.time() < deadline:
            time.sleep(0.01)
        self.proc.stdin.write('rule 7001 {"message": {"iOperResult": 7}}\n')
        self.proc.stdin.write("rule 7001 not-json\n")
        self.proc.stdin.flush()
        self.assertEqual(self.proc.stdout.readline().strip(), "ok rule")
        self.assertTrue(self.proc.stdout.readline().startswith("error rule"))
        c.send(request(2, 7001, {}))
        # The later request, under the new rule, is answered first; the one before keeps its delay.
        self.assertEqual([c.recv_json()["Message"]["iOperResult"] for _ in range(2)], [7, 0])

    def test_wall_lock_moves_the_holder_and_tells_the_old_one(self):
        self.start({"wall": {"levels": {"low": 0}}})
        clients = {}
        for n, (name, login) in enumerate((("alice", 1000), ("bob", 1001), ("low", 1002))):
            c = clients[name] = self.client()
            c.send(request(n + 1, 1, {"szUserName": name, "szPassword": "pw"}))
            self.assertEqual(c.recv_json()["Message"]["iLoginID"], login)

        def ask(name, login, command, message):
            clients[name].send(request(10, command, message, sys_id=login))
            return clients[name].recv_json()["Message"]["iOperResult"]

        wall = {"iChnID": -1, "iDevID": 6, "iOperType": 3, "iPlatformID": 0}
        take = {"iLock": 0, "szLockReason": "", "stOperLockDeviceInfo": wall}
        control = {"iMatrixID": 6, "iLock": 0, "stUserInfo": {"szUserName": "", "iUserLevel": -1}}
        self.assertEqual(ask("alice", 1000, 825, control), 0)
        self.assertEqual(ask("bob", 1001, 825, control), 42)
        self.assertEqual(ask("low", 1002, 790, take), 54)
        self.assertEqual(ask("bob", 1001, 790, take), 0)
        notice = clients["alice"].recv_json()
        self.assertEqual(notice["CommandID"], 794)
        self.assertEqual(notice["Message"]["stLockUserInfo"]["szUserName"], "bob")
        self.assertEqual(notice["Message"]["stOperLockDeviceInfo"]["iOperType"], 3)
        # Alice is now refused; bob gives the wall up and it is free again.
        self.assertEqual(ask("alice", 1000, 825, control), 42)
        self.assertEqual(ask("bob", 1001, 790, dict(take, iLock=1)), 0)
        self.assertEqual(ask("alice", 1000, 825, control), 0)
        # Bob heard no notice of his own: his next frame is the reply to his next request.
        self.assertEqual(ask("bob", 1001, 825, control), 42)

    def test_wall_steal_follows_the_next_grant(self):
        self.start()
        c = self.client()
        c.send(request(1, 1, {"szUserName": "alice", "szPassword": "pw"}))
        login = c.recv_json()["Message"]["iLoginID"]
        self.proc.stdin.write("wallsteal 6 other\n")
        self.proc.stdin.flush()
        self.assertEqual(self.proc.stdout.readline().strip(), "ok wallsteal")
        control = {"iMatrixID": 6, "iLock": 0, "stUserInfo": {"szUserName": "", "iUserLevel": -1}}
        c.send(request(2, 825, control, sys_id=login))
        # The grant comes first, the notice of the other user's take right behind it.
        reply = c.recv_json()
        self.assertEqual((reply["CommandID"], reply["Message"]["iOperResult"]), (826, 0))
        notice = c.recv_json()
        self.assertEqual(notice["CommandID"], 794)
        self.assertEqual(notice["Message"]["stOperLockDeviceInfo"]["iDevID"], 6)
        self.assertEqual(notice["Message"]["stLockUserInfo"]["szUserName"], "other")
        # The other user holds the wall now, and the steal was for one grant only.
        c.send(request(3, 825, control, sys_id=login))
        self.assertEqual(c.recv_json()["Message"]["iOperResult"], 42)

    def test_frame_reader_splits_anywhere(self):
        frames = sim.encode_frame('{"a":1}', kind="REQUEST") + sim.encode_frame("", kind="RESPONSE")
        for cut in range(len(frames)):
            r = sim.FrameReader()
            got = r.feed(frames[:cut]) + r.feed(frames[cut:])
            self.assertEqual(got, [("REQUEST", "application/json", b'{"a":1}'),
                                   ("RESPONSE", "application/json", b"")])
        with self.assertRaises(ValueError):
            sim.FrameReader().feed(b"HTTP/1.1 200 OK\r\n\r\n")


if __name__ == "__main__":
    unittest.main()
