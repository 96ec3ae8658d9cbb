// The Media SDK double declares the SDK's records itself; they must keep the dispatcher's layout.
#include "MockMfxTypes.h"

#include <mfxvideo.h>

#include <cstddef>

#define SAME_FIELD(ours, theirs, field) \
    static_assert(offsetof(mockmfx::ours, field) == offsetof(theirs, field), #ours "." #field)
#define SAME_SIZE(ours, theirs) static_assert(sizeof(mockmfx::ours) == sizeof(theirs), #ours)

SAME_SIZE(FrameInfo, mfxFrameInfo);
SAME_FIELD(FrameInfo, mfxFrameInfo, FourCC);
SAME_FIELD(FrameInfo, mfxFrameInfo, Width);
SAME_FIELD(FrameInfo, mfxFrameInfo, CropX);
SAME_FIELD(FrameInfo, mfxFrameInfo, CropH);
SAME_FIELD(FrameInfo, mfxFrameInfo, FrameRateExtN);
SAME_FIELD(FrameInfo, mfxFrameInfo, PicStruct);
SAME_FIELD(FrameInfo, mfxFrameInfo, ChromaFormat);
SAME_SIZE(FrameData, mfxFrameData);
SAME_FIELD(FrameData, mfxFrameData, PitchHigh);
SAME_FIELD(FrameData, mfxFrameData, TimeStamp);
SAME_FIELD(FrameData, mfxFrameData, FrameOrder);
SAME_FIELD(FrameData, mfxFrameData, Locked);
SAME_FIELD(FrameData, mfxFrameData, PitchLow);
SAME_FIELD(FrameData, mfxFrameData, Y);
SAME_FIELD(FrameData, mfxFrameData, UV);
SAME_FIELD(FrameData, mfxFrameData, V);
SAME_SIZE(FrameSurface1, mfxFrameSurface1);
SAME_FIELD(FrameSurface1, mfxFrameSurface1, Info);
SAME_FIELD(FrameSurface1, mfxFrameSurface1, Data);
SAME_SIZE(InfoMFX, mfxInfoMFX);
SAME_FIELD(InfoMFX, mfxInfoMFX, FrameInfo);
SAME_FIELD(InfoMFX, mfxInfoMFX, CodecId);
SAME_SIZE(VideoParam, mfxVideoParam);
SAME_FIELD(VideoParam, mfxVideoParam, mfx);
SAME_FIELD(VideoParam, mfxVideoParam, IOPattern);
SAME_SIZE(FrameAllocRequest, mfxFrameAllocRequest);
SAME_FIELD(FrameAllocRequest, mfxFrameAllocRequest, Info);
SAME_FIELD(FrameAllocRequest, mfxFrameAllocRequest, NumFrameMin);
SAME_FIELD(FrameAllocRequest, mfxFrameAllocRequest, NumFrameSuggested);
SAME_SIZE(Bitstream, mfxBitstream);
SAME_FIELD(Bitstream, mfxBitstream, TimeStamp);
SAME_FIELD(Bitstream, mfxBitstream, Data);
SAME_FIELD(Bitstream, mfxBitstream, DataOffset);
SAME_FIELD(Bitstream, mfxBitstream, DataLength);
SAME_FIELD(Bitstream, mfxBitstream, MaxLength);
static_assert(mockmfx::kCodecAvc == MFX_CODEC_AVC && mockmfx::kFourccNv12 == MFX_FOURCC_NV12);
static_assert(mockmfx::kErrMoreData == static_cast<int>(MFX_ERR_MORE_DATA) &&
              mockmfx::kErrIncompatibleVideoParam == static_cast<int>(MFX_ERR_INCOMPATIBLE_VIDEO_PARAM));
