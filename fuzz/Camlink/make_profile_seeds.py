#!/usr/bin/env python3
"""Seeds of fuzz_profile_store: the rows an ONVIF camera's profile store holds (device, network and
AR rows), a repeated row, odd column types, and the whole store as an SQLite file.

    make_profile_seeds.py <folder>
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from sqlite_rows import database_file, record, records as join_records  # noqa: E402

DEVICE = "<Root><Device><ProductModel>IPC-8</ProductModel><DeviceSerial>SN0001</DeviceSerial>" \
         "<DeviceName>门口</DeviceName></Device></Root>"
NETWORK = "<Root><Network><IpAddr>192.168.1.64</IpAddr><NetMask>255.255.255.0</NetMask>" \
          "<GateWayIp>192.168.1.1</GateWayIp></Network></Root>"
LABELS = "<Labels><Label id=\"1\" x=\"10\" y=\"20\">门\\\\口</Label></Labels>"
ROWS = [("Device", "Infomation", "Null", DEVICE), ("Network", "Parameters", "Null", NETWORK),
        ("AugmentedReality", "Label", "Null", LABELS), ("AugmentedReality", "Reference", "Null", "null")]

def records(rows):
    return join_records([record(row) for row in rows])


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    seeds = {
        "rows": bytes([0, 255]) + records(ROWS),
        "rows_small_buffer": bytes([0, 7]) + records(ROWS),
        "rows_repeated_and_odd": bytes([0, 64]) + records(ROWS[:1] + [
            ("Device", "Infomation", "Null", "second"), ("Network", "Parameters", "Null", None),
            ("AugmentedReality", "Label", "Null", b"<a>\x00</a>"), ("AugmentedReality", "Reference", "Null", 42)]),
    }
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
    whole = database_file(["CREATE TABLE Profile(Type TEXT, SubType TEXT, AttrName TEXT, Value TEXT);"],
                          {"Profile": ROWS})
    with open(os.path.join(folder, "file_whole"), "wb") as f:
        f.write(b"\x01" + whole)


if __name__ == "__main__":
    main()
