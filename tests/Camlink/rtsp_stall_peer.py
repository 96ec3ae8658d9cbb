#!/usr/bin/env python3
"""RTSP servers that hold a client up (standard library only).

    rtsp_stall_peer.py MODE

Listens on 127.0.0.1 (port 0) and prints the port on the first line of stdout; serves every
connection until the client closes it or the process is stopped. After the first request:
    silent    answers nothing and reads on
    trickle   sends a 200 reply with a long body, one byte every 50 ms
    flood     sends bytes that are no reply as fast as the client takes them
"""

import socket
import sys
import threading
import time


def serve(conn, mode):
    try:
        conn.recv(65536)
        if mode == "silent":
            while conn.recv(65536):
                pass
        elif mode == "trickle":
            reply = b"RTSP/1.0 200 OK\r\nCSeq: 1\r\nContent-Length: 100000\r\n\r\n" + b"v=0\r\n" * 20000
            for byte in reply:
                conn.send(bytes([byte]))
                time.sleep(0.05)
        elif mode == "flood":
            while True:
                conn.send(b"x" * 4096)
    except OSError:
        pass
    finally:
        conn.close()


def main():
    mode = sys.argv[1]
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    print(listener.getsockname()[1], flush=True)
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=serve, args=(conn, mode), daemon=True).start()


if __name__ == "__main__":
    main()
