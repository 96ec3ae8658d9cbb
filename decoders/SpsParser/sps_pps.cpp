#include "sps_pps.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#if SPS_PPS_TRACE
#define SPS_TRACE(fun) std::printf("fun = %s line = %d \n", fun, __LINE__)
#else
#define SPS_TRACE(fun) ((void)0)
#endif

namespace {

// Where the data ends inside the SPS, reading stops and what was read so far stands: decoders take
// such an SPS (a VUI cut short is common), and the picture size comes before the VUI.

// Limits of the standard; larger values only come from corrupt data.
constexpr uint32_t kMaxPocCycle = 255;
constexpr uint32_t kMaxCpbCntMinus1 = 31;
constexpr int kMaxStored = 16;

int ReadFlag(SpsBitReader* r) {
    return static_cast<int>(SpsReadBits(r, 1));
}
int ReadU(SpsBitReader* r, int n) {
    return static_cast<int>(SpsReadBits(r, n));
}
int ReadUe(SpsBitReader* r) {
    return static_cast<int>(SpsReadUe(r));
}
int ReadSe(SpsBitReader* r) {
    return SpsUeToSe(SpsReadUe(r));
}

// scaling_list(): a next scale of 0 ends the deltas; the rest repeats the last scale.
void ReadScalingList(SpsBitReader* r, int* list, int size, int* useDefault) {
    int lastScale = 8;
    int nextScale = 8;
    for (int j = 0; j < size; ++j) {
        if (nextScale != 0) {
            const int delta = ReadSe(r);
            // Widened: a corrupt delta may be far outside -128..127.
            nextScale = static_cast<int>(((static_cast<long long>(lastScale) + delta) % 256 + 256) % 256);
            *useDefault = (j == 0 && nextScale == 0) ? 1 : 0;
        }
        list[j] = nextScale == 0 ? lastScale : nextScale;
        lastScale = list[j];
    }
}

int ReadHrd(SpsBitReader* r, SpsRecord* s) {
    const uint32_t cpbCntMinus1 = SpsReadUe(r);
    if (r->overrun) return 0;
    if (cpbCntMinus1 > kMaxCpbCntMinus1) return -1;
    s->cpb_cnt_minus1 = static_cast<int>(cpbCntMinus1);
    s->bit_rate_scale = ReadU(r, 4);
    s->cpb_size_scale = ReadU(r, 4);
    for (uint32_t i = 0; i <= cpbCntMinus1; ++i) {
        const int bitRate = ReadUe(r);
        const int cpbSize = ReadUe(r);
        const int cbr = ReadFlag(r);
        if (i < kMaxStored) {
            s->bit_rate_value_minus1[i] = bitRate;
            s->cpb_size_value_minus1[i] = cpbSize;
            s->cbr_flag[i] = cbr;
        }
    }
    s->initial_cpb_removal_delay_length_minus1 = ReadU(r, 5);
    s->cpb_removal_delay_length_minus1 = ReadU(r, 5);
    s->dpb_output_delay_length_minus1 = ReadU(r, 5);
    s->time_offset_length = ReadU(r, 5);
    return 0;
}

int ReadVui(SpsBitReader* r, SpsRecord* s) {
    s->aspect_ratio_info_present_flag = ReadFlag(r);
    if (s->aspect_ratio_info_present_flag) {
        s->aspect_ratio_idc = ReadU(r, 8);
        if (s->aspect_ratio_idc == 255) {  // Extended_SAR
            s->sar_width = ReadU(r, 16);
            s->sar_height = ReadU(r, 16);
        }
    }
    s->overscan_info_present_flag = ReadFlag(r);
    if (s->overscan_info_present_flag) s->overscan_info_appropriate_flag = ReadFlag(r);
    s->video_signal_type_present_flag = ReadFlag(r);
    if (s->video_signal_type_present_flag) {
        s->video_format = ReadU(r, 3);
        s->video_full_range_flag = ReadFlag(r);
        s->colour_description_present_flag = ReadFlag(r);
        if (s->colour_description_present_flag) {
            s->colour_primaries = ReadU(r, 8);
            s->transfer_characteristics = ReadU(r, 8);
            s->matrix_coefficients = ReadU(r, 8);
        }
    }
    s->chroma_loc_info_present_flag = ReadFlag(r);
    if (s->chroma_loc_info_present_flag) {
        s->chroma_sample_loc_type_top_field = ReadUe(r);
        s->chroma_sample_loc_type_bottom_field = ReadUe(r);
    }
    s->timing_info_present_flag = ReadFlag(r);
    if (s->timing_info_present_flag) {
        s->num_units_in_tick = static_cast<int>(SpsReadBits(r, 32));
        s->time_scale = static_cast<int>(SpsReadBits(r, 32));
        s->fixed_frame_rate_flag = ReadFlag(r);
    }
    if (r->overrun) return 0;
    s->nal_hrd_parameters_present_flag = ReadFlag(r);
    if (s->nal_hrd_parameters_present_flag && ReadHrd(r, s) != 0) return -1;
    if (r->overrun) return 0;
    s->vcl_hrd_parameters_present_flag = ReadFlag(r);
    if (s->vcl_hrd_parameters_present_flag && ReadHrd(r, s) != 0) return -1;
    if (r->overrun) return 0;
    if (s->nal_hrd_parameters_present_flag || s->vcl_hrd_parameters_present_flag) {
        s->low_delay_hrd_flag = ReadFlag(r);
    }
    s->pic_struct_present_flag = ReadFlag(r);
    s->bitstream_restriction_flag = ReadFlag(r);
    if (s->bitstream_restriction_flag) {
        s->motion_vectors_over_pic_boundaries_flag = ReadFlag(r);
        s->max_bytes_per_pic_denom = ReadUe(r);
        s->max_bits_per_mb_denom = ReadUe(r);
        s->log2_max_mv_length_horizontal = ReadUe(r);
        s->log2_max_mv_length_vertical = ReadUe(r);
        s->num_reorder_frames = ReadUe(r);
        s->max_dec_frame_buffering = ReadUe(r);
    }
    return 0;
}

bool HasChromaBlock(int profileIdc) {
    switch (profileIdc) {
        case 100:
        case 110:
        case 122:
        case 244:
        case 44:
        case 83:
        case 86:
        case 118:
        case 128:
            return true;
        default:
            return false;
    }
}

int ReadSps(SpsBitReader* r, SpsRecord* s) {
    [[maybe_unused]] static const char* const kFun = "h264dec_seq_parameter_set";
    s->profile_idc = ReadU(r, 8);
    s->constraint_set0_flag = ReadFlag(r);
    s->constraint_set1_flag = ReadFlag(r);
    s->constraint_set2_flag = ReadFlag(r);
    s->constraint_set3_flag = ReadFlag(r);
    s->reserved_zero_4bits = ReadU(r, 4);
    s->level_idc = ReadU(r, 8);
    s->seq_parameter_set_id = ReadUe(r);
    SPS_TRACE(kFun);
    if (r->overrun) return 0;

    if (HasChromaBlock(s->profile_idc)) {
        s->chroma_format_idc = ReadUe(r);
        if (s->chroma_format_idc == 3) s->separate_colour_plane_flag = ReadFlag(r);
        s->bit_depth_luma_minus8 = ReadUe(r);
        s->bit_depth_chroma_minus8 = ReadUe(r);
        s->qpprime_y_zero_transform_bypass_flag = ReadFlag(r);
        s->seq_scaling_matrix_present_flag = ReadFlag(r);
        if (s->seq_scaling_matrix_present_flag) {
            const int lists = s->chroma_format_idc == 3 ? 12 : 8;
            for (int i = 0; i < lists && !r->overrun; ++i) {
                s->seq_scaling_list_present_flag[i] = ReadFlag(r);
                if (!s->seq_scaling_list_present_flag[i]) continue;
                if (i < 6) {
                    ReadScalingList(r, s->ScalingList4x4[i], 16, &s->UseDefaultScalingMatrixFlag[i]);
                } else {
                    ReadScalingList(r, s->ScalingList8x8[i - 6], 64, &s->UseDefaultScalingMatrixFlag[i]);
                }
            }
        }
        SPS_TRACE(kFun);
        if (r->overrun) return 0;
    }

    s->log2_max_frame_num_minus4 = ReadUe(r);
    s->pic_order_cnt_type = ReadUe(r);
    if (s->pic_order_cnt_type == 0) {
        s->log2_max_pic_order_cnt_lsb_minus4 = ReadUe(r);
    } else if (s->pic_order_cnt_type == 1) {
        s->delta_pic_order_always_zero_flag = ReadFlag(r);
        s->offset_for_non_ref_pic = ReadSe(r);
        s->offset_for_top_to_bottom_field = ReadSe(r);
        const uint32_t cycle = SpsReadUe(r);
        if (r->overrun) return 0;
        if (cycle > kMaxPocCycle) return -1;
        s->num_ref_frames_in_pic_order_cnt_cycle = static_cast<int>(cycle);
        for (uint32_t i = 0; i < cycle; ++i) {
            const int offset = ReadSe(r);
            if (i < kMaxStored) s->offset_for_ref_frame[i] = offset;
        }
    }
    SPS_TRACE(kFun);
    if (r->overrun) return 0;

    s->num_ref_frames = ReadUe(r);
    s->gaps_in_frame_num_value_allowed_flag = ReadFlag(r);
    s->pic_width_in_mbs_minus1 = ReadUe(r);
    s->pic_height_in_map_units_minus1 = ReadUe(r);
    s->frame_mbs_only_flag = ReadFlag(r);
    s->picture_size_known = r->overrun ? 0 : 1;
    if (!s->frame_mbs_only_flag) s->mb_adaptive_frame_field_flag = ReadFlag(r);
    s->direct_8x8_inference_flag = ReadFlag(r);
    s->frame_cropping_flag = ReadFlag(r);
    if (s->frame_cropping_flag) {
        s->frame_crop_left_offset = ReadUe(r);
        s->frame_crop_right_offset = ReadUe(r);
        s->frame_crop_top_offset = ReadUe(r);
        s->frame_crop_bottom_offset = ReadUe(r);
    }
    s->vui_parameters_present_flag = ReadFlag(r);
    SPS_TRACE(kFun);
    if (r->overrun) return 0;

    if (s->vui_parameters_present_flag && ReadVui(r, s) != 0) return -1;
    SPS_TRACE(kFun);
    return 0;
}

// Corrupt data stays corrupt: reaching the end of the data afterwards does not make it a cut.
void MarkPastEnd(SpsBitReader* reader) {
    if (reader->overrun == 0) reader->overrun = SPS_PAST_END;
}

}  // namespace

void SpsInitReader(SpsBitReader* reader, const uint8_t* data, int size) {
    reader->data = data;
    reader->size = size > 0 ? size : 0;
    reader->bitPos = 0;
    reader->totalBits = reader->size * 8;
    reader->bitOffset = 0;
    reader->overrun = 0;
}

int SpsReadBit(SpsBitReader* reader) {
    if (!reader) return -1;
    if (reader->bitPos >= reader->totalBits) {
        MarkPastEnd(reader);
        return 0;
    }
    const int bit = (reader->data[reader->bitPos >> 3] >> (7 - (reader->bitPos & 7))) & 1;
    ++reader->bitPos;
    reader->bitOffset = reader->bitPos & 7;
    return bit;
}

uint32_t SpsReadBits(SpsBitReader* reader, int n) {
    if (!reader || n <= 0) return 0;
    if (n > 32) n = 32;
    uint32_t value = 0;
    for (int i = 0; i < n; ++i) {
        if (reader->bitPos >= reader->totalBits) {
            MarkPastEnd(reader);
            break;
        }
        value = (value << 1) | static_cast<uint32_t>(SpsReadBit(reader));
    }
    return value;
}

uint32_t SpsReadUe(SpsBitReader* reader) {
    if (!reader) return 0;
    int leadingZeros = 0;
    for (;;) {
        if (reader->bitPos >= reader->totalBits) {
            MarkPastEnd(reader);
            return 0;
        }
        if (SpsReadBit(reader) == 1) break;
        // 2^32 - 2 is the largest value ue(v) carries: 31 leading zeros.
        if (++leadingZeros > 31) {
            reader->overrun = SPS_CORRUPT;
            return 0;
        }
    }
    const uint64_t value = ((uint64_t{1} << leadingZeros) - 1) + SpsReadBits(reader, leadingZeros);
    return static_cast<uint32_t>(value);
}

int SpsUeToSe(uint32_t codeNum) {
    const int64_t c = codeNum;
    return static_cast<int>((c & 1) ? (c + 1) / 2 : -(c / 2));
}

SpsBitReader* de_emulation_prevention(const SpsBitReader* reader) {
    if (!reader) return nullptr;
#if SPS_PPS_TRACE
    std::printf("fun = %s line = %d ptr->buf_size=%d \n", "de_emulation_prevention", __LINE__, reader->size);
#endif
    const int size = reader->data ? reader->size : 0;
    auto* copy = static_cast<SpsBitReader*>(std::malloc(sizeof(SpsBitReader) + static_cast<size_t>(size)));
    if (!copy) return nullptr;
    auto* out = reinterpret_cast<uint8_t*>(copy + 1);
    int length = 0;
    int zeros = 0;
    for (int i = 0; i < size; ++i) {
        const uint8_t byte = reader->data[i];
        if (zeros >= 2 && byte == 0x03) {
            zeros = 0;
            continue;
        }
        zeros = byte == 0 ? zeros + 1 : 0;
        out[length++] = byte;
    }
    SpsInitReader(copy, out, length);
    return copy;
}

void SpsFreeReader(SpsBitReader* reader) {
    std::free(reader);
}

int h264dec_seq_parameter_set(const SpsBitReader* reader, SpsRecord* sps) {
    SPS_TRACE("h264dec_seq_parameter_set");
    if (!reader || !sps) return -1;
    std::memset(sps, 0, sizeof *sps);
    SpsBitReader* copy = de_emulation_prevention(reader);
    if (!copy) return -1;
    int result = ReadSps(copy, sps);
    if (copy->overrun == SPS_CORRUPT) result = -1;
    if (copy->overrun == SPS_PAST_END) sps->truncated = 1;
    SpsFreeReader(copy);
    return result;
}

int h264_get_height(const SpsRecord* sps) {
#if SPS_PPS_TRACE
    std::printf("fun = %s line = %d sps_ptr->frame_mbs_only_flag=%d \n", "h264_get_height", __LINE__,
                sps ? sps->frame_mbs_only_flag : 0);
#endif
    if (!sps) return -1;
    // Widened: the fields hold whatever 32-bit value the stream carried.
    const int64_t height =
        (static_cast<int64_t>(static_cast<uint32_t>(sps->pic_height_in_map_units_minus1)) + 1) *
        (2 - static_cast<int64_t>(sps->frame_mbs_only_flag)) * 16;
    return height < 0 || height > INT_MAX ? -1 : static_cast<int>(height);
}

int h264_get_width(const SpsRecord* sps) {
    if (!sps) return -1;
    const int64_t width =
        (static_cast<int64_t>(static_cast<uint32_t>(sps->pic_width_in_mbs_minus1)) + 1) * 16;
    return width > INT_MAX ? -1 : static_cast<int>(width);
}

int h264_get_cropped_size(const SpsRecord* sps, int* width, int* height) {
    if (!sps || !width || !height || !sps->picture_size_known) return -1;
    const int64_t w = h264_get_width(sps), h = h264_get_height(sps);
    if (w <= 0 || h <= 0) return -1;
    // The crop counts in units of the chroma sampling (4:2:0 when the profile carries no
    // chroma_format_idc), and of two lines where pictures may be fields.
    const int chroma = HasChromaBlock(sps->profile_idc) ? sps->chroma_format_idc : 1;
    const bool planes = chroma == 0 || sps->separate_colour_plane_flag;
    const int64_t unitX = planes || chroma == 3 ? 1 : 2;
    const int64_t unitY = (planes || chroma != 1 ? 1 : 2) * (sps->frame_mbs_only_flag ? 1 : 2);
    int64_t cropX = 0, cropY = 0;
    if (sps->frame_cropping_flag) {
        cropX = unitX * (int64_t(uint32_t(sps->frame_crop_left_offset)) + int64_t(uint32_t(sps->frame_crop_right_offset)));
        cropY = unitY * (int64_t(uint32_t(sps->frame_crop_top_offset)) + int64_t(uint32_t(sps->frame_crop_bottom_offset)));
    }
    if (cropX >= w || cropY >= h) return -1;
    *width = static_cast<int>(w - cropX);
    *height = static_cast<int>(h - cropY);
    return 0;
}
