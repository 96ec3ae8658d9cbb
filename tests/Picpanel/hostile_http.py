#!/usr/bin/env python3
"""HTTP peer that misbehaves, for the viewer's download tests (standard library only).

Prints its port on the first line, then serves on 127.0.0.1:
  /trickle          announces 100000 bytes and sends one every 200 ms
  /huge             announces 10 GiB and sends while the client reads; when the client goes,
                    prints "sent N" (the bytes it managed to send) on a line of its own
  /slow?hops=N&ms=M waits M ms, then redirects to /slow with N - 1 hops (none left: /picture.bmp)
  /picture.bmp      a 64 x 48 blue picture
  /gzip-bomb        256 KiB that a gzip transfer coding inflates to 256 MiB
"""
import http.server
import struct
import sys
import time
import zlib


def blue_bmp(width, height):
    row = b"\xff\x00\x00" * width  # blue, green, red
    row += b"\0" * (-len(row) % 4)
    pixels = row * height
    header = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 0, 0, 0, 0)
    return header + info + pixels


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        path, _, query = self.path.partition("?")
        if path == "/slow":
            args = dict(kv.split("=", 1) for kv in query.split("&"))
            hops, ms = int(args["hops"]), int(args["ms"])
            time.sleep(ms / 1000.0)
            to = "/slow?hops=%d&ms=%d" % (hops - 1, ms) if hops > 0 else "/picture.bmp"
            self.send_response(302)
            self.send_header("Location", to)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if path == "/picture.bmp":
            body = blue_bmp(64, 48)
            self.send_response(200)
            self.send_header("Content-Type", "image/bmp")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        if path == "/gzip-bomb":
            z = zlib.compressobj(9, zlib.DEFLATED, 31)
            zeros = b"\0" * (1 << 20)
            body = b"".join(z.compress(zeros) for _ in range(256)) + z.flush()
            self.send_response(200)
            self.send_header("Content-Type", "image/bmp")
            self.send_header("Transfer-Encoding", "gzip")
            self.send_header("Connection", "close")
            self.end_headers()
            try:
                self.wfile.write(body)
            except OSError:
                pass
            self.close_connection = True
            return
        self.send_response(200)
        self.send_header("Content-Type", "image/jpeg")
        if self.path == "/trickle":
            self.send_header("Content-Length", "100000")
            self.end_headers()
            try:
                for _ in range(100000):
                    self.wfile.write(b"\xff")
                    self.wfile.flush()
                    time.sleep(0.2)
            except OSError:
                pass
        elif self.path == "/huge":
            self.send_header("Content-Length", str(10 << 30))
            self.end_headers()
            sent = 0
            chunk = b"\0" * 65536
            try:
                while sent < (10 << 30):
                    self.wfile.write(chunk)
                    sent += len(chunk)
            except OSError:
                pass
            print("sent %d" % sent, flush=True)
        self.close_connection = True


def main():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
