#pragma once
// A logged-in platform session over an in-memory link, for the device, PTZ, lock and stream-URL
// request tests: the test plays the BMS, answering what the exports send.
#include "BMSSessionStack.h"
#include "ROZediv_SDK.h"
#include "sessions/PlatformMessage.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace livetest {

// Records what the stack sends; refuses while "down".
class LoopLink : public IStackTransport {
public:
    bool IsConnect() override;
    bool SendText(const char* text, uint32_t length) override;
    void Disconnect() override {}
    void SetConnected(bool on);
    // The next text sent, waiting up to timeoutMs; empty on time-out.
    std::string Pop(int timeoutMs = 5000);

private:
    std::mutex m_mu;
    std::condition_variable m_cv;
    std::deque<std::string> m_sent;
    bool m_connected = true;
};

using Json = std::unique_ptr<cJSON, JsonDeleter>;
Json Parse(const std::string& text);
// The "Message" of a request printed without blanks, keys in the order sent.
std::string MessageOf(const std::string& request);
// A top-level number of a request, or -99999 when absent.
double TopNumber(const std::string& request, const char* key);
// Keys of the outer object, in order, joined with ','.
std::string TopKeys(const std::string& request);
// A reply text: {"SessionId":sid,"CommandID":cmd,"Message":message}; message null leaves it out.
std::string Reply(int sessionId, int commandId, const char* message);

// The camera channel the request tests address: platform 3, device 25, channel 4.
inline const NodeRecord kCam{3, 9, 25, 4, 101};

constexpr uint32_t kPlatformId = 7;
constexpr uint32_t kLoginId = 1001;

class LoginFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    void* handle() const { return m_stack; }
    void Deliver(const std::string& text) { m_stack->OnReceive(text.data(), int(text.size())); }
    // Runs call on a thread of its own while the test answers the request it sends with
    // reply(requestText, sessionId) (an empty reply sends nothing). Returns the request text, or
    // "" when nothing was sent.
    std::string Exchange(const std::function<void()>& call,
                         const std::function<std::string(const std::string&, int)>& reply);
    // Runs call and answers its request with {cmd, message} (no answer when cmd is 0 or message
    // is null); returns call's result and, when asked, the request text.
    int Run(const std::function<int()>& call, int cmd, const char* message, std::string* request = nullptr);
    int Run(const std::function<int()>& call, int cmd, const std::string& message, std::string* request = nullptr) {
        return Run(call, cmd, message.c_str(), request);
    }

    LoopLink m_link;
    CBMSSessionStack* m_stack = nullptr;
};

}  // namespace livetest
