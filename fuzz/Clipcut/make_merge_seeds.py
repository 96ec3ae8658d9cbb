#!/usr/bin/env python3
"""Seeds of fuzz_video_merge: pairs of the recordings of the readers' own seed corpora (QRF files
here, AVI files of fuzz/Media) in every combination of kinds, behind the target's header.

    make_merge_seeds.py <folder>
"""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def read(folder, names):
    out = {}
    for name in names:
        with open(os.path.join(folder, name), "rb") as f:
            out[name] = f.read()
    return out


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    qrf = read(os.path.join(HERE, "corpus"), ["merged.qrf", "indexed.qrf", "rate-50-over-2.qrf",
                                              "video_and_audio_streams.qrf", "ends_inside_a_frame.qrf"])
    avi = read(os.path.join(HERE, "..", "Media", "corpus_avi"), ["h264_pcm.avi", "avc1_aac.avi", "xvid.avi"])
    pairs = [
        ("qrf_qrf_to_qrf", 0, qrf["merged.qrf"], qrf["indexed.qrf"]),
        ("qrf_qrf_rate_change", 0, qrf["indexed.qrf"], qrf["rate-50-over-2.qrf"]),
        ("qrf_qrf_to_avi", 4, qrf["video_and_audio_streams.qrf"], qrf["merged.qrf"]),
        ("qrf_cut_short", 0, qrf["indexed.qrf"], qrf["ends_inside_a_frame.qrf"]),
        ("avi_avi_to_avi", 7, avi["h264_pcm.avi"], avi["avc1_aac.avi"]),
        ("avi_avi_to_qrf", 3, avi["avc1_aac.avi"], avi["h264_pcm.avi"]),
        ("avi_codecs_differ", 7, avi["h264_pcm.avi"], avi["xvid.avi"]),
        ("qrf_then_avi", 6, qrf["merged.qrf"], avi["h264_pcm.avi"]),
    ]
    for name, kinds, first, second in pairs:
        with open(os.path.join(folder, name), "wb") as f:
            f.write(bytes([kinds]) + struct.pack("<I", len(first)) + first + second)


if __name__ == "__main__":
    main()
