#include "HCNetSDK.h"

#include "TalkCore.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

using zvkit::Args;

namespace {

static_assert(int(HCNET_ERR_PASSWORD) == int(zvkit::LINK_ERR_PASSWORD) &&
                  int(HCNET_ERR_PROTOCOL) == int(zvkit::LINK_ERR_PROTOCOL) &&
                  int(HCNET_ERR_INJECTED) == int(zvkit::TALK_ERR_INJECTED),
              "error codes");

constexpr int kMaxVolume = 0xFFFF;

// A running talk's microphone.
struct TalkEntry {
    int login = -1;
    std::unique_ptr<zvkit::AudioCapture> capture;
};

struct Library {
    zvkit::TalkCore core{0, 0};
    std::mutex mu;
    std::map<int, TalkEntry> talks;
};

Library& Lib() {
    static Library* lib = new Library;  // outlives late callers
    return *lib;
}

// Ends the captures of the talks that match; outside the lock, since a capture may be sending.
template <class Match>
void StopCaptures(Match match) {
    std::vector<std::unique_ptr<zvkit::AudioCapture>> stopping;
    {
        std::lock_guard<std::mutex> lock(Lib().mu);
        for (auto it = Lib().talks.begin(); it != Lib().talks.end();) {
            if (match(it->first, it->second)) {
                stopping.push_back(std::move(it->second.capture));
                it = Lib().talks.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& c : stopping)
        if (c) c->Stop();
}

}  // namespace

ZVKIT_TEST_EXPORTS(HCNet, Lib().core.Recorder())

extern "C" {

int HCNetTest_Played(int talk, char* out, int size) {
    return Lib().core.Played(talk, out, size);
}

int NET_DVR_Init(void) {
    return Lib().core.Call("NET_DVR_Init", {}) && Lib().core.Init();
}

int NET_DVR_Cleanup(void) {
    if (!Lib().core.Call("NET_DVR_Cleanup", {})) return 0;
    StopCaptures([](int, const TalkEntry&) { return true; });
    return Lib().core.Cleanup();
}

uint32_t NET_DVR_GetLastError(void) {
    Lib().core.Recorder().Call("NET_DVR_GetLastError", {});
    return static_cast<uint32_t>(Lib().core.LastError());
}

int NET_DVR_Login_V30(const char* address, int port, const char* user, const char* password,
                      HCNET_DEVICE_INFO* info) {
    if (!Lib().core.Call("NET_DVR_Login_V30", Args(address, port, user))) return -1;
    std::string serial;
    const int login = Lib().core.Login(address, port, user, password, &serial);
    if (login >= 0 && info) {
        std::memset(info, 0, sizeof *info);
        std::strncpy(info->serial, serial.c_str(), sizeof info->serial - 1);
        info->channels = 1;
        info->firstChannel = 1;
        info->talkChannels = 1;
    }
    return login;
}

int NET_DVR_Logout_V30(int login) {
    if (!Lib().core.Call("NET_DVR_Logout_V30", Args(login))) return 0;
    StopCaptures([login](int, const TalkEntry& t) { return t.login == login; });
    return Lib().core.Logout(login);
}

int NET_DVR_StartVoiceCom_V30(int login, int channel, int rawData, HCNET_VOICE_CALLBACK callback,
                              void* user) {
    if (!Lib().core.Call("NET_DVR_StartVoiceCom_V30", Args(login, channel, rawData, user))) return -1;
    auto received = [callback, user](int talk, const char* data, int length) {
        if (callback) callback(talk, data, length, 1, user);
        Lib().core.Play(talk, data, length);
    };
    const int talk = Lib().core.StartTalk(login, channel, received);
    if (talk < 0) return -1;
    auto capture = std::make_unique<zvkit::AudioCapture>();
    auto sink = [talk, callback, user](const char* data, int length) {
        if (callback) callback(talk, data, length, 0, user);
        Lib().core.SendAudio(talk, data, length);
    };
    zvkit::AudioCapture* started = capture.get();
    {
        std::lock_guard<std::mutex> lock(Lib().mu);
        Lib().talks[talk] = {login, std::move(capture)};
    }
    if (!started->Start(Lib().core.CaptureFile(), sink)) {
        StopCaptures([talk](int t, const TalkEntry&) { return t == talk; });
        Lib().core.StopTalk(talk);
        return Lib().core.RefuseId(HCNET_ERR_REFUSED);
    }
    return talk;
}

int NET_DVR_SetVoiceComClientVolume(int talk, int volume) {
    if (!Lib().core.Call("NET_DVR_SetVoiceComClientVolume", Args(talk, volume))) return 0;
    std::lock_guard<std::mutex> lock(Lib().mu);
    if (!Lib().talks.count(talk)) return Lib().core.Refuse(HCNET_ERR_HANDLE);
    return volume >= 0 && volume <= kMaxVolume ? 1 : Lib().core.Refuse(HCNET_ERR_ARGUMENT);
}

int NET_DVR_StopVoiceCom(int talk) {
    if (!Lib().core.Call("NET_DVR_StopVoiceCom", Args(talk))) return 0;
    StopCaptures([talk](int t, const TalkEntry&) { return t == talk; });
    return Lib().core.StopTalk(talk);
}

}  // extern "C"
