/*
 * Connects live, recorded and slice streams from the server to a decoder plug-in. Opening gets the
 * server stream first and the decoder second; the static OnPacket callbacks then feed packets to
 * the plug-in, whose pictures go to the host's callback or, for slices, to the slice worker.
 * m_stream holds the open handle, with 0 for none, and packets are ignored while m_decoderOpen is
 * false. Live and slice streams are closed before their plug-in, because packets may use it until
 * the server library's close returns.
 */
#include "channels/StreamChannels.h"

#include "SdkLog.h"
#include "channels/ChannelLog.h"
#include "SdkUtil.h"
#include "VmsclientError.h"
#include "channels/ChannelManager.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

namespace VMSCLIENT {

namespace {
// Longest time a slice packet is held for the previous picture; a picture that never comes delays
// the stream but cannot block it.
constexpr int kPacingWaitMs = 500;
constexpr int kRetryDelayMs = 20;

void TakeStreamTypes(const VODSStreamInfo& info, int* video, int* audio) {
    // The count comes from the server's reply and is limited to 0..4 before it indexes the
    // entries. A kind that is absent leaves its output as it was, and of two entries of one kind
    // the later wins.
    const int count = std::clamp(info.count, 0, 4);
    for (int i = 0; i < count; ++i) {
        if (info.entries[i].kind == 1) *video = info.entries[i].codec;
        if (info.entries[i].kind == 2) *audio = info.entries[i].codec;
    }
}

void NotifyException(int stream, int code) {
    const MediaCallbackStore::Exception cb = GetMediaCallbacks().GetException();
    if (cb.callback) cb.callback(stream, 0, code, nullptr, cb.user);
}
}  // namespace

// ---- real-time stream ------------------------------------------------------------------------

CRealTimeStreamChannel::~CRealTimeStreamChannel() {
    CloseRealTimeStream();
}

int CRealTimeStreamChannel::Open(const char* url, int* streamHandle, DecodedFrameCallback callback, void* user) {
    std::lock_guard<std::mutex> g(m_mutex);
    m_streamType = 0;
    m_audioCodec = 0;
    int stream = 0;
    // Stands when the library has no SSOpen, so that case takes the same failure path as a refused
    // stream.
    int rc = VMS_NOT_INITIALISED;
    if (m_lib.SSOpen)
        rc = MapServerError(m_lib.SSOpen(url, &stream, &CRealTimeStreamChannel::OnPacket, this, &m_streamType, 0, 0));
    // A handle of 0 counts as failure even with a good code, since 0 in m_stream means that
    // nothing is open.
    if (rc != 0 || stream == 0) {
        m_stream = 0;
        LogText(kLogError, "向流媒体取原始码流失败,错误码:", std::to_string(rc));
        return CHANNEL_OPEN_FAILED;
    }
    m_stream = stream;
    SetDecodedCallback(callback, user);
    // The decoder is opened before SSPlay, as OnPacket discards whatever arrives without one.
    if (!OpenDecoderForCallback(&CVideoChannel::DecodedRelay, this)) {
        if (m_lib.SSClose) m_lib.SSClose(stream);
        ClosePlugin();
        DropPlugin();
        m_stream = 0;
        return CHANNEL_NO_DECODER;
    }
    if (streamHandle) *streamHandle = stream;
    rc = m_lib.SSPlay ? MapServerError(m_lib.SSPlay(stream)) : VMS_NOT_INITIALISED;
    // Undone in the order of a normal close: stream, plug-in, then the handle. The caller gets the
    // server's code here, not a channel code.
    if (rc != 0) {
        if (m_lib.SSClose) m_lib.SSClose(stream);
        ClosePlugin();
        m_decoderOpen = false;
        DropPlugin();
        m_stream = 0;
        return rc;
    }
    return 0;
}

int CRealTimeStreamChannel::CloseRealTimeStream() {
    std::unique_lock<std::mutex> g(m_mutex, std::defer_lock);
    // From the stream's own callback while another close ends it: over once that callback returns.
    if (!LockForClose(g, m_closingStream)) return 0;
    // Closing twice, or closing what was never opened, ends here with 0.
    const int stream = m_stream.load();
    if (!stream) return 0;
    const ClosingMark closing(m_closingStream);
    // The stream first: its packets use the callback and the plug-in until SSClose returns.
    const int rc = m_lib.SSClose ? MapServerError(m_lib.SSClose(stream)) : VMS_NOT_INITIALISED;
    // A failed close is only logged: the plug-in and the state are released all the same, and the
    // result is still 0.
    if (rc != 0) LogText(kLogError, "关闭流媒体原始码流失败,错误码:", std::to_string(rc));
    SetDecodedCallback(nullptr, nullptr);
    if (!ClosePlugin()) LogText(kLogError, "关闭SDK解码库失败");
    DropPlugin();
    m_decoderOpen = false;
    m_stream = 0;
    m_streamType = 0;
    m_audioCodec = 0;
    return 0;
}

void CRealTimeStreamChannel::OnPacket(int, SSPacketInfo info, const char* data, int length, void* user) {
    auto* self = static_cast<CRealTimeStreamChannel*>(user);
    if (!self || info.kind < SS_KIND_HEADER || info.kind > SS_KIND_VIDEO || !self->m_decoderOpen.load()) return;
    const CallbackScope scope(self);
    self->m_sdk.InputData(PacketDataType(info.kind), data, length, &CVideoChannel::DecodedRelay, self);
}

void CRealTimeStreamChannel::OnStreamException(int kind, int code) {
    if (kind == 0 || kind == 1) NotifyException(m_stream.load(), code);
}

// ---- record stream ---------------------------------------------------------------------------

CRecordStreamChannel::~CRecordStreamChannel() {
    if (m_stream.load()) PlayCtrl(2, nullptr, 0);
}

int CRecordStreamChannel::CloseChannel() {
    // After a stop under way: the end does not leave the stream to it, since the server library's
    // end would wait for that stop's stream.
    std::unique_lock<std::mutex> g(m_mutex, std::defer_lock);
    if (!LockForClose(g, m_closingStream)) return 0;
    StopRecordedStream();
    SetSpeed(1);
    return 0;
}

int CRecordStreamChannel::Open(const char* url, int* streamHandle, DecodedFrameCallback callback, void* user) {
    // A channel that is still playing is stopped first; if that fails, its code is returned and
    // nothing new is opened.
    if (m_stream.load()) {
        // The stop sets the speed back.
        const int rc = PlayCtrl(2, nullptr, 0);
        if (rc != 0) return rc;
    }
    std::lock_guard<std::mutex> g(m_mutex);
    SetDecodedCallback(callback, user);
    // Zeroed so that no types from an earlier stream remain; with count 0, TakeStreamTypes finds
    // none.
    std::memset(&m_info, 0, sizeof m_info);
    m_streamType = 0;
    m_audioCodec = 0;
    int stream = 0;
    int rc = OpenVodStream(url, 1, &CRecordStreamChannel::OnPacket, this, &m_info, &stream);
    if (rc != 0 || stream == 0) {
        LogText(kLogError, "向VODS服务取原始码流失败,错误码:", std::to_string(rc));
        return CHANNEL_OPEN_FAILED;
    }
    m_stream = stream;
    {
        int audio = 0;
        TakeStreamTypes(m_info, &m_streamType, &audio);
        m_audioCodec = audio;
    }
    if (!OpenDecoderForCallback(&CVideoChannel::DecodedRelay, this)) {
        if (m_lib.VODSClose) m_lib.VODSClose(stream);
        ClosePlugin();
        DropPlugin();
        m_stream = 0;
        return CHANNEL_NO_DECODER;
    }
    rc = SendServerCommand(1, 0, 0);
    // The stream and its decoder exist by now, so a refused play command has to release both.
    if (rc != 0) {
        LogText(kLogError, "发送播放录像命令失败");
        if (m_lib.VODSClose) m_lib.VODSClose(stream);
        // The decoder opened above is not left behind.
        ClosePlugin();
        m_decoderOpen = false;
        DropPlugin();
        m_stream = 0;
        return rc;
    }
    if (streamHandle) *streamHandle = stream;
    SetSpeed(1);
    return 0;
}

void CRecordStreamChannel::OnPacket(int, SSPacketInfo info, const char* data, int length, void* user) {
    auto* self = static_cast<CRecordStreamChannel*>(user);
    if (!self || info.kind < SS_KIND_HEADER || info.kind > SS_KIND_VIDEO || !self->m_decoderOpen.load()) return;
    const CallbackScope scope(self);
    // Headers and packets without a time leave the last time alone. The step through uint32_t
    // keeps times from 2147483648 up positive in the 64-bit value.
    if (info.timeSec != 0 && info.kind != SS_KIND_HEADER) self->m_lastPacketTime = int64_t(uint32_t(info.timeSec));
    self->m_sdk.InputData(PacketDataType(info.kind), data, length, &CVideoChannel::DecodedRelay, self);
}

void CRecordStreamChannel::OnStreamException(int kind, int code) {
    if (kind == 0 || kind == 1) NotifyException(m_stream.load(), code);
}

// ---- slices ----------------------------------------------------------------------------------

void CSliceChannel::PacingEvent::Set() {
    std::lock_guard<std::mutex> g(m_lock);
    m_set = true;
    m_cv.notify_all();
}

void CSliceChannel::PacingEvent::Reset() {
    std::lock_guard<std::mutex> g(m_lock);
    m_set = false;
}

// Does not tell a set event from a timeout; the caller goes on in both cases.
void CSliceChannel::PacingEvent::Wait(int ms) {
    std::unique_lock<std::mutex> g(m_lock);
    m_cv.wait_for(g, std::chrono::milliseconds(ms), [this] { return m_set; });
}

CSliceChannel::CSliceChannel(ServerLibrary& lib) : CVideoChannel(lib) {
    m_kept.resize(kKeptPacketSize);
}

CSliceChannel::~CSliceChannel() {
    Stop();
}

int CSliceChannel::Stop() {
    // Not locked yet: LockControl decides whether this thread may block on the lock.
    std::unique_lock<std::mutex> g(m_controlLock, std::defer_lock);
    // A stop underway ends the stream this notice runs on.
    if (!LockControl(g)) return 0;
    return StopHeld();
}

int CSliceChannel::End() {
    // Marked first: a start that takes the lock after this stop opens nothing past the end.
    m_ended = true;
    return Stop();
}

void CSliceChannel::Reopen() {
    // Needed after End before Start opens anything again.
    m_ended = false;
}

bool CSliceChannel::LockControl(std::unique_lock<std::mutex>& g) {
    // m_noticeThread names a thread only while OnStreamException runs the host's callback; on
    // other threads an ordinary blocking lock will do.
    if (m_noticeThread.load() != std::this_thread::get_id()) {
        g.lock();
        return true;
    }
    // On the stream's thread, in the host's notice: a caller that holds the lock to end the
    // stream waits in the server library for this very thread.
    while (!g.try_lock()) {
        // False means that a stop is closing the stream, so the caller must leave without the
        // lock. When the lock is held for another reason, the loop tries again every millisecond
        // until it is free.
        if (m_ending.load()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

bool CSliceChannel::IsHikStream() const {
    return m_hikStream.load();
}

int CSliceChannel::Start(const char* prefix, const char* url) {
    std::lock_guard<std::mutex> g(m_controlLock);
    if (m_ended.load()) return VMS_NOT_INITIALISED;
    // Ends the previous run, if any. When its stream cannot be closed, that run stays as it is and
    // no new one starts.
    const int stopped = StopHeld();
    if (stopped != 0) return stopped;
    m_worker.Stop(false);
    // The worker is ready before the stream opens, since its prefix is needed for the first
    // picture.
    if (!m_worker.Start(prefix)) return SLICE_PREFIX_REFUSED;
    m_prefix = prefix;
    // Keeps a packet of the previous run from being fed to this run's decoder at the end of the
    // stream.
    m_keptFlag = false;
    std::memset(&m_info, 0, sizeof m_info);
    m_streamType = 0;
    m_hikStream = false;
    m_audioCodec = 0;
    int stream = 0;
    int rc = OpenVodStream(url, 1, &CSliceChannel::OnPacket, this, &m_info, &stream);
    if (rc != 0 || stream == 0) {
        LogText(kLogError, "时间切片向VODS服务取原始码流失败,错误码:", std::to_string(rc));
        // A start that fails keeps no worker: nothing else would stop it (Stop sees no start).
        m_worker.Stop(true);
        return CHANNEL_OPEN_FAILED;
    }
    m_stream = stream;
    {
        int audio = 0;
        TakeStreamTypes(m_info, &m_streamType, &audio);
        m_audioCodec = audio;
        m_hikStream = m_streamType >= STREAM_HIK_FIRST && m_streamType <= STREAM_HIK_LAST;
    }
    if (!OpenDecoderForCallback(&CSliceChannel::OnPicture, this)) {
        if (m_lib.VODSClose) m_lib.VODSClose(stream);
        ClosePlugin();
        DropPlugin();
        m_stream = 0;
        m_worker.Stop(true);
        return CHANNEL_NO_DECODER;
    }
    // No picture is outstanding yet, so the first packet must not wait for one.
    m_pacing.Set();
    // Set last: StopHeld and SetPoint act only on a complete start, and the failures above clean
    // up after themselves.
    m_startedFlag = true;
    return 0;
}

// Expects the caller to hold m_controlLock, as Start and Stop do.
int CSliceChannel::StopHeld() {
    if (!m_startedFlag.load()) return 0;
    const int stream = m_stream.load();
    // Until the player is closed too: the SDK's end from the host's notice steps past this stop.
    const ClosingMark closing(m_ending);
    const int rc = m_lib.VODSClose ? MapServerError(m_lib.VODSClose(stream)) : VMS_NOT_INITIALISED;
    // Unlike the live close, a failure here leaves decoder, worker and m_startedFlag untouched, so
    // a later stop can try again.
    if (rc != 0) {
        LogText(kLogError, "停止向VODS服务取原始码流失败,错误码:", std::to_string(rc));
        return 1;
    }
    ClosePlugin();
    m_decoderOpen = false;
    m_startedFlag = false;
    DropPlugin();
    m_stream = 0;
    // Joined last, when no stream or plug-in is left to push pictures. This also deletes the
    // picture files, so paths from pages already handed out no longer lead anywhere.
    m_worker.Stop(true);
    return 0;
}

void CSliceChannel::Keep(int dataType, const char* data, int length, int32_t time) {
    const size_t need = size_t(length) + 12;
    if (need > m_kept.size()) m_kept.resize(need);
    // The 12-byte head holds a zero, then the type from bit 25 up with the length in the low 24
    // bits, then the time. Type 1 with 1000 bytes gives 33554432 + 1000 = 33555432.
    // OnStreamException takes the word apart again.
    const int32_t record[3] = {0, int32_t(uint32_t(dataType) << 25 | (uint32_t(length) & 0xFFFFFF)), time};
    std::memcpy(m_kept.data(), record, sizeof record);
    std::memcpy(m_kept.data() + 12, data, size_t(length));
    // Each call overwrites the one before, so only the latest packet is kept.
    m_keptFlag = true;
}

void CSliceChannel::OnPacket(int, SSPacketInfo info, const char* data, int length, void* user) {
    auto* self = static_cast<CSliceChannel*>(user);
    if (!self || (info.kind != SS_KIND_HEADER && info.kind != SS_KIND_KEY_VIDEO) || !self->m_decoderOpen.load())
        return;
    if (!data || length <= 0) return;
    const int type = PacketDataType(info.kind);
    if (self->IsHikStream()) self->Keep(type, data, length, info.timeSec);
    // Stamped before decoding, because the picture may come back inside InputData and PushFrame
    // looks its time up by count. The retry below adds no second stamp, which would shift all
    // later times by one.
    if (type == VPLUG_DATA_STREAM) self->m_worker.AddTimeStamp(uint32_t(info.timeSec));
    // Holds the packet until OnPicture reports the previous picture, so the decoder is not fed
    // faster than it delivers.
    self->m_pacing.Wait(kPacingWaitMs);
    // Cleared before the frame goes in: a decoder that works on this thread sets it again at once.
    if (type == VPLUG_DATA_STREAM) self->m_pacing.Reset();
    if (!self->m_sdk.InputData(type, data, length, &CSliceChannel::OnPicture, self)) {
        LogText(kLogError, "InputStreamDataForGetStreamFromSSvr Fail");
        std::this_thread::sleep_for(std::chrono::milliseconds(kRetryDelayMs));
        self->m_sdk.InputData(type, data, length, &CSliceChannel::OnPicture, self);
    }
    // A header brings no picture that would set the event, so it is set here for the packet that
    // follows.
    if (type == VPLUG_DATA_HEADER) self->m_pacing.Set();
}

void CSliceChannel::OnPicture(int, const char* frame, int size, const void* frameInfo, const int*, void* user, int) {
    auto* self = static_cast<CSliceChannel*>(user);
    if (!self) return;
    // Pushed before the event is set, so the picture is counted before the next packet is let
    // through.
    self->m_worker.PushFrame(frame, size, frameInfo);
    self->m_pacing.Set();
}

int CSliceChannel::GetSliceImgByPage(int first, int perPage, int interval, SliceEntry* out, int* count) {
    if (!out || first < 1) return VMS_BAD_ARGUMENT;
    // A page the worker already holds whole is served without asking the server.
    if (!m_worker.StreamEnded() && m_worker.SliceCount() < first + perPage - 1) {
        if (!m_stream.load()) return VMS_NO_REPLY_DATA;
        const int pictures = perPage + (IsHikStream() ? 1 : 0);
        if (SendServerCommand(1024, pictures, interval) != 0) {
            LogText(kLogError, "控制时间切片操作失败");
            return VMS_NO_REPLY_DATA;
        }
        // Frees the first packet of the new batch from waiting for a picture of the last one.
        m_pacing.Set();
    }
    return m_worker.GetPage(first, perPage, out, count);
}

int CSliceChannel::SetPoint(int timePoint) {
    std::unique_lock<std::mutex> g(m_controlLock, std::defer_lock);
    if (!LockControl(g) || !m_startedFlag.load()) return SLICE_NOT_STARTED;
    // Old slices, stamps and pictures go before the server is told to move, so that pictures from
    // the new point pair with their own stamps. The thread is kept, and numbering begins again at
    // 1.
    m_worker.Stop(false);
    m_worker.Start(m_prefix.c_str());
    if (SendServerCommand(512, 1, timePoint) != 0) {
        LogText(kLogError, "控制时间切片操作失败");
        return SLICE_NOT_STARTED;
    }
    return 0;
}

void CSliceChannel::OnStreamException(int kind, int code) {
    if (kind != 0 && kind != 1) return;
    // The run's own end comes before the host hears of it: a run the host starts from inside the
    // notice is not taken for ended.
    if (IsHikStream() && m_keptFlag.load() && m_decoderOpen.load()) {
        int32_t word = 0;
        std::memcpy(&word, m_kept.data() + 4, sizeof word);
        // Feeds the kept packet once more without a new stamp, and before the end is marked, so
        // that a picture it brings out synchronously is queued by then. The shift is unsigned, so
        // a type with its top bit set does not turn negative.
        m_sdk.InputData(int(uint32_t(word) >> 25), m_kept.data() + 12, word & 0xFFFFFF, &CSliceChannel::OnPicture,
                        this);
    }
    m_worker.SetStreamEnded(true);
    // Set only around the notice, so that a Stop or SetPoint called from inside it does not block
    // on a lock whose holder waits for this thread.
    m_noticeThread = std::this_thread::get_id();
    NotifyException(m_stream.load(), code);
    // The default id matches no running thread, so LockControl blocks normally again.
    m_noticeThread = std::thread::id();
}

}  // namespace VMSCLIENT
