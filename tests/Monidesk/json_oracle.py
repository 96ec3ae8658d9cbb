#!/usr/bin/env python3
"""Writes values the way Monidesk's JSON helper must: json.dumps(sort_keys=True,
separators=(',', ':'), ensure_ascii=False) + "\\n", over 8-bit texts read as latin-1, and compares
with the helper's output.

    json_oracle.py cases.jsonl

One case per line: {"value": V, "out": hex}; in V a string is {"s": hex}, an object is
{"o": [[hexkey, V], ...]}, an array is {"a": [V, ...]}, numbers and booleans are themselves.
Prints every mismatch; exit 1 when any.
"""
import json
import sys


def build(v):
    if isinstance(v, dict):
        if "s" in v:
            return bytes.fromhex(v["s"]).decode("latin-1")
        if "o" in v:
            return {bytes.fromhex(k).decode("latin-1"): build(x) for k, x in v["o"]}
        return [build(x) for x in v["a"]]
    return v


def main():
    bad = total = 0
    with open(sys.argv[1], encoding="ascii") as f:
        for line in f:
            case = json.loads(line)
            total += 1
            want = (json.dumps(build(case["value"]), sort_keys=True, separators=(",", ":"),
                               ensure_ascii=False) + "\n").encode("latin-1")
            got = bytes.fromhex(case["out"])
            if got != want:
                bad += 1
                if bad <= 5:
                    print("case %d:\n  helper %r\n  oracle %r" % (total, got, want))
    print("%d cases, %d mismatches" % (total, bad))
    sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()
