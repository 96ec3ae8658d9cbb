#include "channels/PlayChannel.h"

#include "SdkLog.h"
#include "channels/ChannelLog.h"
#include "SdkUtil.h"
#include "VmsclientError.h"
#include "channels/ChannelManager.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace VMSCLIENT {

namespace {

std::string FormatPacketTime(int64_t t) {
    SdkDateTime dt{};
    TimeToDateTime(&dt, t);
    char text[64];
    std::snprintf(text, sizeof text, "%4d-%02d-%02d %02d:%02d:%02d", dt.wYear, dt.wMonth, dt.wDay, dt.wHour,
                  dt.wMinute, dt.wSecond);
    return text;
}
}  // namespace

CPlayChannel::CPlayChannel(VmsWindowHandle window, ServerLibrary& lib) : CVideoChannel(lib) {
    m_window = window;
}

CPlayChannel::~CPlayChannel() {
    if (m_stream.load()) {
        std::lock_guard<std::mutex> g(m_mutex);
        CloseStream();
    }
}

int CPlayChannel::CloseChannel() {
    {
        // An open that found the channel before the end unlisted it opens nothing after this.
        std::lock_guard<std::mutex> o(m_openLock);
        m_ended = true;
    }
    Close();
    UnInitInstantReplay();
    return 0;
}

void CPlayChannel::OnStreamException(int kind, int code) {
    if (kind != 0 && kind != 1) return;
    const MediaCallbackStore::Exception cb = GetMediaCallbacks().GetException();
    if (cb.callback) cb.callback(m_stream.load(), 0, code, m_window, cb.user);
}

int CPlayChannel::Open(const char* url, DrawCallback draw, void* drawUser) {
    return OpenWith(m_lib.SSOpen, url, draw, drawUser);
}

int CPlayChannel::OpenEx(const char* url, DrawCallback draw, void* drawUser) {
    return OpenWith(m_lib.SSOpenEx, url, draw, drawUser);
}

int CPlayChannel::OpenWith(SSOpenFn open, const char* url, DrawCallback draw, void* drawUser) {
    // A second open waits for the first, then replaces its stream. One from the window's own
    // stream callback gives way to an open or close that is ending that stream.
    // From another thread, a close under way that still waits (for a callback the host forwards to
    // this very thread) after a bound makes this play busy.
    const int gaveWay = InOwnCallback() ? int(CHANNEL_OPEN_FAILED) : int(VMS_TASK_BUSY);
    std::unique_lock<std::mutex> opening(m_openMutex, std::defer_lock);
    if (!LockForStop(opening, m_closing)) return gaveWay;
    {
        // Known to a close from here on: one that comes while this play still closes the window's
        // earlier stream cuts it too, and it opens nothing.
        std::lock_guard<std::mutex> o(m_openLock);
        if (m_ended) return VMS_NOT_INITIALISED;
        m_opening = true;
        m_inOpen = false;
        m_openCut = false;
    }
    const auto giveUp = [this] {
        std::lock_guard<std::mutex> o(m_openLock);
        m_opening = false;
        return m_openCut;
    };
    {
        std::unique_lock<std::mutex> g(m_mutex, std::defer_lock);
        if (!LockForStop(g, m_closing)) return giveUp() ? int(CHANNEL_OPEN_FAILED) : gaveWay;
        CloseStream();
        m_streamType = 0;
        m_audioCodec = 0;
        {
            // The window's next video has recorded nothing yet: an earlier recording's answer is not its.
            std::lock_guard<std::mutex> r(m_recordLock);
            m_recordStopResult = 0;
        }
        std::lock_guard<std::mutex> o(m_openLock);
        if (m_ended || m_openCut) {
            m_opening = false;
            if (m_ended) return VMS_NOT_INITIALISED;
            WriteSdkLog(kLogError, AcpText("OpenVideo时通道已关闭,窗口句柄:") + WindowText(m_window));
            return CHANNEL_OPEN_FAILED;
        }
        m_inOpen = true;
    }
    // The server library's open reaches the network: a close meanwhile cuts it instead of waiting.
    int stream = 0;
    int streamType = 0;
    int rc = VMS_NOT_INITIALISED;
    if (open) rc = MapServerError(open(url, &stream, &CPlayChannel::OnStreamData, this, &streamType, 0, 0));
    {
        std::lock_guard<std::mutex> o(m_openLock);
        m_inOpen = false;
    }
    std::lock_guard<std::mutex> g(m_mutex);
    bool cut;
    {
        std::lock_guard<std::mutex> o(m_openLock);
        m_opening = false;
        cut = m_openCut;
    }
    if (cut) {
        // The close won: what the open got goes again, and the channel stays closed.
        if (rc == 0 && stream != 0 && m_lib.SSClose) m_lib.SSClose(stream);
        WriteSdkLog(kLogError, AcpText("OpenVideo时通道已关闭,窗口句柄:") + WindowText(m_window) +
                                   AcpText(",码流句柄:") + std::to_string(stream) + AcpText(",错误码:") +
                                   std::to_string(rc));
        return CHANNEL_OPEN_FAILED;
    }
    m_streamType = streamType;
    if (rc != 0 || stream == 0) {
        WriteSdkLog(kLogError, AcpText("OpenVideo时SDK_SSOpen失败,窗口句柄:") + WindowText(m_window) +
                                   AcpText(",码流句柄:") + std::to_string(stream) + AcpText(",错误码:") +
                                   std::to_string(rc));
        return CHANNEL_OPEN_FAILED;
    }
    m_stream = stream;
    m_draw = draw;
    m_drawUser = drawUser;
    if (!OpenDecoderForDisplay(VPLUG_MODE_LIVE)) {
        WriteSdkLog(kLogError, AcpText("OpenVideo时SetDecordInterfaceForDisplay失败,窗口句柄:") +
                                   WindowText(m_window) + AcpText(",码流句柄:") + std::to_string(stream));
        if (m_lib.SSClose) m_lib.SSClose(stream);
        DropPlugin();
        m_stream = 0;
        return CHANNEL_NO_DECODER;
    }
    const DEVICE_SDK_INTERFACE* t = m_sdk.table;
    if (t->SetDecodeCallbackEx)
        t->SetDecodeCallbackEx(m_sdk.handle, &CVideoChannel::FirstPictureDetector, this);
    if (t->SetARLabelCallback) t->SetARLabelCallback(m_sdk.handle, &CVideoChannel::ARLabelRelay, this);
    if (t->SetARParamCallback) t->SetARParamCallback(m_sdk.handle, &CVideoChannel::ARParamRelay, this);
    if (t->EnableAR) t->EnableAR(m_sdk.handle, 0);
    rc = m_lib.SSPlay ? MapServerError(m_lib.SSPlay(stream)) : VMS_NOT_INITIALISED;
    if (rc != 0) {
        WriteSdkLog(kLogError, AcpText("OpenVideo时SDK_SSPlay失败,窗口句柄:") + WindowText(m_window) +
                                   AcpText(",码流句柄:") + std::to_string(stream) + AcpText(",错误码:") +
                                   std::to_string(rc));
        if (m_lib.SSClose) m_lib.SSClose(stream);
        ClosePlugin();
        DropPlugin();
        m_decoderOpen = false;
        m_stream = 0;
        return rc;
    }
    WriteSdkLog(kLogDebug, AcpText("OpenVideo成功,窗口句柄:") + WindowText(m_window) + AcpText(",码流句柄:") +
                               std::to_string(stream));
    return 0;
}

int CPlayChannel::CloseStream() {
    const ClosingMark closing(m_closing);
    const int stream = m_stream.load();
    if (!stream) {
        WriteSdkLog(kLogError, AcpText("CloseVideo时通道码流句柄为空,窗口句柄:") + WindowText(m_window));
        return 0;
    }
    // A block stuck in the decoder returns, so that SSClose can wait for the packet thread.
    if (m_sdk.HasHandle() && m_sdk.table->MarkClosing) m_sdk.table->MarkClosing(m_sdk.handle);
    const int rc = m_lib.SSClose ? MapServerError(m_lib.SSClose(stream)) : VMS_NOT_INITIALISED;
    if (rc != 0)
        WriteSdkLog(kLogError, AcpText("CloseVideo时SDK_SSClose失败,窗口句柄:") + WindowText(m_window) +
                                   AcpText(",码流句柄:") + std::to_string(stream) + AcpText(",错误码:") +
                                   std::to_string(rc));
    UnInitInstantReplay();
    {
        std::lock_guard<std::mutex> g(m_replayLock);
        m_streamHeader.clear();
    }
    if (!ClosePlugin())
        WriteSdkLog(kLogError, AcpText("CloseVideo时LiveStreamClose失败,窗口句柄:") + WindowText(m_window) +
                                   AcpText(",码流句柄:") + std::to_string(stream));
    StopLocalRecord();
    {
        std::lock_guard<std::mutex> g(m_recordLock);
        m_writer.Reset();
    }
    DropPlugin();
    m_decoderOpen = false;
    m_stream = 0;
    m_streamType = 0;
    m_audioCodec = 0;
    ResetFirstPicture(true);
    m_draw = nullptr;
    m_drawUser = nullptr;
    WriteSdkLog(kLogDebug, AcpText("CloseVideo成功,窗口句柄:") + WindowText(m_window));
    return 0;
}

bool CPlayChannel::CutOpen() {
    for (bool cut = false;; cut = true) {
        {
            std::lock_guard<std::mutex> o(m_openLock);
            if (!m_opening) return cut;
            m_openCut = true;
            // Before the library's open (closing the window's earlier stream) or past it, the opening
            // thread sees the cut before it opens or installs.
            if (!m_inOpen) return true;
        }
        if (!m_lib.SSCancelOpen || m_lib.SSCancelOpen(this) == 0) return true;
        // The opening thread is just before or just after the library's open and waits for none of
        // the channel's locks there: it gets into the open, or out of it, within moments.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

int CPlayChannel::Close(bool hostStop) {
    const bool cutPlay = CutOpen();
    std::unique_lock<std::mutex> g(m_mutex, std::defer_lock);
    if (!CInstantReplay::OnAnyReplayThread() && !InOwnCallback()) {
        // A close under way may wait for a callback that the host forwards to this very thread. When
        // that close is the one of a play this close cut, the window is stopped all the same: the play
        // ends the earlier stream and opens nothing.
        if (!hostStop) {
            // False only for a close this thread runs further out, which ends the stream.
            if (!LockForClose(g, m_closing)) return 0;
        } else if (!LockForStop(g, m_closing))
            return cutPlay ? 0 : VMS_TASK_BUSY;
    } else {
        // From a replay's callback or the stream's own: a close under way ends that replay or
        // stream, and waits for this thread.
        while (!g.try_lock()) {
            if (m_closing.load()) return 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    return CloseStream();
}

void CPlayChannel::OnStreamData(int, SSPacketInfo info, const char* data, int length, void* user) {
    auto* self = static_cast<CPlayChannel*>(user);
    if (!self || info.kind < SS_KIND_HEADER || info.kind > SS_KIND_AUDIO) return;
    const CallbackScope scope(self);
    RecordPacketInfo record;
    static_assert(sizeof record == sizeof info);
    std::memcpy(&record, &info, sizeof record);
    const auto* bytes = reinterpret_cast<const uint8_t*>(data);
    if (info.kind == SS_KIND_HEADER) {
        self->m_writer.SetStreamHeader(bytes, length, &record);
        std::lock_guard<std::mutex> g(self->m_replayLock);
        if (data && length > 0) self->m_streamHeader.assign(data, size_t(length));
        self->m_streamHeaderInfo = record;
    }
    if (!self->m_decoderOpen.load()) return;
    // The time is the picture's before the decoder has it: a decoder without delay draws it, and the
    // host hears of it, inside the input, and may start a recording there.
    if (info.timeSec != 0 && (info.kind == SS_KIND_KEY_VIDEO || info.kind == SS_KIND_VIDEO))
        self->m_lastPacketTime = int64_t(uint32_t(info.timeSec));
    self->OnFirstFrame();
    if (self->m_decode.load()) self->m_sdk.InputDataBlocking(PacketDataType(info.kind), data, length);
    std::shared_ptr<CInstantReplay> replay;
    {
        std::lock_guard<std::mutex> g(self->m_replayLock);
        replay = self->m_replay;
    }
    if (replay) replay->Input(data, length, record);
    if (self->m_localRecording.load()) {
        std::lock_guard<std::mutex> g(self->m_recordLock);
        if (self->m_localRecording.load()) self->m_writer.InputPacket(bytes, length, &record);
    }
}

int CPlayChannel::StartLocalRecord(const char* path, const NodeRecord& node, const char* devDomainJson) {
    std::lock_guard<std::mutex> g(m_recordLock);
    if (m_localRecording.load()) return 0;
    const int64_t t = m_lastPacketTime.load();
    if (t <= 0) return VMS_BAD_ARGUMENT;
    DownloadRecord record;
    std::memset(&record, 0, sizeof record);
    record.iDeviceID = node.iDeviceID;
    record.iChannelID = node.iChannelID;
    record.iPlatformID = node.iPlatformID;
    std::snprintf(record.szLocalPath, sizeof record.szLocalPath, "%s", path ? path : "");
    const std::string start = FormatPacketTime(t);
    std::snprintf(record.szStartTime, sizeof record.szStartTime, "%s", start.c_str());
    record.iRecordType = -1;
    record.iRecordFromType = 2;
    record.iDownloadSpeed = 0;
    const int rc = m_writer.OpenRecord(devDomainJson, record);
    if (rc != 0) return rc;
    m_writer.CreateAnalyzer(m_streamType);
    m_localRecording = true;
    return 0;
}

int CPlayChannel::StopLocalRecord() {
    std::lock_guard<std::mutex> g(m_recordLock);
    // A stop after the recording ended (by another stop, or the window's close) answers as that one did.
    if (!m_localRecording.exchange(false)) return m_recordStopResult;
    const std::string end = FormatPacketTime(m_lastPacketTime.load());
    const bool picture = m_writer.HasPicture();
    int rc = m_writer.CloseRecord(end.c_str());
    // A recording without a picture wrote nothing: it is incomplete, not a failed write.
    if (!picture && rc == VMS_FILE_WRITE_FAILED) rc = VMS_RECORD_INCOMPLETE;
    m_writer.DestroyAnalyzer();
    m_recordStopResult = rc;
    return rc;
}

int CPlayChannel::InitInstantReplay(int seconds, InstantReplayCallback callback, void* user) {
    std::lock_guard<std::mutex> g(m_replayLock);
    // A buffer that exists is kept as it is.
    if (m_replay) return 0;
    auto replay = std::make_shared<CInstantReplay>(m_streamType);
    if (replay->InitReplay(seconds, callback, user) == 0) {
        WriteSdkLog(kLogError, AcpText("即时回放初始化失败"));
        return 1;
    }
    if (!m_streamHeader.empty())
        replay->Input(m_streamHeader.data(), int(m_streamHeader.size()), m_streamHeaderInfo);
    m_replay = std::move(replay);
    return 0;
}

int CPlayChannel::InstantReplayOperator(int operation, int value1, int value2, const char* path,
                                        VmsWindowHandle window) {
    std::shared_ptr<CInstantReplay> replay;
    {
        std::lock_guard<std::mutex> g(m_replayLock);
        replay = m_replay;
    }
    if (!replay) {
        WriteSdkLog(kLogError, AcpText("即时回放资源对象未创建或者被释放"));
        return 1;
    }
    return replay->Operate(path, operation, value1, value2, window);
}

int CPlayChannel::UnInitInstantReplay() {
    std::shared_ptr<CInstantReplay> replay;
    std::vector<std::shared_ptr<CInstantReplay>> others;
    {
        std::lock_guard<std::mutex> g(m_replayLock);
        replay.swap(m_replay);
        others = m_releasing;
        if (replay) m_releasing.push_back(replay);
    }
    // A release already under way on another thread: this one returns only once it is done too.
    for (const auto& other : others) other->Release();
    if (replay) {
        replay->Release();
        WriteSdkLog(kLogError, AcpText("释放即时回放资源"));
        std::lock_guard<std::mutex> g(m_replayLock);
        m_releasing.erase(std::find(m_releasing.begin(), m_releasing.end(), replay));
    }
    return 0;
}

}  // namespace VMSCLIENT
