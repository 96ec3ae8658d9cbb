#include "CIntelH264StreamDecode.h"

#include "MfxStatusText.h"
#include "ZVWin32Base.h"

#include <cstdio>
#include <cstring>

namespace {

// The printed source name and line numbers are part of the library's diagnostics.
const char kSourceName[] = "CIntelH264StreamDecode.cpp";
constexpr int kLineInit = 37;
constexpr int kLineNoSurface = 177;
constexpr int kLineHeader = 243;
constexpr int kLineQuery = 250;
constexpr int kLineSurfaceArray = 273;
constexpr int kLineSurfaceBuffer = 278;
constexpr int kLineDecoderInit = 292;
// Our own failures of the decode loop.
constexpr int kLineDecode = 340;
constexpr int kLineDeviceBusy = 341;

constexpr mfxU32 kSyncWaitMs = 60000;

int Align32(int value) {
    return (value + 31) & ~31;
}

int SurfacePitch(const mfxFrameData& data) {
    return (static_cast<int>(data.PitchHigh) << 16) | data.PitchLow;
}

// The offset just past the first end-of-stream NAL (type 11) of the data, or -1 when it has none.
int EndOfStreamEnd(const unsigned char* data, int length) {
    constexpr int kNalEndOfStream = 11;
    for (int i = 0; data && i + 3 < length; ++i) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && (data[i + 3] & 0x1F) == kNalEndOfStream)
            return i + 4;
    }
    return -1;
}

// The offset just past the end-of-stream NALs that follow one another from the start of the data
// (each with a start code of three or four bytes); 0 when none starts there.
int EndOfStreamRunEnd(const unsigned char* data, int length) {
    int at = 0;
    for (;;) {
        const int end = EndOfStreamEnd(data + at, length - at < 5 ? length - at : 5);
        if (end != 4 && !(end == 5 && data[at] == 0)) return at;
        at += end;
    }
}

}  // namespace

CIntelH264StreamDecode::CIntelH264StreamDecode(StreamDecLibrary& library)
    : library_(library), picture_(library) {}

CIntelH264StreamDecode::~CIntelH264StreamDecode() {
    library_.Release(counted_, [this] { Close(); });
    if (session_) MFXClose(session_);
}

int CIntelH264StreamDecode::Init(DecodedPictureCallback callback, void* user) {
    callback_ = callback;
    user_ = user;

    mfxVersion version{};
    version.Major = 1;
    version.Minor = 1;
    mfxStatus status = MFXInit(MFX_IMPL_AUTO_ANY, &version, &session_);
    if (status < MFX_ERR_NONE) {
        PrintMfxError(status, kSourceName, kLineInit);
        session_ = nullptr;
        return status;
    }

    std::memset(&params_, 0, sizeof params_);
    params_.mfx.CodecId = MFX_CODEC_AVC;
    params_.mfx.FrameInfo.ChromaFormat = MFX_CHROMAFORMAT_YUV420;
    params_.mfx.FrameInfo.FourCC = MFX_FOURCC_NV12;
    params_.IOPattern = MFX_IOPATTERN_OUT_SYSTEM_MEMORY;

    std::memset(&bitstream_, 0, sizeof bitstream_);
    bitstream_.Data = static_cast<mfxU8*>(library_.Alloc(kBitstreamBytes, __FILE__, __LINE__));
    if (!bitstream_.Data) {
        Close();
        return -1;
    }
    bitstream_.MaxLength = kBitstreamBytes;
    decoderOpen_ = true;
    return 0;
}

int CIntelH264StreamDecode::Close() {
    if (session_ && initialised_) MFXVideoDECODE_Close(session_);
    initialised_ = false;
    decoderOpen_ = false;
    FreeSurfaces();
    library_.Free(bitstream_.Data);
    std::memset(&bitstream_, 0, sizeof bitstream_);
    picture_.Release();
    return 0;
}

void CIntelH264StreamDecode::FreeSurfaces() {
    if (surfaces_) {
        for (int i = 0; i < surfaceCount_; ++i) {
            if (!surfaces_[i]) continue;
            library_.Free(surfaces_[i]->Data.Y);
            library_.Free(surfaces_[i]);
        }
        library_.Free(surfaces_);
    }
    surfaces_ = nullptr;
    surfaceCount_ = 0;
}

void CIntelH264StreamDecode::DiscardBuffered() {
    bitstream_.DataOffset = 0;
    bitstream_.DataLength = 0;
}

mfxFrameSurface1* CIntelH264StreamDecode::FreeSurface() const {
    if (!surfaces_) return nullptr;
    for (int i = 0; i < surfaceCount_; ++i) {
        if (surfaces_[i] && surfaces_[i]->Data.Locked == 0) return surfaces_[i];
    }
    return nullptr;
}

mfxStatus CIntelH264StreamDecode::SetUpDecoder() {
    char text[128];
    OutputDebugStringA("iiiiiiiiiiiiiiiiiiiiiiiiiiiiii start\n");
    mfxStatus status = MFXVideoDECODE_DecodeHeader(session_, &bitstream_, &params_);
    // An SPS fed alone waits for its PPS: the header is read again with the next data.
    if (status == MFX_ERR_MORE_DATA) return status;
    if (status < MFX_ERR_NONE) {
        PrintMfxError(status, kSourceName, kLineHeader);
        return status;
    }
    OutputDebugStringA("iiiiiiiiiiiiiiiiiiiiiiiiiiiiii 1\n");

    mfxFrameAllocRequest request{};
    status = MFXVideoDECODE_QueryIOSurf(session_, &params_, &request);
    if (status < MFX_ERR_NONE) {
        PrintMfxError(status, kSourceName, kLineQuery);
        return status;
    }
    OutputDebugStringA("iiiiiiiiiiiiiiiiiiiiiiiiiiiiii 2\n");

    const int count = request.NumFrameSuggested;
    std::snprintf(text, sizeof text, "iiiiiiiiiiiiiiiiiiiiiiiiiiiiii numSurfaces=%d\n", count);
    OutputDebugStringA(text);
    const int width = Align32(request.Info.Width);
    const int height = Align32(request.Info.Height);
    const size_t surfaceBytes = static_cast<size_t>(width) * height * 12 / 8;
    if (count <= 0 || width <= 0 || height <= 0) {
        PrintMfxError(MFX_ERR_MEMORY_ALLOC, kSourceName, kLineSurfaceArray);
        return MFX_ERR_MEMORY_ALLOC;
    }

    surfaces_ = static_cast<mfxFrameSurface1**>(
        library_.Alloc(sizeof(mfxFrameSurface1*) * count, __FILE__, __LINE__));
    if (!surfaces_) {
        PrintMfxError(MFX_ERR_MEMORY_ALLOC, kSourceName, kLineSurfaceArray);
        return MFX_ERR_MEMORY_ALLOC;
    }
    std::memset(surfaces_, 0, sizeof(mfxFrameSurface1*) * count);
    surfaceCount_ = count;
    for (int i = 0; i < count; ++i) {
        auto* surface =
            static_cast<mfxFrameSurface1*>(library_.Alloc(sizeof(mfxFrameSurface1), __FILE__, __LINE__));
        auto* buffer =
            surface ? static_cast<mfxU8*>(library_.Alloc(surfaceBytes, kSourceName, kLineSurfaceBuffer))
                    : nullptr;
        if (!buffer) {
            OutputDebugStringA("no memmmmmmmmmmmmmmmmmmmmmmmmmmmmmmm\n");
            library_.Free(surface);
            FreeSurfaces();
            return MFX_ERR_MEMORY_ALLOC;
        }
        std::memset(surface, 0, sizeof *surface);
        surface->Info = params_.mfx.FrameInfo;
        surface->Data.Y = buffer;
        surface->Data.U = buffer + static_cast<size_t>(width) * height;
        surface->Data.V = surface->Data.U + 1;
        surface->Data.PitchHigh = static_cast<mfxU16>(width >> 16);
        surface->Data.PitchLow = static_cast<mfxU16>(width & 0xffff);
        surfaces_[i] = surface;
    }
    surfaceWidth_ = width;
    surfaceHeight_ = height;

    status = MFXVideoDECODE_Init(session_, &params_);
    if (status < MFX_ERR_NONE) {
        PrintMfxError(status, kSourceName, kLineDecoderInit);
        FreeSurfaces();
        return status;
    }
    initialised_ = true;
    return MFX_ERR_NONE;
}

bool CIntelH264StreamDecode::DeliverPicture(const mfxFrameSurface1* surface) {
    const mfxFrameInfo& info = surface->Info;
    const int width = info.CropW ? info.CropW : info.Width;
    const int height = info.CropH ? info.CropH : info.Height;
    const int pitch = SurfacePitch(surface->Data);
    // The crop rectangle comes from the driver: it must lie inside the surface we allocated.
    if (width <= 0 || height <= 0 || info.CropX + width > surfaceWidth_ ||
        info.CropY + height > surfaceHeight_ || pitch < info.CropX + width || (info.CropX & 1) ||
        !surface->Data.Y || !surface->Data.UV) {
        return false;
    }
    const uint8_t* srcY = surface->Data.Y + static_cast<size_t>(info.CropY) * pitch + info.CropX;
    const uint8_t* srcUV = surface->Data.UV + static_cast<size_t>(info.CropY / 2) * pitch + info.CropX;
    DecodedPicture picture{};
    if (!picture_.Convert(srcY, srcUV, pitch, width, height, &picture)) return false;
    picture.timeStamp = static_cast<int64_t>(surface->Data.TimeStamp);
    picture.formatCode = STREAMDEC_FORMAT_I420;
    picture.flag = 1;
    if (callback_) callback_(this, &picture, user_);
    return true;
}

int CIntelH264StreamDecode::Decode(const unsigned char* data, int length) {
    if (picturesDecoded_ == 0 && countedCalls_ >= kMaxCallsWithoutPicture) return STREAMDEC_E_REFUSED;
    if (!decoderOpen_ || !bitstream_.Data || length < 0 || (length > 0 && !data)) {
        ++countedCalls_;
        return STREAMDEC_E_REFUSED;
    }
    if (static_cast<uint64_t>(bitstream_.DataLength) + static_cast<uint64_t>(length) > kBitstreamBytes) {
        OutputDebugStringA("sssssssssssssssssssssssssssss 1\n");
        ++countedCalls_;
        return STREAMDEC_E_REFUSED;
    }
    // A call may hold the end of one stream and what follows it: the part up to each end of
    // stream is decoded and drained before the rest is taken. A run of ends of stream is one end,
    // and only a part after pictures were given drains, so the call's work stays in step with its
    // size.
    int result = 0;
    int at = 0;
    do {
        const int end = EndOfStreamEnd(data + at, length - at);
        int part = end < 0 ? length - at : end;
        const bool pictureData = end < 0 ? part > 0 : end > 5 || (end == 5 && data[at] != 0);
        if (end >= 0) part += EndOfStreamRunEnd(data + at + part, length - at - part);
        result = DecodePart(data + at, part, end >= 0, pictureData);
        at += part;
    } while (result == 0 && at < length);
    // A call that only added to an access unit still incomplete, its bytes all kept for the next
    // call, does not count towards the calls without a picture.
    const bool waiting = result == 0 && bitstream_.DataOffset == 0 && bitstream_.DataLength > 0;
    if (!waiting) ++countedCalls_;
    return result;
}

int CIntelH264StreamDecode::DecodePart(const unsigned char* data, int length, bool endOfStream,
                                       bool pictureData) {
    if (bitstream_.DataOffset != 0 && bitstream_.DataLength != 0) {
        std::memmove(bitstream_.Data, bitstream_.Data + bitstream_.DataOffset, bitstream_.DataLength);
    }
    bitstream_.DataOffset = 0;
    if (length > 0) std::memcpy(bitstream_.Data + bitstream_.DataLength, data, static_cast<size_t>(length));
    bitstream_.DataLength += static_cast<mfxU32>(length);

    if (pictureData) undrained_ = true;
    int result = RunDecoder(&bitstream_);
    if (result == 0 && initialised_ && endOfStream && undrained_) {
        undrained_ = false;
        // The pictures held for reordering come out. The decoder stays set up: a stream may go on
        // without sending its SPS and PPS again (sources that send them out of band), and a new
        // sequence that does not fit is met by the set-up again in RunDecoder.
        result = RunDecoder(nullptr);
    }
    return result;
}

int CIntelH264StreamDecode::RunDecoder(mfxBitstream* bitstream) {
    if (!initialised_ && bitstream) {
        const mfxStatus setUp = SetUpDecoder();
        // Without a whole header yet the bytes stay for the next call; a header that cannot be
        // used is dropped.
        if (setUp != MFX_ERR_NONE) {
            if (setUp != MFX_ERR_MORE_DATA) DiscardBuffered();
            return 0;
        }
    }

    mfxStatus status = MFX_ERR_NONE;
    mfxFrameSurface1* work = nullptr;
    int retries = 0;
    bool reopened = false;
    unsigned long long busySince = 0;
    for (;;) {
        if (status == MFX_ERR_NONE || status == MFX_ERR_MORE_SURFACE) {
            work = FreeSurface();
            if (!work) {
                PrintMfxStatus(MFX_ERR_MEMORY_ALLOC, kSourceName, kLineNoSurface);
                return -4;
            }
        }
        mfxFrameSurface1* output = nullptr;
        mfxSyncPoint sync = nullptr;
        status = MFXVideoDECODE_DecodeFrameAsync(session_, bitstream, work, &output, &sync);
        if (status == MFX_ERR_NONE || (status > MFX_ERR_NONE && sync)) {
            status = MFXVideoCORE_SyncOperation(session_, sync, kSyncWaitMs);
        }
        if (status == MFX_ERR_NONE) {
            retries = 0;
            busySince = 0;
            if (!output) continue;
            ++picturesDecoded_;
            DeliverPicture(output);
            continue;
        }
        if (status == MFX_ERR_MORE_DATA) return 0;
        if (status == MFX_ERR_MORE_SURFACE) {
            // The run time's routine request: the same data again, into another free surface.
            if (++retries > kMaxRetries) {
                PrintMfxError(MFX_ERR_UNDEFINED_BEHAVIOR, kSourceName, kLineDecode);
                DiscardBuffered();
                return MFX_ERR_UNDEFINED_BEHAVIOR;
            }
            continue;
        }
        if (status == MFX_WRN_DEVICE_BUSY) {
            // The device takes no work for now: wait a moment and ask again with the same data. A
            // device that stays busy is a failure; the data stays for the next call.
            const unsigned long long now = GetTickCount64();
            if (!busySince) busySince = now ? now : 1;
            if (now - busySince >= kBusyLimitMs) {
                PrintMfxStatus(MFX_ERR_DEVICE_FAILED, kSourceName, kLineDeviceBusy);
                return MFX_ERR_DEVICE_FAILED;
            }
            Sleep(kBusyWaitMs);
            continue;
        }
        if (status == MFX_ERR_INCOMPATIBLE_VIDEO_PARAM && !reopened && bitstream) {
            // A new sequence that the surfaces cannot hold: the old one's pictures held for
            // reordering come out, then the decoder is set up again from the new header.
            reopened = true;
            RunDecoder(nullptr);
            MFXVideoDECODE_Close(session_);
            initialised_ = false;
            FreeSurfaces();
            if (SetUpDecoder() != MFX_ERR_NONE) {
                DiscardBuffered();
                return 0;
            }
            status = MFX_ERR_NONE;
            continue;
        }
        if (status < MFX_ERR_NONE) {
            // The decoder refused the data: it is dropped and the failure told.
            PrintMfxError(status, kSourceName, kLineDecode);
            DiscardBuffered();
            return status;
        }
        // A warning without a picture repeats the call with the same surface, a bounded number of
        // times.
        if (++retries > kMaxRetries) {
            PrintMfxError(MFX_ERR_UNDEFINED_BEHAVIOR, kSourceName, kLineDecode);
            DiscardBuffered();
            return MFX_ERR_UNDEFINED_BEHAVIOR;
        }
    }
}
