"""Analysis-server alarm XML texts for the alarm report tests, made with xml.etree.

Prints one case per line: its name, a blank, and the XML bytes in hex.
"""

import sys
import xml.etree.ElementTree as ET

GOOD = {"device_chn": "3_#_25_4_101", "algorithm_type": "5", "alarm_time": "2024-05-06 07:08:09",
        "alarm_id": "A77", "ivs_alarm_ip": "10.0.0.9", "ivs_alarm_port": "8080", "alarm_level": "1",
        "alarm_state": "1", "alarm_count": "2", "alarm_source": "ivs"}


def doc(attrs=None, top="ivs", second="operation", command="alarm", third="alarm"):
    root = ET.Element(top)
    if second is None:
        return root
    op = ET.SubElement(root, second)
    if command is not None:
        op.set("command", command)
    if third is not None:
        ET.SubElement(op, third, attrs if attrs is not None else GOOD)
    return root


def text(root, encoding="us-ascii"):
    return ET.tostring(root, encoding=encoding)


def without(key):
    return {k: v for k, v in GOOD.items() if k != key}


def cases():
    yield "good", text(doc())
    yield "gbk", text(doc(dict(GOOD, alarm_id="告警1")), "gbk")
    yield "no_algorithm", text(doc(without("algorithm_type")))
    yield "device_node", text(doc(dict(GOOD, device_chn="3_#_25_#_100")))
    yield "bad_time", text(doc(dict(GOOD, alarm_time="soon")))
    yield "no_channel", text(doc(without("device_chn")))
    yield "malformed", text(doc())[:-6]
    yield "no_top", text(ET.Comment(" nothing here "))
    yield "no_second", text(doc(second=None))
    yield "no_third", text(doc(third=None))
    yield "not_operation", text(doc(second="query"))
    yield "wrong_command", text(doc(command="status"))
    yield "no_command", text(doc(command=None))


if __name__ == "__main__":
    for name, data in cases():
        sys.stdout.write("%s %s\n" % (name, data.hex()))
