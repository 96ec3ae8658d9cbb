/*
 * Runs the session of one device: requests go out through the link, and incoming packets become
 * calls to the registered callbacks, the players and the AR scanner. Command bytes enter at
 * InputCmdData; media packets are sorted by channel number into live video, audio and recordings,
 * each under its own lock. A thread about to call a media callback marks itself as deliverer,
 * drops the lock for the call, then clears the mark and wakes the waiters. Code that replaces or
 * removes a callback generally waits for that mark to clear, except on the delivering thread
 * itself, where waiting would never end; freeing the frame buffer is then left to the delivery.
 */
#include "CClient.h"

#include <cstring>
#include <ctime>
#include <memory>
#include <new>

#include "CServer.h"
#include "CamlinkError.h"
#include "CamlinkLog.h"
#include "CamlinkThread.h"
#include "Managers.h"
#include "ZVWin32.h"
#include "jyrh/JyrhPackets.h"

namespace {

// Frame buffers per channel: none for audio (2) and channel 4, whose frames are dropped.
size_t FrameBufferSize(int channel) {
    switch (channel) {
        case 0:
        case 1:
        case 5:
        case 6:
            return kJyrhVideoFrameBuffer;
        case 3:
            return kJyrhChannel3FrameBuffer;
        default:
            return 0;
    }
}

// Channels 5 and 6 (and recording channels 53 and 54) reach their callbacks without the prefix.
bool StripsPrefix(int channel) {
    return channel == 5 || channel == 6;
}

bool StripsRecordPrefix(int channel) {
    return channel == 53 || channel == 54;
}

// A switch-off the device never answered (no connection, no reply in time, the session ending)
// leaves nothing running here: the stop is honoured as it is offline, and said in the log. A
// refusal the device answered stays a failure.
int StopResult(int status, const char* what) {
    // Of the failures, only these two become 0. Any other status, success included, passes through
    // unchanged.
    if (status != JYRH_ERR_NO_CONNECTION && status != JYRH_ERR_TIMEOUT) return status;
    CAMLINK_LOG(" (%s %d) %s: the device did not answer the stop (%d); stopped here", __FUNCTION__, __LINE__,
                what, status);
    return 0;
}

}  // namespace

// The session keeps a plain pointer to its manager and reads the handle base, the timeouts and the
// stop state through it, so the manager must outlive the session.
CClient::CClient(CServer* server) : m_pServer(server) {
    m_link.SetEndFlags(&m_nClosed, &server->StoppedFlag());
}

CClient::~CClient() {
    ClosePlayers();
    CloseCapture();
}

// The slot is stored first because DeviceHandle reads it; the AR handle is derived from it and has
// to change along with it.
void CClient::SetSlot(int slot) {
    m_nSlot = slot;
    m_ar.SetHandle(DeviceHandle());
}

int CClient::DeviceHandle() const {
    return m_pServer->HandleBase() + m_nSlot;
}

// Device handle in the upper 16 bits, channel in the lower ones: device 10003 with channel 5 gives
// 10003 * 65536 + 5 = 655556613. The shift is done unsigned so that a large handle cannot overflow
// a signed int.
int CClient::StreamHandle(int channel) const {
    return static_cast<int>((static_cast<uint32_t>(DeviceHandle()) << 16) + static_cast<uint32_t>(channel));
}

// Requests go through here and not straight to m_link, so that a changed reply timeout applies
// from the next request on. The setting is in seconds, the link takes milliseconds: 5 becomes
// 5000.
CJyrhLink& CClient::Link() {
    m_link.SetReplyTimeoutMs(m_pServer->ReplyTimeoutS() * 1000);
    return m_link;
}

bool CClient::Ending() const {
    return m_pServer->IsStopping() || m_pServer->CheckRunOver() || CamlinkRunEnded();
}

uint32_t CClient::Now() {
    return GetTickCount();
}

bool CClient::ReceptionTimedOut(uint32_t last) const {
    return Now() - last > static_cast<uint32_t>(m_pServer->ReceiveTimeoutMs());
}

// The null test matters: without it a null channel would match a link that has no channel.
bool CClient::IsCommandChannel(NetServiceLib::ISocketChannel* channel) {
    return channel && m_link.Channel() == channel;
}

// At this level no channel counts as a media connection, and InputMediaData accordingly discards
// what it is given.
bool CClient::IsMediaChannel(NetServiceLib::ISocketChannel*) {
    return false;
}

void CClient::InputMediaData(const char*, int) {}

// A null argument leaves the stored value as it is, so registering one callback does not wipe the
// other. It also means that a callback cannot be cleared this way.
void CClient::StoreCallbacks(DeviceMsgCallBack message, void* messageUser, SessionStatusCallBack status,
                             void* statusUser) {
    std::lock_guard<std::mutex> guard(m_callbackLock);
    if (message) m_callbacks.message = message;
    if (messageUser) m_callbacks.messageUser = messageUser;
    if (status) m_callbacks.status = status;
    if (statusUser) m_callbacks.statusUser = statusUser;
}

void CClient::SetPostMsgCallBack(PostMsgCallBack callback, void* user) {
    std::lock_guard<std::mutex> guard(m_callbackLock);
    if (callback) m_callbacks.post = callback;
    if (user) m_callbacks.postUser = user;
}

void CClient::SetRecordListCallBack(RecordListCallBack callback, void* user) {
    std::lock_guard<std::mutex> guard(m_callbackLock);
    if (callback) m_callbacks.recordList = callback;
    if (user) m_callbacks.recordListUser = user;
}

// Returns a copy so that callers invoke the callbacks without holding the lock; a callback may
// therefore register another one without blocking on itself.
CClient::Callbacks CClient::CallbacksNow() const {
    std::lock_guard<std::mutex> guard(m_callbackLock);
    return m_callbacks;
}

std::string CClient::DeviceId() const {
    std::lock_guard<std::mutex> guard(m_idLock);
    return m_szDeviceId;
}

// The buffer is zeroed first so that nothing of a longer earlier id remains behind a shorter one.
// Null clears the id, and a longer id is cut at kJyrhDeviceIdSize.
void CClient::SetDeviceId(const char* id) {
    std::lock_guard<std::mutex> guard(m_idLock);
    memset(m_szDeviceId, 0, sizeof m_szDeviceId);
    if (id) memcpy(m_szDeviceId, id, strnlen(id, kJyrhDeviceIdSize));
}

bool CClient::DeviceIdMatches(const char* id) const {
    if (!id || !*id) return false;
    std::lock_guard<std::mutex> guard(m_idLock);
    // A session without an id matches nothing. The comparison stops at the length SetDeviceId cuts
    // at, so an overlong id still matches the session it was stored in.
    return m_szDeviceId[0] && strncmp(m_szDeviceId, id, kJyrhDeviceIdSize) == 0;
}

bool CClient::ChannelRequested(int channel) const {
    return channel >= 0 && channel < kChannels && m_channels[channel].requested.load() != 0;
}

int CClient::ChannelPlayer(int channel) {
    if (channel < 0 || channel >= kChannels) return kPlayerNone;
    std::lock_guard<std::mutex> guard(m_channels[channel].lock);
    return m_channels[channel].player;
}

void CClient::EmptyCommandBuffer() {
    m_cmdReceiver.Clear();
}

// The receive time is updated before the arguments are checked, so even an empty call counts as a
// sign of life.
void CClient::InputCmdData(const char* data, int length) {
    m_nLastCmdRecv = Now();
    if (!data || length <= 0) return;
    // Bytes that do not fit empty the buffer; the cutter finds the next packet's magic. A request
    // made from one of these packets' callbacks cannot be answered before it returns.
    CJyrhLink::DeliveryScope delivering(m_link);
    m_cmdReceiver.Input(data, static_cast<size_t>(length), this, false);
}

// Returns true when the caller is itself inside this channel's callback, false once no delivery is
// under way. The wait releases the lock, so channel state read before the call may have changed
// and has to be read again.
bool CClient::Channel::WaitDelivery(std::unique_lock<std::mutex>& guard) {
    const std::thread::id self = std::this_thread::get_id();
    idle.wait(guard, [&] { return deliverer == std::thread::id() || deliverer == self; });
    return deliverer == self;
}

// Brings the channel back to its stopped state; the caller holds the lock. On another thread the
// buffer is freed at once. From the channel's own callback the frame is still being read further
// up the stack, so DeliverFrame frees it when it is done.
void CClient::Channel::Drop(std::unique_lock<std::mutex>& guard) {
    const bool delivering = WaitDelivery(guard);
    callback = nullptr;
    user = nullptr;
    if (player != kPlayerNone) X_VideoClose(player);
    window = nullptr;
    player = kPlayerNone;
    if (delivering)
        freeAfterDelivery = true;
    else
        frame.Free();
}

// ---- messages ------------------------------------------------------------------------------

void CClient::DealSysLog(const char* packet, uint32_t) {
    if (IsClosed()) return;
    const Callbacks callbacks = CallbacksNow();
    if (callbacks.sysLog) callbacks.sysLog(packet, callbacks.sysLogUser);
}

// A packet JyrhReadStatus cannot read is dropped without a call.
void CClient::DealStatus(const char* packet, uint32_t length) {
    if (IsClosed()) return;
    uint32_t event = 0, value = 0;
    if (!JyrhReadStatus(packet, static_cast<int>(length), &event, &value)) return;
    const Callbacks callbacks = CallbacksNow();
    if (callbacks.status) callbacks.status(DeviceHandle(), event, value, callbacks.statusUser);
}

void CClient::DealDeviceEvent(const char* packet, uint32_t length) {
    if (IsClosed()) return;
    NET_DEVICE_MSG message;
    if (!JyrhReadEvent(packet, static_cast<int>(length), message.bytes)) return;
    const Callbacks callbacks = CallbacksNow();
    if (callbacks.message) callbacks.message(DeviceHandle(), message, callbacks.messageUser);
}

namespace {

// Carries the callback and its user value through the single user pointer of the list reader. It
// lives on the stack of DealRecordList.
struct RecordListVisit {
    RecordListCallBack callback;
    void* user;
};

}  // namespace

// Bytes 3 and 4 are cleared in a copy, which leaves the received packet untouched. The callback
// needs no null test here because DealRecordList returns early without one.
void CClient::OnRecordEntry(const uint8_t* entry, uint32_t word, uint32_t index, void* user) {
    const auto* visit = static_cast<const RecordListVisit*>(user);
    NET_RECORD_ENTRY copy;
    memcpy(copy.bytes, entry, sizeof copy.bytes);
    copy.bytes[3] = 0;
    copy.bytes[4] = 0;
    visit->callback(copy, word, index, visit->user);
}

void CClient::DealRecordList(const char* packet, uint32_t length) {
    if (IsClosed()) return;
    const Callbacks callbacks = CallbacksNow();
    if (!callbacks.recordList) return;
    RecordListVisit visit{callbacks.recordList, callbacks.recordListUser};
    JyrhReadRecordList(packet, static_cast<int>(length), &CClient::OnRecordEntry, &visit);
}

void CClient::DealPostMsg(const char* packet, uint32_t length) {
    if (IsClosed()) return;
    const Callbacks callbacks = CallbacksNow();
    // The word at offset 8 is passed on as a signed number, and the payload begins right after the
    // header, so its length is the packet's less kJyrhHeaderSize.
    if (callbacks.post)
        callbacks.post(DeviceHandle(), static_cast<int32_t>(JyrhReadU32(packet + 8)),
                       packet + kJyrhHeaderSize, static_cast<int32_t>(length) - kJyrhHeaderSize,
                       callbacks.postUser);
}

// ---- media ---------------------------------------------------------------------------------

void CClient::DealCMD_PostMonData_3002(const char* packet, uint32_t length) {
    // Checked before the channel byte is read, and it also keeps the audio length below from going
    // negative.
    if (length < static_cast<uint32_t>(kJyrhMediaHeaderSize)) return;
    // Read as unsigned, or a byte above 127 could turn into a negative index that passes the next
    // test.
    const int channel = static_cast<unsigned char>(packet[13]);
    if (channel >= kChannels) {
        DealRecordData(packet, length);
        return;
    }
    if (channel == kJyrhAudioChannel) {
        DealAudioData(packet + kJyrhMediaHeaderSize, static_cast<int>(length) - kJyrhMediaHeaderSize);
        return;
    }
    Channel& record = m_channels[channel];
    std::unique_lock<std::mutex> guard(record.lock);
    // A channel without a frame buffer (not started, or channel 4) drops its frames, and so does
    // one whose frame is out with its callback (a stop from it, or another connection's data).
    if (!record.frame.HasBuffer() || record.deliverer != std::thread::id() || IsClosed()) return;
    // One packet may hold just part of a frame; delivery starts when AddLive reports a complete
    // one.
    if (record.frame.AddLive(packet, length)) DeliverFrame(channel, record, guard);
}

// Called with the lock held and returns with it held, but releases it in between. Callback and
// user value are copied beforehand because a stop or restart from within the callback changes the
// channel's own fields.
void CClient::DeliverFrame(int channel, Channel& record, std::unique_lock<std::mutex>& guard) {
    char* frame = record.frame.Frame();
    const uint32_t length = record.frame.Length();
    const uint32_t frameType = record.frame.FrameType();
    const RealDataCallBack callback = record.callback;
    void* user = record.user;
    // While this mark is set, other threads drop incoming frames for the channel and wait before
    // freeing the buffer, which is why the frame can be read without the lock.
    record.deliverer = std::this_thread::get_id();
    guard.unlock();
    if (callback) {
        JYRH_FRAME_PREFIX prefix;
        memcpy(&prefix, frame, sizeof prefix);
        JYRH_FRAME_INFO info{frameType, prefix.timeStamp1, prefix.timeStamp2};
        // On channels 5 and 6 the callback's pointer and length start after the prefix, while on 0
        // and 1 the prefix stays in. The time stamps reach the callback through info in either
        // case, and the AR scan below gets the frame with its prefix.
        const size_t skip = StripsPrefix(channel) ? sizeof prefix : 0;
        callback(StreamHandle(channel), frame + skip, static_cast<int32_t>(length - skip), &info, user);
    }
    // A close from the callback ends the AR callbacks too.
    if ((channel == 0 || channel == 5) && !IsClosed()) m_ar.ScanStream(reinterpret_cast<const uint8_t*>(frame), length);
    guard.lock();
    // A player the callback closed is gone; one it opened gets the frame.
    if (record.player != kPlayerNone) X_VideoInputData(record.player, frame, static_cast<int>(length));
    record.deliverer = std::thread::id();
    if (record.freeAfterDelivery)
        record.frame.Free();
    else
        record.frame.Reset();
    // Cleared so that the request to free applies to this delivery alone.
    record.freeAfterDelivery = false;
    // Wakes the threads in WaitDelivery; without it a stop on another thread could wait forever.
    record.idle.notify_all();
}

void CClient::DealAudioData(const char* payload, int length) {
    Channel& record = m_channels[kJyrhAudioChannel];
    std::unique_lock<std::mutex> guard(record.lock);
    if (IsClosed()) return;
    // Local playback happens under the lock and comes first, so a packet is still played when the
    // callback is busy on another thread and does not receive it.
    if (m_nPlayback != kPlayerNone) X_AudioInputData(m_nPlayback, payload, length);
    const AudioDataCallBack callback = m_audioCallback;
    void* user = m_audioUser;
    if (!callback || record.deliverer != std::thread::id()) return;
    record.deliverer = std::this_thread::get_id();
    guard.unlock();
    callback(DeviceHandle(), payload, length, 0, user);
    guard.lock();
    record.deliverer = std::thread::id();
    record.idle.notify_all();
}

// The recording counterpart of DeliverFrame, with its own lock, mark and buffer. A complete frame
// is discarded if no callback is set, so that the next one can be assembled.
void CClient::DealRecordData(const char* packet, uint32_t length) {
    std::unique_lock<std::mutex> guard(m_recordLock);
    if (IsClosed() || m_recordDeliverer != std::thread::id() || !m_recordFrame.HasBuffer() ||
        !m_recordFrame.AddRecord(packet, length))
        return;
    const RecordDataCallBack callback = m_recordCallback;
    void* user = m_recordUser;
    if (callback) {
        const int channel = static_cast<unsigned char>(packet[13]);
        char* frame = m_recordFrame.Frame();
        // On channels 53 and 54 the data pointer moves past the leading JYRH_FRAME_INFO and the
        // length shrinks by the same amount. The info argument points at the start of the buffer
        // on every channel, so it is valid only while the frame is.
        const uint32_t skip = StripsRecordPrefix(channel) ? sizeof(JYRH_FRAME_INFO) : 0;
        const int32_t frameLength = static_cast<int32_t>(m_recordFrame.Length() - skip);
        m_recordDeliverer = std::this_thread::get_id();
        guard.unlock();
        callback(DeviceHandle(), frame + skip, frameLength, reinterpret_cast<JYRH_FRAME_INFO*>(frame), user);
        guard.lock();
        m_recordDeliverer = std::thread::id();
    }
    if (m_recordFreeAfter)
        m_recordFrame.Free();
    else
        m_recordFrame.Reset();
    m_recordFreeAfter = false;
    m_recordIdle.notify_all();
}

// ---- streams -------------------------------------------------------------------------------

void CClient::DropRecordDelivery() {
    std::unique_lock<std::mutex> guard(m_recordLock);
    const std::thread::id self = std::this_thread::get_id();
    m_recordIdle.wait(guard,
                      [&] { return m_recordDeliverer == std::thread::id() || m_recordDeliverer == self; });
    m_recordCallback = nullptr;
    m_recordUser = nullptr;
    if (m_recordDeliverer == self)
        m_recordFreeAfter = true;
    else
        m_recordFrame.Free();
}

// Every channel is marked as not requested before its delivery is waited for. Audio is handled
// apart because its callback and player are kept outside the Channel record, though under that
// channel's lock.
void CClient::EndDeliveries() {
    for (Channel& record : m_channels) {
        record.requested = 0;
        std::unique_lock<std::mutex> guard(record.lock);
        record.Drop(guard);
    }
    {
        Channel& record = m_channels[kJyrhAudioChannel];
        std::unique_lock<std::mutex> guard(record.lock);
        record.WaitDelivery(guard);
        m_audioCallback = nullptr;
        m_audioUser = nullptr;
        if (m_nPlayback != kPlayerNone) X_AudioClose(m_nPlayback);
        m_nPlayback = kPlayerNone;
    }
    DropRecordDelivery();
}

// The device is switched first and the media connection follows. When switching off, the result of
// MediaConnect is ignored: the device has already accepted the stop.
int CClient::StreamSwitch(int channel, bool on) {
    const int status = Link().StreamSwitch(channel, on);
    if (status != 0) return status;
    // A stream the device sends with nowhere to receive it is not a started stream: the device
    // is told to stop it again.
    if (MediaConnect(on) != 0 && on) {
        Link().StreamSwitch(channel, false);
        return CAMLINK_ERR_CONNECT;
    }
    return 0;
}

// Sets up callback, buffer and player under the lock, then asks the device without it, since
// frames arriving during the request need that lock.
int CClient::StartStream(int channel, X_HWND window, RealDataCallBack callback, void* user) {
    if (channel < 0 || channel >= kChannels) return JYRH_ERR_BAD_ARGUMENTS;
    Channel& record = m_channels[channel];
    // The channel is ready before the device is asked: it sends as soon as the media connection
    // is bound, and the first frame (a key frame) must not be dropped for want of a buffer.
    bool wasRequested;
    {
        std::unique_lock<std::mutex> guard(record.lock);
        const bool delivering = record.WaitDelivery(guard);
        // Read after the wait, which may have let a stop on another thread through.
        wasRequested = record.requested != 0;
        record.callback = callback;
        record.user = user;
        const size_t size = FrameBufferSize(channel);
        if (delivering) {
            // Started again from its own callback: the frame in hand keeps its buffer.
            record.freeAfterDelivery = size == 0;
        } else if (size) {
            record.frame.Allocate(size);
        } else {
            record.frame.Free();
        }
        if (window) {
            // A stream started again with a window gets one player, not a second one.
            if (record.player != kPlayerNone) X_VideoClose(record.player);
            record.window = window;
            // Channels 0 and 1 open with the main codec value, the rest with the plain one.
            // ReopenPlayer makes the same choice, and the two have to agree.
            record.player = X_VideoOpen(channel <= 1 ? X_CODEC_H264_MAIN : X_CODEC_H264, window, 0);
        }
    }
    const int result = StreamSwitch(channel, true);
    std::unique_lock<std::mutex> guard(record.lock);
    if (result == 0) {
        record.requested = 1;
    } else if (!wasRequested) {
        // Refused: the channel is as it was, stopped.
        record.Drop(guard);
    }
    return result;
}

int CClient::StopStream(int channel) {
    if (channel < 0 || channel >= kChannels) return JYRH_ERR_BAD_ARGUMENTS;
    Channel& record = m_channels[channel];
    // Not requested from now on: a reconnection under way does not switch it on again.
    record.requested = 0;
    // The request is made without the channel lock, so frames can still be processed while the
    // reply is awaited. The local side is stopped even if the device refuses, and the refusal is
    // returned.
    const int result = IsOnline() ? StopResult(StreamSwitch(channel, false), "stream") : 0;
    std::unique_lock<std::mutex> guard(record.lock);
    // A delivery on another thread ends first: nothing calls the callback once this returns.
    record.Drop(guard);
    // Cleared a second time because a start on another thread may have set it while the request
    // was under way.
    record.requested = 0;
    return result;
}

// If the switch fails, the earlier callback and player stay as they were. Without playLocally a
// player that is already open keeps running.
int CClient::StartAudio(bool playLocally, AudioDataCallBack callback, void* user) {
    const int result = StreamSwitch(kJyrhAudioChannel, true);
    if (result != 0) return result;
    Channel& record = m_channels[kJyrhAudioChannel];
    std::unique_lock<std::mutex> guard(record.lock);
    // The old callback has to finish before its user value is replaced, so that a caller on
    // another thread may release the old one afterwards.
    record.WaitDelivery(guard);
    m_audioCallback = callback;
    m_audioUser = user;
    if (playLocally) {
        if (m_nPlayback != kPlayerNone) X_AudioClose(m_nPlayback);
        m_nPlayback = X_AudioOpen(m_audioFormat);
    }
    return 0;
}

int CClient::StopAudio() {
    // Offline the device has nothing to switch off; the audio stops here all the same.
    const int result = IsOnline() ? StopResult(StreamSwitch(kJyrhAudioChannel, false), "audio") : 0;
    Channel& record = m_channels[kJyrhAudioChannel];
    std::unique_lock<std::mutex> guard(record.lock);
    record.WaitDelivery(guard);
    m_audioCallback = nullptr;
    m_audioUser = nullptr;
    if (m_nPlayback != kPlayerNone) X_AudioClose(m_nPlayback);
    m_nPlayback = kPlayerNone;
    return result;
}

// ---- talk ----------------------------------------------------------------------------------

int CClient::TalkSwitch(bool on, bool capture) {
    // Switching off is honoured offline too: the microphone closes here.
    int result = on ? JYRH_ERR_TALK_OFFLINE : 0;
    if (IsOnline()) {
        result = on ? Link().TalkSwitch(true) : StopResult(Link().TalkSwitch(false), "talk");
        // Talk the device accepted with no media connection to carry it is switched off again.
        if (result >= 0 && MediaConnect(on) != 0 && on) {
            Link().TalkSwitch(false);
            result = CAMLINK_ERR_CONNECT;
        }
    }
    std::lock_guard<std::mutex> guard(m_talkLock);
    if (!on) {
        if (m_nCapture != kPlayerNone) X_AudioCaptureClose(m_nCapture);
        m_nCapture = kPlayerNone;
    } else if (result >= 0 && capture && m_nCapture == kPlayerNone) {
        // The capture gets the device handle as a number and not a pointer to this session, so a
        // late call looks the session up instead of touching one that was deleted.
        m_nCapture = X_AudioCaptureOpen(m_audioFormat, &CClient::OnTalkCapture,
                                        reinterpret_cast<void*>(static_cast<intptr_t>(DeviceHandle())));
    }
    return result;
}

// Closes the players but keeps the windows and the requested marks, from which ReopenPlayer can
// open the video again. Drop, by contrast, forgets the window too.
void CClient::ClosePlayers() {
    for (Channel& record : m_channels) {
        std::lock_guard<std::mutex> guard(record.lock);
        if (record.player != kPlayerNone) X_VideoClose(record.player);
        record.player = kPlayerNone;
    }
    std::lock_guard<std::mutex> guard(m_channels[kJyrhAudioChannel].lock);
    if (m_nPlayback != kPlayerNone) X_AudioClose(m_nPlayback);
    m_nPlayback = kPlayerNone;
}

void CClient::ReopenPlayer(int channel) {
    if (channel < 0 || channel >= kChannels) return;
    Channel& record = m_channels[channel];
    std::lock_guard<std::mutex> guard(record.lock);
    // Opens a player only for a stream that is still wanted, has a window and has no player yet,
    // so repeated calls do not open a second one.
    if (record.requested && record.window && record.player == kPlayerNone)
        record.player = X_VideoOpen(channel <= 1 ? X_CODEC_H264_MAIN : X_CODEC_H264, record.window, 0);
}

void CClient::CloseCapture() {
    std::lock_guard<std::mutex> guard(m_talkLock);
    if (m_nCapture != kPlayerNone) X_AudioCaptureClose(m_nCapture);
    m_nCapture = kPlayerNone;
}

// Turns the handle in the user value back into manager and slot. Audio is dropped quietly when the
// slot is held by a writer, has no session, or the device is offline.
void CClient::OnTalkCapture(const char* audio, int length, void* user) {
    int slot = -1;
    CServer* server = JyrhManagerOf(static_cast<int>(reinterpret_cast<intptr_t>(user)), &slot);
    if (!server) {
        CamlinkSetLastError(CAMLINK_ERR_INVALID_HANDLE);
        return;
    }
    // Never waits for a writer: the one deleting this session closes this microphone.
    CSlotReader reader(*server, slot, true);
    if (reader.Session() && reader.Session()->IsOnline()) reader.Session()->SendTalkData(audio, length);
}

// Expects a four-byte start code and the H.264 NAL header at index 4. 0x65 and 0x25 both mask to
// 5, a key frame, and give 0; 0x41 masks to 1 and gives 1. Other units, such as parameter sets
// (0x67 masks to 7), give -1 and are not delivered.
int CClient::RtspFrameType(const char* data, int length) {
    if (!data || length < 5) return -1;
    // The type bits decide, whatever the reference bits say.
    switch (static_cast<unsigned char>(data[4]) & 0x1F) {
        case 5:
            return 0;
        case 1:
            return 1;
        default:
            return -1;
    }
}

static_assert(sizeof(intptr_t) >= 8, "the RTSP user value holds a stream handle and a serial");

// Serial in the upper 32 bits, stream handle in the lower ones: serial 1 with handle 0x27130005
// gives 0x127130005. The handle is cast to unsigned first, or the sign bits of a negative one
// would overwrite the serial.
intptr_t CClient::RtspUser(int streamHandle, uint32_t serial) {
    return static_cast<intptr_t>((static_cast<uint64_t>(serial) << 32) | static_cast<uint32_t>(streamHandle));
}

int CClient::OnRtspData(const unsigned char* data, int length, uint32_t rtpTimestamp, uint16_t,
                        intptr_t rtspUser) {
    const int streamHandle = static_cast<int>(static_cast<uint32_t>(rtspUser));
    const uint32_t serial = static_cast<uint32_t>(static_cast<uint64_t>(rtspUser) >> 32);
    // Reverses StreamHandle: the upper 16 bits are the device handle, and taking off the manager's
    // base leaves the slot. The range test below rejects handles of the other managers.
    const int slot = (streamHandle >> 16) - NET_HANDLE_BASE_ONVIF;
    CServer* server = OnvifManager();
    if (!server || slot < 0 || slot >= CServer::kSlots) return 0;
    CSlotReader reader(*server, slot, true);
    if (reader.Session())
        reader.Session()->DealRtspData(reinterpret_cast<const char*>(data), length, rtpTimestamp,
                                       streamHandle, serial);
    return 0;
}

void CClient::DealRtspData(const char* data, int length, uint32_t rtpTimestamp, int streamHandle,
                           uint32_t serial) {
    // Comes before the type test, so units that are not delivered still show that the stream is
    // alive.
    TouchReception();
    const int type = RtspFrameType(data, length);
    if (type < 0) return;
    // The millisecond part comes from the 90 kHz RTP clock: a time stamp of 135000 leaves 45000
    // after the modulo, and 45000 / 90 is 500 ms. The seconds come from the local clock, so the
    // two parts do not tick over together.
    JYRH_FRAME_INFO info{static_cast<uint32_t>(type), static_cast<uint32_t>(time(nullptr)),
                         (rtpTimestamp % 90000) / 90};
    Channel& record = m_channels[5];
    std::unique_lock<std::mutex> guard(record.lock);
    // A stream stopped or replaced since (its client winding down) delivers nothing more.
    const RealDataCallBack callback = record.callback;
    void* user = record.user;
    // The serial is compared under the lock that SetRtspCallback changes it under, so data from a
    // replaced client cannot reach the new callback.
    if (!callback || serial != m_nRtspSerial || record.deliverer != std::thread::id() || IsClosed()) return;
    record.deliverer = std::this_thread::get_id();
    guard.unlock();
    callback(streamHandle, data + 5, length - 5, &info, user);
    guard.lock();
    record.deliverer = std::thread::id();
    record.idle.notify_all();
}

// Callback, user value and serial change together. With wait false the previous callback may still
// be running on another thread at return, so its user value must stay valid for longer.
void CClient::SetRtspCallback(RealDataCallBack callback, void* user, uint32_t serial, bool wait) {
    Channel& record = m_channels[5];
    std::unique_lock<std::mutex> guard(record.lock);
    if (wait) record.WaitDelivery(guard);
    record.callback = callback;
    record.user = user;
    m_nRtspSerial = serial;
}

// Copies the audio behind a header in a temporary buffer that lives until SendMediaPacket returns.
// A length of 0 is accepted even with null data; a failed allocation is reported as bad arguments.
int CClient::SendTalkData(const char* data, int length) {
    if (length < 0 || (length > 0 && !data)) return JYRH_ERR_BAD_ARGUMENTS;
    std::unique_ptr<char[]> packet(new (std::nothrow) char[static_cast<size_t>(length) + kJyrhHeaderSize]);
    if (!packet) return JYRH_ERR_BAD_ARGUMENTS;
    const int total = JyrhBuildTalkData(data, length, packet.get());
    if (total < 0) return JYRH_ERR_BAD_ARGUMENTS;
    return SendMediaPacket(packet.get(), total);
}

// ---- recording, upgrade, log, configuration ------------------------------------------------

int CClient::RecordSwitch(bool start, const uint8_t query[kJyrhRecordQuerySize], uint32_t* first,
                          uint32_t* second) {
    const int status = Link().RecordSwitch(start, query, first, second);
    if (status != 0) return status;
    if (MediaConnect(start) != 0 && start) {
        Link().RecordSwitch(false, query, nullptr, nullptr);
        return CAMLINK_ERR_CONNECT;
    }
    return 0;
}

int CClient::StartGetRecord(const uint8_t query[kJyrhRecordQuerySize], RecordDataCallBack callback,
                            void* user, uint32_t out[2]) {
    uint32_t first = 0, second = 0;
    const int result = RecordSwitch(true, query, &first, &second);
    if (result != 0) return result;
    // Written only after a successful start; on failure the caller's array is left alone.
    if (out) {
        out[0] = first;
        out[1] = second;
    }
    std::unique_lock<std::mutex> guard(m_recordLock);
    const std::thread::id self = std::this_thread::get_id();
    m_recordIdle.wait(guard,
                      [&] { return m_recordDeliverer == std::thread::id() || m_recordDeliverer == self; });
    // Kept because StopGetRecord sends the same query again to end the transfer. A null query is
    // stored as zeros.
    if (query)
        memcpy(m_recordQuery, query, sizeof m_recordQuery);
    else
        memset(m_recordQuery, 0, sizeof m_recordQuery);
    m_recordCallback = callback;
    m_recordUser = user;
    // From its own callback the frame in hand keeps its buffer.
    if (m_recordDeliverer == self)
        m_recordFreeAfter = false;
    else
        m_recordFrame.Allocate(kJyrhRecordFrameBuffer);
    return 0;
}

// The query is copied out so that the lock is not held during the request, which recording data
// needs meanwhile. If the device refuses, the callback and buffer stay in place and frames go on
// being delivered.
int CClient::StopGetRecord() {
    uint8_t query[kJyrhRecordQuerySize];
    {
        std::lock_guard<std::mutex> guard(m_recordLock);
        memcpy(query, m_recordQuery, sizeof query);
    }
    // A device that refuses the stop keeps its transfer; one out of reach has none to keep.
    const int result =
        IsOnline() ? StopResult(RecordSwitch(false, query, nullptr, nullptr), "recorded stream") : 0;
    if (result != 0) return result;
    DropRecordDelivery();
    return 0;
}

int CClient::UpgradeStart(uint32_t word1, uint32_t word2, uint32_t* out) {
    return Link().UpgradeStart(word1, word2, out);
}

int CClient::UpgradeData(uint32_t tag, const char* data, int length) {
    return Link().UpgradeData(tag, data, length);
}

// The callback is stored before the request goes out, so that log packets arriving right after it
// find their receiver. Unlike the other setters, null is stored too and ends the log calls.
int CClient::GetSysLog(const uint8_t query[kJyrhSyslogQuerySize], SysLogCallBack callback, void* user) {
    {
        std::lock_guard<std::mutex> guard(m_callbackLock);
        m_callbacks.sysLog = callback;
        m_callbacks.sysLogUser = user;
    }
    return Link().GetSysLog(query);
}

int CClient::TransConfig(uint32_t code, const char* request, int total, char* reply, int replySize,
                         int* replyLength) {
    return Link().TransConfig(code, request, total, reply, replySize, replyLength);
}
