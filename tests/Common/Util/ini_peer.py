"""Reads an INI file with the standard library's configparser and prints what it holds.

One line per section ("S <hex name>") followed by its keys ("K <hex key> <hex value>"), all
bytes hex-encoded so that any code page passes unchanged. A key without "=" has the empty value.
"""
import configparser
import sys

parser = configparser.ConfigParser(
    interpolation=None,
    strict=False,
    allow_no_value=True,
    delimiters=("=",),
    comment_prefixes=(";", "#"),
    inline_comment_prefixes=(";", "#"),
    default_section="\x00none",
)
parser.optionxform = str
with open(sys.argv[1], encoding="latin-1", newline=None) as f:
    parser.read_file(f)


def hexed(text):
    return (text or "").encode("latin-1").hex()


for section in parser.sections():
    print("S", hexed(section))
    for key, value in parser.items(section, raw=True):
        print("K", hexed(key) or "-", hexed(value) or "-")
