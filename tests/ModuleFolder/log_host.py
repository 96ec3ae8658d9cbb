#!/usr/bin/env python3
"""A host of the libraries that keep a log: loads each from the module folder given with ctypes,
starts it (its start opens its log and writes its first lines), prints "<name> <result>" and stops
it again. Usage: log_host.py BIN
"""
import ctypes
import os
import sys

# (name, file in the module folder, start, stop)
LIBRARIES = [
    ("Joylink", "libJoylink.so", lambda lib: lib.ZVKB_SDK_Init(None, None), lambda lib: lib.ZVKB_SDK_UnInit()),
    ("Mosaicer", "libMosaicer.so", lambda lib: lib.ZVSPLICER_SDK_Init(), lambda lib: lib.ZVSPLICER_SDK_UnInit()),
    # Mode 0 starts the client SDK (Vmsclient) too.
    ("Monidesk", "libMonidesk.so", lambda lib: lib.ZV_Init(0), lambda lib: lib.ZV_UnInit()),
    ("Camlink", "libCamlink.so", lambda lib: lib.NET_Init(None), lambda lib: lib.NET_Cleanup()),
    ("Recaster", "convert_sdk/libRecaster.so", lambda lib: lib.ZVFV_Init(), lambda lib: lib.ZVFV_CleanUp()),
    ("Clipcut", "libClipcut.so", lambda lib: lib.Clipcut_Init(), lambda lib: lib.Clipcut_CleanUp()),
]


def main():
    folder = sys.argv[1]
    for name, path, start, stop in LIBRARIES:
        lib = ctypes.CDLL(os.path.join(folder, path))
        print(name, start(lib), flush=True)
        stop(lib)
    print("done", flush=True)


if __name__ == "__main__":
    main()
