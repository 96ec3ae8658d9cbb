#pragma once
// The Media SDK records the decoder double reads and writes, declared here from the API's
// published layout (64-bit Linux): only the fields the double uses are named, the rest is kept as
// reserved bytes so that every offset matches.
#include <cstdint>

namespace mockmfx {

typedef int32_t Status;
typedef struct Session_* Session;
typedef struct SyncPoint_* SyncPoint;

enum : Status {
    kErrNone = 0,
    kErrUnknown = -1,
    kErrNullPtr = -2,
    kErrUnsupported = -3,
    kErrMoreData = -10,
    kErrMoreSurface = -11,
    kErrIncompatibleVideoParam = -14,
    kErrInvalidVideoParam = -15,
};

constexpr uint32_t kCodecAvc = 0x20435641;  // "AVC "
constexpr uint32_t kFourccNv12 = 0x3231564e;
constexpr uint16_t kChroma420 = 1;
constexpr uint16_t kPicStructProgressive = 1;

struct Version {
    uint16_t Minor;
    uint16_t Major;
};

struct FrameInfo {  // 68 bytes
    uint32_t reserved[4];
    uint16_t reserved4;
    uint16_t BitDepthLuma;
    uint16_t BitDepthChroma;
    uint16_t Shift;
    uint16_t FrameId[4];
    uint32_t FourCC;
    uint16_t Width;
    uint16_t Height;
    uint16_t CropX;
    uint16_t CropY;
    uint16_t CropW;
    uint16_t CropH;
    uint32_t FrameRateExtN;
    uint32_t FrameRateExtD;
    uint16_t reserved3;
    uint16_t AspectRatioW;
    uint16_t AspectRatioH;
    uint16_t PicStruct;
    uint16_t ChromaFormat;
    uint16_t reserved2;
};

struct FrameData {  // 96 bytes
    uint64_t extParam;
    uint16_t NumExtParam;
    uint16_t reserved[9];
    uint16_t MemType;
    uint16_t PitchHigh;
    uint64_t TimeStamp;
    uint32_t FrameOrder;
    uint16_t Locked;
    uint16_t PitchLow;
    uint8_t* Y;
    uint8_t* UV;  // also U
    uint8_t* V;
    uint8_t* A;
    void* MemId;
    uint16_t Corrupted;
    uint16_t DataFlag;
};

struct FrameSurface1 {  // 184 bytes
    uint32_t reserved[4];
    mockmfx::FrameInfo Info;
    FrameData Data;
};

struct InfoMFX {  // 136 bytes
    uint32_t reserved[7];
    uint16_t LowPower;
    uint16_t BRCParamMultiplier;
    mockmfx::FrameInfo FrameInfo;
    uint32_t CodecId;
    uint16_t CodecProfile;
    uint16_t CodecLevel;
    uint16_t NumThread;
    uint16_t rest[13];
};

struct VideoParam {  // 208 bytes
    uint32_t AllocId;
    uint32_t reserved[2];
    uint16_t reserved3;
    uint16_t AsyncDepth;
    union {
        InfoMFX mfx;
        uint8_t infoBytes[168];
    };
    uint16_t Protected;
    uint16_t IOPattern;
    void* ExtParam;
    uint16_t NumExtParam;
    uint16_t reserved2;
};

struct FrameAllocRequest {  // 92 bytes
    uint32_t AllocId;
    uint32_t reserved3[3];
    mockmfx::FrameInfo Info;
    uint16_t Type;
    uint16_t NumFrameMin;
    uint16_t NumFrameSuggested;
    uint16_t reserved2;
};

struct Bitstream {  // 72 bytes
    uint32_t reserved[6];
    int64_t DecodeTimeStamp;
    uint64_t TimeStamp;
    uint8_t* Data;
    uint32_t DataOffset;
    uint32_t DataLength;
    uint32_t MaxLength;
    uint16_t PicStruct;
    uint16_t FrameType;
    uint16_t DataFlag;
    uint16_t reserved2;
};

static_assert(sizeof(FrameInfo) == 68 && sizeof(FrameData) == 96 && sizeof(FrameSurface1) == 184);
static_assert(sizeof(InfoMFX) == 136 && sizeof(VideoParam) == 208 && sizeof(FrameAllocRequest) == 92);
static_assert(sizeof(Bitstream) == 72);

}  // namespace mockmfx
