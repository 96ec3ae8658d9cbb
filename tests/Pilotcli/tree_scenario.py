#!/usr/bin/env python3
"""Writes a platform-simulator scenario whose device-tree reply (705 -> 706) carries a tree in
the shape Pilotcli reads: {"SubNode": [{"SubNode": [channel, ...]}]}, each channel with "ID",
"Type", "Status" and "Name". Standard library only.

    tree_scenario.py --devices 4 --channels 8 [--offline-every 5] [--tree-delay-ms 0] > scenario.json
"""
import argparse
import json
import sys


def tree(platform_id, devices, channels, offline_every):
    items = []
    for dev in range(1, devices + 1):
        for chn in range(1, channels + 1):
            index = len(items) + 1
            offline = offline_every > 0 and index % offline_every == 0
            items.append({"ID": "%d_1_%d_%d_101" % (platform_id, dev, chn), "Type": "VIDEO_CHN",
                          "Status": "OFFLINE" if offline else "ONLINE", "Name": "通道%d-%d" % (dev, chn)})
        items.append({"ID": "%d_1_%d_#_100" % (platform_id, dev), "Type": "DEVICE", "Status": "ONLINE",
                      "Name": "设备%d" % dev})
    return {"SubNode": [{"ID": "%d_1_#_#_99" % platform_id, "Type": "DOMAIN", "Name": "区域1",
                         "SubNode": items}]}


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--platform-id", type=int, default=1)
    p.add_argument("--devices", type=int, default=2)
    p.add_argument("--channels", type=int, default=4)
    p.add_argument("--offline-every", type=int, default=0, help="every n-th channel is OFFLINE")
    p.add_argument("--tree-delay-ms", type=int, default=0, help="delay of every tree reply")
    a = p.parse_args()
    root = json.dumps(tree(a.platform_id, a.devices, a.channels, a.offline_every), ensure_ascii=False)
    scenario = {"commands": {"705": {"reply_command": 706, "message": {"iOperResult": 0, "root": root},
                                     "delay_ms": [a.tree_delay_ms, a.tree_delay_ms]}}}
    json.dump(scenario, sys.stdout, ensure_ascii=False)
    sys.stdout.write("\n")


if __name__ == "__main__":
    main()
