#pragma once
// One logged-in JYRH device, whatever way it is reached: the command receive buffer and the
// reply table, the seven live channels with their frame buffers, callbacks and players, the
// recording transfer, device audio and talk, upgrade and system-log requests, and the delivery of
// the device's messages to the caller's callbacks. CCMDClient (a dialled device) and
// CCMDClient4G (a device that dials in) derive from it; each lives in a slot of its manager.
//
// Threads: callers (the exports), the network service (reception), the manager's workers (the
// connection checks) and the player's microphone thread. Requests are sent and waited for before
// a channel lock is taken, never inside one. Every callback runs with no lock of the session
// held, so it may start, stop or close its own stream or device: a stop from another thread waits
// for a delivery in progress on the channel, a stop from the delivering thread itself leaves the
// frame to that delivery, which frees it when the callback returns.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "Camlink.h"
#include "Lumaplay.h"
#include "ar/CARMgr.h"
#include "jyrh/CJyrhFrameJoiner.h"
#include "jyrh/CJyrhLink.h"
#include "jyrh/CJyrhReceiver.h"

class CServer;

class CClient : protected IJyrhPacketSink {
public:
    enum {
        kChannels = kJyrhLiveChannels,
        kCommandBufferSize = 655360,
        kPlayerNone = -1,
    };

    explicit CClient(CServer* server);
    // Closes its players, audio playback and microphone; the connections must be gone.
    virtual ~CClient();
    CClient(const CClient&) = delete;
    CClient& operator=(const CClient&) = delete;

    // ---- what the derived sessions do ----------------------------------------------------
    // Data of a media connection.
    virtual void InputMediaData(const char* data, int length);
    CServer* GetServer() const { return m_pServer; }
    // A connection check, on a worker of the manager. The manager runs one check of a session
    // at a time: one still queued or running gets no second, however far behind the workers are.
    virtual int MaintainDeviceOnline() = 0;
    virtual int IsOnline() = 0;
    // One whole packet of the command connection.
    virtual void DealCMD(const char* packet, uint32_t length) = 0;
    // A null record keeps the stored one; each non-null callback or user replaces the stored one.
    virtual int Login(const NET_DEVICE_LOGIN_INFO* info, NET_DEVICE_INFO* deviceInfo,
                      DeviceMsgCallBack message, void* messageUser, SessionStatusCallBack status,
                      void* statusUser) = 0;
    virtual int Logout() = 0;
    // One media packet out: 0, a network-service code, or -1 without a connection.
    virtual int SendMediaPacket(const char* packet, int length) = 0;
    // The media connection, held while switches that need it are on.
    virtual int MediaConnect(bool on) = 0;
    // True for the session's command (or single) connection.
    bool IsCommandChannel(NetServiceLib::ISocketChannel* channel);
    virtual bool IsMediaChannel(NetServiceLib::ISocketChannel* channel);
    // Closes and drops every connection (the manager stops its network service, or frees the
    // slot); the session stays as it is otherwise.
    virtual void ReleaseConnections() = 0;

    // ---- requests (0 or a negative error, or the device's status) ------------------------
    // Data of the command connection, on a network thread.
    void InputCmdData(const char* data, int length);
    // A connection of the session ended (the network service's event): requests waiting for a
    // reply on it fail at once.
    void ConnectionEnded(NetServiceLib::ISocketChannel* channel) { m_link.ChannelEnded(channel); }
    // channel 0..6; window 0 for none.
    int StartStream(int channel, X_HWND window, RealDataCallBack callback, void* user);
    // The stream-off result, or 0 when the session is not online.
    int StopStream(int channel);
    int StartAudio(bool playLocally, AudioDataCallBack callback, void* user);
    int StopAudio();
    // Not online: -308.
    int TalkSwitch(bool on, bool capture);
    // Closes the talk's microphone: its thread calls into the session, and a talk outlives
    // neither the connection that carries it nor the library's run.
    void CloseCapture();
    // Closes the streams' players and the audio playback, whose threads outlive neither the
    // connections nor the library's run; a stream keeps its window, and ReopenPlayer gives it a
    // player again once it is restarted.
    void ClosePlayers();
    void ReopenPlayer(int channel);
    // The send's result: 0 when the talk packet went out.
    int SendTalkData(const char* data, int length);
    int StartGetRecord(const uint8_t query[kJyrhRecordQuerySize], RecordDataCallBack callback, void* user,
                       uint32_t out[2]);
    int StopGetRecord();
    int UpgradeStart(uint32_t word1, uint32_t word2, uint32_t* out);
    int UpgradeData(uint32_t tag, const char* data, int length);
    // Keeps the callback for the 3001 messages; 0, or the send's failure.
    int GetSysLog(const uint8_t query[kJyrhSyslogQuerySize], SysLogCallBack callback, void* user);
    int TransConfig(uint32_t code, const char* request, int total, char* reply, int replySize,
                    int* replyLength);
    // The switches: the device's status, then the media connection follows an accepted switch.
    int StreamSwitch(int channel, bool on);
    int RecordSwitch(bool start, const uint8_t query[kJyrhRecordQuerySize], uint32_t* first,
                     uint32_t* second);
    int SendHeartbeat() { return Link().SendHeartbeat(); }

    // ---- state the exports read and set --------------------------------------------------
    int Slot() const { return m_nSlot; }
    int DeviceHandle() const;
    int StreamHandle(int channel) const;
    bool IsClosed() const { return m_nClosed.load() != 0; }
    // True for the first close asked for by the caller only: a close from inside a callback frees
    // the slot once the callback returned, and a second close meanwhile must fail as one after.
    bool TakeCallerClose() { return m_nCallerClosed.exchange(1) == 0; }
    bool CallerClosed() const { return m_nCallerClosed.load() != 0; }
    bool IsIspModel() const { return m_nIspModel.load() != 0; }
    uint32_t SessionKey() const { return m_nSessionKey; }
    CARMgr& ArMgr() { return m_ar; }
    // Each only when non-null.
    void SetPostMsgCallBack(PostMsgCallBack callback, void* user);
    void SetRecordListCallBack(RecordListCallBack callback, void* user);
    std::string DeviceId() const;
    // The first 32 characters of both ids are equal; an empty id never matches.
    bool DeviceIdMatches(const char* id) const;
    // Whether a channel was started and not stopped, and its player (-1 none), for the checks
    // and tests.
    bool ChannelRequested(int channel) const;
    int ChannelPlayer(int channel);

    // The microphone's callback: user is the device handle.
    static void OnTalkCapture(const char* audio, int length, void* user);
    // The RTSP client's receive callback (an RtspDataCallback) of ONVIF sessions: a start code and
    // one H.264 NAL unit; user is the stream handle, (20000 + slot) * 65536 + 5. Returns 0.
    static int OnRtspData(const unsigned char* data, int length, uint32_t rtpTimestamp, uint16_t rtpSequence,
                          intptr_t streamHandle);
    // The frame type of such a unit: 0 an IDR slice, 1 another slice, -1 dropped (parameter sets,
    // everything else, and units too short to hold a NAL header).
    static int RtspFrameType(const char* data, int length);
    // One unit for the stream callback of channel 5, without start code and NAL header; only a
    // unit of the stream set last (its serial) is delivered.
    void DealRtspData(const char* data, int length, uint32_t rtpTimestamp, int streamHandle, uint32_t serial);
    // The RTSP client's user value: the stream handle and the serial of the stream.
    static intptr_t RtspUser(int streamHandle, uint32_t serial);

    // Set by the manager when the session goes into its slot.
    void SetSlot(int slot);

protected:
    struct Callbacks {
        DeviceMsgCallBack message = nullptr;
        void* messageUser = nullptr;
        SessionStatusCallBack status = nullptr;
        void* statusUser = nullptr;
        PostMsgCallBack post = nullptr;
        void* postUser = nullptr;
        SysLogCallBack sysLog = nullptr;
        void* sysLogUser = nullptr;
        RecordListCallBack recordList = nullptr;
        void* recordListUser = nullptr;
    };
    struct Channel {
        mutable std::mutex lock;
        RealDataCallBack callback = nullptr;
        void* user = nullptr;
        X_HWND window = nullptr;
        int player = kPlayerNone;
        std::atomic<int> requested{0};
        CJyrhFrameJoiner frame;
        // The thread calling the channel's callback (none while idle); a stop from it leaves the
        // frame buffer to the delivery.
        std::thread::id deliverer;
        bool freeAfterDelivery = false;
        std::condition_variable idle;
        // Under the lock: waits while another thread delivers; true when this thread does.
        bool WaitDelivery(std::unique_lock<std::mutex>& guard);
        // Under the lock: once a delivery on another thread has returned, drops the callback and
        // the player; a delivery on this thread frees the frame buffer as it returns.
        void Drop(std::unique_lock<std::mutex>& guard);
    };

    // The reply time-out of the manager as it is now.
    CJyrhLink& Link();
    // The manager stops, or this thread is one NET_Cleanup left in a callback: a check under
    // way ends without calling anyone again.
    bool Ending() const;
    // Closed for good (m_nClosed set first): every stream, audio and recording callback is
    // dropped once a delivery of it on another thread has returned; a delivery on this thread
    // frees its frame as it returns. Nothing of the session is delivered after this.
    void EndDeliveries();
    // Drops the recorded stream's callback once a delivery of it on another thread has returned;
    // a delivery on this thread frees the frame buffer as it returns.
    void DropRecordDelivery();
    // Any reception that proves the device alive (the dialled session keeps a media time too).
    virtual void TouchReception() { m_nLastCmdRecv = Now(); }
    void StoreCallbacks(DeviceMsgCallBack message, void* messageUser, SessionStatusCallBack status,
                        void* statusUser);
    Callbacks CallbacksNow() const;
    void SetDeviceId(const char* id);
    void ClearDeviceId() { SetDeviceId(""); }
    // The stream callback of channel 5, which DealRtspData feeds with the units of the stream of
    // that serial; with wait, a delivery in progress on another thread ends first.
    void SetRtspCallback(RealDataCallBack callback, void* user, uint32_t serial, bool wait);
    static uint32_t Now();
    // A reception older than the manager's receive time-out.
    bool ReceptionTimedOut(uint32_t last) const;
    void EmptyCommandBuffer();

    // The message handlers DealCMD dispatches to.
    void DealStatus(const char* packet, uint32_t length);
    void DealDeviceEvent(const char* packet, uint32_t length);
    void DealRecordList(const char* packet, uint32_t length);
    void DealPostMsg(const char* packet, uint32_t length);
    void DealSysLog(const char* packet, uint32_t length);
    // A media packet (3002): live fragments joined per channel, audio at once, recordings.
    void DealCMD_PostMonData_3002(const char* packet, uint32_t length);

    // The command connection's packets.
    void OnJyrhPacket(const char* packet, uint32_t length) override { DealCMD(packet, length); }

    CServer* const m_pServer;
    CARMgr m_ar;
    std::atomic<int> m_nClosed{0};
    std::atomic<int> m_nCallerClosed{0};
    int m_nSlot = -1;
    std::atomic<uint32_t> m_nLastCmdRecv{0};
    std::atomic<int> m_nIspModel{1};
    std::atomic<uint32_t> m_nSessionKey{0};
    CJyrhLink m_link;

private:
    // The lock is held on entry and on return, not during the callbacks.
    void DeliverFrame(int channel, Channel& record, std::unique_lock<std::mutex>& guard);
    void DealAudioData(const char* payload, int length);
    void DealRecordData(const char* packet, uint32_t length);
    static void OnRecordEntry(const uint8_t* entry, uint32_t word, uint32_t index, void* user);

    mutable std::mutex m_idLock;
    char m_szDeviceId[kJyrhDeviceIdSize + 1] = {};

    mutable std::mutex m_callbackLock;
    Callbacks m_callbacks;

    std::mutex m_recordLock;
    RecordDataCallBack m_recordCallback = nullptr;
    void* m_recordUser = nullptr;
    uint8_t m_recordQuery[kJyrhRecordQuerySize] = {};
    CJyrhFrameJoiner m_recordFrame;
    // The record callback's delivery, as a channel's.
    std::thread::id m_recordDeliverer;
    bool m_recordFreeAfter = false;
    std::condition_variable m_recordIdle;

    Channel m_channels[kChannels];
    uint32_t m_nRtspSerial = 0;  // under channel 5's lock
    // Channel 2: the audio callback and the playback, under channel 2's lock.
    AudioDataCallBack m_audioCallback = nullptr;
    void* m_audioUser = nullptr;
    int m_nPlayback = kPlayerNone;
    const X_AUDIO_FORMAT m_audioFormat{0, 0, 8000, 16, 16000};

    std::mutex m_talkLock;
    int m_nCapture = kPlayerNone;

    CJyrhReceiver m_cmdReceiver{CJyrhStreamBuffer::KIND_COMMAND, kCommandBufferSize};
};
