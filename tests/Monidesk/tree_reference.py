#!/usr/bin/env python3
"""Random device trees for Monidesk's tree cache, and what the cache must hold after loading one.

    tree_reference.py make --seed N --scenario out.json
        writes a platform-simulator scenario whose device-tree reply (705 -> 706) carries a random
        tree in the client SDK's device-tree JSON: nested "SubNode" arrays of nodes with "ID",
        "Name", "Type", "Status", "Primary_ID", "Facade", "ControlType" and "Ability"
    tree_reference.py check --seed N --dump dump.json
        rebuilds the same tree, computes the cache's contents from it and compares them with the
        cache's dump (texts as hex of their GBK bytes); prints every difference, exit 1 when any

The trees have GBK names with quotes, backslashes, control characters and arrows, channels below
channels (not read), repeated primary ids and repeated node ids, fields missing or of other types,
and a top node whose id is a NodeId or not. Standard library only.
"""
import argparse
import json
import random
import sys

ROOT = "TREE_ROOT_PARENT"
ARROW = "→".encode("gbk")
INT_MAX = 2 ** 31 - 1


def gbk(text):
    return text.encode("gbk")


def random_chinese(rng):
    while True:
        pair = bytes([rng.randint(0xB0, 0xF7), rng.randint(0xA1, 0xFE)])
        try:
            return pair.decode("gbk")
        except UnicodeDecodeError:
            continue


def random_name(rng):
    parts = []
    for _ in range(rng.randint(0, 6)):
        roll = rng.random()
        if roll < 0.5:
            parts.append(random_chinese(rng))
        elif roll < 0.75:
            parts.append(rng.choice("abcXYZ019 -_#"))
        else:
            parts.append(rng.choice(['"', "\\", "\x01", "\x1f", "\t", "/", "→", "'"]))
    return "".join(parts)


class Generator:
    def __init__(self, seed):
        self.rng = random.Random(seed)
        self.ids = []
        self.count = 0

    def node_id(self, platform, domain, device, channel, kind):
        rng = self.rng
        if self.ids and rng.random() < 0.04:
            return rng.choice(self.ids)  # a repeated id
        fields = [str(platform), str(domain), "#" if device is None else str(device),
                  "#" if channel is None else str(channel), str(kind)]
        text = "_".join(fields)
        if rng.random() < 0.05:
            text = "dev-%d" % rng.randint(0, 10 ** 6)  # not a NodeId
        self.ids.append(text)
        return text

    def common(self, node, kind_text):
        rng = self.rng
        node["Type"] = kind_text
        if rng.random() < 0.95:
            node["Name"] = random_name(rng)
        if rng.random() < 0.9:
            node["Status"] = rng.choice(["ONLINE", "OFFLINE", "online", ""])
        if rng.random() < 0.05:
            node["Status"] = 1  # not a string
        for key in ("Facade", "ControlType"):
            roll = rng.random()
            if roll < 0.7:
                node[key] = rng.randint(-3, 40)
            elif roll < 0.75:
                node[key] = str(rng.randint(0, 9))  # not an integer
            elif roll < 0.8:
                node[key] = 2.0
        if rng.random() < 0.7:
            node["Ability"] = rng.choice(["", "PTZ", "AUDIO|PTZ", random_name(rng)])
        return node

    def leaf(self, platform, domain, device):
        rng = self.rng
        self.count += 1
        kind_text = rng.choice(["VIDEO_CHN"] * 6 + ["INPUT_CHN", "ALARM_OUT"])
        node = {"ID": self.node_id(platform, domain, device, rng.randint(1, 64), 101)}
        self.common(node, kind_text)
        if kind_text == "VIDEO_CHN" and rng.random() < 0.95:
            node["Primary_ID"] = rng.randint(1, 40)  # repeats on purpose
        if rng.random() < 0.1:
            node["SubNode"] = [{"ID": "ignored-%d" % rng.randint(0, 99), "Type": "VIDEO_CHN"}]
        return node

    def device(self, platform, domain):
        rng = self.rng
        self.count += 1
        device = rng.randint(1, 10 ** 5)
        node = self.common({"ID": self.node_id(platform, domain, device, None, 100)}, "VIDEO_DEV")
        children = [self.leaf(platform, domain, device) for _ in range(rng.randint(0, 5))]
        if rng.random() < 0.05:
            children.insert(rng.randint(0, len(children)), rng.choice([7, "text", None, []]))  # not a node
        node["SubNode"] = children
        return node

    def domain(self, platform, depth, top=False):
        rng = self.rng
        self.count += 1
        domain = rng.randint(1, 500)
        node = {"ID": self.node_id(platform, domain, None, None, 99) if not top else None}
        if top:
            node["ID"] = ("%d_%d_#_#_99" % (platform, domain)) if rng.random() < 0.7 else "root-%d" % domain
            self.ids.append(node["ID"])
        self.common(node, "DOMAIN")
        children = []
        for _ in range(rng.randint(1, 4)):
            roll = rng.random()
            if roll < 0.35 and depth < 3:
                children.append(self.domain(platform, depth + 1))
            elif roll < 0.85:
                children.append(self.device(platform, domain))
            else:
                children.append(self.leaf(platform, domain, None))
        if rng.random() < 0.05:
            node["SubNode"] = {"ID": "not-an-array"}
        else:
            node["SubNode"] = children
        return node

    def tree(self):
        platform = self.rng.randint(1, 9)
        top = self.domain(platform, 0, top=True)
        extra = [{"ID": "second-top", "Type": "DOMAIN"}] if self.rng.random() < 0.5 else []
        return {"SubNode": [top] + extra}


# ---- what the cache holds ----------------------------------------------------------------------

def parse_node_id(text):
    """(complete, fields) with the presets 0, 0, 0, 0, 101 for fields without digits."""
    out = [0, 0, 0, 0, 101]
    if not text or not ("0" <= text[0] <= "9"):
        return False, out
    value, digits, field, seps, prev = 0, False, 0, 0, ""
    for c in text:
        if c == "_":
            if prev != "_":
                seps += 1
                if digits and field < 4:
                    out[field] = value
                field += 1
                value, digits = 0, False
        elif c == "#":
            pass
        elif "0" <= c <= "9":
            value = value * 10 + int(c)
            if value > INT_MAX:
                return False, out
            digits = True
        else:
            return False, out
        prev = c
    if seps != 4 or not digits:
        return False, out
    out[4] = value
    return True, out


def text_of(node, key):
    value = node.get(key)
    return gbk(value) if isinstance(value, str) else b""


def int_of(node, key):
    value = node.get(key)
    if isinstance(value, bool):
        return 0
    if isinstance(value, int) and -2 ** 31 <= value <= INT_MAX:
        return value
    if isinstance(value, float) and value.is_integer() and -2 ** 31 <= value <= INT_MAX:
        return int(value)
    return 0


TYPES = {"DOMAIN": 99, "VIDEO_DEV": 100, "VIDEO_CHN": 101, "INPUT_CHN": 102}


class Cache:
    def __init__(self):
        self.nodes = {}   # id -> record (first one kept)
        self.order = []   # ids in load order
        self.children = []  # (parent, child) in insertion order
        self.channels = {}  # primary -> id (first kept)
        self.top = None

    def build(self, node, parent):
        if not isinstance(node, dict):
            return
        rec = {"id": text_of(node, "ID"), "parent": parent, "name": text_of(node, "Name"),
               "type": TYPES.get(node.get("Type"), 103) if isinstance(node.get("Type"), str) else 103,
               "online": 0, "facade": 0, "control": 0, "ability": b"", "primary": 0}
        status = node.get("Status")
        online = 1 if status == "ONLINE" else 0
        if rec["type"] == 100:
            rec["online"] = online
        if rec["type"] == 101:
            rec["primary"] = int_of(node, "Primary_ID")
        if rec["type"] >= 101:
            rec["online"] = online
            rec["facade"] = int_of(node, "Facade")
            rec["control"] = int_of(node, "ControlType")
            rec["ability"] = text_of(node, "Ability")
        if parent == gbk(ROOT):
            self.top = rec["id"]
        self.nodes.setdefault(rec["id"], rec)
        self.order.append(rec["id"])
        self.children.append((parent, rec["id"]))
        if rec["type"] == 101:
            self.channels.setdefault(rec["primary"], rec)
        if rec["type"] in (99, 100) and isinstance(node.get("SubNode"), list):
            for child in node["SubNode"]:
                self.build(child, rec["id"])

    def full_name(self, node_id):
        rec = self.nodes[node_id]
        name = b""
        while True:
            name = rec["name"] + name
            if rec["parent"] == gbk(ROOT):
                return name
            name = ARROW + name
            if rec["parent"] not in self.nodes:
                return name
            rec = self.nodes[rec["parent"]]

    def parent_info_of(self, node_id):
        text = b""
        current = node_id
        while True:
            if current not in self.nodes:
                return text
            rec = self.nodes[current]
            if rec["parent"] != gbk(ROOT):
                text += current + b"*"
                current = rec["parent"]
                continue
            text += current
            ok, fields = parse_node_id(self.top.decode("latin-1"))
            if not ok:
                return text
            return ('{"DomainID":%d,"PlatformID":%d,"nNum":1}\n' % (fields[1], fields[0])).encode("ascii")

    def parent_info(self, node_id):
        rec = self.nodes[node_id]
        if rec["parent"] not in self.nodes:
            return None  # the output stays as it was
        return self.parent_info_of(rec["parent"])


def expected(seed):
    tree = Generator(seed).tree()
    cache = Cache()
    cache.build(tree["SubNode"][0], gbk(ROOT))
    return tree, cache


def compare(cache, dump):
    diffs = []

    def check(what, got, want):
        if got != want:
            diffs.append("%s: cache %r, reference %r" % (what, got, want))

    h = bytes.fromhex
    check("top node", h(dump["top"]), cache.top)
    got_nodes = {h(n["id"]): n for n in dump["nodes"]}
    check("node ids", sorted(got_nodes), sorted(cache.nodes))
    serials = [n["serial"] for n in dump["order"]]
    check("order ids", [h(n["id"]) for n in dump["order"]], cache.order)
    if serials and (serials != list(range(serials[0], serials[0] + len(serials))) or serials[0] < 1):
        diffs.append("serials not consecutive from at least 1: %r" % serials[:10])
    first_serial = {}
    for serial, node_id in zip(serials, cache.order):
        first_serial.setdefault(node_id, serial)
    for node_id, rec in cache.nodes.items():
        n = got_nodes.get(node_id)
        if n is None:
            continue
        for key in ("type", "online", "facade", "control", "primary"):
            check("%r %s" % (node_id, key), n[key], rec[key])
        for key in ("parent", "name", "ability"):
            check("%r %s" % (node_id, key), h(n[key]), rec[key])
        check("%r serial" % node_id, n["serial"], first_serial[node_id])
        check("%r full name" % node_id, h(n["full"]), cache.full_name(node_id))
        want_info = cache.parent_info(node_id)
        got_info = None if n["parentInfo"] is None else h(n["parentInfo"])
        check("%r parent information" % node_id, got_info, want_info)
    want_children = sorted(cache.children, key=lambda pair: pair[0])  # stable: insertion order per key
    check("child pairs", [(h(p), h(c)) for p, c in dump["children"]], want_children)
    check("channel index", [(c["primary"], h(c["id"])) for c in dump["channels"]],
          sorted((p, rec["id"]) for p, rec in cache.channels.items()))
    return diffs


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("mode", choices=["make", "check"])
    p.add_argument("--seed", type=int, required=True)
    p.add_argument("--scenario")
    p.add_argument("--dump")
    a = p.parse_args()
    tree, cache = expected(a.seed)
    if a.mode == "make":
        root = json.dumps(tree, ensure_ascii=False)
        scenario = {"commands": {"705": {"reply_command": 706, "message": {"iOperResult": 0, "root": root}}}}
        with open(a.scenario, "w", encoding="utf-8") as f:
            json.dump(scenario, f, ensure_ascii=False)
        print("%d nodes" % len(cache.order))
        return
    with open(a.dump, encoding="ascii") as f:
        dump = json.load(f)
    diffs = compare(cache, dump)
    for d in diffs[:20]:
        print(d)
    print("%d nodes, %d differences" % (len(cache.order), len(diffs)))
    sys.exit(1 if diffs else 0)


if __name__ == "__main__":
    main()
