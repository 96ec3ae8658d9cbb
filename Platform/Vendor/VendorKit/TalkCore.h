#pragma once
// What the two network-library stand-ins share: logins (one DeviceLink each), talks on them, the
// process-wide last error, the played-audio sinks that tests read and the call recorder behind
// their test controls. Setting "captureFile" (text) names the raw PCM file the microphone reads.
#include "AudioCapture.h"
#include "CallRecorder.h"
#include "DeviceLink.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zvkit {

enum { TALK_ERR_INJECTED = 99 };  // a failure a test asked for

class TalkCore {
public:
    // Audio the device sent for a talk; called on the login's reader thread.
    using Received = std::function<void(int talk, const char* data, int length)>;
    // A login's connection ended without a logout.
    using Lost = std::function<void(int login, const std::string& address, int port)>;
    static constexpr size_t kPlayedKept = 64 * 1024;

    TalkCore(int firstLogin, int firstTalk) : nextLogin_(firstLogin), nextTalk_(firstTalk) {}
    ~TalkCore() { Cleanup(); }

    CallRecorder& Recorder() { return recorder_; }
    // Records the call; false (error TALK_ERR_INJECTED) when a test made it fail.
    bool Call(const char* name, const std::string& args);
    int LastError() const { return lastError_; }
    // Set the last error and return false, respectively -1.
    bool Refuse(int error);
    int RefuseId(int error);

    bool Init(Lost lost = nullptr);
    // Ends every talk and login.
    bool Cleanup();
    // -1 with the error set on failure.
    int Login(const char* address, int port, const char* user, const char* password, std::string* serial);
    bool Logout(int login);
    bool HasLogin(int login) const;
    int StartTalk(int login, int channel, Received received);
    bool SendAudio(int talk, const char* data, int length);
    bool StopTalk(int talk);

    // Keeps the first bytes played for a key and counts them all.
    void Play(int key, const char* data, int length);
    // Bytes played for the key; copies up to size of the kept ones into out.
    int Played(int key, char* out, int size) const;
    std::string CaptureFile() const { return recorder_.GetText("captureFile"); }

private:
    struct LoginEntry {
        std::shared_ptr<DeviceLink> link;
        std::string address;
        int port = 0;
    };
    struct TalkEntry {
        int login = -1;
        int deviceTalk = -1;
        Received received;
    };

    CallRecorder recorder_;
    std::atomic<int> lastError_{0};
    mutable std::mutex mu_;
    bool initialised_ = false;
    Lost lost_;
    int nextLogin_;
    int nextTalk_;
    std::map<int, LoginEntry> logins_;
    std::map<int, TalkEntry> talks_;
    mutable std::mutex playedMu_;
    std::map<int, std::pair<std::string, int64_t>> played_;
};

}  // namespace zvkit
