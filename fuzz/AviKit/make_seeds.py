#!/usr/bin/env python3
"""Writes seeds of fuzz_avikit_read from ffmpeg-made AVIs.

  make_seeds.py <corpus folder>

Small AVIs of H.264 with PCM (mono and stereo, 8 and 16 bits) and with AAC (raw as ffmpeg stores
it, and ADTS), interleaved and with all the sound before the first picture, and AAC with damage
before a sound chunk (stray bytes, a header that claims more than the index, an index chunk of the
sound stream), a picture chunk that claims hundreds of MiB, and PCM whose stream header gives no
sample size. A seed is a selector
byte (how audio is read: its buffer size and whether pictures are read between the pieces) and
the file. Without a usable ffmpeg it says so and leaves the committed seeds as they are.
"""
import os
import struct
import subprocess
import sys
import tempfile


def ffmpeg(*args):
    subprocess.run(['ffmpeg', '-nostdin', '-v', 'error', '-y', *args], check=True)


CLIPS = {
    'pcm16_stereo': ['-c:a', 'pcm_s16le', '-ac', '2'],
    'pcm8_mono': ['-c:a', 'pcm_u8', '-ac', '1'],
    'aac_raw': ['-c:a', 'aac', '-b:a', '32k'],
}
SOUND = ['-f', 'lavfi', '-i', 'sine=frequency=440:sample_rate=8000']
PICTURES = ['-f', 'lavfi', '-i', 'testsrc2=size=32x32:rate=10']


def record(kind, data, repeat=0):
    out = bytes([kind]) + struct.pack('<H', len(data)) + data
    return out + bytes([repeat]) if kind & 1 else out


def built(folder, adts_frames):
    """Seeds the target writes into an AVI with the kit's writer: long sound before, between and
    after pictures."""
    picture = bytes(range(40))
    seeds = {
        # 16-bit stereo PCM: 1.5 MiB before the first picture, then a frame with 1 MiB.
        'built_pcm16': bytes([0x14]) + record(1, b'\x01\x02\x03\x04' * 64, 255) + record(2, picture) +
        record(1, b'\x05\x06\x07\x08' * 64, 128) + record(0, picture),
        # 8-channel 32-bit 96 kHz PCM: 1.5 MiB before the first picture (half a second, read in
        # file order), then a picture's share after each picture.
        'built_pcm32x8': bytes([0x20]) + record(1, bytes(range(32)) * 8, 192) + record(2, picture) +
        record(1, bytes(range(32)) * 4, 4) + record(0, picture) + record(1, bytes(range(32)) * 4, 4),
        # 8-bit mono PCM, sound after the last picture.
        'built_pcm8': bytes([0x00]) + record(2, picture) + record(1, b'\x80\x81\x7f', 200),
        # AAC as ADTS frames, long before and between pictures.
        'built_adts': bytes([0x01]) + record(1, adts_frames, 255) + record(2, picture) +
        record(1, adts_frames, 160) + record(0, picture) + record(1, adts_frames[:len(adts_frames) // 2 + 3], 140),
    }
    for name, seed in seeds.items():
        for selector in (0x04, 0x07, 0x35):
            with open(os.path.join(folder, '%s_%02x' % (name, selector)), 'wb') as f:
                f.write(bytes([selector]) + seed)


def third_sound_chunk(data):
    """The place of the movie data and of the third sound chunk's header in an AVI."""
    p = 12
    while not (data[p:p + 4] == b'LIST' and data[p + 8:p + 12] == b'movi'):
        n = struct.unpack_from('<I', data, p + 4)[0]
        p += 8 + n + (n & 1)
    q, seen = p + 12, 0
    while True:
        n = struct.unpack_from('<I', data, q + 4)[0]
        if data[q + 2:q + 4] == b'wb' and n > 0:
            seen += 1
            if seen == 3:
                return p, q
        q += 8 + n + (n & 1)


def put_before_third_sound_chunk(data, put):
    """The AVI with `put` right before its third sound chunk, the sizes and the index moved."""
    p, q = third_sound_chunk(data)
    movi = p + 8
    out = bytearray(data[:q] + put + data[q:])
    for field in (4, p + 4):
        struct.pack_into('<I', out, field, struct.unpack_from('<I', out, field)[0] + len(put))
    i = out.rfind(b'idx1')
    for e in range(struct.unpack_from('<I', out, i + 4)[0] // 16):
        at = i + 8 + 16 * e + 8
        if struct.unpack_from('<I', out, at)[0] >= q - movi:
            struct.pack_into('<I', out, at, struct.unpack_from('<I', out, at)[0] + len(put))
    return out


def damaged(folder, name, data):
    """Seeds of damage before a sound chunk: stray bytes (the sizes and the index moved with
    them), and a header that claims more than the index gives the chunk, over the chunks after it;
    and an index chunk of the sound stream ("01ix") there, which the demuxer passes over, and other
    chunks it passes over."""
    p, q = third_sound_chunk(data)
    out = put_before_third_sound_chunk(data, b'\x00\xff\x07')
    index = put_before_third_sound_chunk(data, b'01ix' + struct.pack('<I', 16) + bytes(16))
    # What the demuxer passes over on its way to the next chunk: an empty sound chunk, a palette
    # change shorter than its length says, a filler chunk of odd length (no pad byte after it), a
    # time code, and other type letters among stray bytes.
    passed = b''.join((b'01wb' + struct.pack('<I', 0), b'00pc' + struct.pack('<I', 12) + bytes([0, 1]) + bytes(6),
                       b'JUNK' + struct.pack('<I', 1) + b'x', b'00wc' + struct.pack('<I', 0) + bytes(56),
                       b'\xff\xff01xy' + struct.pack('<I', 4) + b'abcd'))
    passed_over = put_before_third_sound_chunk(data, passed)
    claims = bytearray(data)
    struct.pack_into('<I', claims, q + 4, struct.unpack_from('<I', claims, q + 4)[0] + 4096)
    # The first picture chunk after the third sound chunk claims 300 MiB in its header and in the index.
    picture = bytearray(data)
    d = q
    while picture[d + 2:d + 4] != b'dc':
        n = struct.unpack_from('<I', picture, d + 4)[0]
        d += 8 + n + (n & 1)
    big = 300 << 20
    i = picture.rfind(b'idx1')
    for e in range(struct.unpack_from('<I', picture, i + 4)[0] // 16):
        at = i + 8 + 16 * e
        if struct.unpack_from('<I', picture, at + 8)[0] == d - (p + 8):
            struct.pack_into('<I', picture, at + 12, big)
    struct.pack_into('<I', picture, d + 4, big)
    for kind, seed in (('stray', out), ('claims_more', claims), ('index_chunk', index),
                       ('passed_over', passed_over), ('picture_claims', picture)):
        with open(os.path.join(folder, '%s_%s_00' % (name, kind)), 'wb') as f:
            f.write(b'\x00' + seed)


def dropped_stream(folder, name, tmp):
    """Seeds with a second sound stream, which the reader drops: stray bytes before one of its
    chunks (the demuxer takes that chunk by the stream's type letters), and the same file marked as
    one to read by its index."""
    path = os.path.join(tmp, name + '_two.avi')
    ffmpeg(*PICTURES, *SOUND, '-t', '0.6', '-map', '0:v', '-map', '1:a', '-map', '1:a', '-c:v', 'libx264', '-g',
           '3', *CLIPS[name], path)
    data = open(path, 'rb').read()
    stray = put_before_third_sound_chunk(data, b'xy')
    by_index = bytearray(data)
    avih = by_index.index(b'avih') + 8
    struct.pack_into('<I', by_index, avih + 12, struct.unpack_from('<I', by_index, avih + 12)[0] | 0x20)
    for kind, seed in (('dropped_stream_stray', stray), ('dropped_stream_by_index', by_index)):
        with open(os.path.join(folder, '%s_%s_00' % (name, kind)), 'wb') as f:
            f.write(b'\x00' + seed)


def main(folder):
    os.makedirs(folder, exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        # AAC stored as ADTS frames: copied from an ADTS stream, headers and all.
        adts = os.path.join(tmp, 'sound.aac')
        ffmpeg(*SOUND, '-t', '0.6', '-c:a', 'aac', '-b:a', '32k', adts)
        built(folder, open(adts, 'rb').read()[:900])
        clips = dict(CLIPS, aac_adts=['-c:a', 'copy'])
        for name, audio in clips.items():
            source = ['-i', adts] if name == 'aac_adts' else SOUND
            for layout, extra in (('interleaved', []), ('sound_first', ['-max_interleave_delta', '0',
                                                                         '-audio_preload', '2000000'])):
                path = os.path.join(tmp, name + '.avi')
                ffmpeg(*PICTURES, *source, '-t', '0.6', '-c:v', 'libx264', '-g', '3', *audio, *extra, path)
                data = open(path, 'rb').read()
                if name == 'aac_raw' and layout == 'interleaved':
                    damaged(folder, name, data)
                    dropped_stream(folder, name, tmp)
                if name == 'pcm16_stereo' and layout == 'interleaved':
                    # No sample size in the sound stream header: the demuxer hands the PCM over a
                    # chunk at a time.
                    auds = data.index(b'auds')
                    whole = data[:auds + 44] + bytes(4) + data[auds + 48:]
                    with open(os.path.join(folder, '%s_no_sample_size_00' % name), 'wb') as f:
                        f.write(b'\x00' + whole)
                for selector in (0x00, 0x13):
                    with open(os.path.join(folder, '%s_%s_%02x' % (name, layout, selector)), 'wb') as f:
                        f.write(bytes([selector]) + data)


if __name__ == '__main__':
    try:
        main(sys.argv[1])
    except (OSError, subprocess.CalledProcessError) as e:
        print('fuzz_avikit_read seeds: ffmpeg not usable (%s); the committed seeds stay' % e, file=sys.stderr)
