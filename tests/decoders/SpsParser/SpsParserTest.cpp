// The SPS reader against ffmpeg's own reading of the same SPS (trace_headers, parsed by
// sps_fixtures.py), and on cut-off and corrupt data.
#include "sps_pps.h"
#include "zv_test_support.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

const std::string kScript = zvtest::SourceDir() + "/tests/decoders/SpsParser/sps_fixtures.py";

using Fields = std::map<std::string, long long>;

// Every field of the record under the names the script prints.
Fields Dump(const SpsRecord& s) {
    Fields f;
#define SCALAR(name) f[#name] = s.name;
#define ARRAY(name, n) \
    for (int i = 0; i < n; ++i) f[std::string(#name "[") + std::to_string(i) + "]"] = s.name[i];
    SCALAR(profile_idc)
    SCALAR(constraint_set0_flag)
    SCALAR(constraint_set1_flag) SCALAR(constraint_set2_flag) SCALAR(constraint_set3_flag)
        SCALAR(reserved_zero_4bits) SCALAR(level_idc) SCALAR(seq_parameter_set_id) SCALAR(chroma_format_idc)
            SCALAR(separate_colour_plane_flag) SCALAR(bit_depth_luma_minus8) SCALAR(bit_depth_chroma_minus8)
                SCALAR(qpprime_y_zero_transform_bypass_flag) SCALAR(seq_scaling_matrix_present_flag)
                    ARRAY(seq_scaling_list_present_flag, 12)
                        ARRAY(UseDefaultScalingMatrixFlag, 12) for (int i = 0; i < 6; ++i) {
        for (int j = 0; j < 16; ++j) {
            f["ScalingList4x4[" + std::to_string(i) + "][" + std::to_string(j) + "]"] =
                s.ScalingList4x4[i][j];
        }
        for (int j = 0; j < 64; ++j) {
            f["ScalingList8x8[" + std::to_string(i) + "][" + std::to_string(j) + "]"] =
                s.ScalingList8x8[i][j];
        }
    }
    SCALAR(log2_max_frame_num_minus4)
    SCALAR(pic_order_cnt_type)
    SCALAR(log2_max_pic_order_cnt_lsb_minus4) SCALAR(delta_pic_order_always_zero_flag) SCALAR(
        offset_for_non_ref_pic) SCALAR(offset_for_top_to_bottom_field)
        SCALAR(num_ref_frames_in_pic_order_cnt_cycle) ARRAY(offset_for_ref_frame, 16) SCALAR(
            num_ref_frames) SCALAR(gaps_in_frame_num_value_allowed_flag) SCALAR(pic_width_in_mbs_minus1)
            SCALAR(pic_height_in_map_units_minus1) SCALAR(frame_mbs_only_flag) SCALAR(
                mb_adaptive_frame_field_flag) SCALAR(direct_8x8_inference_flag) SCALAR(frame_cropping_flag)
                SCALAR(frame_crop_left_offset) SCALAR(frame_crop_right_offset) SCALAR(
                    frame_crop_top_offset) SCALAR(frame_crop_bottom_offset) SCALAR(vui_parameters_present_flag)
                    SCALAR(aspect_ratio_info_present_flag) SCALAR(aspect_ratio_idc) SCALAR(sar_width) SCALAR(
                        sar_height) SCALAR(overscan_info_present_flag) SCALAR(overscan_info_appropriate_flag)
                        SCALAR(video_signal_type_present_flag) SCALAR(video_format) SCALAR(
                            video_full_range_flag) SCALAR(colour_description_present_flag)
                            SCALAR(colour_primaries) SCALAR(transfer_characteristics) SCALAR(
                                matrix_coefficients) SCALAR(chroma_loc_info_present_flag)
                                SCALAR(chroma_sample_loc_type_top_field) SCALAR(
                                    chroma_sample_loc_type_bottom_field) SCALAR(timing_info_present_flag)
                                    SCALAR(num_units_in_tick) SCALAR(time_scale) SCALAR(
                                        fixed_frame_rate_flag) SCALAR(nal_hrd_parameters_present_flag)
                                        SCALAR(cpb_cnt_minus1) SCALAR(bit_rate_scale) SCALAR(
                                            cpb_size_scale) ARRAY(bit_rate_value_minus1, 16)
                                            ARRAY(cpb_size_value_minus1, 16) ARRAY(
                                                cbr_flag, 16) SCALAR(initial_cpb_removal_delay_length_minus1)
                                                SCALAR(cpb_removal_delay_length_minus1) SCALAR(
                                                    dpb_output_delay_length_minus1) SCALAR(time_offset_length)
                                                    SCALAR(vcl_hrd_parameters_present_flag) SCALAR(
                                                        low_delay_hrd_flag) SCALAR(pic_struct_present_flag)
                                                        SCALAR(bitstream_restriction_flag)
                                                            SCALAR(motion_vectors_over_pic_boundaries_flag)
                                                                SCALAR(max_bytes_per_pic_denom)
                                                                    SCALAR(max_bits_per_mb_denom) SCALAR(
                                                                        log2_max_mv_length_horizontal)
                                                                        SCALAR(log2_max_mv_length_vertical)
                                                                            SCALAR(num_reorder_frames) SCALAR(
                                                                                max_dec_frame_buffering)
#undef SCALAR
#undef ARRAY
                                                                                return f;
}

std::vector<uint8_t> FromHex(const std::string& hex) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// Parses the SPS NAL (header byte first) with the reader under test.
int Parse(const std::vector<uint8_t>& nal, SpsRecord* record) {
    SpsBitReader reader;
    SpsInitReader(&reader, nal.data() + 1, static_cast<int>(nal.size()) - 1);
    return h264dec_seq_parameter_set(&reader, record);
}

struct Fixture {
    std::vector<uint8_t> nal;
    int vuiBit = -1;  // in the NAL without its emulation prevention, header included
    Fields expected;
};

Fixture Trace(const std::string& name) {
    zvtest::TempDir dir;
    const std::string clip = dir.File(name + ".h264");
    auto made = zvtest::RunProcess({zvtest::Python(), kScript, "make", name, clip});
    EXPECT_EQ(made.exitCode, 0) << made.err;
    auto traced = zvtest::RunProcess({zvtest::Python(), kScript, "trace", clip});
    EXPECT_EQ(traced.exitCode, 0) << traced.err;
    Fixture fixture;
    std::istringstream lines(traced.out);
    std::string key;
    std::string value;
    while (lines >> key >> value) {
        if (key == "sps_hex") {
            fixture.nal = FromHex(value);
        } else if (key == "vui_bit") {
            fixture.vuiBit = std::stoi(value);
        } else {
            fixture.expected[key] = std::stoll(value);
        }
    }
    return fixture;
}

std::vector<uint8_t> Made(const std::string& name) {
    zvtest::TempDir dir;
    const std::string file = dir.File(name + ".h264");
    auto made = zvtest::RunProcess({zvtest::Python(), kScript, "make", name, file});
    EXPECT_EQ(made.exitCode, 0) << made.err;
    const std::string bytes = zvtest::ReadFile(file);
    return std::vector<uint8_t>(bytes.begin() + 4, bytes.end());  // past the start code
}

struct Case {
    const char* fixture;
    int width;
    int height;           // h264_get_height: coded, before cropping
    const char* decoded;  // h264_get_cropped_size: the coded size less the cropping
};

class SpsFixtureTest : public ::testing::TestWithParam<Case> {};

TEST_P(SpsFixtureTest, EveryFieldMatchesFfmpegsReading) {
    if (!zvtest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    const Case& c = GetParam();
    const Fixture fixture = Trace(c.fixture);
    ASSERT_FALSE(fixture.nal.empty());
    ASSERT_FALSE(fixture.expected.empty());
    SpsRecord record;
    ASSERT_EQ(Parse(fixture.nal, &record), 0);
    EXPECT_EQ(Dump(record), fixture.expected);
    EXPECT_EQ(h264_get_width(&record), c.width);
    EXPECT_EQ(h264_get_height(&record), c.height);
    int width = 0, height = 0;
    ASSERT_EQ(h264_get_cropped_size(&record, &width, &height), 0);
    EXPECT_EQ(std::to_string(width) + "x" + std::to_string(height), c.decoded);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, SpsFixtureTest,
                         ::testing::Values(Case{"baseline720", 1280, 720, "1280x720"},
                                           Case{"high1080", 1920, 1088, "1920x1080"},
                                           Case{"interlaced576", 720, 576, "720x576"},
                                           Case{"cqm_jvt", 640, 480, "640x480"}, Case{"bf0", 640, 368, "640x360"},
                                           Case{"poc1", 720, 576, "714x568"}, Case{"scaling", 1920, 1088, "1914x1080"}),
                         [](const auto& info) { return std::string(info.param.fixture); });

// The picture as the SPS describes it: the coded size less the cropping (4:2:0, frame pictures).
std::pair<int, int> CroppedSize(const SpsRecord& r) {
    return {(r.pic_width_in_mbs_minus1 + 1) * 16 - 2 * (r.frame_crop_left_offset + r.frame_crop_right_offset),
            h264_get_height(&r) - 2 * (r.frame_crop_top_offset + r.frame_crop_bottom_offset)};
}

// The index in the escaped NAL of the byte that holds the unescaped NAL's byte `rbspByte`.
size_t EscapedIndex(const std::vector<uint8_t>& nal, size_t rbspByte) {
    size_t zeros = 0;
    size_t unescaped = 0;
    for (size_t i = 0; i < nal.size(); ++i) {
        if (zeros >= 2 && nal[i] == 3) {
            zeros = 0;
            continue;
        }
        if (unescaped++ == rbspByte) return i;
        zeros = nal[i] == 0 ? zeros + 1 : 0;
    }
    return nal.size();
}

// ffprobe's "width,height" of the stream's first video stream.
std::string ProbedSize(const std::string& file) {
    const auto probe = zvtest::RunProcess({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                           "stream=width,height", "-of", "csv=p=0", file});
    EXPECT_EQ(probe.exitCode, 0) << probe.err;
    return probe.out;
}

// An SPS cut anywhere in its VUI (the data of a damaged or cut recording) still gives its picture,
// as ffmpeg decodes it with an "Overread VUI" warning: the size ffprobe reports for the stream, and
// for the stream with the cut SPS wherever ffmpeg takes that (every third cut is shown to it).
TEST(SpsParser, SpsCutInsideItsVuiGivesTheSizeFfprobeGives) {
    if (!zvtest::HaveProgram("ffprobe")) GTEST_SKIP() << "ffprobe missing";
    zvtest::TempDir dir;
    const std::string clip = dir.File("high1080.h264");
    ASSERT_EQ(zvtest::RunProcess({zvtest::Python(), kScript, "make", "high1080", clip}).exitCode, 0);
    auto traced = zvtest::RunProcess({zvtest::Python(), kScript, "trace", clip});
    ASSERT_EQ(traced.exitCode, 0) << traced.err;
    Fixture fixture;
    std::istringstream lines(traced.out);
    for (std::string key, value; lines >> key >> value;) {
        if (key == "sps_hex") fixture.nal = FromHex(value);
        if (key == "vui_bit") fixture.vuiBit = std::stoi(value);
    }
    ASSERT_GT(fixture.vuiBit, 8);
    const std::string stream = zvtest::ReadFile(clip);
    const std::string nal(fixture.nal.begin(), fixture.nal.end());
    const size_t at = stream.find(nal);
    ASSERT_NE(at, std::string::npos);
    const std::string expected = ProbedSize(clip);
    ASSERT_EQ(expected, "1920,1080\n");

    // From the byte after the one the VUI starts in to the one before the last.
    const size_t first = EscapedIndex(fixture.nal, size_t(fixture.vuiBit) / 8) + 1;
    ASSERT_LT(first + 4, fixture.nal.size());
    int probed = 0;
    for (size_t size = first; size < fixture.nal.size(); ++size) {
        SCOPED_TRACE("cut to " + std::to_string(size) + " of " + std::to_string(fixture.nal.size()) + " bytes");
        const std::vector<uint8_t> cut(fixture.nal.begin(), fixture.nal.begin() + ptrdiff_t(size));
        SpsRecord record;
        ASSERT_EQ(Parse(cut, &record), 0);
        EXPECT_EQ(record.truncated, 1);
        EXPECT_EQ(record.picture_size_known, 1);
        const std::pair<int, int> got = CroppedSize(record);
        const std::string ours = std::to_string(got.first) + "," + std::to_string(got.second) + "\n";
        EXPECT_EQ(ours, expected);
        if ((size - first) % 3) continue;
        const std::string file = dir.File("cut.h264");
        zvtest::WriteFile(file, stream.substr(0, at) + std::string(cut.begin(), cut.end()) +
                                    stream.substr(at + nal.size()));
        const std::string theirs = ProbedSize(file);
        if (theirs == "0,0\n") continue;  // a cut ffmpeg does not take either
        ++probed;
        EXPECT_EQ(ours, theirs);
    }
    EXPECT_GE(probed, 5);
}

// A cut anywhere keeps what was read before it and says so; the picture size stands once the
// data reached it. A value the standard forbids is refused.
TEST(SpsParser, CutOffSpsKeepsWhatWasReadAndForbiddenValuesAreRefused) {
    const std::vector<uint8_t> full = Made("poc1");
    SpsRecord whole;
    ASSERT_EQ(Parse(full, &whole), 0);
    EXPECT_EQ(whole.truncated, 0);
    EXPECT_EQ(whole.picture_size_known, 1);
    int withSize = 0;
    // The last byte holds the stop bit and possibly the last element's tail: cuts end before it.
    for (size_t size = 1; size + 1 < full.size(); ++size) {
        SCOPED_TRACE("cut at " + std::to_string(size));
        const std::vector<uint8_t> cut(full.begin(), full.begin() + static_cast<ptrdiff_t>(size));
        SpsRecord record;
        ASSERT_EQ(Parse(cut, &record), 0);
        EXPECT_EQ(record.truncated, 1);
        if (size >= 2) {
            EXPECT_EQ(record.profile_idc, whole.profile_idc);
        }
        if (!record.picture_size_known) continue;
        ++withSize;
        EXPECT_EQ(record.pic_width_in_mbs_minus1, whole.pic_width_in_mbs_minus1);
        EXPECT_EQ(h264_get_height(&record), h264_get_height(&whole));
    }
    EXPECT_GT(withSize, 10);
    SpsRecord record;
    EXPECT_EQ(Parse(Made("poc_cycle_256"), &record), -1);
    EXPECT_EQ(Parse(Made("cpb_cnt_32"), &record), -1);
}

// Zeros end at once: a short run as a cut-off SPS of zeros, a long one as an Exp-Golomb code
// longer than 32 bits.
TEST(SpsParser, AllZeroDataEndsAtOnce) {
    SpsRecord record;
    std::vector<uint8_t> zeros(2, 0);
    zeros[0] = 0x67;
    EXPECT_EQ(Parse(zeros, &record), 0);
    EXPECT_EQ(record.truncated, 1);
    EXPECT_EQ(record.picture_size_known, 0);
    for (size_t size : {size_t{64}, size_t{1} << 20}) {
        zeros.assign(size, 0);
        zeros[0] = 0x67;
        EXPECT_EQ(Parse(zeros, &record), -1) << size;
    }
    EXPECT_EQ(h264dec_seq_parameter_set(nullptr, &record), -1);
    SpsBitReader reader;
    SpsInitReader(&reader, nullptr, 0);
    EXPECT_EQ(h264dec_seq_parameter_set(&reader, nullptr), -1);
}

// The bits of an unescaped NAL (header byte first), most significant first.
std::vector<int> BitsOf(const std::vector<uint8_t>& bytes) {
    std::vector<int> bits;
    for (uint8_t b : bytes)
        for (int i = 7; i >= 0; --i) bits.push_back((b >> i) & 1);
    return bits;
}

std::vector<uint8_t> BytesOf(std::vector<int> bits) {
    while (bits.size() % 8) bits.push_back(0);
    std::vector<uint8_t> bytes(bits.size() / 8, 0);
    for (size_t i = 0; i < bits.size(); ++i) bytes[i / 8] |= uint8_t(bits[i] << (7 - i % 8));
    return bytes;
}

// An Exp-Golomb code longer than 32 bits is corrupt data, also where the data ends inside or
// after it: it is never read as an SPS that was merely cut short. ffmpeg's SPS for 1920x1080
// (High profile, with a VUI) is kept up to one of its ue(v) elements, which then gets 40 zero bits
// and the end of the data.
TEST(SpsParser, AnOverLongCodeIsRefusedAlsoWhereTheDataEndsAfterIt) {
    if (!zvtest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    const Fixture fixture = Trace("high1080");
    ASSERT_GT(fixture.vuiBit, 8);
    ASSERT_EQ(fixture.expected.at("seq_parameter_set_id"), 0);  // "1": one bit before chroma_format_idc
    SpsBitReader escaped;
    SpsInitReader(&escaped, fixture.nal.data(), int(fixture.nal.size()));
    SpsBitReader* plain = de_emulation_prevention(&escaped);
    ASSERT_NE(plain, nullptr);
    const std::vector<int> bits = BitsOf(std::vector<uint8_t>(plain->data, plain->data + plain->size));
    SpsFreeReader(plain);
    struct Row {
        const char* element;
        size_t keep;            // bits of the NAL kept before the element
        std::vector<int> then;  // bits written before the code
    } rows[] = {
        {"chroma_format_idc", 8 + 24 + 1, {}},
        // No aspect ratio, overscan or video signal; chroma location present.
        {"chroma_sample_loc_type_top_field", size_t(fixture.vuiBit), {0, 0, 0, 1}},
    };
    for (const Row& row : rows) {
        for (size_t tail : {33u, 40u, 47u}) {
            SCOPED_TRACE(std::string(row.element) + " with " + std::to_string(tail) + " zero bits");
            std::vector<int> nal(bits.begin(), bits.begin() + ptrdiff_t(row.keep));
            nal.insert(nal.end(), row.then.begin(), row.then.end());
            nal.insert(nal.end(), tail, 0);
            SpsRecord record;
            EXPECT_EQ(Parse(BytesOf(nal), &record), -1);
        }
    }
}

TEST(SpsParser, RemovesEmulationPreventionBytes) {
    struct Row {
        std::vector<uint8_t> in;
        std::vector<uint8_t> out;
    };
    const Row rows[] = {
        {{0x00, 0x00, 0x03, 0x01}, {0x00, 0x00, 0x01}},
        {{0x12, 0x00, 0x00, 0x03, 0x00, 0x00, 0x03}, {0x12, 0x00, 0x00, 0x00, 0x00}},
        {{0x00, 0x03, 0x00, 0x00, 0x03, 0x03}, {0x00, 0x03, 0x00, 0x00, 0x03}},
        {{0x00, 0x00, 0x00, 0x03}, {0x00, 0x00, 0x00}},
        {{}, {}},
    };
    for (const Row& row : rows) {
        SpsBitReader reader;
        SpsInitReader(&reader, row.in.data(), static_cast<int>(row.in.size()));
        SpsBitReader* copy = de_emulation_prevention(&reader);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(std::vector<uint8_t>(copy->data, copy->data + copy->size), row.out);
        EXPECT_EQ(copy->totalBits, copy->size * 8);
        SpsFreeReader(copy);
    }
}

TEST(SpsParser, ReadsBitsAndExpGolombCodes) {
    // ue: 1 -> 0, 010 -> 1, 011 -> 2, 00111 -> 6; then u(4) = 0b1010.
    const uint8_t codes[] = {0xA6, 0x7A, 0x80};  // 1 010 011 00111 1010 1...
    SpsBitReader r;
    SpsInitReader(&r, codes, sizeof codes);
    EXPECT_EQ(SpsReadUe(&r), 0u);
    EXPECT_EQ(SpsReadUe(&r), 1u);
    EXPECT_EQ(SpsReadUe(&r), 2u);
    EXPECT_EQ(SpsReadUe(&r), 6u);
    EXPECT_EQ(SpsReadBits(&r, 4), 0xAu);
    EXPECT_EQ(r.overrun, 0);

    // The longest code: 31 zeros, a one, 31 ones = 2^32 - 2. One zero more is corrupt.
    const uint8_t longest[] = {0x00, 0x00, 0x00, 0x01, 0xff, 0xff, 0xff, 0xfe};
    SpsInitReader(&r, longest, sizeof longest);
    EXPECT_EQ(SpsReadUe(&r), 0xfffffffeu);
    EXPECT_EQ(r.overrun, 0);
    const uint8_t tooLong[] = {0x00, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00};
    SpsInitReader(&r, tooLong, sizeof tooLong);
    SpsReadUe(&r);
    EXPECT_EQ(r.overrun, SPS_CORRUPT);

    // u(n) above 32 reads 32; at the end only the remaining bits.
    const uint8_t ones[] = {0xff, 0xff, 0xff, 0xff, 0xff};
    SpsInitReader(&r, ones, sizeof ones);
    EXPECT_EQ(SpsReadBits(&r, 40), 0xffffffffu);
    EXPECT_EQ(SpsReadBits(&r, 16), 0xffu);
    EXPECT_EQ(r.overrun, SPS_PAST_END);
    EXPECT_EQ(SpsReadBit(nullptr), -1);

    const struct {
        uint32_t code;
        int value;
    } signedCodes[] = {
        {0, 0}, {1, 1}, {2, -1}, {3, 2}, {4, -2}, {0xfffffffdu, 2147483647}, {0xfffffffeu, -2147483647}};
    for (const auto& row : signedCodes) EXPECT_EQ(SpsUeToSe(row.code), row.value) << row.code;
}

TEST(SpsParser, SizeDoesNotOverflow) {
    SpsRecord record{};
    record.pic_height_in_map_units_minus1 = 17;
    record.frame_mbs_only_flag = 0;
    record.pic_width_in_mbs_minus1 = 44;
    EXPECT_EQ(h264_get_height(&record), 576);
    EXPECT_EQ(h264_get_width(&record), 720);
    record.pic_height_in_map_units_minus1 = -2;  // a ue value of 2^32 - 2
    EXPECT_EQ(h264_get_height(&record), -1);
    record.pic_height_in_map_units_minus1 = (1 << 26) - 1;  // 2^31 lines
    EXPECT_EQ(h264_get_height(&record), -1);
    record.pic_width_in_mbs_minus1 = (1 << 27) - 1;  // 2^31 columns
    EXPECT_EQ(h264_get_width(&record), -1);
    record.pic_width_in_mbs_minus1 = (1 << 27) - 2;
    EXPECT_EQ(h264_get_width(&record), 2147483632);  // 2^31 - 16
    EXPECT_EQ(h264_get_width(nullptr), -1);
}

}  // namespace
