#!/usr/bin/env python3
"""Seeds of fuzz_stream_source: short recordings from ffmpeg in the containers a VOD server holds
(MP4 with length-prefixed H.264 and AAC, FLV, MPEG-TS, Matroska with MPEG-4 video), behind the
target's command byte.

    make_source_seeds.py <folder>
"""
import os
import subprocess
import sys
import tempfile

MADE = [
    ("mp4_h264_aac", 0x00, "mp4", ["-c:v", "libx264", "-g", "5", "-c:a", "aac", "-metadata",
                                   "creation_time=2024-05-06T07:08:09Z"], True),
    ("mp4_seek_slice", 0x15, "mp4", ["-c:v", "libx264", "-g", "3", "-an"], False),
    ("flv_h264", 0x02, "flv", ["-c:v", "libx264", "-g", "5", "-an"], False),
    ("ts_h264_aac", 0x09, "mpegts", ["-c:v", "libx264", "-g", "5", "-c:a", "aac"], True),
    ("mkv_mpeg4", 0x0B, "matroska", ["-c:v", "mpeg4", "-an"], False),
]


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        for name, commands, container, codecs, audio in MADE:
            path = os.path.join(tmp, name)
            inputs = ["-f", "lavfi", "-i", "testsrc2=size=64x48:rate=10"]
            if audio:
                inputs += ["-f", "lavfi", "-i", "sine=sample_rate=8000"]
            try:
                subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y"] + inputs +
                               ["-frames:v", "12", "-t", "1.2"] + codecs + ["-f", container, path], check=True)
            except (OSError, subprocess.CalledProcessError) as e:
                print("fuzz_stream_source seeds: no %s from ffmpeg (%s)" % (name, e), file=sys.stderr)
                continue
            with open(path, "rb") as f:
                data = f.read()
            with open(os.path.join(folder, name), "wb") as f:
                f.write(bytes([commands]) + data)


if __name__ == "__main__":
    main()
