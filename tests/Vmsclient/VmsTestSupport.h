#pragma once
// Shared pieces of the Vmsclient unit tests: the SDK log in a folder of the test, GBK bytes from
// python's codec, and a fake link that records what the stack sends.
#include "BMSSessionStack.h"
#include "sessions/ISession.h"
#include "zv_test_support.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>

namespace vmstest {

// Opens the SDK log once per process in a temporary folder (console muted, file level 1).
void OpenTestLog();
// Everything the log file holds so far.
std::string LogText();
// The text in GBK as python's codec encodes it (cached).
const std::string& Gbk(const char* utf8);

constexpr int kEchoCommand = 7001;

// A request that carries a number and expects it back doubled in reply kEchoCommand + 1 (the
// platform simulator's scenario echoes it instead).
class CEchoSession : public ISession {
public:
    explicit CEchoSession(CBMSSessionStack* stack, int value, int timeoutMs = 2000);
    int ParseReply(int, int commandId, const char* text) override;
    int out() const { return m_out; }
    // Wakes the waiter without completing it.
    void Poke() { m_cond.notify_all(); }

private:
    int m_out = -1;
};

class FakeTransport : public IStackTransport {
public:
    bool IsConnect() override;
    bool SendText(const char* text, uint32_t length) override;
    void Disconnect() override;
    int ReConnect() override;
    int StartRcvMsg() override;
    // Results of the next reconnects and starts of receiving.
    void SetReconnectResult(int rc, int startResult = 0);
    void SetConnected(bool on);
    // The next text sent, waiting up to timeoutMs; empty on time-out.
    std::string Pop(int timeoutMs = 2000);
    size_t SentCount();

private:
    std::mutex m_mu;
    std::condition_variable m_cv;
    std::deque<std::string> m_sent;
    size_t m_total = 0;
    bool m_connected = true;
    int m_reconnectResult = -8;
    int m_startResult = 0;
};

}  // namespace vmstest
