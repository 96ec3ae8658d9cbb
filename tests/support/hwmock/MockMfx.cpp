// A stand-in for the Media SDK dispatcher (libmfx.so.1) that decodes with libavcodec. It answers
// the decoder calls the way the hardware run time does: the header call reads the SPS, the
// decoder needs whole access units, writes NV12 into the caller's surfaces at their pitch, keeps
// reference surfaces locked, refuses a sequence larger than its surfaces, and gives the pictures
// it holds when called without a bitstream.
#include "MockH264.h"
#include "MockMfxTypes.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

using namespace mockmfx;

namespace {

struct MockSession {
    hwmock::AvcDecoder decoder;
    bool open = false;
    int surfaceWidth = 0;
    int surfaceHeight = 0;
    int referenceFrames = 1;
    uint32_t frameOrder = 0;
    uintptr_t syncCounter = 0;
    std::deque<AVFrame*> pending;
    std::deque<FrameSurface1*> locked;
};

std::mutex g_lock;
std::map<std::string, int> g_calls;
Status g_forcedStatus = kErrNone;
int g_forcedCalls = -1;  // decode calls left that answer the forced status; -1: all

void Count(const char* function) {
    std::lock_guard<std::mutex> guard(g_lock);
    ++g_calls[function];
}

Status ForcedStatus() {
    std::lock_guard<std::mutex> guard(g_lock);
    if (g_forcedCalls == 0) return kErrNone;
    if (g_forcedCalls > 0) --g_forcedCalls;
    return g_forcedStatus;
}

MockSession* Get(Session session) {
    return reinterpret_cast<MockSession*>(session);
}

void DropPending(MockSession* s) {
    for (AVFrame* frame : s->pending) av_frame_free(&frame);
    s->pending.clear();
    for (FrameSurface1* surface : s->locked) surface->Data.Locked = 0;
    s->locked.clear();
}

void Consume(Bitstream* bs, size_t bytes) {
    bs->DataOffset += static_cast<uint32_t>(bytes);
    bs->DataLength -= static_cast<uint32_t>(bytes);
}

// A picture into the caller's surface; the surface stays locked while it serves as reference.
void Output(MockSession* s, AVFrame* frame, FrameSurface1* work, uint64_t timeStamp) {
    const int pitch = (static_cast<int>(work->Data.PitchHigh) << 16) | work->Data.PitchLow;
    hwmock::WriteNv12(frame, work->Data.Y, work->Data.UV, pitch, work->Info.Height);
    work->Info.CropX = static_cast<uint16_t>(frame->crop_left);
    work->Info.CropY = static_cast<uint16_t>(frame->crop_top);
    work->Info.CropW = static_cast<uint16_t>(frame->width - frame->crop_left - frame->crop_right);
    work->Info.CropH = static_cast<uint16_t>(frame->height - frame->crop_top - frame->crop_bottom);
    work->Data.TimeStamp = timeStamp;
    work->Data.FrameOrder = s->frameOrder++;
    work->Data.Locked = 1;
    s->locked.push_back(work);
    while (static_cast<int>(s->locked.size()) > s->referenceFrames) {
        s->locked.front()->Data.Locked = 0;
        s->locked.pop_front();
    }
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int MockMfx_CallCount(const char* function) {
    std::lock_guard<std::mutex> guard(g_lock);
    auto it = g_calls.find(function);
    return it == g_calls.end() ? 0 : it->second;
}

__attribute__((visibility("default"))) void MockMfx_ForceDecodeStatus(int status) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_forcedStatus = status;
    g_forcedCalls = -1;
}

__attribute__((visibility("default"))) void MockMfx_ForceDecodeStatusFor(int status, int calls) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_forcedStatus = status;
    g_forcedCalls = calls;
}

__attribute__((visibility("default"))) Status MFXInit(int impl, Version* version, Session* session) {
    Count("MFXInit");
    if (!session) return kErrNullPtr;
    *session = reinterpret_cast<Session>(new MockSession);
    return kErrNone;
}

__attribute__((visibility("default"))) Status MFXClose(Session session) {
    Count("MFXClose");
    MockSession* s = Get(session);
    if (!s) return kErrNullPtr;
    DropPending(s);
    delete s;
    return kErrNone;
}

__attribute__((visibility("default"))) Status MFXVideoDECODE_DecodeHeader(Session session, Bitstream* bs,
                                                                          VideoParam* par) {
    Count("MFXVideoDECODE_DecodeHeader");
    if (!session || !bs || !par || !bs->Data) return kErrNullPtr;
    const uint8_t* data = bs->Data + bs->DataOffset;
    const size_t size = bs->DataLength;
    const size_t sps = hwmock::FindNal(data, size, 7);
    if (sps == size) {
        Consume(bs, size);
        return kErrMoreData;
    }
    Consume(bs, sps);  // what came before the SPS is skipped
    const size_t pps = hwmock::FindNal(data + sps, size - sps, 8);
    if (pps == size - sps) return kErrMoreData;
    const uint8_t* nal = data + sps;
    while (*nal == 0) ++nal;
    ++nal;  // past 01
    hwmock::SpsGeometry g;
    if (!hwmock::ReadSpsGeometry(nal, data + sps + pps - nal, &g)) return kErrUnsupported;
    FrameInfo& info = par->mfx.FrameInfo;
    info.Width = static_cast<uint16_t>(g.codedWidth);
    info.Height = static_cast<uint16_t>(g.frameMbsOnly ? g.codedHeight : (g.codedHeight + 31) & ~31);
    info.CropX = static_cast<uint16_t>(g.cropLeft);
    info.CropY = static_cast<uint16_t>(g.cropTop);
    info.CropW = static_cast<uint16_t>(g.codedWidth - g.cropLeft - g.cropRight);
    info.CropH = static_cast<uint16_t>(g.codedHeight - g.cropTop - g.cropBottom);
    info.FourCC = kFourccNv12;
    info.ChromaFormat = kChroma420;
    info.PicStruct = g.frameMbsOnly ? kPicStructProgressive : 0;
    info.FrameRateExtN = g.timeScale;
    info.FrameRateExtD = g.numUnitsInTick * 2;
    par->mfx.CodecId = kCodecAvc;
    Get(session)->referenceFrames = g.numRefFrames > 0 ? g.numRefFrames : 1;
    return kErrNone;
}

__attribute__((visibility("default"))) Status MFXVideoDECODE_QueryIOSurf(Session session, VideoParam* par,
                                                                         FrameAllocRequest* request) {
    Count("MFXVideoDECODE_QueryIOSurf");
    if (!session || !par || !request) return kErrNullPtr;
    std::memset(request, 0, sizeof *request);
    request->Info = par->mfx.FrameInfo;
    const int references = Get(session)->referenceFrames;
    request->NumFrameMin = static_cast<uint16_t>(references + 1);
    request->NumFrameSuggested = static_cast<uint16_t>(references + 2);
    return kErrNone;
}

__attribute__((visibility("default"))) Status MFXVideoDECODE_Init(Session session, VideoParam* par) {
    Count("MFXVideoDECODE_Init");
    MockSession* s = Get(session);
    if (!s || !par) return kErrNullPtr;
    if (par->mfx.CodecId != kCodecAvc || par->mfx.FrameInfo.FourCC != kFourccNv12)
        return kErrInvalidVideoParam;
    s->surfaceWidth = par->mfx.FrameInfo.Width;
    s->surfaceHeight = par->mfx.FrameInfo.Height;
    DropPending(s);
    s->open = s->decoder.Open(true);
    return s->open ? kErrNone : kErrUnknown;
}

__attribute__((visibility("default"))) Status MFXVideoDECODE_Close(Session session) {
    Count("MFXVideoDECODE_Close");
    MockSession* s = Get(session);
    if (!s) return kErrNullPtr;
    DropPending(s);
    s->decoder.Close();
    s->open = false;
    return kErrNone;
}

__attribute__((visibility("default"))) Status MFXVideoDECODE_DecodeFrameAsync(Session session, Bitstream* bs,
                                                                              FrameSurface1* work,
                                                                              FrameSurface1** out,
                                                                              SyncPoint* sync) {
    Count("MFXVideoDECODE_DecodeFrameAsync");
    MockSession* s = Get(session);
    if (!s || !work || !out || !sync) return kErrNullPtr;
    *out = nullptr;
    *sync = nullptr;
    if (const Status forced = ForcedStatus(); forced != kErrNone) return forced;
    if (!s->open) return kErrUnknown;
    if (work->Data.Locked) return kErrMoreSurface;
    const uint64_t timeStamp = bs ? bs->TimeStamp : 0;
    while (s->pending.empty() && bs && bs->Data) {
        const uint8_t* data = bs->Data + bs->DataOffset;
        const size_t au = hwmock::CompleteAccessUnit(data, bs->DataLength);
        if (au == 0) return kErrMoreData;
        // A sequence larger than the surfaces needs a new initialisation; the SPS stays unread.
        const size_t sps = hwmock::FindNal(data, au, 7);
        if (sps < au) {
            const uint8_t* nal = data + sps;
            while (*nal == 0) ++nal;
            ++nal;
            hwmock::SpsGeometry g;
            if (hwmock::ReadSpsGeometry(nal, data + au - nal, &g) &&
                (g.codedWidth > s->surfaceWidth || g.codedHeight > s->surfaceHeight)) {
                return kErrIncompatibleVideoParam;
            }
        }
        std::vector<AVFrame*> pictures;
        s->decoder.Decode(data, au, &pictures);
        Consume(bs, au);
        for (AVFrame* picture : pictures) s->pending.push_back(picture);
    }
    // Without a bitstream the caller drains the pictures held for reordering.
    if (s->pending.empty() && !bs) {
        std::vector<AVFrame*> pictures;
        s->decoder.Drain(&pictures);
        for (AVFrame* picture : pictures) s->pending.push_back(picture);
    }
    if (s->pending.empty()) return kErrMoreData;
    AVFrame* frame = s->pending.front();
    s->pending.pop_front();
    if (frame->width > s->surfaceWidth || frame->height > work->Info.Height) {
        av_frame_free(&frame);
        return kErrIncompatibleVideoParam;
    }
    Output(s, frame, work, timeStamp);
    av_frame_free(&frame);
    *out = work;
    *sync = reinterpret_cast<SyncPoint>(++s->syncCounter);
    return kErrNone;
}

__attribute__((visibility("default"))) Status MFXVideoCORE_SyncOperation(Session session, SyncPoint sync,
                                                                         uint32_t wait) {
    Count("MFXVideoCORE_SyncOperation");
    return session && sync ? kErrNone : kErrNullPtr;
}

// What else the dispatcher exports and FFmpeg's libraries link against: no session of this double
// encodes, processes frames or joins another.
#define MOCK_UNSUPPORTED(name)                             \
    __attribute__((visibility("default"))) Status name() { \
        Count(#name);                                      \
        return kErrUnsupported;                            \
    }
MOCK_UNSUPPORTED(MFXInitEx)
MOCK_UNSUPPORTED(MFXJoinSession)
MOCK_UNSUPPORTED(MFXQueryIMPL)
MOCK_UNSUPPORTED(MFXQueryVersion)
MOCK_UNSUPPORTED(MFXVideoCORE_GetHandle)
MOCK_UNSUPPORTED(MFXVideoCORE_SetFrameAllocator)
MOCK_UNSUPPORTED(MFXVideoCORE_SetHandle)
MOCK_UNSUPPORTED(MFXVideoENCODE_Close)
MOCK_UNSUPPORTED(MFXVideoENCODE_EncodeFrameAsync)
MOCK_UNSUPPORTED(MFXVideoENCODE_GetVideoParam)
MOCK_UNSUPPORTED(MFXVideoENCODE_Init)
MOCK_UNSUPPORTED(MFXVideoENCODE_Query)
MOCK_UNSUPPORTED(MFXVideoENCODE_QueryIOSurf)
MOCK_UNSUPPORTED(MFXVideoENCODE_Reset)
MOCK_UNSUPPORTED(MFXVideoVPP_Close)
MOCK_UNSUPPORTED(MFXVideoVPP_Init)
MOCK_UNSUPPORTED(MFXVideoVPP_RunFrameVPPAsync)
MOCK_UNSUPPORTED(MFXVideoUSER_Load)

}  // extern "C"
