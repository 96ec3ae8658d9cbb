#!/usr/bin/env python3
"""HTTP peer that misbehaves, for the viewer's download tests (standard library only).

Prints its port on the first line, then serves on 127.0.0.1:
  /trickle          announces 100000 bytes and sends one every 200 ms
  /huge             announces 10 GiB and sends while the client reads; when the client goes,
                    prints "sent N" (the bytes it managed to send) on a line of its own
"""
import http.server
import sys
import time


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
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
