"""Checks a log folder written by the log object.

Usage: log_check.py <log directory> <epoch milliseconds of the clock> [<module name>]

Every file must sit at log<Y>-<M>-<D>/log<Y>-<M>-<D>_<h>-<m>-<s>[_<module>].txt with the local
date and time of the given moment, and every line must read
"<Y>-<MM>-<DD> <hh>:<mm>:<ss>.<mmm>  <level>  <module>  <message>" with that moment's stamp.
Prints "problem: <text>" for every fault, then "line\t<level>\t<module>\t<message>" for every line.
"""
import datetime
import os
import re
import sys

LEVELS = "LEMERG|LFATAL|LALERT|LCRIT|LERROR|LWARN|LNOTICE|LINFO|LDEBUG|LNOTSET"
LINE = re.compile(r"^(\d+-\d\d-\d\d \d\d:\d\d:\d\d\.\d\d\d)  (" + LEVELS + r")  (.*?)  (.*)$")


def main():
    root, ms = sys.argv[1], int(sys.argv[2])
    module = sys.argv[3] if len(sys.argv) > 3 else ""
    when = datetime.datetime.fromtimestamp(ms / 1000)
    day = "log%04d-%02d-%02d" % (when.year, when.month, when.day)
    name = "%s_%02d-%02d-%02d%s.txt" % (day, when.hour, when.minute, when.second,
                                        "_" + module if module else "")
    stamp = "%d-%02d-%02d %02d:%02d:%02d.%03d" % (when.year, when.month, when.day, when.hour,
                                                  when.minute, when.second, ms % 1000)
    name_re = re.compile(r"^log(\d{4})-(\d\d)-(\d\d)/log\1-\2-\3_\d\d-\d\d-\d\d(_[^/]+)?\.txt$")
    problems, lines = [], []
    for folder, _, files in os.walk(root):
        for f in sorted(files):
            rel = os.path.relpath(os.path.join(folder, f), root)
            if not name_re.match(rel):
                problems.append("bad name " + rel)
            if rel != day + "/" + name:
                problems.append("expected %s/%s, found %s" % (day, name, rel))
            with open(os.path.join(folder, f), "rb") as fh:
                text = fh.read().decode("latin-1")
            if text and not text.endswith("\n"):
                problems.append("last line of %s is cut" % rel)
            for line in text.split("\n")[:-1]:
                m = LINE.match(line)
                if not m:
                    problems.append("bad line " + repr(line))
                    continue
                if m.group(1) != stamp:
                    problems.append("stamp %s, expected %s" % (m.group(1), stamp))
                lines.append([m.group(2), m.group(3), m.group(4)])
    out = ["problem: " + p for p in problems]
    out += ["line\t%s\t%s\t%s" % tuple(line) for line in lines]
    # The log's bytes as they are (latin-1 maps them one to one).
    sys.stdout.buffer.write("".join(o + "\n" for o in out).encode("latin-1"))


main()
