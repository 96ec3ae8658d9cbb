// A stand-in for the CUDA video decoder (libnvcuvid.so.1) that decodes with libavcodec. The parser
// frames whole access units, announces the sequence, then for each picture calls the decode
// callback with a surface index (cycling over the surfaces it was given) and the display
// callback, as the driver's parser does. The decoder writes NV12 surfaces at a padded pitch.
#include "MockH264.h"
#include "MockNvTypes.h"
#include "MockRecord.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <cstdlib>
#include <cstring>
#include <vector>

using namespace mocknv;

namespace {

constexpr unsigned long kMaxSize = 4096;
constexpr unsigned long kPacketEndOfStream = 1;
// The driver's picture-parameter record is this large; the callbacks get one of full size.
constexpr size_t kPicParamsBytes = 4280;

struct MockDecoder {
    DecodeCreateInfo info;
    int pitch = 0;
    int rows = 0;
    std::vector<std::vector<uint8_t>> surfaces;
    unsigned long mapped = 0;
};

struct MockParser {
    ParserParams params;
    hwmock::AvcDecoder decoder;
    std::vector<uint8_t> pending;
    bool announced = false;
    bool refused = false;
    int codedWidth = 0;
    int codedHeight = 0;
    int nextIndex = 0;
};

// The picture a decode callback is about to hand to cuvidDecodePicture.
thread_local const AVFrame* t_picture = nullptr;

// Display fields a test forces (-1: as decoded), for field structures the encoders at hand do not
// make.
int g_forcedProgressive = -1;
int g_forcedRepeatFirstField = -1;

void HandlePicture(MockParser* p, AVFrame* frame, int64_t timestamp) {
    if (!p->announced || frame->width != p->codedWidth || frame->height != p->codedHeight) {
        VideoFormat format;
        std::memset(&format, 0, sizeof format);
        format.codec = kCodecH264;
        format.progressive_sequence = frame->interlaced_frame ? 0 : 1;
        format.min_num_decode_surfaces = 8;
        format.coded_width = static_cast<uint32_t>(frame->width);
        format.coded_height = static_cast<uint32_t>(frame->height);
        format.displayLeft = static_cast<int>(frame->crop_left);
        format.displayTop = static_cast<int>(frame->crop_top);
        format.displayRight = frame->width - static_cast<int>(frame->crop_right);
        format.displayBottom = frame->height - static_cast<int>(frame->crop_bottom);
        format.chroma_format = kChroma420;
        const int result =
            p->params.pfnSequenceCallback ? p->params.pfnSequenceCallback(p->params.pUserData, &format) : 1;
        MockCuda_Record("sequence", "width=%d height=%d result=%d", frame->width, frame->height, result);
        p->announced = true;
        p->codedWidth = frame->width;
        p->codedHeight = frame->height;
        // A refused sequence decodes nothing until another one is accepted.
        p->refused = result == 0;
    }
    if (p->refused) return;
    const int surfaces =
        p->params.ulMaxNumDecodeSurfaces > 0 ? static_cast<int>(p->params.ulMaxNumDecodeSurfaces) : 1;
    const int index = p->nextIndex;
    p->nextIndex = (p->nextIndex + 1) % surfaces;

    alignas(8) unsigned char buffer[kPicParamsBytes] = {};
    auto* params = reinterpret_cast<PicParams*>(buffer);
    params->PicWidthInMbs = frame->width / 16;
    params->FrameHeightInMbs = frame->height / 16;
    params->CurrPicIdx = index;
    t_picture = frame;
    if (p->params.pfnDecodePicture) p->params.pfnDecodePicture(p->params.pUserData, params);
    t_picture = nullptr;

    ParserDispInfo display{index, frame->interlaced_frame ? 0 : 1, frame->top_field_first, frame->repeat_pict,
                           timestamp};
    if (g_forcedProgressive >= 0) display.progressive_frame = g_forcedProgressive;
    if (g_forcedRepeatFirstField >= 0) display.repeat_first_field = g_forcedRepeatFirstField;
    if (p->params.pfnDisplayPicture) p->params.pfnDisplayPicture(p->params.pUserData, &display);
}

void DecodeAccessUnit(MockParser* p, const uint8_t* data, size_t size, int64_t timestamp) {
    std::vector<AVFrame*> pictures;
    p->decoder.Decode(data, size, &pictures);
    for (AVFrame* frame : pictures) {
        HandlePicture(p, frame, timestamp);
        av_frame_free(&frame);
    }
}

}  // namespace

MOCK_API void MockNvcuvid_ForceDisplay(int progressiveFrame, int repeatFirstField) {
    g_forcedProgressive = progressiveFrame;
    g_forcedRepeatFirstField = repeatFirstField;
}

MOCK_API Result cuvidCreateVideoParser(void** parser, ParserParams* params) {
    if (Result r =
            MockCuda_Record("cuvidCreateVideoParser", "codec=%d max_surfaces=%u display_delay=%u",
                            params->CodecType, params->ulMaxNumDecodeSurfaces, params->ulMaxDisplayDelay)) {
        return r;
    }
    if (params->CodecType != kCodecH264) return kNotSupported;
    auto* p = new MockParser;
    p->params = *params;
    if (!p->decoder.Open(true)) {
        delete p;
        return kOutOfMemory;
    }
    *parser = p;
    return kSuccess;
}

MOCK_API Result cuvidParseVideoData(void* parser, SourceDataPacket* packet) {
    if (Result r = MockCuda_Record("cuvidParseVideoData", "bytes=%lu flags=%lu", packet->payload_size,
                                   packet->flags)) {
        return r;
    }
    auto* p = static_cast<MockParser*>(parser);
    if (!p) return kInvalidHandle;
    if (packet->payload && packet->payload_size) {
        p->pending.insert(p->pending.end(), packet->payload, packet->payload + packet->payload_size);
    }
    for (;;) {
        const size_t size = hwmock::CompleteAccessUnit(p->pending.data(), p->pending.size());
        if (size == 0) break;
        DecodeAccessUnit(p, p->pending.data(), size, packet->timestamp);
        p->pending.erase(p->pending.begin(), p->pending.begin() + static_cast<ptrdiff_t>(size));
    }
    if (packet->flags & kPacketEndOfStream) {
        if (!p->pending.empty()) DecodeAccessUnit(p, p->pending.data(), p->pending.size(), packet->timestamp);
        p->pending.clear();
        // The end of the stream: the pictures held for reordering are displayed too.
        std::vector<AVFrame*> pictures;
        p->decoder.Drain(&pictures);
        for (AVFrame* frame : pictures) {
            HandlePicture(p, frame, packet->timestamp);
            av_frame_free(&frame);
        }
    }
    return kSuccess;
}

MOCK_API Result cuvidDestroyVideoParser(void* parser) {
    if (Result r = MockCuda_Record("cuvidDestroyVideoParser", nullptr)) return r;
    delete static_cast<MockParser*>(parser);
    return kSuccess;
}

MOCK_API Result cuvidCreateDecoder(void** decoder, DecodeCreateInfo* info) {
    if (Result r = MockCuda_Record("cuvidCreateDecoder",
                                   "width=%lu height=%lu surfaces=%lu flags=%lu format=%d deinterlace=%d "
                                   "target=%lux%lu output_surfaces=%lu",
                                   info->ulWidth, info->ulHeight, info->ulNumDecodeSurfaces,
                                   info->ulCreationFlags, info->OutputFormat, info->DeinterlaceMode,
                                   info->ulTargetWidth, info->ulTargetHeight, info->ulNumOutputSurfaces)) {
        return r;
    }
    if (MockCuda_ContextDepth() == 0) return kInvalidContext;
    if (info->CodecType != kCodecH264 || info->ChromaFormat != kChroma420 ||
        info->OutputFormat != kSurfaceNv12 || info->ulWidth == 0 || info->ulHeight == 0 ||
        info->ulWidth > kMaxSize || info->ulHeight > kMaxSize || info->ulNumDecodeSurfaces == 0 ||
        info->ulNumDecodeSurfaces > 32 || info->ulTargetWidth > kMaxSize || info->ulTargetHeight > kMaxSize) {
        return kNotSupported;
    }
    auto* d = new MockDecoder;
    d->info = *info;
    const unsigned long width = info->ulTargetWidth ? info->ulTargetWidth : info->ulWidth;
    d->rows = static_cast<int>(info->ulTargetHeight ? info->ulTargetHeight : info->ulHeight);
    // Surfaces are wider than the picture, as on the card.
    d->pitch = static_cast<int>((width + 256) & ~255UL);
    d->surfaces.assign(info->ulNumDecodeSurfaces,
                       std::vector<uint8_t>(static_cast<size_t>(d->pitch) * d->rows * 3 / 2, 0x10));
    *decoder = d;
    return kSuccess;
}

MOCK_API Result cuvidDestroyDecoder(void* decoder) {
    if (Result r = MockCuda_Record("cuvidDestroyDecoder", nullptr)) return r;
    delete static_cast<MockDecoder*>(decoder);
    return kSuccess;
}

MOCK_API Result cuvidDecodePicture(void* decoder, PicParams* params) {
    if (Result r = MockCuda_Record("cuvidDecodePicture", "index=%d", params->CurrPicIdx)) return r;
    auto* d = static_cast<MockDecoder*>(decoder);
    if (!d || params->CurrPicIdx < 0 || params->CurrPicIdx >= static_cast<int>(d->surfaces.size()) ||
        !t_picture) {
        return kInvalidValue;
    }
    uint8_t* surface = d->surfaces[static_cast<size_t>(params->CurrPicIdx)].data();
    hwmock::WriteNv12(t_picture, surface, surface + static_cast<size_t>(d->pitch) * d->rows, d->pitch,
                      d->rows);
    return kSuccess;
}

MOCK_API Result cuvidMapVideoFrame64(void* decoder, int index, unsigned long long* devicePointer,
                                     unsigned int* pitch, ProcParams* proc) {
    if (Result r =
            MockCuda_Record("cuvidMapVideoFrame64", "index=%d second_field=%d progressive=%d unpaired=%d",
                            index, proc->second_field, proc->progressive_frame, proc->unpaired_field)) {
        return r;
    }
    auto* d = static_cast<MockDecoder*>(decoder);
    if (!d || index < 0 || index >= static_cast<int>(d->surfaces.size())) return kInvalidValue;
    if (MockCuda_ContextDepth() == 0) return kInvalidContext;
    if (d->mapped >= d->info.ulNumOutputSurfaces) return kMapFailed;
    ++d->mapped;
    *devicePointer = reinterpret_cast<uintptr_t>(d->surfaces[static_cast<size_t>(index)].data());
    *pitch = static_cast<unsigned int>(d->pitch);
    return kSuccess;
}

MOCK_API Result cuvidUnmapVideoFrame64(void* decoder, unsigned long long devicePointer) {
    if (Result r = MockCuda_Record("cuvidUnmapVideoFrame64", nullptr)) return r;
    auto* d = static_cast<MockDecoder*>(decoder);
    if (!d || d->mapped == 0) return kInvalidValue;
    --d->mapped;
    return kSuccess;
}

MOCK_API Result cuvidCtxLockCreate(void** lock, void* context) {
    if (Result r = MockCuda_Record("cuvidCtxLockCreate", nullptr)) return r;
    *lock = std::malloc(1);
    return kSuccess;
}

MOCK_API Result cuvidCtxLockDestroy(void* lock) {
    if (Result r = MockCuda_Record("cuvidCtxLockDestroy", nullptr)) return r;
    std::free(lock);
    return kSuccess;
}

MOCK_API Result cuvidCtxLock(void* lock, unsigned int flags) {
    return MockCuda_Record("cuvidCtxLock", nullptr);
}

MOCK_API Result cuvidCtxUnlock(void* lock, unsigned int flags) {
    return MockCuda_Record("cuvidCtxUnlock", nullptr);
}

MOCK_UNSUPPORTED(cuvidGetDecoderCaps)
MOCK_UNSUPPORTED(cuvidGetDecodeStatus)
MOCK_UNSUPPORTED(cuvidReconfigureDecoder)
MOCK_UNSUPPORTED(cuvidCreateVideoSource)
MOCK_UNSUPPORTED(cuvidCreateVideoSourceW)
MOCK_UNSUPPORTED(cuvidDestroyVideoSource)
MOCK_UNSUPPORTED(cuvidSetVideoSourceState)
MOCK_UNSUPPORTED(cuvidGetVideoSourceState)
MOCK_UNSUPPORTED(cuvidGetSourceVideoFormat)
MOCK_UNSUPPORTED(cuvidGetSourceAudioFormat)
