#!/usr/bin/env python3
"""Seeds of fuzz_gpuframe_sps: the SPS reader's own seeds (fuzz/SpsParser) as the first NAL of a
stream, behind other bytes and before the next start code, and short H.264 clips from ffmpeg.

    make_seeds.py <folder>
"""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
START = b"\x00\x00\x00\x01"


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    sps_folder = os.path.join(HERE, "..", "SpsParser", "corpus_sps")
    for name in sorted(os.listdir(sps_folder)):
        with open(os.path.join(sps_folder, name), "rb") as f:
            sps = f.read()
        base = os.path.splitext(name)[0]
        with open(os.path.join(folder, "sps_" + base), "wb") as f:
            f.write(b"\x00" + START + sps + START + b"\x68\xce\x38\x80")
        with open(os.path.join(folder, "sps_after_junk_" + base), "wb") as f:
            f.write(b"\x01" + b"\x00\x00\x01\x09\xf0" + START + b"\x06\x05\x00" + START + sps + b"\x00\x00")
    with tempfile.TemporaryDirectory() as tmp:
        for name, size, pieces in (("clip_64x48", "64x48", 0), ("clip_176x144_in_pieces", "176x144", 3)):
            path = os.path.join(tmp, name)
            try:
                subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                "testsrc2=size=%s:rate=10" % size, "-frames:v", "4", "-c:v", "libx264", "-bf", "0",
                                "-f", "h264", path], check=True)
            except (OSError, subprocess.CalledProcessError) as e:
                print("fuzz_gpuframe_sps seeds: no clip from ffmpeg (%s)" % e, file=sys.stderr)
                continue
            with open(path, "rb") as f:
                data = f.read()
            with open(os.path.join(folder, name), "wb") as f:
                f.write(bytes([pieces]) + data)


if __name__ == "__main__":
    main()
