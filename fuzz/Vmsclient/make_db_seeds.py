#!/usr/bin/env python3
"""Seeds of fuzz_local_db: rows of the client's local database (recordings, device domains,
picture settings, an older version) behind a query, and whole database files with the same rows
made by Python's sqlite3 in the SDK's schema.

    make_db_seeds.py <folder>
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from sqlite_rows import BLOB, INT, NULL, TEXT, database_file, record  # noqa: E402

SCHEMA = [
    "CREATE TABLE ZVLocalRecordFileIndex(nPlatID int, nDomainID int, nDeviceID int, nChannelID int, "
    "szFileName varchar(260), szStartTime datetime, szEndTime datetime, uiFileSize INTEGER, nMediaType int, "
    "nRecordType int, nRecordFromType int);",
    "CREATE TABLE ZVPictureQualityControl(nUserName varchar(16), nPlatID int, nDomainID int, nDeviceID int, "
    "nChannelID int, parameter varchar(32), szTime datetime);",
    "CREATE TABLE ZVDevDomainMap(nPlatID int, nDomainID int, nDeviceID int);",
    "CREATE TABLE ZVDBVersion(szDBVersion varchar(16), szTime datetime);",
]
RECORDINGS = [
    (3, -1, 1, 1, "/data/rec/3_1_1_20240506070809.qrf", "2024-05-06 07:08:09", "2024-05-06 07:18:09", 1048576, 2, 0, 1),
    (3, 2, 1, 2, "/data/rec/录像_2.avi", "2024-05-06 08:00:00", "2024-05-06 08:30:00", 5000000000, 2, 1, 0),
    (4, -1, 7, 1, "", "not a time", None, -1, 2, 2, 2),
]
DOMAINS = [(3, 2, 1), (3, 2, 7)]
PICTURES = [("admin", 3, 2, 1, 1, "50,50,50,50", "2024-05-06 07:08:09"), ("admin", -1, -1, -1, -1, "x" * 40, None)]
VERSION = [("20120828100300", "2024-05-06 07:08:09")]

def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    records = [record(r, 0) for r in RECORDINGS] + [record(d, 1) for d in DOMAINS] + \
        [record(p, 2) for p in PICTURES]
    # Mode byte, then platform, domain, device, channel, record type, page start, page size, buffer.
    queries = {"platform": bytes([0, 3, 0, 0, 0, 0, 1, 10, 32]), "domain": bytes([0, 3, 2, 0, 0, 0xFF, 1, 10, 8]),
               "all": bytes([0, 0, 0, 0, 0, 0, 0, 0, 1])}
    for name, query in queries.items():
        with open(os.path.join(folder, "rows_" + name), "wb") as f:
            f.write(query + b"\x1e\x1e".join(records))
    with open(os.path.join(folder, "rows_old_version"), "wb") as f:
        f.write(queries["platform"] + b"\x1e\x1e".join(records + [record(("20000101000000", None), 3)]))
    with open(os.path.join(folder, "rows_blob_path"), "wb") as f:
        f.write(queries["platform"] + bytes([0]) + b"\x1f".join([INT + b"3", NULL, INT + b"1", INT + b"1",
                                                               BLOB + b"/a\x00b.qrf", TEXT + b"2024-05-06 07:08:09"]))
    whole = database_file(SCHEMA, {"ZVLocalRecordFileIndex": RECORDINGS, "ZVDevDomainMap": DOMAINS,
                                   "ZVPictureQualityControl": PICTURES, "ZVDBVersion": VERSION})
    with open(os.path.join(folder, "file_whole"), "wb") as f:
        f.write(b"\x01" + whole)
    with open(os.path.join(folder, "file_cut"), "wb") as f:
        f.write(b"\x01" + whole[:len(whole) * 2 // 3])


if __name__ == "__main__":
    main()
