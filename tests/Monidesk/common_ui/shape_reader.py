"""Reads an archive of drawing shapes with struct only, by the archive's framing.

Prints one line per shape: the class name, its schema, the base fields and then the class's own
fields, so that the test can compare them with what it wrote.
"""
import struct
import sys

PEN = {"CLine", "CHorizontalLine", "CVerticalLine", "CDistance", "CCurve", "CPolyline",
       "CRectangle", "CSquare", "CRectRound", "CCircle"}
TRIANGLE = {"CTriangle", "CIsoscelestriangle"}
BASE_ONLY = {"CDrawBase", "CRectFill", "CRectRoundFill", "CCircleFill"}


class Reader:
    def __init__(self, data):
        self.data = data
        self.pos = 0
        self.classes = []

    def take(self, fmt):
        size = struct.calcsize(fmt)
        if self.pos + size > len(self.data):
            raise EOFError("archive ends early")
        values = struct.unpack_from(fmt, self.data, self.pos)
        self.pos += size
        return values

    def string(self):
        (header,) = self.take("<I")
        count = header & 0x7FFFFFFF
        if header & 0x80000000:
            (raw,) = self.take("<%ds" % (2 * count))
            return raw.decode("utf-16-le")
        (raw,) = self.take("<%ds" % count)
        return raw.decode("gbk")

    def shape(self):
        (tag,) = self.take("<I")
        if tag == 0xFFFFFFFF:
            schema, length = self.take("<HH")
            (name,) = self.take("<%ds" % length)
            name = name.decode("ascii")
            self.classes.append((name, schema))
        elif tag & 0x80000000:
            name, schema = self.classes[(tag & 0x7FFFFFFF) - 1]
        else:
            raise ValueError("unexpected tag %#x" % tag)
        sx, sy, ex, ey, color = self.take("<iiiiI")
        fields = [name, str(schema), str(sx), str(sy), str(ex), str(ey), "%08x" % color]
        if name in PEN:
            fields.append(str(self.take("<i")[0]))
        elif name in TRIANGLE:
            tx, ty, pen = self.take("<iii")
            fields += [str(tx), str(ty), str(pen)]
        elif name == "CText":
            (font,) = self.take("<92s")
            height, width, esc, orient, weight = struct.unpack_from("<iiiii", font, 0)
            face = font[28:92].decode("utf-16-le").split("\0")[0]
            fields += [str(height), str(weight), "%d" % font[20], face, self.string()]
        elif name not in BASE_ONLY:
            raise ValueError("unknown class " + name)
        return " ".join(fields)


def main():
    with open(sys.argv[1], "rb") as f:
        reader = Reader(f.read())
    while reader.pos < len(reader.data):
        print(reader.shape())


if __name__ == "__main__":
    main()
