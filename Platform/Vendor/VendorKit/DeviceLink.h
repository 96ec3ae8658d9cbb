#pragma once
// The network side of the camera makers' network-library stand-ins. They do not speak the
// makers' protocols: a login is one TCP connection to a device (in tests, the fake device of
// tests/support) carrying a line protocol of their own:
//   LOGIN <user> <password>          -> OK <login id> <serial> | ERR <code>
//   TALK <channel>                    -> OK <talk id> | ERR <code>
//   AUDIO <talk id> <length>\n<bytes>    both ways; the device plays back what it receives
//   STOPTALK <talk id>                -> OK | ERR <code>
//   LOGOUT                            -> OK, then the device closes
// Words are percent-encoded. Replies come in request order; AUDIO may come between them.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace zvkit {

// The devices' error codes; the stand-ins report them as their last error.
enum LinkError {
    LINK_OK = 0,
    LINK_ERR_PASSWORD = 1,  // user or password refused
    LINK_ERR_NOT_INIT = 2,  // the library is not initialised
    LINK_ERR_CONNECT = 3,   // no connection to the device
    LINK_ERR_TIMEOUT = 4,   // no reply in time
    LINK_ERR_ARGUMENT = 5,  // null or malformed argument
    LINK_ERR_HANDLE = 6,    // unknown login or talk
    LINK_ERR_REFUSED = 7,   // the device refused the request
    LINK_ERR_PROTOCOL = 8,  // the device broke the protocol or closed the connection
};

class DeviceLink {
public:
    // Audio the device sent for one of its talks; called on the link's reader thread.
    using AudioSink = std::function<void(int deviceTalk, const char* data, int length)>;
    // The connection ended without a logout; called on the reader thread.
    using ClosedSink = std::function<void()>;

    static constexpr int kConnectTimeoutMs = 3000;
    static constexpr int kReplyTimeoutMs = 5000;
    static constexpr int kMaxAudio = 65536;

    // Connects and logs in; null with *error set on failure.
    static std::unique_ptr<DeviceLink> Login(const char* address, int port, const char* user,
                                             const char* password, AudioSink audio, ClosedSink closed,
                                             int* error);
    ~DeviceLink();  // logs out when still logged in, closes, joins the reader
    DeviceLink(const DeviceLink&) = delete;
    DeviceLink& operator=(const DeviceLink&) = delete;

    // The device's talk id, or -1 with *error set.
    int StartTalk(int channel, int* error);
    bool SendAudio(int deviceTalk, const char* data, int length);
    bool StopTalk(int deviceTalk);
    void Logout();
    const std::string& Serial() const { return serial_; }

private:
    DeviceLink(int fd, AudioSink audio, ClosedSink closed);
    bool Request(const std::string& line, std::string* reply, int* error);
    bool SendAll(const std::string& bytes);
    void ReadLoop();
    void Close();
    void NoLogout();  // a login that failed has nothing to log out of

    int fd_;
    AudioSink audio_;
    ClosedSink closed_;
    std::string serial_;
    std::thread reader_;
    std::mutex sendMu_;     // one writer at a time
    std::mutex requestMu_;  // one request in flight
    std::mutex replyMu_;
    std::condition_variable replyCv_;
    bool replyReady_ = false;
    std::string reply_;
    bool ended_ = false;  // the reader saw the end
    bool loggingOut_ = false;
};

// The protocol's encoding of one word.
std::string PercentEncode(const std::string& text);

}  // namespace zvkit
