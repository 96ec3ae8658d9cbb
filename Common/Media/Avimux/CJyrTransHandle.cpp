#include "CJyrTransHandle.h"

#include "JyrTransStream.h"
#include "MediaTarget.h"
#include "ZVWin32Base.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace jyrtrans {
namespace {

constexpr size_t kBufferSize = JYR_TRANS_BUFFER_SIZE;
constexpr size_t kRefillSize = 1048576;
// Bytes kept at the end of a full work buffer while skipping an oversized unit, so that a marker
// split by the cut is still found.
constexpr size_t kMarkerTail = kJyrhPrefixSize + 4;

// The handle whose callback the current thread is running, if any.
thread_local const CJyrTransHandle* t_inCallback = nullptr;

class CallbackScope {
public:
    explicit CallbackScope(const CJyrTransHandle* handle) : previous_(t_inCallback) { t_inCallback = handle; }
    ~CallbackScope() { t_inCallback = previous_; }

private:
    const CJyrTransHandle* previous_;
};

// Where a frame of raw H.264 begins in a buffer of mode 0: the first start code of a NAL unit
// that can open an access unit.
constexpr uint32_t kFrameStartTypes =
    1u << kNalSlice | 1u << kNalIdr | 1u << kNalSei | 1u << kNalSps | 1u << kNalPps | 1u << kNalAud;

int AviRate(double fps) {
    // The AVI rate is rounded; a rate that cannot be a frame rate is taken as 25.
    if (!(fps + 0.5 >= 1) || fps > 1e6) return 25;
    return static_cast<int>(fps + 0.5);
}

int FrameRate(double fps) {
    // Mode 1 cuts the rate; below 1 (a division by zero for the frame interval) it is 25.
    if (!(fps >= 1) || fps > 1e6) return 25;
    return static_cast<int>(fps);
}

}  // namespace

CJyrTransHandle::~CJyrTransHandle() {
    std::lock_guard<std::mutex> run(runMu_);
    JoinWorker();
    std::lock_guard<std::recursive_mutex> lock(mu_);
    EndRun();
}

void CJyrTransHandle::SetParameter(JYR_TRANS_PARA para) {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    para_ = para;
}

bool CJyrTransHandle::InAnyCallback() {
    return t_inCallback != nullptr;
}

bool CJyrTransHandle::IsOwnVideo(uint8_t streamId) {
    // A program stream may carry several video streams; the first one met is the handle's.
    if (!IsVideoStreamId(streamId)) return false;
    if (!videoStreamId_) videoStreamId_ = streamId;
    return streamId == videoStreamId_;
}

long CJyrTransHandle::SetFrameCallback(JyrTransDecFrmCB callback, long user) {
    if (!callback) return JYR_TRANS_E_FAIL;
    std::lock_guard<std::recursive_mutex> lock(mu_);
    frameCallback_ = callback;
    frameUser_ = user;
    return JYR_TRANS_OK;
}

long CJyrTransHandle::SetProgressCallback(JyrTransProgressCB callback, long user) {
    if (!callback) return JYR_TRANS_E_FAIL;
    std::lock_guard<std::recursive_mutex> lock(mu_);
    progressCallback_ = callback;
    progressUser_ = user;
    return JYR_TRANS_OK;
}

void CJyrTransHandle::JoinWorker() {
    if (!worker_.joinable()) return;
    stopping_ = true;
    worker_.join();
}

long CJyrTransHandle::EndRun() {
    const long result = StopAvi();
    if (source_) {
        std::fclose(source_);
        source_ = nullptr;
    }
    work_.reset();
    unit_.reset();
    gathered_ = std::vector<uint8_t>();
    readPos_ = writePos_ = 0;
    framing_ = kUnknown;
    fileSize_ = bytesRead_ = 0;
    sourceAtEnd_ = false;
    videoStreamId_ = 0;
    mode_ = kIdle;
    return result;
}

long CJyrTransHandle::Start(const char* source, const char* target) {
    // A start joins the previous run, which may be the one calling or in a callback calling us.
    if (InAnyCallback()) return JYR_TRANS_E_FAIL;
    if (source && !target) return JYR_TRANS_E_FAIL;
    // The target would be made over the source before it is read.
    if (source && media::SameFile(source, target)) return JYR_TRANS_E_FAIL;
    std::lock_guard<std::mutex> run(runMu_);
    JoinWorker();
    stopping_ = false;
    std::lock_guard<std::recursive_mutex> lock(mu_);
    EndRun();
    timeStamp_ = frameInterval_ = 0;
    if (!source && !target) {
        work_.reset(new (std::nothrow) uint8_t[kBufferSize]);
        unit_.reset(new (std::nothrow) uint8_t[kBufferSize]);
        if (!work_ || !unit_) {
            EndRun();
            return JYR_TRANS_E_FAIL;
        }
        mode_ = kUnitsToFrames;
        return JYR_TRANS_OK;
    }
    if (!source) {
        if (OpenOutput(target) != JYR_TRANS_OK) return JYR_TRANS_E_FAIL;
        mode_ = kStreamToAvi;
        return JYR_TRANS_OK;
    }
    // The source is checked before the target is created, so that a bad source leaves no file.
    if (OpenSource(source) != JYR_TRANS_OK || OpenOutput(target) != JYR_TRANS_OK) {
        EndRun();
        return JYR_TRANS_E_FAIL;
    }
    mode_ = kFileToAvi;
    try {
        worker_ = std::thread([this] { Worker(); });
    } catch (...) {
        EndRun();
        return JYR_TRANS_E_FAIL;
    }
    return JYR_TRANS_OK;
}

// Whether the file is RIFF chunks end to end: the finishing writes set each chunk's size, so a
// file whose end did not reach the disk keeps a size it does not hold, or ends inside a chunk.
static bool IsWholeRiff(const char* path) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    bool whole = fseeko(f, 0, SEEK_END) == 0;
    const int64_t size = whole ? int64_t(ftello(f)) : -1;
    int64_t at = 0;
    while (whole && at < size) {
        unsigned char head[8] = {};
        whole = fseeko(f, off_t(at), SEEK_SET) == 0 && std::fread(head, 1, sizeof head, f) == sizeof head &&
                std::memcmp(head, "RIFF", 4) == 0;
        if (!whole) break;
        const uint32_t length = head[4] | head[5] << 8 | head[6] << 16 | uint32_t(head[7]) << 24;
        at += 8 + int64_t(length) + (length & 1);
    }
    std::fclose(f);
    return whole && size > 0 && at == size;
}

long CJyrTransHandle::OpenOutput(const char* target) {
    std::unique_ptr<AviOutput> output(new (std::nothrow) AviOutput);
    if (!output) return JYR_TRANS_E_FAIL;
    AVIFileInit();
    if (AVIFileOpenA(&output->file, target, OF_WRITE | OF_CREATE, nullptr) != AVIERR_OK) {
        AVIFileExit();
        return JYR_TRANS_E_FAIL;
    }
    output->path = target;
    output_ = std::move(output);
    streamState_ = 0;
    return JYR_TRANS_OK;
}

long CJyrTransHandle::OpenSource(const char* source) {
    work_.reset(new (std::nothrow) uint8_t[kBufferSize]);
    if (!work_) return JYR_TRANS_E_FAIL;
    source_ = std::fopen(source, "rb");
    if (!source_) return JYR_TRANS_E_OPEN_SOURCE;
    if (fseeko(source_, 0, SEEK_END) != 0 || (fileSize_ = ftello(source_)) < 1 ||
        fseeko(source_, 0, SEEK_SET) != 0)
        return JYR_TRANS_E_EMPTY_SOURCE;
    const size_t first = static_cast<size_t>(std::min<int64_t>(fileSize_, kBufferSize));
    writePos_ = std::fread(work_.get(), 1, first, source_);
    bytesRead_ = static_cast<int64_t>(writePos_);
    sourceAtEnd_ = bytesRead_ >= fileSize_ || writePos_ < first;
    const uint8_t* data = work_.get();
    const size_t n = writePos_;

    bool undecided = false;
    const size_t jyrh = FindJyrhUnitStart(data, n, 0, sourceAtEnd_, &undecided);
    const size_t pack = FindPackStart(data, n, 0);
    size_t start = kNotFound;
    if (jyrh != kNotFound) {
        framing_ = kJyrh;
        // The first unit is the last JYRH unit before the first SPS.
        const size_t sps = FindLongStartCode(data, n, 0, kNalSps);
        for (size_t at = jyrh; sps != kNotFound && at != kNotFound && at + kJyrhPrefixSize <= sps;
             at = FindJyrhUnitStart(data, n, at + 4, sourceAtEnd_, &undecided)) {
            start = at;
        }
    } else if (pack != kNotFound) {
        framing_ = kProgramStream;
        start = FindStartCodeWithId(data, n, 0, 0xBB);
    } else {
        framing_ = kRaw;
        start = FindLongStartCode(data, n, 0, kNalSps);
    }
    if (start == kNotFound) return JYR_TRANS_E_NO_UNIT;
    readPos_ = start;
    return JYR_TRANS_OK;
}

long CJyrTransHandle::InputData(const unsigned char* data, unsigned long length) {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    if (stopping_) return JYR_TRANS_OK;
    if (mode_ == kIdle) return JYR_TRANS_E_FAIL;
    if (!data && length) return JYR_TRANS_E_NULL;
    if (mode_ != kUnitsToFrames) return DealDataAvi(data, length);
    if (framing_ == kUnknown) {
        GetFrameType(data, length);
        return JYR_TRANS_OK;
    }
    // Append to the unread bytes; what does not fit is dropped.
    std::memmove(work_.get(), work_.get() + readPos_, writePos_ - readPos_);
    writePos_ -= readPos_;
    readPos_ = 0;
    if (length <= kBufferSize - writePos_) {
        if (length) std::memcpy(work_.get() + writePos_, data, length);
        writePos_ += length;
    }
    unsigned long size = kBufferSize;
    if (GetOneFrame(unit_.get(), &size) == JYR_TRANS_OK) DealDataH264(unit_.get(), size);
    return JYR_TRANS_OK;
}

long CJyrTransHandle::DealDataAvi(const unsigned char* data, unsigned long length) {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    if (!output_) return JYR_TRANS_E_FAIL;
    if (!data && length) return JYR_TRANS_E_NULL;
    if (!length) return JYR_TRANS_E_NO_DATA;
    // However short, a buffer is a frame when it holds one: the P pictures of a still scene take a
    // few dozen bytes. What holds no frame is told by the result.
    const uint8_t* frame = nullptr;
    size_t size = 0;
    if (length >= JYRH_MAGIC_SIZE && std::memcmp(data, JYRH_MAGIC, JYRH_MAGIC_SIZE) == 0) {
        // A JYRH frame: everything after its prefix.
        if (length <= kJyrhPrefixSize) return JYR_TRANS_E_NO_DATA;
        frame = data + kJyrhPrefixSize;
        size = length - kJyrhPrefixSize;
    } else if (const size_t pack = FindPackStart(data, length, 0); pack != kNotFound) {
        std::vector<uint8_t>& gathered = output_->frame;
        gathered.clear();
        bool tooLarge = false;
        const WalkResult walk = WalkProgramStream(data, length, pack, [&](const PesPacket& packet) {
            if (!IsOwnVideo(packet.streamId)) return true;  // audio is passed over
            if (packet.payloadSize > kBufferSize - gathered.size()) {
                tooLarge = true;
                return false;
            }
            gathered.insert(gathered.end(), packet.payload, packet.payload + packet.payloadSize);
            return true;
        });
        if (tooLarge || walk == WalkResult::kOverrun) return JYR_TRANS_E_TOO_LARGE;
        if (walk == WalkResult::kTrailing) OutputDebugStringA("data error !\n");
        frame = gathered.data();
        size = gathered.size();
    } else {
        const size_t start = FindLongStartCodeOf(data, length, 0, kFrameStartTypes);
        if (start == kNotFound) return JYR_TRANS_E_NO_DATA;
        frame = data + start;
        size = length - start;
    }
    if (!size) return JYR_TRANS_E_NO_DATA;
    WriteAvi(frame, size);
    return JYR_TRANS_OK;
}

long CJyrTransHandle::WriteAvi(const unsigned char* data, size_t length) {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    if (!output_ || !data || !length || streamState_ < 0) return JYR_TRANS_E_FAIL;
    if (streamState_ == 0 && output_->stream) streamState_ = 1;  // made by a JyrTrans_CreateStream call
    if (streamState_ == 0) {
        SpsFacts facts;
        if (!ReadSpsFacts(data, length, &facts)) return JYR_TRANS_OK;  // dropped until an SPS comes
        FrmInfo info{facts.width, facts.height, AviRate(facts.fps)};
        // The SPS's timing is exact: the file keeps 30000/1001 where the record would say 30.
        const bool exact = facts.fps >= 1 && facts.fps <= 1e6 && facts.rate <= INT32_MAX && facts.scale <= INT32_MAX;
        if (CreateStream(info, exact ? facts.rate : uint32_t(info.frameRate), exact ? facts.scale : 1) !=
            JYR_TRANS_OK) {
            streamState_ = -1;
            return JYR_TRANS_E_FAIL;
        }
        streamState_ = 1;
    }
    if (!output_->stream || length > static_cast<size_t>(INT32_MAX)) return JYR_TRANS_OK;
    // Only frames with an IDR slice are flagged, so that players seek onto pictures they can show.
    const DWORD flags = HasIdrSlice(data, length) ? AVIIF_KEYFRAME : 0;
    if (AVIStreamWrite(output_->stream, static_cast<LONG>(output_->frames), 1,
                       const_cast<unsigned char*>(data), static_cast<LONG>(length), flags, nullptr,
                       nullptr) != AVIERR_OK) {
        output_->failed = true;
        return JYR_TRANS_E_FAIL;
    }
    ++output_->frames;
    return JYR_TRANS_OK;
}

long CJyrTransHandle::CreateStream(FrmInfo info) {
    return CreateStream(info, static_cast<uint32_t>(info.frameRate), 1);
}

long CJyrTransHandle::CreateStream(FrmInfo info, uint32_t rate, uint32_t scale) {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    if (!output_ || output_->stream || info.width <= 0 || info.height <= 0 || info.frameRate <= 0 || rate == 0 ||
        scale == 0)
        return JYR_TRANS_E_FAIL;
    const DWORD width = static_cast<DWORD>(info.width);
    const DWORD height = static_cast<DWORD>(info.height);
    AVISTREAMINFOA header{};
    header.fccType = streamtypeVIDEO;
    header.fccHandler = mmioFOURCC('h', '2', '6', '4');
    header.dwScale = scale;
    header.dwRate = rate;
    header.dwSuggestedBufferSize = width * height * 4;
    header.dwQuality = static_cast<DWORD>(-1);
    header.rcFrame.right = info.width;
    header.rcFrame.bottom = info.height;
    std::snprintf(header.szName, sizeof header.szName, "VideoStream%d", index_);
    PAVISTREAM stream = nullptr;
    if (AVIFileCreateStreamA(output_->file, &stream, &header) != AVIERR_OK) return JYR_TRANS_E_FAIL;
    BITMAPINFOHEADER format{};
    format.biSize = sizeof format;
    format.biWidth = info.width;
    format.biHeight = info.height;
    format.biPlanes = 1;
    format.biBitCount = 16;
    format.biCompression = mmioFOURCC('H', '2', '6', '4');
    format.biSizeImage = width * height * 2;
    if (AVIStreamSetFormat(stream, 0, &format, sizeof format) != AVIERR_OK) {
        AVIStreamRelease(stream);
        return JYR_TRANS_E_FAIL;
    }
    output_->stream = stream;
    return JYR_TRANS_OK;
}

long CJyrTransHandle::GetFrameType(const unsigned char* data, unsigned long length) {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    if (mode_ != kUnitsToFrames) return JYR_TRANS_E_FAIL;
    if (!data && length) return JYR_TRANS_E_NULL;
    if (length > kBufferSize - writePos_) return JYR_TRANS_E_TOO_LARGE;
    if (length) std::memcpy(work_.get() + writePos_, data, length);
    writePos_ += length;
    const uint8_t* buffered = work_.get() + readPos_;
    const size_t n = writePos_ - readPos_;
    bool undecided = false;
    size_t marker = FindJyrhUnitStart(buffered, n, 0, false, &undecided);
    Framing framing = kJyrh;
    if (marker == kNotFound) {
        marker = FindPackStart(buffered, n, 0);
        framing = kProgramStream;
    }
    if (marker == kNotFound) {
        marker = FindLongStartCode(buffered, n, 0, kNalSps);
        framing = kRaw;
    }
    if (marker == kNotFound) {
        // Keep the last bytes: a marker split across two calls is found with the next data.
        const size_t keep = std::min<size_t>(n, 4);
        std::memmove(work_.get(), buffered + n - keep, keep);
        readPos_ = 0;
        writePos_ = keep;
        return framing_ = kUnknown;
    }
    std::memmove(work_.get(), buffered + marker, n - marker);
    readPos_ = 0;
    writePos_ = n - marker;
    return framing_ = framing;
}

long CJyrTransHandle::GetOneFrame(unsigned char* out, unsigned long* length) {
    if (!out || !length) return JYR_TRANS_E_NULL;
    std::lock_guard<std::recursive_mutex> lock(mu_);
    if (mode_ != kUnitsToFrames) return JYR_TRANS_E_FAIL;
    const uint8_t* buffered = work_.get() + readPos_;
    const size_t n = writePos_ - readPos_;
    if (n < 5) return JYR_TRANS_E_FAIL;
    size_t end = kNotFound;
    bool undecided = false;
    switch (framing_) {
        case kProgramStream:
            end = FindPackStart(buffered, n, 4);
            break;
        case kJyrh:
            end = FindJyrhUnitStart(buffered, n, 4, false, &undecided);
            if (undecided) end = kNotFound;
            break;
        case kRaw:
            end = FindLongStartCode(buffered, n, 5, kNalSps);
            break;
        default:
            return JYR_TRANS_E_FAIL;
    }
    if (end == kNotFound) return JYR_TRANS_E_FAIL;
    if (end > *length) return JYR_TRANS_E_TOO_LARGE;  // the unit stays buffered
    std::memcpy(out, buffered, end);
    *length = static_cast<unsigned long>(end);
    readPos_ += end;
    return JYR_TRANS_OK;
}

void CJyrTransHandle::DeliverFrame(JYR_FRM_INFO* info) {
    // None once a stop has returned, also one asked from inside a callback.
    if (!frameCallback_ || stopping_) return;
    CallbackScope scope(this);
    frameCallback_(index_, info, frameUser_);
}

long CJyrTransHandle::DealDataH264(const unsigned char* unit, unsigned long length) {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    if (!unit && length) return JYR_TRANS_E_NULL;
    if (length < 5) return JYR_TRANS_OK;
    const uint8_t* video = unit;
    size_t size = length;
    bool key = false;
    if (framing_ == kProgramStream) {
        key = FindStartCodeWithId(unit, std::min<size_t>(length, 50), 0, 0xBB) != kNotFound;
        const size_t pack = FindPackStart(unit, length, 0);
        if (pack == kNotFound) return JYR_TRANS_OK;
        uint64_t scr = 0;
        if (ReadScrBase(unit, length, pack, &scr)) timeStamp_ = static_cast<int64_t>(scr / 90000);
        gathered_.clear();
        bool gathering = true;
        const WalkResult walk = WalkProgramStream(unit, length, pack, [&](const PesPacket& packet) {
            if (IsAudioStreamId(packet.streamId)) {
                JYR_FRM_INFO audio{};
                audio.frameKind = JYR_FRAME_KEY;
                audio.mediaType = JYR_MEDIA_AUDIO;
                audio.data = const_cast<unsigned char*>(packet.payload);
                audio.length = static_cast<uint32_t>(packet.payloadSize);
                audio.timeStamp = timeStamp_;
                audio.sampleRate = 8000;
                audio.bitsPerSample = 16;
                audio.channels = 1;
                DeliverFrame(&audio);
            } else if (gathering && IsOwnVideo(packet.streamId)) {
                if (packet.payloadSize > kBufferSize - gathered_.size()) {
                    gathering = false;
                } else {
                    gathered_.insert(gathered_.end(), packet.payload, packet.payload + packet.payloadSize);
                }
            }
            return true;
        });
        if (walk != WalkResult::kComplete) OutputDebugStringA("data error !\n");
        video = gathered_.data();
        size = gathered_.size();
    } else {
        if (framing_ == kJyrh) {
            if (length <= kJyrhPrefixSize) return JYR_TRANS_OK;
            video += kJyrhPrefixSize;
            size -= kJyrhPrefixSize;
        }
        key = FindLongStartCode(video, size, 0, kNalSps) != kNotFound;
        timeStamp_ += frameInterval_;
    }
    JYR_FRM_INFO info{};
    if (key) {
        SpsFacts facts;
        if (ReadSpsFacts(video, size, &facts)) {
            info.frameRate = FrameRate(facts.fps);
            info.width = facts.width;
            info.height = facts.height;
            frameInterval_ = 1000 / info.frameRate;
        }
    }
    if (!size) return JYR_TRANS_OK;
    info.frameKind = key ? JYR_FRAME_KEY : JYR_FRAME_OTHER;
    info.mediaType = JYR_MEDIA_VIDEO;
    info.data = const_cast<unsigned char*>(video);
    info.length = static_cast<uint32_t>(size);
    info.timeStamp = timeStamp_;
    DeliverFrame(&info);
    return JYR_TRANS_OK;
}

long CJyrTransHandle::Stop() {
    stopping_ = true;
    // From inside a callback (the conversion's progress, or a frame inside InputData), of this
    // handle or of another, the run cannot be waited for here: it may be the caller, or be in its
    // own callback stopping the caller's handle. The flag ends it and a later Stop or Release
    // closes it.
    if (InAnyCallback()) return JYR_TRANS_OK;
    std::lock_guard<std::mutex> run(runMu_);
    JoinWorker();
    std::lock_guard<std::recursive_mutex> lock(mu_);
    if (mode_ == kUnitsToFrames) return JYR_TRANS_OK;
    return EndRun();
}

long CJyrTransHandle::StopAvi() {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    if (!output_) return JYR_TRANS_OK;
    bool failed = output_->failed;
    const bool written = output_->frames > 0;
    const std::string path = output_->path;
    if (output_->stream) AVIStreamRelease(output_->stream);
    AVIFileRelease(output_->file);  // answers the references left, not whether the file was finished
    output_.reset();
    streamState_ = 0;
    AVIFileExit();
    if (!failed && written && !IsWholeRiff(path.c_str())) failed = true;
    return failed ? JYR_TRANS_E_FAIL : JYR_TRANS_OK;
}

long CJyrTransHandle::Release() {
    if (InAnyCallback()) return JYR_TRANS_E_FAIL;
    std::lock_guard<std::mutex> run(runMu_);
    JoinWorker();
    std::lock_guard<std::recursive_mutex> lock(mu_);
    EndRun();
    frameCallback_ = nullptr;
    progressCallback_ = nullptr;
    frameUser_ = progressUser_ = 0;
    timeStamp_ = frameInterval_ = 0;
    stopping_ = false;
    return JYR_TRANS_OK;
}

void CJyrTransHandle::ReportProgress(unsigned percent) {
    if (!progressCallback_ || stopping_) return;
    CallbackScope scope(this);
    progressCallback_(index_, &percent, progressUser_);
}

bool CJyrTransHandle::Refill() {
    std::memmove(work_.get(), work_.get() + readPos_, writePos_ - readPos_);
    writePos_ -= readPos_;
    readPos_ = 0;
    const size_t space = kBufferSize - writePos_;
    if (!space) return false;
    const size_t want =
        static_cast<size_t>(std::min<int64_t>({static_cast<int64_t>(space), static_cast<int64_t>(kRefillSize),
                                               std::max<int64_t>(fileSize_ - bytesRead_, 0)}));
    const size_t got = want ? std::fread(work_.get() + writePos_, 1, want, source_) : 0;
    writePos_ += got;
    bytesRead_ += static_cast<int64_t>(got);
    if (got < want || got == 0 || bytesRead_ >= fileSize_) sourceAtEnd_ = true;
    return true;
}

// One unit of the source file: a JYRH frame, a pack of the program stream or an access unit.
void CJyrTransHandle::WriteFileUnit(const uint8_t* unit, size_t size, ElementaryStream& es, bool atEnd) {
    if (framing_ == kJyrh) {
        if (size > kJyrhPrefixSize) WriteAvi(unit + kJyrhPrefixSize, size - kJyrhPrefixSize);
        return;
    }
    if (framing_ == kRaw) {
        WriteAvi(unit, size);
        return;
    }
    // A program stream: its video payloads form an elementary stream that is cut into access
    // units, since a pack holds a piece of a frame as often as a whole one.
    std::vector<uint8_t>& bytes = es.bytes;
    WalkProgramStream(unit, size, 0, [&](const PesPacket& packet) {
        if (!IsOwnVideo(packet.streamId)) return true;
        if (packet.payloadSize > kBufferSize - (bytes.size() - es.start)) {
            // An access unit larger than the work buffer is dropped.
            bytes.clear();
            es.start = 0;
            es.scan = AccessUnitScan{};
            return true;
        }
        bytes.insert(bytes.end(), packet.payload, packet.payload + packet.payloadSize);
        return true;
    });
    for (size_t end;
         (end = FindAccessUnitEnd(bytes.data(), bytes.size(), es.start, &es.scan)) != kNotFound;) {
        WriteAvi(bytes.data() + es.start, end - es.start);
        es.start = end;
    }
    if (atEnd && es.start < bytes.size()) {
        WriteAvi(bytes.data() + es.start, bytes.size() - es.start);
        es.start = bytes.size();
    }
    if (es.start > kRefillSize || es.start == bytes.size()) {
        bytes.erase(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(es.start));
        es.start = 0;
    }
}

void CJyrTransHandle::Worker() {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    ElementaryStream es;    // of a program stream
    AccessUnitScan scan;    // of a raw stream, at readPos_
    bool skipping = false;  // dropping a unit that did not fit the work buffer
    while (!stopping_) {
        uint8_t* data = work_.get();
        size_t end = kNotFound;
        bool undecided = false;
        if (writePos_ - readPos_ > 4) {
            switch (framing_) {
                case kJyrh:
                    end = FindJyrhUnitStart(data, writePos_, readPos_ + 4, sourceAtEnd_, &undecided);
                    if (undecided) end = kNotFound;
                    break;
                case kProgramStream:
                    end = FindPackStart(data, writePos_, readPos_ + 4);
                    break;
                default:
                    end = FindAccessUnitEnd(data, writePos_, readPos_, &scan);
                    break;
            }
        }
        if (end == kNotFound) {
            if (!sourceAtEnd_) {
                if (!Refill()) {
                    readPos_ = writePos_ - kMarkerTail;
                    scan = AccessUnitScan{};
                    skipping = true;
                }
                continue;
            }
            // The end of the file: what follows the last marker is the last unit.
            if (readPos_ < writePos_ && !skipping)
                WriteFileUnit(data + readPos_, writePos_ - readPos_, es, true);
            else if (framing_ == kProgramStream)
                WriteFileUnit(data, 0, es, true);
            readPos_ = writePos_;
            break;
        }
        if (!skipping) WriteFileUnit(data + readPos_, end - readPos_, es, false);
        skipping = false;
        readPos_ = end;
        const int64_t consumed = bytesRead_ - static_cast<int64_t>(writePos_ - readPos_);
        // 100 is said once, when the whole file is done.
        ReportProgress(static_cast<unsigned>(std::min<int64_t>(consumed * 100 / fileSize_, 99)));
    }
    if (!stopping_) ReportProgress(100);
}

}  // namespace jyrtrans
