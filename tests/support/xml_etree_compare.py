#!/usr/bin/env python3
"""Checks a tree that Camlink's XML reader built against Python's xml.etree (standard library).

    xml_etree_compare.py [--encoding ENC] PAIR...

Each PAIR is XML_FILE:DUMP_FILE. The dump is Camlink's JSON view of its tree: nodes
{"name": text or null, "decl": bool, "attrs": [[name, value or null], ...], "texts": [...],
"children": [...]}, with every string holding the raw bytes as characters U+0000..U+00FF.
Both sides are reduced to one view: element names and attribute names with their prefixes, the
xmlns attributes left out, the texts of an element stripped of blanks and empty ones dropped, and
the declaration skipped. Bytes are decoded with --encoding, else with the encoding the document
declares (UTF-8 by default).

Prints both views as JSON and "mismatch FILE" for a pair that differs; "ok N" at the end when all
N agree. Exit status 0 when every pair agrees.
"""
import io
import json
import re
import sys
import xml.etree.ElementTree as ET

BLANKS = " \t\r\n"


def declared_encoding(data):
    m = re.match(rb"<\?xml[^>]*encoding\s*=\s*['\"]([A-Za-z0-9_.-]+)['\"]", data.lstrip())
    return m.group(1).decode("ascii") if m else "utf-8"


def texts_of(parts):
    return [t.strip(BLANKS) for t in parts if t is not None and t.strip(BLANKS)]


def etree_view(text):
    # Prefixes as written: the first prefix seen for each namespace.
    prefixes = {"http://www.w3.org/XML/1998/namespace": "xml"}
    for event, item in ET.iterparse(io.StringIO(text), events=("start-ns",)):
        prefix, uri = item
        prefixes.setdefault(uri, prefix)

    def qualified(name):
        m = re.match(r"\{(.*)\}(.*)", name)
        if not m:
            return name
        prefix = prefixes.get(m.group(1), "")
        return prefix + ":" + m.group(2) if prefix else m.group(2)

    def view(e):
        return {
            "name": qualified(e.tag),
            "attrs": [[qualified(k), v] for k, v in e.attrib.items()],
            "texts": texts_of([e.text] + [c.tail for c in e]),
            "children": [view(c) for c in e],
        }

    return view(ET.fromstring(text))


def dom_view(node, encoding):
    def s(v):
        return None if v is None else v.encode("latin-1").decode(encoding)

    def view(n):
        return {
            "name": s(n["name"]),
            "attrs": [[s(k), s(v)] for k, v in n["attrs"]
                      if not (k == "xmlns" or k.startswith("xmlns:"))],
            "texts": texts_of([s(t) for t in n["texts"]]),
            "children": [view(c) for c in n["children"] if not c["decl"]],
        }

    if node["name"] is None:  # the document node: its one element
        elements = [c for c in node["children"] if not c["decl"]]
        if len(elements) != 1:
            return {"document with elements": len(elements)}
        node = elements[0]
    return view(node)


def main(argv):
    encoding = None
    if len(argv) >= 2 and argv[0] == "--encoding":
        encoding, argv = argv[1], argv[2:]
    failures = 0
    for pair in argv:
        xml_file, dump_file = pair.rsplit(":", 1)
        with open(xml_file, "rb") as f:
            data = f.read()
        with open(dump_file, "r", encoding="ascii") as f:
            dump = json.load(f)
        enc = encoding or declared_encoding(data)
        ours = dom_view(dump, enc)
        try:
            theirs = etree_view(data.decode(enc))
        except (ET.ParseError, UnicodeDecodeError) as e:
            theirs = {"etree refused": str(e)}
        if ours != theirs:
            failures += 1
            print("mismatch " + xml_file)
            print("camlink: " + json.dumps(ours, ensure_ascii=False))
            print("etree:   " + json.dumps(theirs, ensure_ascii=False))
    if failures == 0:
        print("ok %d" % len(argv))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
