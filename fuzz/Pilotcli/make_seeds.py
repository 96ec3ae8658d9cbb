#!/usr/bin/env python3
"""Seeds of fuzz_pilotcli_nodes: device trees in the shape Pilotcli reads, made by the tests' own
tree writer (tests/Pilotcli/tree_scenario.py), and node ids of every form.

    make_seeds.py <folder>
"""
import importlib.util
import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    spec = importlib.util.spec_from_file_location(
        "tree_scenario", os.path.join(HERE, "..", "..", "tests", "Pilotcli", "tree_scenario.py"))
    scenario = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(scenario)
    # Byte 0 picks the reader: even, the tree; odd, one node id.
    seeds = {
        "tree_small": scenario.tree(1, 1, 2, 0),
        "tree_offline": scenario.tree(3, 2, 4, 3),
        "tree_large_ids": scenario.tree(2147483647, 3, 3, 0),
    }
    for name, tree in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(b"\x00" + json.dumps(tree, ensure_ascii=False).encode("utf-8"))
    with open(os.path.join(folder, "tree_mixed"), "wb") as f:
        f.write(b"\x00" + json.dumps({"SubNode": [{"SubNode": [
            {"ID": "1_1_2_1_101", "Type": "VIDEO_CHN"},
            {"ID": 7, "Type": "VIDEO_CHN", "Status": "ONLINE"},
            {"ID": "1__2_3_101", "Type": "VIDEO_CHN", "Status": 1},
            {"ID": "x", "Type": "VIDEO_CHN", "Status": "ONLINE"}]}]}).encode("ascii"))
    for i, node in enumerate(["1_2_3_4_101", "3_#_1_#_100", "1__2_3_101", "2147483648_1_1_1_101", "1_2_3_4"]):
        with open(os.path.join(folder, "node_id_%d" % i), "wb") as f:
            f.write(b"\x01" + node.encode("ascii"))


if __name__ == "__main__":
    main()
