#include "channels/PlayRecordChannel.h"

#include "SdkLog.h"
#include "channels/ChannelLog.h"
#include "SdkUtil.h"
#include "VmsclientError.h"
#include "channels/ChannelManager.h"

#include "ZVServeSent.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

namespace VMSCLIENT {

namespace {
constexpr int kDownloadStartMultiple = 16;
// How long a second stop of a download waits for the stop or close under way.
constexpr int kSecondStopWaitMs = 2000;

RecordPacketInfo ToRecordInfo(const SSPacketInfo& info) {
    RecordPacketInfo record;
    static_assert(sizeof record == sizeof info);
    std::memcpy(&record, &info, sizeof record);
    return record;
}
}  // namespace

CPlayRecordChannel::CPlayRecordChannel(VmsWindowHandle window, ServerLibrary& lib) : CVideoChannel(lib) {
    m_window = window;
}

CPlayRecordChannel::~CPlayRecordChannel() {
    // The stream calls back into this object: it goes before the channel does.
    if (m_stream.load()) CloseChannel();
    StopSpeedThread();
}

void CPlayRecordChannel::ReleaseAudioPort() {
    CAudioSDK audio;
    {
        std::lock_guard<std::mutex> g(m_plugLock);
        audio.table = m_AudioSDK.table;
        audio.port = m_AudioSDK.port;
        m_AudioSDK.port = 0;
        m_AudioSDK.table = nullptr;
    }
    if (audio.table && audio.port > 0) {
        if (audio.table->Stop) audio.table->Stop(audio.port);
        if (audio.table->FreePort) audio.table->FreePort(audio.port);
    }
    m_audioOutput = false;
}

int CPlayRecordChannel::Open(const char* url, DrawCallback draw, void* drawUser) {
    std::unique_lock<std::mutex> g(m_mutex, std::defer_lock);
    // From the window's own stream callback while another open or stop ends that stream: this one
    // gives way. From another thread, a stop that still waits after a bound (for a callback the
    // host forwards to this very thread) makes it busy.
    if (!LockForStop(g, m_closingStream)) return InOwnCallback() ? int(CHANNEL_OPEN_FAILED) : int(VMS_TASK_BUSY);
    // An open that found the channel before the end unlisted it opens nothing after the end's
    // close; one the end meets on its way to the server closes what it got itself.
    {
        std::lock_guard<std::mutex> e(m_endLock);
        if (m_ended) return VMS_NOT_INITIALISED;
        // Known to a stop from here on: one that comes while this play still stops the window's
        // earlier recording makes it open nothing.
        m_playing = true;
        m_openStopped = false;
    }
    // The window's earlier recording stops first, under the same hold as the close's stop (an end
    // meanwhile waits for it).
    if (m_stream.load()) {
        const int rc = StopRecordedStream();
        SetSpeed(1);
        if (rc != 0) {
            std::lock_guard<std::mutex> e(m_endLock);
            m_playing = false;
            return rc;
        }
    }
    std::memset(&m_info, 0, sizeof m_info);
    m_streamType = 0;
    m_audioCodec = 0;
    int stream = 0;
    {
        std::lock_guard<std::mutex> e(m_endLock);
        m_playing = false;
        if (m_ended) return VMS_NOT_INITIALISED;
        if (m_openStopped) {
            m_openStopped = false;
            LogText(kLogError, "打开录像时已停止播放,错误码:", std::to_string(CHANNEL_OPEN_FAILED));
            return CHANNEL_OPEN_FAILED;
        }
        m_inOpen = true;
    }
    int rc = OpenVodStream(url, MODE_PLAYBACK, &CPlayRecordChannel::OnVodData, this, &m_info, &stream);
    bool ended = false, stopped = false;
    {
        std::lock_guard<std::mutex> e(m_endLock);
        m_inOpen = false;
        // The end, or a host's stop, came while the server was asked, and did not wait for it.
        ended = m_ended;
        stopped = !ended && m_openStopped;
        m_openStopped = false;
        // Known to a stop from here on, in the same hold: a stop finds either the open or its stream.
        if (!ended && !stopped && rc == 0 && stream != 0) m_stream = stream;
    }
    if (ended || stopped) {
        if (rc == 0 && stream != 0 && m_lib.VODSClose) m_lib.VODSClose(stream);
        if (ended) {
            LogText(kLogError, "打开录像时通道已关闭,错误码:", std::to_string(rc));
            return VMS_NOT_INITIALISED;
        }
        LogText(kLogError, "打开录像时已停止播放,错误码:", std::to_string(rc));
        return CHANNEL_OPEN_FAILED;
    }
    if (rc != 0 || stream == 0) {
        LogText(kLogError, "向VODS服务取原始码流失败,错误码:", std::to_string(rc));
        return CHANNEL_OPEN_FAILED;
    }
    const int count = std::clamp(m_info.count, 0, 4);
    for (int i = 0; i < count; ++i) {
        if (m_info.entries[i].kind == 1) m_streamType = m_info.entries[i].codec;
        if (m_info.entries[i].kind == 2) m_audioCodec = m_info.entries[i].codec;
    }
    if (m_audioCodec == STREAM_AAC) {
        if (!OpenAudioDecoder(STREAM_AAC)) {
            LogText(kLogError, "设置音频解码接口失败");
        } else {
            m_audioFormat[0] = STREAM_AAC;
            m_audioFormat[1] = m_info.entries[1].values[0];
            m_audioFormat[2] = m_info.entries[1].values[2];
            int port = 0;
            int result = -1;
            if (m_AudioSDK.table && m_AudioSDK.table->GetPort) {
                result = m_AudioSDK.table->GetPort(&port) == 0 ? 0 : -1;
                if (result == 0) {
                    std::lock_guard<std::mutex> g(m_plugLock);
                    m_AudioSDK.port = port;
                }
            }
            if (result == 0 && m_AudioSDK.table->Play)
                result = m_AudioSDK.table->Play(port, reinterpret_cast<const SoundoutFormat*>(m_audioFormat));
            else if (result == 0)
                result = -1;
            if (result != 0)
                LogText(kLogError, "调用m_AudioSDK.Play()失败,错误码[", std::to_string(result) + "]");
        }
    }
    m_draw = draw;
    m_drawUser = drawUser;
    const int received = m_streamType;
    if (m_streamType == STREAM_H264) m_streamType = STREAM_MAKER_DECODE;
    if (!OpenDecoderForDisplay(VPLUG_MODE_RECORD)) {
        if (m_lib.VODSClose) m_lib.VODSClose(stream);
        // The audio port opened above is not left behind.
        ReleaseAudioPort();
        DropPlugin();
        m_stream = 0;
        m_streamType = received;
        return CHANNEL_NO_DECODER;
    }
    {
        // The player's callbacks go in before the stream plays, so that its first picture finds
        // them, and without the channel's lock: the plug-in may be in a callback of this window's
        // player (one from a stream that played before) whose notice stops or plays the window
        // again. The player stays this play's until they are in.
        const PlayerUse plug(*this);
        g.unlock();
        const DEVICE_SDK_INTERFACE* t = plug.table;
        if (plug.Plug() && t->SetDecodeCallbackEx)
            t->SetDecodeCallbackEx(plug.handle, &CVideoChannel::FirstPictureDetector, this);
        if (plug.Plug() && t->SetARLabelCallback)
            t->SetARLabelCallback(plug.handle, &CVideoChannel::ARLabelRelay, this);
        if (plug.Plug() && t->SetARParamCallback)
            t->SetARParamCallback(plug.handle, &CVideoChannel::ARParamRelay, this);
        if (plug.Plug() && t->EnableAR) t->EnableAR(plug.handle, 0);
    }
    g.lock();
    if (m_stream.load() != stream) {
        // A stop, another play or the end took the stream meanwhile, and closed it.
        std::lock_guard<std::mutex> e(m_endLock);
        if (m_ended) return VMS_NOT_INITIALISED;
        return CHANNEL_OPEN_FAILED;
    }
    rc = SendServerCommand(1, 0, 0);
    if (rc != 0) {
        LogText(kLogError, "发送播放录像命令失败");
        if (m_sdk.HasHandle() && m_sdk.table->MarkClosing) m_sdk.table->MarkClosing(m_sdk.handle);
        if (m_lib.VODSClose) m_lib.VODSClose(stream);
        ClosePlugin();
        ReleaseAudioPort();
        m_decoderOpen = false;
        DropPlugin();
        m_stream = 0;
        return rc;
    }
    SetSpeed(1);
    return 0;
}

bool CPlayRecordChannel::StopOpenUnderWay() {
    bool closingEarlier = false;
    {
        std::lock_guard<std::mutex> e(m_endLock);
        if (!m_inOpen && !m_playing) return false;
        m_openStopped = true;
        closingEarlier = !m_inOpen;
    }
    if (closingEarlier) {
        // The play still stops the window's earlier recording and opens nothing once that is done.
        // This stop waits for it as for another stop, within the bound (it may wait for a callback
        // that the host forwards to this very thread); the window is stopped either way.
        std::unique_lock<std::mutex> g(m_mutex, std::defer_lock);
        LockForStop(g, m_closingStream);
        return true;
    }
    // The library's open is cut short too: the window's next play, which waits for this open,
    // does not wait for the server's answer. The opening thread is just before or just after the
    // library's open and waits for none of the channel's locks there.
    while (m_lib.VODSCancelOpen && m_lib.VODSCancelOpen(this) != 0) {
        {
            std::lock_guard<std::mutex> e(m_endLock);
            if (!m_inOpen) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void CPlayRecordChannel::OnVodData(int, SSPacketInfo info, const char* data, int length, void* user) {
    auto* self = static_cast<CPlayRecordChannel*>(user);
    if (!self || info.kind < SS_KIND_HEADER || info.kind > SS_KIND_AUDIO) return;
    const CallbackScope scope(self);
    const bool video = info.kind == SS_KIND_KEY_VIDEO || info.kind == SS_KIND_VIDEO;
    if (self->m_mode.load() == MODE_DOWNLOAD) {
        const RecordPacketInfo record = ToRecordInfo(info);
        const auto* bytes = reinterpret_cast<const uint8_t*>(data);
        if (info.kind == SS_KIND_HEADER) {
            self->m_writer.SetStreamHeader(bytes, length, &record);
            return;
        }
        if (info.timeSec != 0 && video) self->m_lastPacketTime = int64_t(uint32_t(info.timeSec));
        self->m_writer.InputPacket(bytes, length, &record);
        self->m_byteCounter.fetch_add(uint32_t(length), std::memory_order_relaxed);
        return;
    }
    if (!self->m_decoderOpen.load()) return;
    self->OnFirstFrame();
    if (info.timeSec != 0 && video) self->m_lastPacketTime = int64_t(uint32_t(info.timeSec));
    if (info.kind != SS_KIND_AUDIO) {
        if (!self->m_sdk.InputDataBlocking(PacketDataType(info.kind), data, length))
            LogText(kLogError, "播放视频塞入数据失败,长度[", std::to_string(length) + "]");
        return;
    }
    if (!self->m_audioOutput) return;
    int rc = -1;
    const AUDIO_SDK_INTERFACE* audio = self->m_AudioSDK.table;
    if (audio && audio->InputData && self->m_AudioSDK.port > 0)
        rc = audio->InputData(self->m_AudioSDK.port, data, length);
    if (rc == 0)
        LogText(kLogDebug, "播放音频塞入数据成功,长度[", std::to_string(length) + "]");
    else
        LogText(kLogError, "播放音频塞入数据失败,长度[",
                std::to_string(length) + AcpText("],错误码[") + std::to_string(rc) + "]");
}

int CPlayRecordChannel::StartDownload(int* downloadHandle, const char* devDomainJson,
                                      const DownloadRecord& record) {
    int rc = m_writer.OpenRecord(devDomainJson, record);
    if (rc != 0) return rc;
    m_streamLost = false;
    m_streamEnded = false;
    std::memset(&m_info, 0, sizeof m_info);
    m_mode = MODE_DOWNLOAD;
    m_streamType = 0;
    m_audioCodec = 0;
    const std::string url(record.szURL, strnlen(record.szURL, sizeof record.szURL));
    int stream = 0;
    rc = OpenVodStream(url.c_str(), MODE_DOWNLOAD, &CPlayRecordChannel::OnVodData, this, &m_info, &stream);
    if (rc != 0 || stream == 0) {
        m_writer.Reset();
        m_stream = 0;
        m_mode = MODE_PLAYBACK;
        LogText(kLogError, "下载录像,向VODS服务取原始码流失败,错误码:", std::to_string(rc));
        return CHANNEL_OPEN_FAILED;
    }
    m_stream = stream;
    m_downloadSpeed = kDownloadStartMultiple;
    rc = SendServerCommand(1, 0, 0);
    SetDownloadSpeed(record.iDownloadSpeed);
    if (rc != 0) {
        LogText(kLogError, "发送播放录像命令失败");
        if (m_lib.VODSClose) m_lib.VODSClose(stream);
        m_writer.Reset();
        m_stream = 0;
        return rc;
    }
    if (downloadHandle) *downloadHandle = stream;
    StartSpeedThread();
    return 0;
}

void CPlayRecordChannel::StartSpeedThread() {
    StopSpeedThread();
    {
        std::lock_guard<std::mutex> g(m_speedLock);
        m_speedExit = false;
    }
    try {
        m_speedThread = std::thread([this] {
            std::unique_lock<std::mutex> lock(m_speedLock);
            while (!m_speedExit) {
                m_bytesPerSecond = int(m_byteCounter.exchange(0, std::memory_order_relaxed));
                m_speedWake.wait_for(lock, std::chrono::milliseconds(1000), [this] { return m_speedExit; });
            }
        });
    } catch (const std::system_error&) {
        LogText(kLogError, "创建统计每秒下载的数据量线程失败");
    }
}

void CPlayRecordChannel::StopSpeedThread() {
    if (!m_speedThread.joinable()) return;
    {
        std::lock_guard<std::mutex> g(m_speedLock);
        m_speedExit = true;
    }
    m_speedWake.notify_all();
    m_speedThread.join();
}

int CPlayRecordChannel::SetDownloadSpeed(int multiple) {
    if (multiple != 1 && multiple != 2 && multiple != 4 && multiple != 8 && multiple != 16) {
        m_downloadSpeed = kDownloadStartMultiple;
        LogText(kLogError, "录像下载倍速出错");
        return 1;
    }
    int rc = 0;
    for (int c = m_downloadSpeed; c < multiple; c *= 2) rc = SendServerCommand(8, 0, 0);
    for (int c = m_downloadSpeed; c > multiple; c /= 2) rc = SendServerCommand(128, 0, 0);
    m_downloadSpeed = multiple;
    return rc;
}

bool CPlayRecordChannel::TakeDownloadEnd(int downloadHandle, const char* endTime, int* answer) {
    std::unique_lock<std::mutex> s(m_endState);
    // Not from inside a callback of the SDK, nor from the window procedure serving what one sent: the
    // stop under way may wait in VODSClose for it. Nor on the thread that runs that stop, from a
    // notice it serves: the stop is further out on its stack.
    if (m_ending && m_endingThread != std::this_thread::get_id() && !InSdkCallbackOrItsSend())
        m_endGiven.wait_for(s, std::chrono::milliseconds(kSecondStopWaitMs), [&] { return !m_ending; });
    if (m_ending) {
        *answer = VMS_BAD_ARGUMENT;  // still being ended: this stop finds none
    } else if (m_downloadStopped && downloadHandle != 0 && downloadHandle == m_stoppedHandle) {
        *answer = m_downloadStopResult;
    } else if (m_downloadClosed) {
        *answer = VMS_NOT_INITIALISED;  // the SDK's end closed it first (and dropped it, no file made)
    } else {
        TakeEndLocked();
        m_stopEndTime = endTime ? endTime : "";
        return true;
    }
    return false;
}

void CPlayRecordChannel::TakeEndLocked() {
    m_ending = true;
    m_endingThread = std::this_thread::get_id();
}

void CPlayRecordChannel::GiveDownloadEnd() {
    {
        std::lock_guard<std::mutex> s(m_endState);
        m_ending = false;
        m_endingThread = std::thread::id();
    }
    m_endGiven.notify_all();
}

int CPlayRecordChannel::StopDownload(int downloadHandle, const char* endTime) {
    int answer = 0;
    if (!TakeDownloadEnd(downloadHandle, endTime, &answer)) {
        if (answer == VMS_BAD_ARGUMENT) LogText(kLogError, "未有下载录像");
        return answer;
    }
    const int stream = m_stream.load();
    if (downloadHandle != stream || stream == 0) {
        GiveDownloadEnd();
        LogText(kLogError, "未有下载录像");
        return VMS_BAD_ARGUMENT;
    }
    const int closed = m_lib.VODSClose ? MapServerError(m_lib.VODSClose(stream)) : VMS_NOT_INITIALISED;
    if (closed != 0) LogText(kLogError, "向VODS服务取原始码流失败,错误码:", std::to_string(closed));
    // The SDK's end, asked from a message that VODSClose served on this thread, may have made this
    // stop's file already: the answer is what it made.
    bool made = false;
    int rc = 0;
    {
        std::lock_guard<std::mutex> s(m_endState);
        made = m_downloadStopped && m_stoppedHandle == stream;
        rc = m_downloadStopResult;
    }
    if (!made) rc = EndStoppedDownload(stream, endTime);
    GiveDownloadEnd();
    LogText(kLogInfo, "停止下载录像,操作结果:", std::to_string(rc));
    return rc;
}

int CPlayRecordChannel::EndStoppedDownload(int stream, const char* endTime) {
    // A stream lost before the recording's end makes no file: the earlier one stays.
    const bool picture = m_writer.HasPicture();
    int rc = m_writer.CloseRecord(endTime, !m_streamLost.load());
    // A recording without a picture wrote nothing: it is incomplete, not a failed write.
    if (!picture && rc == VMS_FILE_WRITE_FAILED) rc = VMS_RECORD_INCOMPLETE;
    m_writer.Reset();
    m_stream = 0;
    StopSpeedThread();
    {
        std::lock_guard<std::mutex> s(m_endState);
        m_downloadStopped = true;
        m_stoppedHandle = stream;
        m_downloadStopResult = rc;
    }
    return rc;
}

int CPlayRecordChannel::CloseChannel() {
    if (m_mode.load() == MODE_DOWNLOAD) {
        // After a stop in progress: the writer is its own until it returns.
        std::string stopEndTime;
        bool insideStop = false, stopWaitsForUs = false;
        // From this download's own notice (on its stream's thread, or in the window procedure serving
        // what that notice sent): a stop under way waits in VODSClose for it to return.
        const bool inOwnNotice = InOwnCallback();
        {
            std::unique_lock<std::mutex> s(m_endState);
            // From a message that the stop serves on its own thread while it waits in VODSClose: that
            // stop is further out on this stack and returns only after this.
            insideStop = m_ending && m_endingThread == std::this_thread::get_id();
            stopWaitsForUs = m_ending && !insideStop && inOwnNotice;
            if (insideStop || stopWaitsForUs) {
                stopEndTime = m_stopEndTime;
            } else {
                // The stop may wait in VODSClose for a notice that the host forwards to this very
                // thread with SendMessage: what is sent here is served meanwhile.
                ZVWaitServingSent(s, m_endGiven, [&] { return !m_ending; });
                TakeEndLocked();
            }
        }
        if (insideStop || stopWaitsForUs) {
            // The end ends the download for that stop, leaving nothing of it running: its stream
            // first (this close waits for its last packet too; from the download's own notice no
            // packet comes meanwhile, and the stop's close ends the stream once the notice returns),
            // then its file, made with the stop's end time while the SDK's database is still open.
            // The stop answers as it was made.
            const int stream = m_stream.load();
            if (insideStop && stream && m_lib.VODSClose) m_lib.VODSClose(stream);
            EndStoppedDownload(stream, stopEndTime.c_str());
            m_window = nullptr;
            return 0;
        }
        // The stream goes first: its packets reach this channel until VODSClose returns.
        const int stream = m_stream.exchange(0);
        if (stream && m_lib.VODSClose) m_lib.VODSClose(stream);
        m_writer.Reset();
        StopSpeedThread();
        m_window = nullptr;
        {
            std::lock_guard<std::mutex> s(m_endState);
            if (stream) m_downloadClosed = true;
        }
        GiveDownloadEnd();
        return 0;
    }
    {
        std::lock_guard<std::mutex> e(m_endLock);
        m_ended = true;
        // An open waiting for the server is not waited for: it closes what it gets and answers
        // that the SDK ended (the server side's end cuts its wait).
        if (m_inOpen) return 0;
    }
    // After an open past the server, which holds m_mutex until its stream is in place or given up:
    // that stream is closed here, and no open starts one after this. From inside one of the
    // channel's callbacks, a stop under way on another thread waits for that callback: the end
    // leaves the stream to it.
    std::unique_lock<std::mutex> g(m_mutex, std::defer_lock);
    if (!LockForClose(g, m_closingStream)) return 0;
    MarkEndClosed();
    StopRecordedStream();
    SetSpeed(1);
    m_window = nullptr;
    return 0;
}

int CPlayRecordChannel::DownloadFailure() const {
    if (m_writer.WriteFailed()) return VMS_FILE_WRITE_FAILED;
    if (m_streamLost.load()) return VMS_RECORD_INCOMPLETE;
    // A stream that ended before any picture makes no file either.
    if (m_streamEnded.load() && !m_writer.HasPicture()) return VMS_RECORD_INCOMPLETE;
    return 0;
}

void CPlayRecordChannel::OnStreamException(int kind, int code) {
    if (kind != SS_EXCEPTION_KIND_VOD_END) return;
    if (m_mode.load() == MODE_DOWNLOAD && code != SS_EXCEPTION_CODE_END_OF_DATA) m_streamLost = true;
    // Before the time stamp reads 100: a host that sees the end sees why no file comes.
    if (m_mode.load() == MODE_DOWNLOAD) m_streamEnded = true;
    // The recording's own tidy-up comes before the host hears of its end: a host that plays the
    // window's next recording from inside the notice keeps that one's sound and time stamp.
    m_lastPacketTime = 100;
    ReleaseAudioPort();
    LogText(kLogInfo, "录像流断开");
    const MediaCallbackStore::Exception cb = GetMediaCallbacks().GetException();
    if (!cb.callback) return;
    // A download's notice is one of its callbacks: the SDK's end asked from it does not wait for a
    // stop that waits for the notice.
    std::optional<CallbackScope> scope;
    if (m_mode.load() == MODE_DOWNLOAD) scope.emplace(this);
    cb.callback(m_stream.load(), 0, code, m_window, cb.user);
}

}  // namespace VMSCLIENT
