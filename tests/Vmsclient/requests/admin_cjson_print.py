"""Formatted JSON as the client library prints it, for comparing the texts handed to callbacks.

The library prints with cJSON's formatted printer, which json.dumps does not reproduce:
objects go one member a line, indented with tabs, with ":<tab>" after the key (json.dumps with
indent="\t" and separators=(",", ":\t") matches so far); but arrays stay on one line with ", "
between elements, an empty object is "{", newline, indent, "}", and numbers that are whole and
fit in 32 bits print as integers, others with %1.15g (or %1.17g when that does not read back).

    admin_cjson_print.py <what> [arg]   prints the "Message" the simulator answers for <what>
                                        (user_rights <szOut> | cascade | connect_down <info>)
                                        in the GBK code page, without a trailing newline.
"""

import math
import os
import sys


def _number(v):
    if isinstance(v, bool):
        return "true" if v else "false"
    d = float(v)
    if math.isnan(d) or math.isinf(d):
        return "null"
    if d == int(d) and -2147483648 <= d <= 2147483647:
        return "%d" % int(d)
    text = "%1.15g" % d
    if float(text) != d:
        text = "%1.17g" % d
    return text


def _string(s):
    out = ['"']
    for ch in s:
        if ch == '"':
            out.append('\\"')
        elif ch == "\\":
            out.append("\\\\")
        elif ch == "\b":
            out.append("\\b")
        elif ch == "\f":
            out.append("\\f")
        elif ch == "\n":
            out.append("\\n")
        elif ch == "\r":
            out.append("\\r")
        elif ch == "\t":
            out.append("\\t")
        elif ord(ch) < 32:
            out.append("\\u%04x" % ord(ch))
        else:
            out.append(ch)
    out.append('"')
    return "".join(out)


def cjson_print(value, depth=0):
    if value is None:
        return "null"
    if isinstance(value, bool) or isinstance(value, (int, float)):
        return _number(value)
    if isinstance(value, str):
        return _string(value)
    if isinstance(value, list):
        return "[" + ", ".join(cjson_print(v, depth + 1) for v in value) + "]"
    if isinstance(value, dict):
        inner = "\t" * (depth + 1)
        members = [inner + _string(k) + ":\t" + cjson_print(v, depth + 1) for k, v in value.items()]
        return "{\n" + ",\n".join(members) + ("\n" if members else "") + "\t" * depth + "}"
    raise TypeError(type(value))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    sys.path.insert(0, os.path.join(here, "..", "..", "support"))
    import bms_handlers_admin as admin

    what = sys.argv[1]
    arg = sys.argv[2] if len(sys.argv) > 2 else ""
    message = {"user_rights": lambda: admin.user_rights_message(arg),
               "cascade": lambda: admin.cascade_message(),
               "connect_down": lambda: admin.cascade_message(arg)}[what]()
    sys.stdout.buffer.write(cjson_print(message).encode("gbk"))


if __name__ == "__main__":
    main()
