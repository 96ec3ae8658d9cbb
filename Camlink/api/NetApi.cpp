// The NET exports: initialisation, login over the three kinds of device, streams, audio, talk,
// recordings, upgrade, system log, the configuration exchange and the PTZ requests.
#include <unistd.h>

#include <cstring>
#include <string>

#include "Camlink.h"
#include "CamlinkError.h"
#include "CamlinkLog.h"
#include "CamlinkThread.h"
#include "NetHandle.h"
#include "PtzReply.h"
#include "ZVWin32.h"
#include "MonideskBase/IniFile.h"
#include "jyrh/JyrhPackets.h"
#include "jyrh/JyrhProtocol.h"
#include "onvif/CClient_Onvif.h"
#include "onvif/CClient_Onvif_Mgr.h"
#include "session/CCMDServer.h"
#include "session/CCMDServer4G.h"
#include "session/CClient.h"
#include "session/Managers.h"

namespace {

// Offsets and sizes here are in bytes of a whole packet, header included. A PTZ reply carries the
// device's result in bytes 19 to 22, so its data begins at kPtzReplyDataAt, 23.
enum {
    kPtzBufferSize = 10000,
    kPtzReplyDataAt = 23,
    kPtzSetPreset = 127,
    kPtz3D = 60,
    k3DOrigin = 288,
    kOnvifReplySize = 1024,
    kOnvifReplyUsed = 304,
    kConfigSettleMs = 100,
    kMaxLiveChannel = 6,
    kOnvifLoginPort = 554,
};

// Fails the JYRH-only exports for ONVIF and invalid handles; runs f on an online session under
// the slot's reader side.
template <class F>
int WithOnlineJyrh(int handle, int failure, F f) {
    // The reader lives until f has returned, so f may use the session throughout but must not keep
    // the pointer. The result of f goes back unchanged, and f sets the last error for its own
    // failures.
    NetHandle h;
    if (!DecodeNetHandle(handle, &h) || h.onvif) return NetFail(CAMLINK_ERR_INVALID_HANDLE, failure);
    CSlotReader reader(*h.server, h.slot);
    CClient* session = reader.Open();
    if (!session || !session->IsOnline()) return NetFail(CAMLINK_ERR_OFFLINE, failure);
    return f(session);
}

// A start: refused at once while NET_Cleanup runs (or on a thread of a run it ended).
template <class F>
int StartOnJyrh(int handle, int failure, F f) {
    if (!CamlinkMayStart()) return NetFail(CAMLINK_ERR_OFFLINE, failure);
    return WithOnlineJyrh(handle, failure, f);
}

// A stop is honoured online or not: the session stops here, and tells the device when it can
// (a stream stopped while the link is down stays stopped when the link comes back).
template <class F>
int StopOnJyrh(int handle, F f) {
    NetHandle h;
    if (!DecodeNetHandle(handle, &h) || h.onvif) return NetFail(CAMLINK_ERR_INVALID_HANDLE, 0);
    CSlotReader reader(*h.server, h.slot);
    // Only an open session is asked for here, not an online one, which is what sets a stop apart
    // from WithOnlineJyrh.
    CClient* session = reader.Open();
    if (!session) return NetFail(CAMLINK_ERR_OFFLINE, 0);
    return f(session);
}

// 1 when the session call returned 0, else 0 with its result as the last error.
int OneOrZero(int result) {
    // Success leaves the last error as it was, so a caller should read it only after a 0.
    return result == 0 ? 1 : NetFail(result, 0);
}

// The PTZ exchange: payload behind 12 bytes of header room, a reply buffer of 10000 bytes.
int PtzExchange(int handle, uint32_t code, const uint8_t* payload, int length, char* reply, int* replyLength,
                int replySize = kPtzBufferSize) {
    // The payload has to fit behind the header, so length may be at most 10000 - 12 = 9988. A
    // five-byte PTZ command goes out with a total of 17.
    char packet[kPtzBufferSize];
    memcpy(packet + kJyrhHeaderSize, payload, size_t(length));
    *replyLength = 0;
    // The status comes back as NET_TransConfig gives it: negative when the exchange failed, 0 when
    // it went through, positive when the device answered with a status of its own. Callers choose
    // whether a positive one counts as failure. The length was zeroed first, so an exchange that
    // ends early reads as an empty reply.
    return NET_TransConfig(handle, code, packet, kJyrhHeaderSize + length, reply, replyLength, replySize);
}

// Low byte first, whatever the byte order of the host: 300 is written as 44, 1.
void WriteU16(uint8_t* at, uint16_t value) {
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
}

// Reads bytes 19 to 22 without a check, so the caller must first know that the reply is at least
// 23 bytes long.
int32_t DeviceResult(const char* reply) {
    return JyrhReadI32(reply + 19);
}

// A PTZ query whose item data is copied into out (reply length - 24 bytes).
int PtzQuery(int handle, uint8_t item, uint8_t argument, char* out, int maxLength) {
    if (!out) return NetFail(CAMLINK_ERR_NULL, 0);
    // NET_TransConfig would pass an ONVIF handle to the ONVIF session, whose answer has its own
    // layout and whose success is 1 rather than 0, so such handles are turned away before the
    // exchange.
    if (handle >= NET_HANDLE_BASE_ONVIF) return NetFail(CAMLINK_ERR_INVALID_HANDLE, 0);
    const uint8_t payload[] = {1, 1, item, argument, 0};
    char reply[kPtzBufferSize] = {};
    int length = 0;
    const int r = PtzExchange(handle, JYRH_CMD_PTZ_QUERY, payload, sizeof payload, reply, &length);
    // A positive status is the device's refusal: it stays as the last error.
    if (r != 0) return 0;
    // The item goes along so that the reply can be matched with the question, and maxLength
    // differs from one kind of query to another.
    return PtzReadQueryReply(reply, length, item, out, maxLength);
}

int StartLog() {
    // When the log does not open, the settings below are not read either, and both managers keep
    // the time-outs they have. NET_Init carries on regardless of this result.
    if (CamlinkLogOpen() != 1) return 0;
    CAMLINK_LOG("camlink version:%s %s", "Apr 18 2016", "20:52:08");
    CIniFile ini;
    int timeout = CServer::kDefaultReplyTimeoutS;
    // The file name is appended without a separator, so GetModulePath has to end in one. A file
    // that cannot be loaded leaves the default time-out in place.
    const std::string path = GetModulePath() + "camlink.ini";
    if (ini.Load(path.c_str(), '#') == 1)
        timeout = ini.GetInt("Recv", "Timeout", CServer::kDefaultReplyTimeoutS);
    TheCMDServer().SetReplyTimeoutS(timeout);
    TheCMDServer4G().SetReplyTimeoutS(timeout);
    TheCMDServer4G().LoadSettings(path.c_str());
    return 1;
}

// A slot of the manager with a logged-in session: the handle, or -1 with the slot freed again.
int OpenIn(CServer& manager, const NET_DEVICE_LOGIN_INFO* login, NET_DEVICE_INFO* info,
           DeviceMsgCallBack message, void* messageUser, SessionStatusCallBack status, void* statusUser) {
    // The slot is reserved before the login, so from here on a failure has to give it back through
    // FreeSlot.
    const int slot = manager.AllocSlot();
    if (slot < 0) {
        // The address is printed with its array size as the precision because it may fill the
        // array with no terminating zero.
        CAMLINK_LOG(" (%s %d) %s,pos=%d,ip=%.*s,port=%d\n", __FUNCTION__, __LINE__, __FUNCTION__, __LINE__,
                    int(sizeof login->address), login->address, login->port);
        return NetFail(CAMLINK_ERR_INVALID_HANDLE, -1);
    }
    CAMLINK_LOG(" (%s %d) id=%d:%s,pos=%d,port=%d\n", __FUNCTION__, __LINE__, slot, __FUNCTION__, __LINE__,
                login->port);
    int result;
    {
        // The reader is confined to this block, so this thread no longer holds it when FreeSlot is
        // called on the same slot below.
        CSlotReader reader(manager, slot);
        result = reader.Session()
                     ? reader.Session()->Login(login, info, message, messageUser, status, statusUser)
                     : CAMLINK_ERR_OFFLINE;
    }
    if (result != 0) {
        CAMLINK_LOG(" (%s %d) id=%d:%s,pos=%d,ip=%.*s,port=%d\n", __FUNCTION__, __LINE__, slot, __FUNCTION__,
                    __LINE__, int(sizeof login->address), login->address, login->port);
        manager.FreeSlot(slot);
        return NetFail(result, -1);
    }
    CAMLINK_LOG(" (%s %d) id=%d:%s,pos=%d,port=%d\n", __FUNCTION__, __LINE__, slot, __FUNCTION__, __LINE__,
                login->port);
    // The base tells the managers apart: slot 3 becomes 3 plus this manager's base, and
    // DecodeNetHandle undoes the sum later.
    return slot + manager.HandleBase();
}

}  // namespace

// The caller must hold the slot's reader for the whole call, the settling pause after a
// configuration included. A null session is treated like an offline one.
int NetTransConfigOn(CClient* session, uint32_t code, const char* request, int total, char* reply,
                     int* replyLength, int replySize) {
    if (!session || !session->IsOnline()) return NetFail(CAMLINK_ERR_OFFLINE, CAMLINK_ERR_OFFLINE);
    const int r = session->TransConfig(code, request, total, reply, replySize, replyLength);
    // The status is stored whatever it is. A 0 clears an older error, and a positive device status
    // stays readable through NET_GetLastError.
    CamlinkSetLastError(r);
    // The device applies a configuration before it takes the next request.
    if (code == JYRH_CMD_CONFIG) usleep(kConfigSettleMs * 1000);
    return r;
}

// Splits a handle into manager and slot. The ONVIF range is the upper, open-ended one, so it is
// tested first and its slot is checked against kSlots: base + 5 gives slot 5, base + kSlots fails.
// The fields of out may be partly written on failure, so use them only after true. A valid handle
// says nothing about whether its slot is open.
bool DecodeNetHandle(int handle, NetHandle* out) {
    if (handle < 0) return false;
    if (handle >= NET_HANDLE_BASE_ONVIF) {
        out->server = &TheOnvifManager();
        out->slot = handle - NET_HANDLE_BASE_ONVIF;
        out->onvif = true;
        return out->slot < CServer::kSlots;
    }
    out->onvif = false;
    out->server = JyrhManagerOf(handle, &out->slot);
    return out->server != nullptr;
}

extern "C" {

int NET_Init(const NET_INIT_PARAM* param) {
    // Not while NET_Cleanup ends the library's threads, nor from one of them once it has.
    if (!CamlinkMayStart()) {
        CAMLINK_LOG(" (%s %d) NET_Init while NET_Cleanup runs: refused\n", __FUNCTION__, __LINE__);
        return 0;
    }
    // The log and the settings file come first, so the values from param below are applied after
    // those from the file.
    StartLog();
    // The ONVIF sessions kept across NET_Cleanup start their streams on it again.
    if (TheOnvifManager().Start() == CServer::kStartRefused) return 0;
    // Without parameters the call still succeeds, with the managers' present settings and no
    // dial-in listener started here.
    if (!param) return 1;
    CCMDServer& direct = TheCMDServer();
    CCMDServer4G& dialIn = TheCMDServer4G();
    // Both JYRH managers get the same timing. A reconnect value of 0 or less leaves their current
    // setting alone.
    for (CServer* s : {static_cast<CServer*>(&direct), static_cast<CServer*>(&dialIn)}) {
        s->SetReceiveTimeoutMs(param->receiveTimeoutMs);
        s->SetCheckIntervalMs(param->checkIntervalMs);
        if (param->reconnect > 0) s->SetReconnect(param->reconnect);
    }
    // An RTSP stream that hears nothing for the receive time-out ends, as a JYRH link does.
    TheOnvifManager().SetReceiveTimeoutMs(param->receiveTimeoutMs);
    // A check interval longer than the receive time-out would let devices time out unchecked.
    const int receive = param->receiveTimeoutMs > 0 ? param->receiveTimeoutMs : direct.ReceiveTimeoutMs();
    if (param->checkIntervalMs > 0 && param->checkIntervalMs > receive) {
        direct.SetCheckIntervalMs(receive);
        dialIn.SetCheckIntervalMs(receive);
    }
    if (param->listenAddress[0]) {
        // One byte more than the field, all zero at first, so that an address filling the whole
        // field is still terminated.
        char address[sizeof param->listenAddress + 1] = {};
        memcpy(address, param->listenAddress, sizeof param->listenAddress);
        dialIn.SetListenAddress(address);
    }
    // Port 0 asks for no dial-in listener, and the call has then done all it was asked to do.
    if (param->listenPort == 0) return 1;
    dialIn.SetListenPort(param->listenPort);
    // Read back from the manager rather than from param, so an empty listenAddress keeps whatever
    // address the manager already holds.
    const std::string address = dialIn.ListenAddress();
    if (dialIn.Start(address.c_str(), param->listenPort) != 0) return NetFail(CAMLINK_ERR_LISTEN, 0);
    return 1;
}

// Ends the three managers' work in two passes, between CamlinkBeginCleanup and CamlinkEndCleanup.
// Each path that returns after a successful begin must reach the end call, or later starts would
// stay refused.
int NET_Cleanup() {
    // It joins the library's threads: not one of them.
    if (CamlinkOnOwnThread()) {
        CAMLINK_LOG(" (%s %d) NET_Cleanup called from a callback: refused\n", __FUNCTION__, __LINE__);
        return 0;
    }
    // One at a time: a second returns at once.
    if (!CamlinkBeginCleanup()) {
        CAMLINK_LOG(" (%s %d) NET_Cleanup already under way\n", __FUNCTION__, __LINE__);
        return 0;
    }
    // Every manager is told before any is waited for, and all share one bound.
    CServer* const managers[] = {&TheCMDServer(), &TheCMDServer4G(), &TheOnvifManager()};
    // Taken once, before the passes, so the time spent waiting for one manager counts against the
    // next instead of adding to it.
    const auto deadline = CServer::StopDeadline();
    // Stopped ones too: a kept handle may have begun a stream on one since the last clean-up.
    for (CServer* manager : managers) manager->BeginStop(true);
    for (CServer* manager : managers) manager->FinishStop(deadline);
    // The log is closed only after the managers have been waited for, so their threads can still
    // write to it while they wind down.
    CamlinkLogClose();
    CamlinkEndCleanup();
    return 1;
}

int NET_GetLastError() {
    return CamlinkGetLastError();
}

// Returns 0 for success, unlike the exports that answer 1, and has no failure of its own. Only the
// dial-in manager reports registrations.
int NET_SetDeviceStatusCallBack(DeviceRegisterCallBack callback, void* user) {
    TheCMDServer4G().SetRegisterCallBack(callback, user);
    return 0;
}

// login is this call's own copy, so its address is good only until the call returns. The null
// device id rules out the dial-in path.
int NET_Login(NET_DEVICE_LOGIN_INFO login, NET_DEVICE_INFO* info, DeviceMsgCallBack message,
              void* messageUser, SessionStatusCallBack status, void* statusUser) {
    return NET_OpenDev(&login, info, nullptr, message, messageUser, status, statusUser);
}

// Picks the kind of device in a fixed order. A non-empty deviceId means a device that has dialled
// in, and login is then ignored; otherwise port 554 means ONVIF and any other non-zero port a
// direct JYRH link. The result is a handle, or -1 with the reason as the last error.
int NET_OpenDev(const NET_DEVICE_LOGIN_INFO* login, NET_DEVICE_INFO* info, const char* deviceId,
                DeviceMsgCallBack message, void* messageUser, SessionStatusCallBack status,
                void* statusUser) {
    // No session is opened while NET_Cleanup runs, nor from a thread of a run it ended.
    if (!CamlinkMayStart()) return NetFail(CAMLINK_ERR_INVALID_HANDLE, -1);
    if (deviceId && deviceId[0]) {
        CCMDServer4G& manager = TheCMDServer4G();
        // The device already occupies a slot because it connected by itself. Nothing is allocated
        // here, and a failed login therefore leaves the slot in place instead of freeing it.
        const int slot = manager.FindByDeviceId(deviceId);
        if (slot < 0) return NetFail(CAMLINK_ERR_CONNECT, -1);
        CSlotReader reader(manager, slot);
        if (!reader.Open()) return NetFail(CAMLINK_ERR_CONNECT, -1);
        // Login gets neither address nor info on this path, so the caller's info is not filled in.
        const int result =
            reader.Open()->Login(nullptr, nullptr, message, messageUser, status, statusUser);
        return result == 0 ? slot + NET_HANDLE_BASE_4G : NetFail(result, -1);
    }
    if (!login) return NetFail(CAMLINK_ERR_NULL, -1);
    if (login->port == kOnvifLoginPort) {
        // The manager has to be running before a slot is taken on it. Only a refusal stops the
        // login here.
        if (TheOnvifManager().Start() == CServer::kStartRefused) return NetFail(CAMLINK_ERR_INVALID_HANDLE, -1);
        return OpenIn(TheOnvifManager(), login, info, message, messageUser, status, statusUser);
    }
    if (TheCMDServer().Start() == CServer::kStartRefused) return NetFail(CAMLINK_ERR_INVALID_HANDLE, -1);
    if (login->port == 0) {
        CAMLINK_LOG(" (%s %d) %s,pos=%d,ip=%.*s,port=%d\n", __FUNCTION__, __LINE__, __FUNCTION__, __LINE__,
                    int(sizeof login->address), login->address, login->port);
        return NetFail(CAMLINK_ERR_INVALID_HANDLE, -1);
    }
    return OpenIn(TheCMDServer(), login, info, message, messageUser, status, statusUser);
}

int NET_LogOut(int handle) {
    return NET_CloseDev(handle);
}

int NET_CloseDev(int handle) {
    NetHandle h;
    if (!DecodeNetHandle(handle, &h)) return NetFail(CAMLINK_ERR_INVALID_HANDLE, 0);
    // The same call closes all three kinds of session. Only the error for a slot that cannot be
    // closed depends on the kind.
    if (h.server->CloseSlot(h.slot) < 0)
        return NetFail(h.onvif ? CAMLINK_ERR_INVALID_HANDLE : CAMLINK_ERR_OFFLINE, 0);
    return 1;
}

// Answers 1 only for an online JYRH session. An ONVIF handle gives 0 with the invalid-handle
// error, even while its session is open.
int NET_IsConnected(int handle) {
    return WithOnlineJyrh(handle, 0, [](CClient*) { return 1; });
}

int NET_StartRealPlay(int handle, int, int channel, void* window, RealDataCallBack callback, void* user) {
    NetHandle h;
    if (!DecodeNetHandle(handle, &h) || channel < 0 || channel > kMaxLiveChannel)
        return NetFail(CAMLINK_ERR_INVALID_HANDLE, -1);
    // The stream handle packs the login handle above the low 16 bits and the channel into them:
    // handle 2, channel 1 gives 2 * 65536 + 1 = 131073. NET_StopRealPlay takes it apart again, so
    // the two must change together.
    const int stream = handle * 65536 + channel;
    if (h.onvif) {
        // An ONVIF session has a single stream channel, so any other number is refused even if it
        // lies within 0 to 6.
        if (channel != ONVIF_STREAM_CHANNEL) return NetFail(CAMLINK_ERR_ONVIF_CHANNEL, -1);
        if (!CamlinkMayStart()) return NetFail(CAMLINK_ERR_OFFLINE, -1);
        CSlotReader reader(*h.server, h.slot);
        CClient_Onvif* session = CClient_Onvif_Mgr::OpenSessionOf(reader);
        if (!session) return NetFail(CAMLINK_ERR_OFFLINE, -1);
        const int r = session->StartStream(callback, user);
        return r == 0 ? stream : NetFail(r, -1);
    }
    return StartOnJyrh(handle, -1, [&](CClient* session) {
        const int r = session->StartStream(channel, window, callback, user);
        return r == 0 ? stream : NetFail(r, -1);
    });
}

int NET_StopRealPlay(int streamHandle) {
    // Reverses the packing done by NET_StartRealPlay: 131073 >> 16 is 2 and 131073 & 0xFF is 1. A
    // negative value, such as the -1 of a failed start, is refused below.
    const int handle = streamHandle >> 16;
    const int channel = streamHandle & 0xFF;
    NetHandle h;
    if (streamHandle < 0 || !DecodeNetHandle(handle, &h) || channel > kMaxLiveChannel)
        return NetFail(CAMLINK_ERR_INVALID_HANDLE, 0);
    if (h.onvif) {
        if (channel != ONVIF_STREAM_CHANNEL) return NetFail(CAMLINK_ERR_ONVIF_CHANNEL, 0);
        CSlotReader reader(*h.server, h.slot);
        CClient_Onvif* session = CClient_Onvif_Mgr::OpenSessionOf(reader);
        if (!session) return NetFail(CAMLINK_ERR_OFFLINE, 0);
        return OneOrZero(session->StopStream());
    }
    return StopOnJyrh(handle, [&](CClient* session) { return OneOrZero(session->StopStream(channel)); });
}

// Returns the login handle itself on success, not a packed one as for video, and NET_StopAudio
// takes that same handle.
int NET_StartAudio(int handle, int, AudioDataCallBack callback, uint8_t playLocally, void* user) {
    return StartOnJyrh(handle, -1, [&](CClient* session) {
        const int r = session->StartAudio(playLocally != 0, callback, user);
        return r == 0 ? handle : NetFail(r, -1);
    });
}

int NET_StopAudio(int handle) {
    return StopOnJyrh(handle, [](CClient* session) { return OneOrZero(session->StopAudio()); });
}

int NET_StartSpeak(int handle, int, uint8_t captureLocally) {
    return StartOnJyrh(handle, -1, [&](CClient* session) {
        const int r = session->TalkSwitch(true, captureLocally != 0);
        // TalkSwitch reports success with any value from 0 up, so OneOrZero, which accepts only 0,
        // would not fit here or in NET_StopSpeak.
        return r >= 0 ? handle : NetFail(r, -1);
    });
}

int NET_SpeakSendData(int handle, const char* data, int length) {
    return WithOnlineJyrh(handle, 0,
                          [&](CClient* session) { return session->SendTalkData(data, length) == 0 ? 1 : 0; });
}

int NET_StopSpeak(int handle) {
    return StopOnJyrh(handle, [](CClient* session) {
        const int r = session->TalkSwitch(false, false);
        return r >= 0 ? 1 : NetFail(r, 0);
    });
}

// Starts device audio with local playback and no callback, then talk with local capture. If talk
// fails, the audio just started is stopped again, so that a failed call does not leave sound
// running.
int NET_StartTalk(int handle) {
    const int audio = NET_StartAudio(handle, 0, nullptr, 1, nullptr);
    if (audio < 0) return audio;
    const int speak = NET_StartSpeak(handle, 0, 1);
    if (speak >= 0) return handle;
    NET_StopAudio(handle);
    return speak;
}

int NET_StopTalk(int handle) {
    if (NET_StopAudio(handle) != 1) return 0;
    return NET_StopSpeak(handle);
}

int NET_StartGetRecord(int handle, NET_RECORD_QUERY query, RecordDataCallBack callback, void* user,
                       uint32_t out[2]) {
    NetHandle h;
    if (!DecodeNetHandle(handle, &h) || h.onvif) return NetFail(CAMLINK_ERR_INVALID_HANDLE, -1);
    // Not done through StartOnJyrh because the results differ: cleanup under way or an offline
    // session returns the offline code itself, while a bad handle or a failed start returns -1.
    if (!CamlinkMayStart()) return NetFail(CAMLINK_ERR_OFFLINE, CAMLINK_ERR_OFFLINE);
    CSlotReader reader(*h.server, h.slot);
    CClient* session = reader.Open();
    if (!session || !session->IsOnline()) return NetFail(CAMLINK_ERR_OFFLINE, CAMLINK_ERR_OFFLINE);
    uint8_t bytes[kJyrhRecordQuerySize];
    // The structure is sent byte for byte, so its size and layout are part of the protocol, and a
    // field added to it stops the build here.
    static_assert(sizeof bytes == sizeof query, "the record query goes through whole");
    memcpy(bytes, &query, sizeof bytes);
    const int r = session->StartGetRecord(bytes, callback, user, out);
    return r == 0 ? handle : NetFail(r, -1);
}

int NET_StopGetRecord(int handle) {
    return StopOnJyrh(handle, [](CClient* session) { return OneOrZero(session->StopGetRecord()); });
}

int NET_UpdateFile(int handle, uint32_t word1, uint32_t word2, uint32_t* out) {
    return WithOnlineJyrh(
        handle, 0, [&](CClient* session) { return OneOrZero(session->UpgradeStart(word1, word2, out)); });
}

int NET_SendUpdateFile(int handle, const char* data, int length, uint32_t tag) {
    return WithOnlineJyrh(
        handle, 0, [&](CClient* session) { return OneOrZero(session->UpgradeData(tag, data, length)); });
}

int NET_GetSysLog(int handle, NET_SYSLOG_QUERY query, SysLogCallBack callback, void* user) {
    static_assert(sizeof query.bytes == kJyrhSyslogQuerySize, "the system-log query goes through whole");
    return WithOnlineJyrh(handle, 0, [&](CClient* session) {
        // query.bytes lies in this call's own copy of the query, so the pointer is valid only
        // until the export returns.
        return OneOrZero(session->GetSysLog(query.bytes, callback, user));
    });
}

int NET_SetPostMsgCallBack(int handle, PostMsgCallBack callback, void* user) {
    NetHandle h;
    if (!DecodeNetHandle(handle, &h) || h.onvif)
        return NetFail(CAMLINK_ERR_INVALID_HANDLE, CAMLINK_ERR_INVALID_HANDLE);
    CSlotReader reader(*h.server, h.slot);
    // An open session is enough, so the callback can be set while the link is down. Success is 0
    // here, not 1.
    if (!reader.Open()) return NetFail(CAMLINK_ERR_OFFLINE, CAMLINK_ERR_OFFLINE);
    reader.Open()->SetPostMsgCallBack(callback, user);
    return 0;
}

// Success depends on the kind of handle: 0 for JYRH, 1 for ONVIF. Callers that serve both must not
// test for a single value. For ONVIF, request and total are not used and only the code reaches the
// session.
int NET_TransConfig(int handle, uint32_t code, const char* request, int total, char* reply, int* replyLength,
                    int replySize) {
    NetHandle h;
    if (!DecodeNetHandle(handle, &h)) return NetFail(CAMLINK_ERR_INVALID_HANDLE, CAMLINK_ERR_INVALID_HANDLE);
    if (h.onvif) {
        CSlotReader reader(*h.server, h.slot);
        CClient_Onvif* session = CClient_Onvif_Mgr::OpenSessionOf(reader);
        if (!session) return NetFail(CAMLINK_ERR_INVALID_HANDLE, -1);
        // The session writes at fixed offsets of a 304-byte answer and leaves what it does not
        // write (all of it, for codes it does not answer) as it was: it writes into a copy of the
        // caller's bytes, and as much as the caller's buffer holds goes back, on failure too.
        char answer[kOnvifReplySize] = {};
        // The number of bytes copied in and out: a caller's buffer of 200 gives 200, one of 1000
        // gives 304, and a null or empty one gives 0, which skips both copies.
        const int room =
            reply && replySize > 0 ? (replySize < kOnvifReplyUsed ? replySize : kOnvifReplyUsed) : 0;
        if (room > 0) memcpy(answer, reply, size_t(room));
        const int r = session->TransConfig(code, answer);
        if (room > 0) memcpy(reply, answer, size_t(room));
        if (r != 0) return -1;
        if (replyLength) *replyLength = room;
        return 1;
    }
    CSlotReader reader(*h.server, h.slot);
    return NetTransConfigOn(reader.Open(), code, request, total, reply, replyLength, replySize);
}

int NET_PtzCtrl(int handle, uint8_t command, uint8_t argument1, uint8_t argument2) {
    // ONVIF sessions take the command directly, without a packet. For JYRH the same three bytes
    // travel in a five-byte payload, and the reply is examined.
    if (handle >= NET_HANDLE_BASE_ONVIF) {
        NetHandle h;
        if (!DecodeNetHandle(handle, &h)) return NetFail(CAMLINK_ERR_INVALID_HANDLE, 0);
        CSlotReader reader(*h.server, h.slot);
        CClient_Onvif* session = CClient_Onvif_Mgr::OpenSessionOf(reader);
        if (!session) return NetFail(CAMLINK_ERR_OFFLINE, 0);
        const int r = session->PtzControl(command, argument1, argument2);
        return r >= 0 ? 1 : NetFail(r, 0);
    }
    CAMLINK_LOG(" (%s %d)  ptzcmd= %d\n", __FUNCTION__, __LINE__, command);
    const uint8_t payload[] = {1, 1, command, argument1, argument2};
    char reply[kPtzBufferSize] = {};
    int length = 0;
    // Only a negative status ends the call here. With a positive one the reply is still looked at.
    if (PtzExchange(handle, JYRH_CMD_PTZ_CTRL, payload, sizeof payload, reply, &length) < 0) return 0;
    // A reply that does not repeat the command carries no result for it, so the command counts as
    // accepted and the last error keeps the exchange's status.
    if (!PtzEchoes(reply, length, 1, 1, command)) return 1;
    // The device result is read at 19..22.
    if (length < kPtzReplyDataAt || length > PTZ_REPLY_MAX) return NetFail(CAMLINK_ERR_REPLY_LENGTH, 0);
    // The device's own result replaces the exchange's status as the last error: -3 returns 0 and
    // leaves -3, while 2 returns 1 and leaves 2.
    const int32_t result = DeviceResult(reply);
    CamlinkSetLastError(result);
    return result < 0 ? 0 : 1;
}

int NET_PrePointCtrl(int handle, uint8_t command, uint8_t preset) {
    if (handle >= NET_HANDLE_BASE_ONVIF) return NetFail(CAMLINK_ERR_INVALID_HANDLE, 0);
    // The preset number travels as the second argument, giving {1, 1, command, 0, preset}.
    // NET_CruiseCtrl puts its cruise number in the first, so the two are not interchangeable.
    return NET_PtzCtrl(handle, command, 0, preset);
}

int NET_CruiseCtrl(int handle, uint8_t command, uint8_t cruise) {
    if (handle >= NET_HANDLE_BASE_ONVIF) return NetFail(CAMLINK_ERR_INVALID_HANDLE, 0);
    return NET_PtzCtrl(handle, command, cruise, 0);
}

int NET_GetPrePoint(int handle, char* out) {
    return PtzQuery(handle, PTZ_ITEM_PRESETS, 0, out, PTZ_REPLY_MAX);
}

int NET_GetCruiseList(int handle, char* out) {
    return PtzQuery(handle, PTZ_ITEM_CRUISE_LIST, 0, out, PTZ_CRUISE_LIST_REPLY_MAX);
}

int NET_GetCruiseInfo(int handle, uint8_t cruise, char* out) {
    // The cruise number is the query's argument. The preset and cruise list queries concern no
    // single entry and send 0 there.
    return PtzQuery(handle, PTZ_ITEM_CRUISE, cruise, out, PTZ_CRUISE_REPLY_MAX);
}

int NET_ModifyPrePoint(int handle, uint8_t preset, const NET_PRESET_RECORD* record) {
    if (handle >= NET_HANDLE_BASE_ONVIF) return NetFail(CAMLINK_ERR_INVALID_HANDLE, 0);
    if (NET_PtzCtrl(handle, kPtzSetPreset, 0, preset) != 1) return CamlinkGetLastError() >= 0 ? 1 : 0;
    // The third byte is 0 for a preset and 2 for a cruise, as in NET_ModifyCruise. Bytes without
    // an initialiser are zero, so a null record sends a record of zeros.
    uint8_t payload[4 + sizeof(NET_PRESET_RECORD)] = {1, 1, 0, preset};
    if (record) memcpy(payload + 4, record, sizeof *record);
    char reply[kPtzBufferSize];
    int length = 0;
    return PtzExchange(handle, JYRH_CMD_PTZ_MODIFY, payload, sizeof payload, reply, &length) >= 0 ? 1 : 0;
}

// Works in two exchanges: the first sends the points, the second the record that belongs to the
// cruise. The second is sent only if the first did not fail.
int NET_ModifyCruise(int handle, uint8_t cruise, const NET_PRESET_RECORD* record, NET_CRUISE_POINTS points) {
    if (handle >= NET_HANDLE_BASE_ONVIF) return NetFail(CAMLINK_ERR_INVALID_HANDLE, 0);
    uint8_t payload[8 + 3 * 255];
    int n = 0;
    payload[n++] = 1;
    // Counts the three-byte items that follow: one opening item, one per point and one closing
    // item. Four points give 6 items and a payload of 2 + 6 * 3 = 20 bytes.
    payload[n++] = uint8_t(points.count + 2);
    payload[n++] = 'G';
    payload[n++] = cruise;
    payload[n++] = 0;
    for (int i = 0; i < points.count; ++i) {
        payload[n++] = 'I';
        payload[n++] = points.points[i][0];
        payload[n++] = points.points[i][1];
    }
    payload[n++] = 'K';
    payload[n++] = cruise;
    payload[n++] = 0;
    char reply[kPtzBufferSize];
    int length = 0;
    if (PtzExchange(handle, JYRH_CMD_PTZ_CTRL, payload, n, reply, &length) < 0) return 0;
    // Only the status of this exchange is looked at, so the reply buffer of the first one is used
    // again.
    uint8_t modify[4 + sizeof(NET_PRESET_RECORD)] = {1, 1, 2, cruise};
    if (record) memcpy(modify + 4, record, sizeof *record);
    return PtzExchange(handle, JYRH_CMD_PTZ_MODIFY, modify, sizeof modify, reply, &length) >= 0 ? 1 : 0;
}

int NET_SetKeepWatchStatus(int handle, uint8_t on) {
    // The model check also turns away ONVIF and offline handles. Its reader is given back when the
    // lambda's call ends, before NET_PtzCtrl takes its own.
    const int ok = WithOnlineJyrh(handle, 0, [](CClient* session) {
        return session->IsIspModel() ? 1 : NetFail(CAMLINK_ERR_NOT_ISP, 0);
    });
    if (!ok) return 0;
    return NET_PtzCtrl(handle, PTZ_ITEM_KEEP_WATCH, on, 0);
}

int NET_GetKeepWatchStatus(int handle, uint8_t* state) {
    const int ok = WithOnlineJyrh(handle, 0, [](CClient* session) {
        return session->IsIspModel() ? 1 : NetFail(CAMLINK_ERR_NOT_ISP, 0);
    });
    if (!ok) return 0;
    const uint8_t payload[] = {1, 1, PTZ_ITEM_KEEP_WATCH, 0, 0};
    char reply[kPtzBufferSize] = {};
    int length = 0;
    if (PtzExchange(handle, JYRH_CMD_PTZ_QUERY, payload, sizeof payload, reply, &length) < 0) return 0;
    // Without the echo there is no state: the exchange's status stays as the last error.
    if (!PtzEchoes(reply, length, 1, 1, PTZ_ITEM_KEEP_WATCH)) return 0;
    // The state is the byte at 23, so 24 bytes are the least that can hold it. NET_PtzCtrl, which
    // needs only the result, accepts 23.
    if (length < 24 || length > PTZ_REPLY_MAX) return NetFail(CAMLINK_ERR_REPLY_LENGTH, 0);
    const int32_t result = DeviceResult(reply);
    CamlinkSetLastError(result);
    if (result < 0) return 0;
    // state may be null, and the return value then tells only that the query succeeded.
    if (state) *state = uint8_t(reply[kPtzReplyDataAt]);
    return 1;
}

int NET_3DPTZCTRL(int handle, uint16_t command, int x, uint16_t argument, int y) {
    if (handle >= NET_HANDLE_BASE_ONVIF) return NetFail(CAMLINK_ERR_INVALID_HANDLE, 0);
    // Three leading bytes and four 16-bit values make up the 11 bytes.
    uint8_t payload[11] = {1, 1, kPtz3D};
    WriteU16(payload + 3, command);
    // The coordinate is sent as its distance back from 288: x = 100 gives 188, while x = 300 gives
    // -12, which wraps to 65524 and is written as 244, 255. The y value is treated the same way.
    WriteU16(payload + 5, uint16_t(k3DOrigin - x));
    WriteU16(payload + 7, argument);
    WriteU16(payload + 9, uint16_t(k3DOrigin - y));
    int length = 0;
    // No reply buffer is passed, so success means only that the exchange did not fail; no device
    // result is read.
    return PtzExchange(handle, JYRH_CMD_PTZ_CTRL, payload, sizeof payload, nullptr, &length, 0) >= 0 ? 1 : 0;
}

int Net_SetPTZTimedTask(int handle, NET_PTZ_TIMED_TASKS tasks) {
    // Two leading bytes, the second being the number of tasks, then for each task a tag, a number
    // counted from 1 and the task itself.
    uint8_t payload[2 + kPtzTimedTasks * (2 + sizeof(NET_PTZ_TIMED_TASK))] = {0, kPtzTimedTasks};
    int n = 2;
    for (int i = 0; i < kPtzTimedTasks; ++i) {
        payload[n++] = 'c';
        payload[n++] = uint8_t(i + 1);
        // Each task goes out as it lies in memory, so the layout of NET_PTZ_TIMED_TASK is part of
        // the packet.
        memcpy(payload + n, &tasks.tasks[i], sizeof(NET_PTZ_TIMED_TASK));
        n += sizeof(NET_PTZ_TIMED_TASK);
    }
    int length = 0;
    // Returns the raw status of the exchange, so a JYRH device that accepts the tasks gives 0,
    // where most PTZ exports here give 1.
    return PtzExchange(handle, JYRH_CMD_PTZ_CTRL, payload, n, nullptr, &length, 0);
}

int Net_GetPTZTimedTask(int handle, NET_PTZ_TIMED_TASK out[8]) {
    if (!out) return NetFail(CAMLINK_ERR_NULL, 0);
    uint8_t payload[2 + kPtzTimedTasks * (2 + sizeof(NET_PTZ_TIMED_TASK))] = {0, kPtzTimedTasks};
    int n = 2;
    for (int i = 0; i < kPtzTimedTasks; ++i) {
        payload[n++] = 'c';
        payload[n++] = uint8_t(i + 1);
        // The space for each task is skipped and stays zero. The query thus has the same length
        // and numbering as the packet that sets the tasks.
        n += sizeof(NET_PTZ_TIMED_TASK);
    }
    char reply[kPtzBufferSize] = {};
    int length = 0;
    if (PtzExchange(handle, JYRH_CMD_PTZ_QUERY, payload, n, reply, &length) < 0) return 0;
    // The return value is that of the reader, which gets the true reply length along with the
    // zeroed buffer.
    return PtzReadTimedTasks(reply, length, out);
}

// One body for the exports these devices do not provide.
#define CAMLINK_STUB(name, result) \
    int name(int, ...) {           \
        return result;             \
    }
// Each of these takes any arguments after the first, reads none of them and leaves the last error
// alone. NET_StartPlayback returns -1, the failure value of the other start exports, since 0 could
// be taken for a handle.
CAMLINK_STUB(NET_DownloadPicFile, 0)
CAMLINK_STUB(NET_FindSDFile, 0)
CAMLINK_STUB(NET_GetSDKVersions, 0)
CAMLINK_STUB(NET_SetPlaybackPos, 0)
CAMLINK_STUB(NET_SetPlaybackSpeed, 0)
CAMLINK_STUB(NET_Snapshot, 0)
CAMLINK_STUB(NET_StopPlayback, 0)
CAMLINK_STUB(NET_StartPlayback, -1)
#undef CAMLINK_STUB

uint32_t DoGetTickCount() {
    return GetTickCount();
}

void DoGetLocalTime(SYSTEMTIME* time) {
    if (time) GetLocalTime(time);
}

}  // extern "C"
