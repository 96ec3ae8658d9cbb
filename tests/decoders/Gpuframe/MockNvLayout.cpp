// The video decoder double declares the driver's records itself; they must keep its layout.
#include "MockNvTypes.h"

#include <ffnvcodec/dynlink_loader.h>

#include <cstddef>

#define SAME_FIELD(ours, theirs, field, theirField) \
    static_assert(offsetof(mocknv::ours, field) == offsetof(theirs, theirField), #ours "." #field)
#define SAME_SIZE(ours, theirs) static_assert(sizeof(mocknv::ours) == sizeof(theirs), #ours)

SAME_SIZE(VideoFormat, CUVIDEOFORMAT);
SAME_FIELD(VideoFormat, CUVIDEOFORMAT, progressive_sequence, progressive_sequence);
SAME_FIELD(VideoFormat, CUVIDEOFORMAT, coded_width, coded_width);
SAME_FIELD(VideoFormat, CUVIDEOFORMAT, coded_height, coded_height);
SAME_FIELD(VideoFormat, CUVIDEOFORMAT, displayLeft, display_area);
SAME_FIELD(VideoFormat, CUVIDEOFORMAT, chroma_format, chroma_format);
SAME_FIELD(VideoFormat, CUVIDEOFORMAT, signal, video_signal_description);
SAME_SIZE(ParserParams, CUVIDPARSERPARAMS);
SAME_FIELD(ParserParams, CUVIDPARSERPARAMS, ulMaxNumDecodeSurfaces, ulMaxNumDecodeSurfaces);
SAME_FIELD(ParserParams, CUVIDPARSERPARAMS, ulMaxDisplayDelay, ulMaxDisplayDelay);
SAME_FIELD(ParserParams, CUVIDPARSERPARAMS, pUserData, pUserData);
SAME_FIELD(ParserParams, CUVIDPARSERPARAMS, pfnSequenceCallback, pfnSequenceCallback);
SAME_FIELD(ParserParams, CUVIDPARSERPARAMS, pfnDecodePicture, pfnDecodePicture);
SAME_FIELD(ParserParams, CUVIDPARSERPARAMS, pfnDisplayPicture, pfnDisplayPicture);
SAME_FIELD(PicParams, CUVIDPICPARAMS, CurrPicIdx, CurrPicIdx);
SAME_SIZE(ParserDispInfo, CUVIDPARSERDISPINFO);
SAME_FIELD(ParserDispInfo, CUVIDPARSERDISPINFO, repeat_first_field, repeat_first_field);
SAME_FIELD(ParserDispInfo, CUVIDPARSERDISPINFO, timestamp, timestamp);
SAME_FIELD(ProcParams, CUVIDPROCPARAMS, second_field, second_field);
SAME_FIELD(ProcParams, CUVIDPROCPARAMS, unpaired_field, unpaired_field);
SAME_SIZE(SourceDataPacket, CUVIDSOURCEDATAPACKET);
SAME_FIELD(SourceDataPacket, CUVIDSOURCEDATAPACKET, payload, payload);
SAME_FIELD(SourceDataPacket, CUVIDSOURCEDATAPACKET, timestamp, timestamp);
SAME_SIZE(DecodeCreateInfo, CUVIDDECODECREATEINFO);
SAME_FIELD(DecodeCreateInfo, CUVIDDECODECREATEINFO, ulNumDecodeSurfaces, ulNumDecodeSurfaces);
SAME_FIELD(DecodeCreateInfo, CUVIDDECODECREATEINFO, ulCreationFlags, ulCreationFlags);
SAME_FIELD(DecodeCreateInfo, CUVIDDECODECREATEINFO, OutputFormat, OutputFormat);
SAME_FIELD(DecodeCreateInfo, CUVIDDECODECREATEINFO, DeinterlaceMode, DeinterlaceMode);
SAME_FIELD(DecodeCreateInfo, CUVIDDECODECREATEINFO, ulTargetHeight, ulTargetHeight);
SAME_FIELD(DecodeCreateInfo, CUVIDDECODECREATEINFO, ulNumOutputSurfaces, ulNumOutputSurfaces);
SAME_FIELD(DecodeCreateInfo, CUVIDDECODECREATEINFO, vidLock, vidLock);
static_assert(mocknv::kCodecH264 == cudaVideoCodec_H264 &&
              mocknv::kSurfaceNv12 == cudaVideoSurfaceFormat_NV12);
