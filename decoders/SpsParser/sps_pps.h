#pragma once
// H.264 sequence parameter set reader (seq_parameter_set_rbsp with its VUI and HRD parameters).
// The source is compiled into each library that needs it. Defining SPS_PPS_TRACE to 1 makes this
// build print its progress lines on standard output; without it the module writes nothing.
#include <cstdint>

// Bit reader over an SPS payload (the bytes after the one-byte NAL header).
struct SpsBitReader {
    const uint8_t* data;
    int size;       // bytes
    int bitPos;     // bits consumed
    int totalBits;  // 8 * size
    int bitOffset;  // bit within the current byte
    // SPS_PAST_END when a read wanted bits past the end (the SPS is cut off), SPS_CORRUPT for an
    // Exp-Golomb code longer than 32 bits; 0 while neither happened. SPS_CORRUPT is kept once set.
    int overrun;
};

enum { SPS_PAST_END = 1, SPS_CORRUPT = 2 };

// Sets the reader to `size` bytes at `data`, positions 0.
void SpsInitReader(SpsBitReader* reader, const uint8_t* data, int size);

// One int per syntax element, in syntax order; arrays keep at most what the callers use.
struct SpsRecord {
    int profile_idc;
    int constraint_set0_flag;
    int constraint_set1_flag;
    int constraint_set2_flag;
    int constraint_set3_flag;
    int reserved_zero_4bits;
    int level_idc;
    int seq_parameter_set_id;

    int chroma_format_idc;
    int separate_colour_plane_flag;
    int bit_depth_luma_minus8;
    int bit_depth_chroma_minus8;
    int qpprime_y_zero_transform_bypass_flag;
    int seq_scaling_matrix_present_flag;
    int seq_scaling_list_present_flag[12];
    int UseDefaultScalingMatrixFlag[12];
    int ScalingList4x4[6][16];
    int ScalingList8x8[6][64];

    int log2_max_frame_num_minus4;
    int pic_order_cnt_type;
    int log2_max_pic_order_cnt_lsb_minus4;
    int delta_pic_order_always_zero_flag;
    int offset_for_non_ref_pic;
    int offset_for_top_to_bottom_field;
    int num_ref_frames_in_pic_order_cnt_cycle;
    int offset_for_ref_frame[16];

    int num_ref_frames;
    int gaps_in_frame_num_value_allowed_flag;
    int pic_width_in_mbs_minus1;
    int pic_height_in_map_units_minus1;
    int frame_mbs_only_flag;
    int mb_adaptive_frame_field_flag;
    int direct_8x8_inference_flag;
    int frame_cropping_flag;
    int frame_crop_left_offset;
    int frame_crop_right_offset;
    int frame_crop_top_offset;
    int frame_crop_bottom_offset;
    int vui_parameters_present_flag;

    int aspect_ratio_info_present_flag;
    int aspect_ratio_idc;
    int sar_width;
    int sar_height;
    int overscan_info_present_flag;
    int overscan_info_appropriate_flag;
    int video_signal_type_present_flag;
    int video_format;
    int video_full_range_flag;
    int colour_description_present_flag;
    int colour_primaries;
    int transfer_characteristics;
    int matrix_coefficients;
    int chroma_loc_info_present_flag;
    int chroma_sample_loc_type_top_field;
    int chroma_sample_loc_type_bottom_field;
    int timing_info_present_flag;
    int num_units_in_tick;
    int time_scale;
    int fixed_frame_rate_flag;
    int nal_hrd_parameters_present_flag;
    // One set of HRD fields: the VCL block's values replace the NAL block's when both are present.
    int cpb_cnt_minus1;
    int bit_rate_scale;
    int cpb_size_scale;
    int bit_rate_value_minus1[16];
    int cpb_size_value_minus1[16];
    int cbr_flag[16];
    int initial_cpb_removal_delay_length_minus1;
    int cpb_removal_delay_length_minus1;
    int dpb_output_delay_length_minus1;
    int time_offset_length;
    int vcl_hrd_parameters_present_flag;
    int low_delay_hrd_flag;
    int pic_struct_present_flag;
    int bitstream_restriction_flag;
    int motion_vectors_over_pic_boundaries_flag;
    int max_bytes_per_pic_denom;
    int max_bits_per_mb_denom;
    int log2_max_mv_length_horizontal;
    int log2_max_mv_length_vertical;
    int num_reorder_frames;
    int max_dec_frame_buffering;

    // Not syntax elements: how much of the SPS the data held. An SPS cut off by its data keeps what
    // was read before the cut; the elements after it stay 0.
    int truncated;           // the data ended inside the SPS
    int picture_size_known;  // every element up to frame_mbs_only_flag was in the data
};

// u(1); -1 for a null reader.
int SpsReadBit(SpsBitReader* reader);
// u(n), first bit most significant; n above 32 reads 32. Past the end only the remaining bits are
// read (and 0 bits beyond).
uint32_t SpsReadBits(SpsBitReader* reader, int n);
// ue(v). Stops after 31 leading zero bits (SPS_CORRUPT) or at the end of the data (SPS_PAST_END).
uint32_t SpsReadUe(SpsBitReader* reader);
// se(v) from a ue(v) value.
int SpsUeToSe(uint32_t codeNum);

// A reader over a private copy of the reader's data with every emulation-prevention byte (the 03
// of 00 00 03) removed; free it with SpsFreeReader. Null when memory runs out.
SpsBitReader* de_emulation_prevention(const SpsBitReader* reader);
void SpsFreeReader(SpsBitReader* reader);

// 0 when the SPS was read, also when the data ends before the SPS does (the record keeps what was
// read and says so); -1 for a null argument, when the copy could not be made, for an Exp-Golomb
// code longer than 32 bits, or for a value the standard forbids (a POC cycle above 255 entries,
// more than 32 CPB specifications).
int h264dec_seq_parameter_set(const SpsBitReader* reader, SpsRecord* sps);

// (pic_height_in_map_units_minus1 + 1) * (2 - frame_mbs_only_flag) * 16, without cropping; -1
// when that does not fit an int.
int h264_get_height(const SpsRecord* sps);
// (pic_width_in_mbs_minus1 + 1) * 16, without cropping; -1 when that does not fit an int. The
// fields hold whatever 32-bit value the stream carried, so callers take the size from these two.
int h264_get_width(const SpsRecord* sps);
// The size of the pictures a decoder gives: the coded size less the frame cropping (counted in
// units of the chroma sampling, and of two lines where pictures may be fields). -1 when the record
// holds no size, when it does not fit an int, or when the cropping takes the whole picture.
int h264_get_cropped_size(const SpsRecord* sps, int* width, int* height);
