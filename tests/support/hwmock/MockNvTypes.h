#pragma once
// The CUDA video decoder records the doubles read and write, declared from the published layout
// (64-bit Linux): only the fields the doubles use are named, the rest is reserved space.
#include <cstdint>

namespace mocknv {

typedef int Result;
constexpr Result kSuccess = 0;
constexpr Result kInvalidValue = 1;
constexpr Result kOutOfMemory = 2;
constexpr Result kInvalidContext = 201;
constexpr Result kMapFailed = 205;
constexpr Result kInvalidHandle = 400;
constexpr Result kNotSupported = 801;

constexpr int kCodecH264 = 4;
constexpr int kChroma420 = 1;
constexpr int kSurfaceNv12 = 0;

struct VideoFormat {  // 64 bytes
    int codec;
    uint32_t frameRateNumerator;
    uint32_t frameRateDenominator;
    uint8_t progressive_sequence;
    uint8_t bit_depth_luma_minus8;
    uint8_t bit_depth_chroma_minus8;
    uint8_t min_num_decode_surfaces;
    uint32_t coded_width;
    uint32_t coded_height;
    int displayLeft;
    int displayTop;
    int displayRight;
    int displayBottom;
    int chroma_format;
    uint32_t bitrate;
    int aspectX;
    int aspectY;
    uint8_t signal[4];
    uint32_t seqhdr_data_length;
};

typedef int (*SequenceCallback)(void*, VideoFormat*);
typedef int (*DecodeCallback)(void*, struct PicParams*);
typedef int (*DisplayCallback)(void*, struct ParserDispInfo*);

struct ParserParams {  // 136 bytes
    int CodecType;
    uint32_t ulMaxNumDecodeSurfaces;
    uint32_t ulClockRate;
    uint32_t ulErrorThreshold;
    uint32_t ulMaxDisplayDelay;
    uint32_t bitfields;
    uint32_t uReserved1[4];
    void* pUserData;
    SequenceCallback pfnSequenceCallback;
    DecodeCallback pfnDecodePicture;
    DisplayCallback pfnDisplayPicture;
    void* pvReserved[8];
};

struct PicParams {  // only the head; the driver's record is larger
    int PicWidthInMbs;
    int FrameHeightInMbs;
    int CurrPicIdx;
    int field_pic_flag;
};

struct ParserDispInfo {  // 24 bytes
    int picture_index;
    int progressive_frame;
    int top_field_first;
    int repeat_first_field;
    int64_t timestamp;
};

struct ProcParams {  // only the head
    int progressive_frame;
    int second_field;
    int top_field_first;
    int unpaired_field;
};

struct SourceDataPacket {  // 32 bytes
    unsigned long flags;
    unsigned long payload_size;
    const uint8_t* payload;
    int64_t timestamp;
};

struct DecodeCreateInfo {  // 176 bytes
    unsigned long ulWidth;
    unsigned long ulHeight;
    unsigned long ulNumDecodeSurfaces;
    int CodecType;
    int ChromaFormat;
    unsigned long ulCreationFlags;
    unsigned long bitDepthMinus8;
    unsigned long ulIntraDecodeOnly;
    unsigned long ulMaxWidth;
    unsigned long ulMaxHeight;
    unsigned long Reserved1;
    int16_t displayArea[4];
    int OutputFormat;
    int DeinterlaceMode;
    unsigned long ulTargetWidth;
    unsigned long ulTargetHeight;
    unsigned long ulNumOutputSurfaces;
    void* vidLock;
    int16_t targetRect[4];
    unsigned long enableHistogram;
    unsigned long Reserved2[4];
};

static_assert(sizeof(VideoFormat) == 64 && sizeof(ParserParams) == 136 && sizeof(ParserDispInfo) == 24);
static_assert(sizeof(SourceDataPacket) == 32 && sizeof(DecodeCreateInfo) == 176);

}  // namespace mocknv
