#!/usr/bin/env python3
"""HTTP peer for the WinINet stand-in's tests (standard library only).

Prints its port on the first line, then serves on 127.0.0.1 (over TLS with --tls CERT KEY):
  /echo             the request's header lines as the body
  /big?n=N          N bytes: byte i is (i * 7 + 3) mod 256
  /redirect         302 to /echo
  /goto/HEX         302 to the URL whose bytes are HEX
  /slow?hops=N&ms=M waits M ms, then 302 to /slow with N - 1 hops (none left: to /echo)
  /status/NNN       that status with a short body
  /stall-head       never answers
  /stall-body       headers for 100 bytes, sends 10, then nothing
  /gzip?as=AS&mib=N N MiB of zeros gzipped (as "te": Transfer-Encoding gzip, "te-chunked":
                    Transfer-Encoding gzip, chunked, "ce": Content-Encoding gzip with its length)
  /chunked          "0123456789" * 1000, chunked
"""
import http.server
import ssl
import sys
import time
import zlib


def gzipped_zeros(mib):
    z = zlib.compressobj(9, zlib.DEFLATED, 31)
    zeros = b"\0" * (1 << 20)
    return b"".join(z.compress(zeros) for _ in range(mib)) + z.flush()


def chunks(body, size=4096):
    out = b""
    for i in range(0, len(body), size):
        part = body[i:i + size]
        out += b"%x\r\n%s\r\n" % (len(part), part)
    return out + b"0\r\n\r\n"


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, code, body, headers=()):
        self.send_response(code)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        path, _, query = self.path.partition("?")
        if path == "/echo":
            self.reply(200, "".join("%s: %s\n" % kv for kv in self.headers.items()).encode())
        elif path == "/big":
            n = int(query.split("=", 1)[1])
            pattern = bytes((i * 7 + 3) & 0xFF for i in range(256))
            self.reply(200, (pattern * (n // 256 + 1))[:n])
        elif path == "/redirect":
            self.reply(302, b"moved", [("Location", "/echo")])
        elif path.startswith("/goto/"):
            self.reply(302, b"moved", [("Location", bytes.fromhex(path[len("/goto/"):]).decode())])
        elif path == "/slow":
            args = dict(kv.split("=", 1) for kv in query.split("&"))
            hops, ms = int(args["hops"]), int(args["ms"])
            time.sleep(ms / 1000.0)
            to = "/slow?hops=%d&ms=%d" % (hops - 1, ms) if hops > 0 else "/echo"
            self.reply(302, b"moved", [("Location", to)])
        elif path.startswith("/status/"):
            self.reply(int(path[len("/status/"):]), b"status body")
        elif path == "/stall-head":
            time.sleep(60)
        elif path == "/stall-body":
            self.send_response(200)
            self.send_header("Content-Length", "100")
            self.end_headers()
            self.wfile.write(b"0123456789")
            self.wfile.flush()
            time.sleep(60)
        elif path == "/gzip":
            args = dict(kv.split("=", 1) for kv in query.split("&"))
            body = gzipped_zeros(int(args["mib"]))
            self.send_response(200)
            if args["as"] == "ce":
                self.send_header("Content-Encoding", "gzip")
                self.send_header("Content-Length", str(len(body)))
            elif args["as"] == "te":
                self.send_header("Transfer-Encoding", "gzip")
                self.send_header("Connection", "close")
                self.close_connection = True
            else:
                self.send_header("Transfer-Encoding", "gzip, chunked")
                body = chunks(body)
            self.end_headers()
            try:
                self.wfile.write(body)
            except OSError:
                pass
        elif path == "/length":
            # The Content-Length text given (hex), then ten bytes and the end of the connection.
            self.send_response(200)
            self.send_header("Content-Length", bytes.fromhex(query).decode())
            self.send_header("Connection", "close")
            self.close_connection = True
            self.end_headers()
            self.wfile.write(b"0123456789")
        elif path == "/chunked":
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            self.wfile.write(chunks(b"0123456789" * 1000))
        else:
            self.reply(404, b"not here")


def main():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    if len(sys.argv) == 4 and sys.argv[1] == "--tls":
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(sys.argv[2], sys.argv[3])
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
