#include "CNVDCudaStreamDecode.h"

#include "sps_pps.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

const char kSourceName[] = "CNVDCudaStreamDecode.cpp";
#define CHECK_CU(call) CheckCuda((call), kSourceName, __LINE__)

constexpr unsigned int kMaxDecodeSurfaces = 20;
constexpr unsigned long long kMaxSurfacePixels = 16777216;
constexpr unsigned int kOutputSurfaces = 8;
constexpr unsigned int kBlockingSync = 4;  // CU_CTX_SCHED_BLOCKING_SYNC

const char* CreationFlagText(unsigned int flags) {
    switch (flags) {
        case 0:
            return "Default (VP)\n";
        case 1:
            return "Use CUDA decoder\n";
        case 2:
            return "Use DXVA decoder\n";
        case 4:
            return "Use CUVID decoder\n";
        default:
            return "Unknown value\n";
    }
}

bool IsStartCode4(const unsigned char* p) {
    return p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 1;
}

}  // namespace

CNVDCudaStreamDecode::CNVDCudaStreamDecode(StreamDecLibrary& library)
    : library_(library), picture_(library) {}

CNVDCudaStreamDecode::~CNVDCudaStreamDecode() {
    library_.Release(counted_, [this] { Close(); });
}

int CNVDCudaStreamDecode::Init(DecodedPictureCallback callback, void* user) {
    callback_ = callback;
    user_ = user;
    if (context_) return 0;
    driver_ = LoadCudaDriver();
    if (!driver_) return -1;
    if (!CHECK_CU(driver_->cu->cuInit(0))) return -1;
    context_ = new (std::nothrow) Context;
    return context_ ? 0 : -1;
}

int CNVDCudaStreamDecode::Close() {
    if (context_) {
        CloseContext();
        delete context_;
        context_ = nullptr;
    }
    picture_.Release();
    return 0;
}

bool CNVDCudaStreamDecode::ReadFirstSps(const unsigned char* data, int length) {
    // The SPS is the first NAL of type 7 behind a four-byte start code; it ends where the next
    // start code begins (trailing zero bytes belong to that start code) or at the buffer's end.
    int start = -1;
    for (int i = 0; i + 4 < length; ++i) {
        if (IsStartCode4(data + i) && (data[i + 4] & 0x1f) == 7) {
            start = i + 4;
            break;
        }
    }
    if (start < 0) return false;
    int end = length;
    for (int i = start + 1; i + 2 < length; ++i) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
            end = i;
            break;
        }
    }
    while (end > start + 1 && data[end - 1] == 0) --end;
    const int spsLength = end - start;
    if (spsLength > kMaxSpsBytes) return false;

    unsigned char sps[kMaxSpsBytes];
    std::memcpy(sps, data + start, static_cast<size_t>(spsLength));
    SpsBitReader reader;
    SpsInitReader(&reader, sps + 1, spsLength - 1);
    SpsRecord record;
    // A set cut short still gives its size, when the cut lies behind it.
    if (h264dec_seq_parameter_set(&reader, &record) != 0 || !record.picture_size_known) return false;

    const int width = h264_get_width(&record);
    const int codedHeight = h264_get_height(&record);
    if (codedHeight <= 0 || width <= 0) return false;
    context_->width = width;
    context_->codedHeight = codedHeight;
    context_->displayHeight = codedHeight == 1088 ? 1080 : codedHeight;
    return true;
}

bool CNVDCudaStreamDecode::SetUpDevice() {
    Context& c = *context_;
    CudaFunctions* cu = driver_->cu;
    if (!CHECK_CU(cu->cuDeviceGet(&c.device, 0))) return false;
    int major = 0;
    int minor = 0;
    char name[256] = {};
    size_t totalMemory = 0;
    if (!CHECK_CU(cu->cuDeviceComputeCapability(&major, &minor, c.device)) ||
        !CHECK_CU(cu->cuDeviceGetName(name, sizeof name, c.device)) ||
        !CHECK_CU(driver_->cuDeviceTotalMem(&totalMemory, c.device)) ||
        !CHECK_CU(cu->cuCtxCreate(&c.cuContext, kBlockingSync, c.device))) {
        return false;
    }
    const bool ok = SetUpVideo();
    // The caller's thread holds no context between calls.
    CUcontext popped = nullptr;
    CHECK_CU(cu->cuCtxPopCurrent(&popped));
    return ok;
}

bool CNVDCudaStreamDecode::SetUpVideo() {
    Context& c = *context_;
    CuvidFunctions* cuvid = driver_->cuvid;
    if (!CHECK_CU(cuvid->cuvidCtxLockCreate(&c.ctxLock, c.cuContext))) return false;
    size_t freeMemory = 0;
    size_t totalMemory = 0;
    CHECK_CU(driver_->cuMemGetInfo(&freeMemory, &totalMemory));

    std::memset(&c.format, 0, sizeof c.format);
    c.format.codec = cudaVideoCodec_H264;
    c.format.coded_width = static_cast<unsigned int>(c.width);
    c.format.coded_height = static_cast<unsigned int>(c.codedHeight);
    c.format.progressive_sequence = 1;
    c.format.chroma_format = cudaVideoChromaFormat_420;
    c.format.display_aspect_ratio.x = 16;
    c.format.display_aspect_ratio.y = 9;
    c.format.video_signal_description.video_format = 2;
    c.format.video_signal_description.color_primaries = 2;
    c.format.video_signal_description.transfer_characteristics = 2;
    c.format.video_signal_description.matrix_coefficients = 2;

    std::printf("> VideoDecoder::cudaVideoCreateFlags = <%d>", static_cast<int>(c.creationFlags));
    std::printf("%s", CreationFlagText(c.creationFlags));
    std::printf("\n");

    CUVIDDECODECREATEINFO& info = c.createInfo;
    std::memset(&info, 0, sizeof info);
    info.ulWidth = c.format.coded_width;
    info.ulHeight = c.format.coded_height;
    unsigned long surfaces = kMaxDecodeSurfaces;
    const unsigned long long pixels = static_cast<unsigned long long>(info.ulWidth) * info.ulHeight;
    while (surfaces > 1 && surfaces * pixels > kMaxSurfacePixels) --surfaces;
    info.ulNumDecodeSurfaces = surfaces;
    info.CodecType = cudaVideoCodec_H264;
    info.ChromaFormat = cudaVideoChromaFormat_420;
    info.ulCreationFlags = c.creationFlags;
    info.OutputFormat = cudaVideoSurfaceFormat_NV12;
    info.DeinterlaceMode = cudaVideoDeinterlaceMode_Adaptive;
    info.ulTargetWidth = info.ulWidth;
    info.ulTargetHeight = info.ulHeight;
    info.ulNumOutputSurfaces = kOutputSurfaces;
    info.vidLock = c.ctxLock;
    const CUresult created = cuvid->cuvidCreateDecoder(&c.decoder, &info);
    if (created != CUDA_SUCCESS) {
        std::printf("create failed, code=%d\n", static_cast<int>(created));
        c.decoder = nullptr;
    }

    CUVIDPARSERPARAMS parserParams;
    std::memset(&parserParams, 0, sizeof parserParams);
    parserParams.CodecType = cudaVideoCodec_H264;
    parserParams.ulMaxNumDecodeSurfaces = static_cast<unsigned int>(info.ulNumDecodeSurfaces);
    parserParams.ulMaxDisplayDelay = 1;
    parserParams.pUserData = this;
    parserParams.pfnSequenceCallback = &CNVDCudaStreamDecode::SequenceCallback;
    parserParams.pfnDecodePicture = &CNVDCudaStreamDecode::DecodeCallback;
    parserParams.pfnDisplayPicture = &CNVDCudaStreamDecode::DisplayCallback;
    if (!CHECK_CU(cuvid->cuvidCreateVideoParser(&c.parser, &parserParams))) {
        c.parser = nullptr;
        return false;
    }
    return CHECK_CU(driver_->cu->cuStreamCreate(&c.stream, 0));
}

void CNVDCudaStreamDecode::CloseContext() {
    Context& c = *context_;
    if (!driver_) return;
    CudaFunctions* cu = driver_->cu;
    CuvidFunctions* cuvid = driver_->cuvid;
    if (c.cuContext && (c.hostBuffers[0] || c.hostBuffers[1])) {
        if (CHECK_CU(cu->cuCtxPushCurrent(c.cuContext))) {
            for (unsigned char*& buffer : c.hostBuffers) {
                if (buffer) CHECK_CU(driver_->cuMemFreeHost(buffer));
                buffer = nullptr;
            }
            CUcontext popped = nullptr;
            CHECK_CU(cu->cuCtxPopCurrent(&popped));
        }
    }
    if (c.parser) CHECK_CU(cuvid->cuvidDestroyVideoParser(c.parser));
    c.parser = nullptr;
    if (c.decoder) CHECK_CU(cuvid->cuvidDestroyDecoder(c.decoder));
    c.decoder = nullptr;
    if (c.stream) CHECK_CU(cu->cuStreamDestroy(c.stream));
    c.stream = nullptr;
    if (c.ctxLock) CHECK_CU(cuvid->cuvidCtxLockDestroy(c.ctxLock));
    c.ctxLock = nullptr;
    if (c.cuContext) CHECK_CU(cu->cuCtxDestroy(c.cuContext));
    c.cuContext = nullptr;
}

int CNVDCudaStreamDecode::Decode(const unsigned char* data, int length) {
    if (!context_ || context_->failed || !data || length <= 0) return 0;
    if (!context_->parser) {
        if (!ReadFirstSps(data, length)) return 0;
        if (!SetUpDevice()) {
            CloseContext();
            context_->failed = true;
            return 0;
        }
    }
    CUVIDSOURCEDATAPACKET packet;
    std::memset(&packet, 0, sizeof packet);
    packet.flags = CUVID_PKT_TIMESTAMP;
    // At the stream's end the parser gives out the pictures it holds back for reordering.
    if (EndsWithEndOfStream(data, length)) packet.flags |= CUVID_PKT_ENDOFSTREAM;
    packet.payload = data;
    packet.payload_size = static_cast<unsigned long>(length);
    packet.timestamp = 0;
    CHECK_CU(driver_->cuvid->cuvidParseVideoData(context_->parser, &packet));
    while (DeliverOldest()) {
    }
    return 0;
}

CNVDCudaStreamDecode::MapResult CNVDCudaStreamDecode::MapNext() {
    Context& c = *context_;
    DisplayRecord record;
    if (!c.queue.Pop(&record)) return MapResult::kEmpty;
    CudaFunctions* cu = driver_->cu;
    CuvidFunctions* cuvid = driver_->cuvid;
    if (!CHECK_CU(cuvid->cuvidCtxLock(c.ctxLock, 0))) {
        c.queue.SetInUse(record.pictureIndex, false);
        return MapResult::kSkipped;
    }
    MapResult result = MapResult::kMapped;
    if (!CHECK_CU(cu->cuCtxPushCurrent(c.cuContext))) {
        result = MapResult::kSkipped;
    } else {
        const int fields = record.progressiveFrame ? 1 : record.repeatFirstField + 2;
        for (int i = 0; i < fields && result == MapResult::kMapped; ++i) {
            if (!c.decoder) {
                std::printf("oDecoder_ is NULL\n");
                result = MapResult::kSkipped;
                break;
            }
            CUVIDPROCPARAMS proc;
            std::memset(&proc, 0, sizeof proc);
            proc.progressive_frame = record.progressiveFrame;
            proc.second_field = i;
            proc.top_field_first = record.topFieldFirst;
            proc.unpaired_field = fields == 1 ? 1 : 0;
            unsigned long long mapped = 0;
            unsigned int pitch = 0;
            if (!CHECK_CU(
                    cuvid->cuvidMapVideoFrame(c.decoder, record.pictureIndex, &mapped, &pitch, &proc))) {
                result = MapResult::kSkipped;
                break;
            }
            c.pitch = pitch;
            const size_t bytes = static_cast<size_t>(pitch) * c.codedHeight * 3 / 2;
            if (c.firstMap) {
                void* first = nullptr;
                void* second = nullptr;
                const bool allocated = CHECK_CU(driver_->cuMemAllocHost(&first, bytes)) &&
                                       CHECK_CU(driver_->cuMemAllocHost(&second, bytes));
                if (!allocated) {
                    if (first) CHECK_CU(driver_->cuMemFreeHost(first));
                    CHECK_CU(cuvid->cuvidUnmapVideoFrame(c.decoder, mapped));
                    result = MapResult::kFailed;
                    break;
                }
                c.hostBuffers[0] = static_cast<unsigned char*>(first);
                c.hostBuffers[1] = static_cast<unsigned char*>(second);
                c.hostBufferBytes = bytes;
                c.firstMap = false;
            }
            // Only buffer 0 feeds the picture; a repeated first field reuses buffer 1. A pitch
            // wider than the buffers were made for is not copied.
            if (bytes > c.hostBufferBytes || pitch < static_cast<unsigned int>(c.width)) {
                CHECK_CU(cuvid->cuvidUnmapVideoFrame(c.decoder, mapped));
                result = MapResult::kSkipped;
                break;
            }
            unsigned char* target = c.hostBuffers[std::min(i, 1)];
            const bool copied = CHECK_CU(cu->cuMemcpyDtoHAsync(target, mapped, bytes, c.stream)) &&
                                CHECK_CU(cu->cuStreamSynchronize(c.stream));
            CHECK_CU(cuvid->cuvidUnmapVideoFrame(c.decoder, mapped));
            if (!copied) {
                result = MapResult::kSkipped;
                break;
            }
            ++c.mappedCount;
        }
        CUcontext popped = nullptr;
        CHECK_CU(cu->cuCtxPopCurrent(&popped));
    }
    c.queue.SetInUse(record.pictureIndex, false);
    CHECK_CU(cuvid->cuvidCtxUnlock(c.ctxLock, 0));
    return result;
}

bool CNVDCudaStreamDecode::DeliverOldest() {
    for (;;) {
        switch (MapNext()) {
            case MapResult::kEmpty:
            case MapResult::kFailed:
                return false;
            case MapResult::kSkipped:
                continue;
            case MapResult::kMapped:
                DeliverPicture();
                return true;
        }
    }
}

bool CNVDCudaStreamDecode::DeliverPicture() {
    Context& c = *context_;
    const unsigned char* host = c.hostBuffers[0];
    DecodedPicture picture{};
    if (!picture_.Convert(host, host + static_cast<size_t>(c.pitch) * c.codedHeight,
                          static_cast<int>(c.pitch), c.width, c.displayHeight, &picture)) {
        return false;
    }
    if (callback_) callback_(this, &picture, user_);
    return true;
}

int CNVDCudaStreamDecode::SequenceCallback(void* user, CUVIDEOFORMAT* format) {
    const Context& c = *static_cast<CNVDCudaStreamDecode*>(user)->context_;
    // A changed format is not followed.
    return format->codec == c.format.codec && format->coded_width == c.format.coded_width &&
                   format->coded_height == c.format.coded_height &&
                   format->chroma_format == c.format.chroma_format
               ? 1
               : 0;
}

int CNVDCudaStreamDecode::DecodeCallback(void* user, CUVIDPICPARAMS* params) {
    auto* self = static_cast<CNVDCudaStreamDecode*>(user);
    Context& c = *self->context_;
    if (!c.queue.ValidIndex(params->CurrPicIdx)) return 0;
    // The surface still waits to be shown: show it now rather than wait on our own thread.
    while (c.queue.InUse(params->CurrPicIdx) && self->DeliverOldest()) {
    }
    if (!c.decoder) {
        std::printf("oDecoder_ is NULL\n");
        return 1;
    }
    CHECK_CU(self->driver_->cuvid->cuvidDecodePicture(c.decoder, params));
    return 1;
}

int CNVDCudaStreamDecode::DisplayCallback(void* user, CUVIDPARSERDISPINFO* info) {
    auto* self = static_cast<CNVDCudaStreamDecode*>(user);
    Context& c = *self->context_;
    if (!c.queue.ValidIndex(info->picture_index)) return 0;
    c.queue.SetInUse(info->picture_index, true);
    // A full queue delivers its oldest picture here: nothing else would empty it before the
    // parser returns.
    while (c.queue.Full() && self->DeliverOldest()) {
    }
    DisplayRecord record{info->picture_index, info->progressive_frame, info->top_field_first,
                         info->repeat_first_field, info->timestamp};
    if (!c.queue.Push(record)) {
        c.queue.SetInUse(info->picture_index, false);
        return 0;
    }
    return 1;
}
