#!/usr/bin/env python3
"""SPS fixtures and their expected fields.

  sps_fixtures.py make <fixture> <file>   writes an H.264 stream for the fixture
  sps_fixtures.py trace <file>            prints the stream's first SPS as read by
                                          ffmpeg's trace_headers filter:
                                          "sps_hex <hex>", "vui_bit <n>" (the bit of the
                                          NAL, header included and emulation prevention
                                          removed, where the VUI begins; -1 without one), then
                                          "<field> <value>" for every field of the decoder's
                                          SPS record
"""
import re
import subprocess
import sys

FFMPEG_CLIPS = {
    'baseline720': ['-s', '1280x720', '-profile:v', 'baseline'],
    'high1080': ['-s', '1920x1080', '-profile:v', 'high', '-x264-params', 'nal-hrd=vbr',
                 '-maxrate', '2M', '-bufsize', '4M'],
    'interlaced576': ['-s', '720x576', '-flags', '+ildct', '-profile:v', 'high'],
    'cqm_jvt': ['-s', '640x480', '-profile:v', 'high', '-x264-params', 'cqm=jvt'],
    'bf0': ['-s', '640x360', '-profile:v', 'main', '-bf', '0'],
}


class BitWriter:
    def __init__(self):
        self.bits = []

    def u(self, n, v):
        self.bits += [(v >> i) & 1 for i in range(n - 1, -1, -1)]

    def ue(self, v):
        v += 1
        n = v.bit_length()
        self.u(n - 1, 0)
        self.u(n, v)

    def se(self, v):
        self.ue(2 * v - 1 if v > 0 else -2 * v)

    def rbsp(self):
        b = self.bits + [1]
        while len(b) % 8:
            b.append(0)
        return bytes(int(''.join(map(str, b[i:i + 8])), 2) for i in range(0, len(b), 8))


def escape(rbsp):
    out, zeros = bytearray(), 0
    for byte in rbsp:
        if zeros >= 2 and byte <= 3:
            out.append(3)
            zeros = 0
        out.append(byte)
        zeros = zeros + 1 if byte == 0 else 0
    return bytes(out)


def sps_tail(w, width_mbs, height_units, timing=True, hrd_cpb=None):
    w.ue(2)                      # num_ref_frames
    w.u(1, 0)                    # gaps
    w.ue(width_mbs - 1)
    w.ue(height_units - 1)
    w.u(1, 1)                    # frame_mbs_only_flag
    w.u(1, 1)                    # direct_8x8_inference_flag
    w.u(1, 1)                    # frame_cropping_flag
    for crop in (1, 2, 0, 4):
        w.ue(crop)
    w.u(1, 1)                    # vui_parameters_present_flag
    w.u(1, 1); w.u(8, 255); w.u(16, 4); w.u(16, 3)     # extended SAR
    w.u(1, 1); w.u(1, 1)                                 # overscan
    w.u(1, 1); w.u(3, 5); w.u(1, 1); w.u(1, 1)           # video signal
    w.u(8, 1); w.u(8, 6); w.u(8, 6)
    w.u(1, 1); w.ue(1); w.ue(2)                          # chroma location
    w.u(1, 1 if timing else 0)
    if timing:
        # num_units_in_tick 1 carries 00 00 00 01: the writer escapes it.
        w.u(32, 1); w.u(32, 50); w.u(1, 1)
    if hrd_cpb is None:
        w.u(1, 0); w.u(1, 0)
    else:
        w.u(1, 1)
        w.ue(hrd_cpb - 1); w.u(4, 2); w.u(4, 3)
        for i in range(hrd_cpb):
            w.ue(1000 + i); w.ue(2000 + i); w.u(1, i & 1)
        w.u(5, 23); w.u(5, 22); w.u(5, 21); w.u(5, 20)
        w.u(1, 0)                # no VCL HRD
        w.u(1, 1)                # low_delay_hrd_flag
    w.u(1, 1)                    # pic_struct_present_flag
    w.u(1, 1); w.u(1, 1); w.ue(2); w.ue(1); w.ue(15); w.ue(14); w.ue(0); w.ue(3)


def build(kind):
    w = BitWriter()
    if kind in ('poc1', 'poc_cycle_256', 'cpb_cnt_32'):
        w.u(8, 77); w.u(8, 0x40); w.u(8, 31); w.ue(3)
        w.ue(2)                  # log2_max_frame_num_minus4
        w.ue(1)                  # pic_order_cnt_type
        w.u(1, 0); w.se(-7); w.se(9)
        cycle = 256 if kind == 'poc_cycle_256' else 20
        w.ue(cycle)
        for i in range(cycle):
            w.se(i * 3 - 25)
        sps_tail(w, 45, 36, hrd_cpb=33 if kind == 'cpb_cnt_32' else 18)
    elif kind == 'scaling':
        w.u(8, 100); w.u(8, 0x0c); w.u(8, 40); w.ue(0)
        w.ue(1); w.ue(0); w.ue(0); w.u(1, 0)
        w.u(1, 1)                # seq_scaling_matrix_present_flag
        lists = [
            [2, 3, -13],         # next scale 0 after three deltas: the rest repeats 13
            [-8],                # next scale 0 at once: default matrix
            None,
            [1] * 16,
            None, None,
            [4, -12],            # 8x8, ends after two
            [(-1) ** i * (i % 9) for i in range(64)],
        ]
        for deltas in lists:
            w.u(1, 0 if deltas is None else 1)
            for d in deltas or []:
                w.se(d)
        w.ue(0); w.ue(0); w.ue(4)
        sps_tail(w, 120, 68, timing=False)
    else:
        raise SystemExit('unknown fixture ' + kind)
    return b'\0\0\0\x01\x67' + escape(w.rbsp())


def make(fixture, path):
    if fixture in FFMPEG_CLIPS:
        cmd = ['ffmpeg', '-nostdin', '-hide_banner', '-loglevel', 'error', '-f', 'lavfi', '-i',
               'testsrc2=size=320x240:rate=25', '-frames:v', '2', '-c:v', 'libx264',
               '-preset', 'veryfast'] + FFMPEG_CLIPS[fixture] + ['-f', 'h264', '-y', path]
        subprocess.run(cmd, check=True)
    else:
        with open(path, 'wb') as f:
            f.write(build(fixture))


RENAMED = {
    'max_num_ref_frames': 'num_ref_frames',
    'gaps_in_frame_num_allowed_flag': 'gaps_in_frame_num_value_allowed_flag',
    'max_num_reorder_frames': 'num_reorder_frames',
    'overscan_appropriate_flag': 'overscan_info_appropriate_flag',
}
IGNORED = {'forbidden_zero_bit', 'nal_ref_idc', 'nal_unit_type', 'rbsp_stop_one_bit',
           'rbsp_alignment_zero_bit'}
SCALAR_FIELDS = '''profile_idc constraint_set0_flag constraint_set1_flag constraint_set2_flag
constraint_set3_flag reserved_zero_4bits level_idc seq_parameter_set_id chroma_format_idc
separate_colour_plane_flag bit_depth_luma_minus8 bit_depth_chroma_minus8
qpprime_y_zero_transform_bypass_flag seq_scaling_matrix_present_flag log2_max_frame_num_minus4
pic_order_cnt_type log2_max_pic_order_cnt_lsb_minus4 delta_pic_order_always_zero_flag
offset_for_non_ref_pic offset_for_top_to_bottom_field num_ref_frames_in_pic_order_cnt_cycle
num_ref_frames gaps_in_frame_num_value_allowed_flag pic_width_in_mbs_minus1
pic_height_in_map_units_minus1 frame_mbs_only_flag mb_adaptive_frame_field_flag
direct_8x8_inference_flag frame_cropping_flag frame_crop_left_offset frame_crop_right_offset
frame_crop_top_offset frame_crop_bottom_offset vui_parameters_present_flag
aspect_ratio_info_present_flag aspect_ratio_idc sar_width sar_height overscan_info_present_flag
overscan_info_appropriate_flag video_signal_type_present_flag video_format video_full_range_flag
colour_description_present_flag colour_primaries transfer_characteristics matrix_coefficients
chroma_loc_info_present_flag chroma_sample_loc_type_top_field chroma_sample_loc_type_bottom_field
timing_info_present_flag num_units_in_tick time_scale fixed_frame_rate_flag
nal_hrd_parameters_present_flag cpb_cnt_minus1 bit_rate_scale cpb_size_scale
initial_cpb_removal_delay_length_minus1 cpb_removal_delay_length_minus1
dpb_output_delay_length_minus1 time_offset_length vcl_hrd_parameters_present_flag
low_delay_hrd_flag pic_struct_present_flag bitstream_restriction_flag
motion_vectors_over_pic_boundaries_flag max_bytes_per_pic_denom max_bits_per_mb_denom
log2_max_mv_length_horizontal log2_max_mv_length_vertical num_reorder_frames
max_dec_frame_buffering'''.split()
ARRAYS = {'seq_scaling_list_present_flag': 12, 'UseDefaultScalingMatrixFlag': 12,
          'offset_for_ref_frame': 16, 'bit_rate_value_minus1': 16, 'cpb_size_value_minus1': 16,
          'cbr_flag': 16}


def record_fields():
    fields = {name: 0 for name in SCALAR_FIELDS}
    for name, count in ARRAYS.items():
        for i in range(count):
            fields['%s[%d]' % (name, i)] = 0
    for i in range(6):
        for j in range(16):
            fields['ScalingList4x4[%d][%d]' % (i, j)] = 0
        for j in range(64):
            fields['ScalingList8x8[%d][%d]' % (i, j)] = 0
    return fields


def to_int32(v):
    return v - (1 << 32) if v >= (1 << 31) else v


def first_sps(path):
    data = open(path, 'rb').read()
    m = re.search(b'\x00\x00\x01\x67', data)
    if not m:
        raise SystemExit('no SPS in ' + path)
    start = m.start() + 3
    end = data.find(b'\x00\x00\x01', start)
    nal = data[start:] if end < 0 else data[start:end]
    return nal.rstrip(b'\0')


def trace(path):
    out = subprocess.run(['ffmpeg', '-nostdin', '-hide_banner', '-f', 'h264', '-i', path, '-c:v', 'copy',
                          '-bsf:v', 'trace_headers', '-f', 'null', '-'],
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True).stderr
    fields = record_fields()
    cs = {}
    vui_bit = -1
    in_sps = False
    scaling = None  # [list index, last, next, position]
    for line in out.splitlines():
        body = re.sub(r'^\[trace_headers @ 0x[0-9a-f]+\] ', '', line)
        if body.startswith('Sequence Parameter Set'):
            in_sps = True
            continue
        if not in_sps:
            continue
        m = re.match(r'^(\d+)\s+(\S+)\s+[01]+ = (-?\d+)$', body)
        if not m:
            break  # the first SPS ends at the next header
        name, value = m.group(2), int(m.group(3))
        if name == 'vui_parameters_present_flag' and value:
            vui_bit = int(m.group(1)) + 1
        name = RENAMED.get(name, name)
        if name in IGNORED:
            continue
        if name in ('constraint_set4_flag', 'constraint_set5_flag', 'reserved_zero_2bits'):
            cs[name] = value
            fields['reserved_zero_4bits'] = (cs.get('constraint_set4_flag', 0) << 3 |
                                             cs.get('constraint_set5_flag', 0) << 2 |
                                             cs.get('reserved_zero_2bits', 0))
            continue
        if name.startswith('delta_scale['):
            i, last, nxt, j = scaling
            nxt = (last + value + 256) % 256
            size = 16 if i < 6 else 64
            key = 'ScalingList4x4[%d][%%d]' % i if i < 6 else 'ScalingList8x8[%d][%%d]' % (i - 6)
            if j == 0 and nxt == 0:
                fields['UseDefaultScalingMatrixFlag[%d]' % i] = 1
            if nxt == 0:
                for k in range(j, size):
                    fields[key % k] = last
            else:
                fields[key % j] = nxt
                last = nxt
            scaling = [i, last, nxt, j + 1]
            continue
        m = re.match(r'^(\w+)\[(\d+)\]$', name)
        if m:
            base, index = m.group(1), int(m.group(2))
            if base == 'seq_scaling_list_present_flag':
                scaling = [index, 8, 8, 0]
            if base not in ARRAYS:
                raise SystemExit('unexpected element ' + name)
            if index < ARRAYS[base]:
                fields[name] = value
            continue
        if name not in fields:
            raise SystemExit('unexpected element ' + name)
        fields[name] = to_int32(value) if name in ('num_units_in_tick', 'time_scale') else value
    if not in_sps:
        raise SystemExit('trace_headers printed no SPS')
    print('sps_hex', first_sps(path).hex())
    print('vui_bit', vui_bit)
    for name, value in fields.items():
        print(name, value)


if __name__ == '__main__':
    if len(sys.argv) == 4 and sys.argv[1] == 'make':
        make(sys.argv[2], sys.argv[3])
    elif len(sys.argv) == 3 and sys.argv[1] == 'trace':
        trace(sys.argv[2])
    else:
        raise SystemExit(__doc__)
