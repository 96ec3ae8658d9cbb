"""Shared by the seed scripts of the SQLite stores' fuzz targets: rows written as those targets
read them (records separated by "\\x1e\\x1e", columns by "\\x1f", each column led by a type byte)."""

TEXT, INT, NULL, BLOB = b"\x00", b"\x01", b"\x02", b"\x03"


def column(value):
    if value is None:
        return NULL
    if isinstance(value, int):
        return INT + str(value).encode("ascii")
    if isinstance(value, bytes):
        return BLOB + value
    return TEXT + value.encode("utf-8")


def record(values, table=None):
    """One row; table: the leading byte that picks the table, when the target has several."""
    head = bytes([table]) if table is not None else b""
    return head + b"\x1f".join(column(v) for v in values)


def records(rows):
    return b"\x1e\x1e".join(rows)


def database_file(schema, tables):
    """The bytes of an SQLite file made with the schema's statements and the tables' rows
    (table name -> rows)."""
    import os
    import sqlite3
    import tempfile
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "db")
        db = sqlite3.connect(path)
        for statement in schema:
            db.execute(statement)
        for table, rows in tables.items():
            if rows:
                db.executemany("INSERT INTO %s VALUES(%s)" % (table, ",".join("?" * len(rows[0]))), rows)
        db.commit()
        db.close()
        with open(path, "rb") as f:
            return f.read()
