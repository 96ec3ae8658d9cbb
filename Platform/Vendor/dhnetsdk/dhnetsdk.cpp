/*
 * Exports logins, two-way talk and local capture as C functions over one shared TalkCore. The DHN_
 * entries, DHN_GetLastError apart, first pass core.Call and give up when it returns false. Device
 * audio goes from the core to the talk's callback directly, while captured audio finds the
 * callbacks through the talks map. That map and the disconnect callback are guarded by mu, which
 * is released before user callbacks run.
 */
#include "dhnetsdk.h"

#include "TalkCore.h"

#include <cstring>
#include <map>
#include <mutex>
#include <vector>

using zvkit::Args;

namespace {

// The core's error codes reach callers unconverted through DHN_GetLastError, so the numbers must
// agree on both sides.
static_assert(int(DHNET_ERR_PASSWORD) == int(zvkit::LINK_ERR_PASSWORD) &&
                  int(DHNET_ERR_PROTOCOL) == int(zvkit::LINK_ERR_PROTOCOL) &&
                  int(DHNET_ERR_INJECTED) == int(zvkit::TALK_ERR_INJECTED),
              "error codes");

constexpr int kMaxVolume = 0xFFFF;
constexpr int kPlayedKey = 0;

struct TalkEntry {
    DHNET_TALK_CALLBACK callback = nullptr;
    void* user = nullptr;
    // DHN_Logout picks the entries to drop by this value.
    int login = -1;
};

struct Library {
    zvkit::TalkCore core{1, 1};
    zvkit::AudioCapture capture;
    std::mutex mu;
    std::map<int, TalkEntry> talks;
    DHNET_DISCONNECT_CALLBACK disconnect = nullptr;
    void* disconnectUser = nullptr;
};

Library& Lib() {
    static Library* lib = new Library;  // outlives late callers
    return *lib;
}

// The captured chunk goes to every running talk's callback.
void Captured(const char* data, int length) {
    std::vector<std::pair<int, TalkEntry>> talks;
    {
        // Works on a copy, because a callback may call DHN_StopTalk or DHN_SetTalkVolume, which
        // lock mu themselves; holding it during the callbacks would deadlock.
        std::lock_guard<std::mutex> lock(Lib().mu);
        talks.assign(Lib().talks.begin(), Lib().talks.end());
    }
    for (const auto& [talk, entry] : talks)
        if (entry.callback) entry.callback(talk, data, length, 0, entry.user);
}

}  // namespace

ZVKIT_TEST_EXPORTS(Dhnet, Lib().core.Recorder())

extern "C" {

int DhnetTest_Played(char* out, int size) {
    return Lib().core.Played(kPlayedKey, out, size);
}

int DHN_Init(DHNET_DISCONNECT_CALLBACK callback, void* user) {
    if (!Lib().core.Call("DHN_Init", Args(user))) return 0;
    {
        std::lock_guard<std::mutex> lock(Lib().mu);
        Lib().disconnect = callback;
        Lib().disconnectUser = user;
    }
    // Looks the callback up at each disconnect instead of capturing it, so the pair stored last is
    // the one called.
    return Lib().core.Init([](int login, const std::string& address, int port) {
        DHNET_DISCONNECT_CALLBACK cb;
        void* user;
        {
            std::lock_guard<std::mutex> lock(Lib().mu);
            cb = Lib().disconnect;
            user = Lib().disconnectUser;
        }
        if (cb) cb(login, address.c_str(), port, user);
    });
}

void DHN_Cleanup(void) {
    if (!Lib().core.Call("DHN_Cleanup", {})) return;
    // Capture is stopped before the map is emptied, and without holding mu, which Captured needs
    // to finish a chunk.
    Lib().capture.Stop();
    {
        std::lock_guard<std::mutex> lock(Lib().mu);
        Lib().talks.clear();
    }
    Lib().core.Cleanup();
}

uint32_t DHN_GetLastError(void) {
    // Goes to the recorder directly and ignores its answer, so the stored error is returned in
    // either case.
    Lib().core.Recorder().Call("DHN_GetLastError", {});
    return static_cast<uint32_t>(Lib().core.LastError());
}

int DHN_Login(const char* address, int port, const char* user, const char* password, DHNET_DEVICE_INFO* info,
              int* error) {
    if (!Lib().core.Call("DHN_Login", Args(address, port, user))) {
        if (error) *error = DHNET_ERR_INJECTED;
        return -1;
    }
    std::string serial;
    const int login = Lib().core.Login(address, port, user, password, &serial);
    if (error) *error = login > 0 ? DHNET_OK : Lib().core.LastError();
    if (login > 0 && info) {
        std::memset(info, 0, sizeof *info);
        // Copies at most 47 characters; the memset above leaves the 48th byte as the terminating
        // NUL.
        std::strncpy(info->serial, serial.c_str(), sizeof info->serial - 1);
        info->channels = 1;
    }
    return login;
}

int DHN_Logout(int login) {
    if (!Lib().core.Call("DHN_Logout", Args(login))) return 0;
    {
        std::lock_guard<std::mutex> lock(Lib().mu);
        // Erasing invalidates the iterator, so the loop continues from the one erase returns and
        // steps by itself only past entries it keeps.
        for (auto it = Lib().talks.begin(); it != Lib().talks.end();)
            it = it->second.login == login ? Lib().talks.erase(it) : std::next(it);
    }
    return Lib().core.Logout(login);
}

int DHN_SetDeviceMode(int login, int mode, const void* value) {
    if (!Lib().core.Call("DHN_SetDeviceMode", Args(login, mode))) return 0;
    if (!Lib().core.HasLogin(login)) return Lib().core.Refuse(DHNET_ERR_HANDLE);
    if (mode != DHNET_MODE_TALK_FORMAT || !value) return Lib().core.Refuse(DHNET_ERR_ARGUMENT);
    DHNET_TALK_FORMAT format;
    // value has no type and may be unaligned, so the record is copied out rather than read through
    // a cast pointer.
    std::memcpy(&format, value, sizeof format);
    // Only 16-bit PCM at 8000 samples a second is carried.
    if (format.encodeType != 2 || format.bitsPerSample != 16 || format.samplesPerSecond != 8000)
        return Lib().core.Refuse(DHNET_ERR_ARGUMENT);
    return 1;
}

int DHN_StartTalk(int login, DHNET_TALK_CALLBACK callback, void* user) {
    if (!Lib().core.Call("DHN_StartTalk", Args(login, user))) return 0;
    auto received = [callback, user](int talk, const char* data, int length) {
        if (callback) callback(talk, data, length, 1, user);
    };
    const int talk = Lib().core.StartTalk(login, 1, received);
    if (talk <= 0) return 0;
    std::lock_guard<std::mutex> lock(Lib().mu);
    // The handle is known only once the core has started the talk, so device audio may come before
    // this entry exists. That is why received carries its own callback and user instead of looking
    // them up here.
    Lib().talks[talk] = {callback, user, login};
    return talk;
}

int DHN_SetTalkVolume(int talk, int volume) {
    if (!Lib().core.Call("DHN_SetTalkVolume", Args(talk, volume))) return 0;
    std::lock_guard<std::mutex> lock(Lib().mu);
    if (!Lib().talks.count(talk)) return Lib().core.Refuse(DHNET_ERR_HANDLE);
    // The volume is only checked, not kept: 0 to 65535 gives 1, while -1 or 65536 is refused.
    return volume >= 0 && volume <= kMaxVolume ? 1 : Lib().core.Refuse(DHNET_ERR_ARGUMENT);
}

int DHN_SendTalkData(int talk, const char* data, int length) {
    if (!Lib().core.Call("DHN_SendTalkData", Args(talk, length))) return -1;
    return Lib().core.SendAudio(talk, data, length) ? length : -1;
}

int DHN_StartCapture(void) {
    if (!Lib().core.Call("DHN_StartCapture", {})) return 0;
    // A repeated start succeeds and leaves the running capture as it is.
    if (Lib().capture.Running()) return 1;
    return Lib().capture.Start(Lib().core.CaptureFile(), Captured) ? 1 : Lib().core.Refuse(DHNET_ERR_REFUSED);
}

int DHN_StopCapture(void) {
    if (!Lib().core.Call("DHN_StopCapture", {})) return 0;
    Lib().capture.Stop();
    return 1;
}

int DHN_PlayTalkAudio(const char* data, int length) {
    if (!Lib().core.Call("DHN_PlayTalkAudio", Args(length))) return 0;
    if (!data || length <= 0) return Lib().core.Refuse(DHNET_ERR_ARGUMENT);
    // Played audio of all talks goes under the one key that DhnetTest_Played reads back.
    Lib().core.Play(kPlayedKey, data, length);
    return 1;
}

int DHN_StopTalk(int talk) {
    if (!Lib().core.Call("DHN_StopTalk", Args(talk))) return 0;
    {
        std::lock_guard<std::mutex> lock(Lib().mu);
        // Removed first, so chunks captured from here on skip the talk while the core is still
        // stopping it.
        Lib().talks.erase(talk);
    }
    return Lib().core.StopTalk(talk);
}

}  // extern "C"
