"""Reads the archive that AfxTests writes, by the documented framing, with struct only.

Prints one line per value read, so the test can compare them with what it wrote.
"""
import struct
import sys


class Reader:
    def __init__(self, data):
        self.data = data
        self.pos = 0
        self.classes = []
        self.objects = 0

    def take(self, fmt):
        size = struct.calcsize(fmt)
        if self.pos + size > len(self.data):
            raise EOFError("archive ends early")
        (value,) = struct.unpack_from(fmt, self.data, self.pos)
        self.pos += size
        return value

    def string(self):
        header = self.take("<I")
        count = header & 0x7FFFFFFF
        if header & 0x80000000:
            raw = self.data[self.pos:self.pos + 2 * count]
            self.pos += 2 * count
            return raw.decode("utf-16-le")
        raw = self.data[self.pos:self.pos + count]
        self.pos += count
        return raw.decode("gbk")

    def obj(self):
        tag = self.take("<I")
        if tag == 0:
            return "null"
        if tag == 0xFFFFFFFF:
            schema = self.take("<H")
            length = self.take("<H")
            name = self.data[self.pos:self.pos + length].decode("ascii")
            self.pos += length
            self.classes.append(name)
            self.objects += 1
            return "new %s/%d: %s" % (name, schema, self.point())
        if tag & 0x80000000:
            name = self.classes[(tag & 0x7FFFFFFF) - 1]
            self.objects += 1
            return "old %s: %s" % (name, self.point())
        return "ref %d" % tag

    def point(self):
        x = self.take("<i")
        y = self.take("<i")
        label = self.string()
        return "%d,%d,%s" % (x, y, label)


def main():
    with open(sys.argv[1], "rb") as f:
        r = Reader(f.read())
    print("long %d" % r.take("<i"))
    print("dword %d" % r.take("<I"))
    print("word %d" % r.take("<H"))
    print("byte %d" % r.take("<B"))
    print("double %r" % r.take("<d"))
    print("longlong %d" % r.take("<q"))
    print("string %s" % r.string())
    print("string %s" % r.string())
    for _ in range(4):
        print("object %s" % r.obj())
    print("end %d of %d" % (r.pos, len(r.data)))


if __name__ == "__main__":
    main()
