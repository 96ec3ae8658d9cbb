/*
 * Plays the platform's end of a session in memory. What the SDK sends is queued by the link. A
 * test takes it off with Pop, reads it with the cJSON helpers and hands an answer to the stack
 * that SetUp registered. One mutex guards both the queue and the connected flag, because the SDK
 * sends from other threads while the test waits. Exchange joins these steps into one round trip,
 * and Run narrows that to a fixed answer and a return code.
 */
#include "LiveTestSupport.h"

#include "BMSSessionStackList.h"
#include "ROZediv_SDK.h"

#include <chrono>
#include <thread>

namespace livetest {

double TopNumber(const std::string& request, const char* key);

bool LoopLink::IsConnect() {
    std::lock_guard<std::mutex> g(m_mu);
    return m_connected;
}

bool LoopLink::SendText(const char* text, uint32_t length) {
    std::lock_guard<std::mutex> g(m_mu);
    if (!m_connected) return false;
    m_sent.emplace_back(text, length);
    m_cv.notify_all();
    return true;
}

void LoopLink::SetConnected(bool on) {
    std::lock_guard<std::mutex> g(m_mu);
    m_connected = on;
}

std::string LoopLink::Pop(int timeoutMs) {
    // Set once for the whole call, so that skipped heartbeats do not lengthen the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock<std::mutex> lk(m_mu);
    for (;;) {
        if (!m_cv.wait_until(lk, deadline, [this] { return !m_sent.empty(); })) return {};
        std::string s = std::move(m_sent.front());
        m_sent.pop_front();
        // The keep-alive thread's heartbeats are not what the tests ask about.
        if (TopNumber(s, "CommandID") != 0) return s;
    }
}

Json Parse(const std::string& text) { return Json(cJSON_Parse(text.c_str())); }

std::string MessageOf(const std::string& request) {
    Json root = Parse(request);
    cJSON* m = root ? cJSON_GetObjectItemCaseSensitive(root.get(), "Message") : nullptr;
    if (!m) return "<none>";
    char* p = cJSON_PrintUnformatted(m);
    std::string out = p ? p : "";
    cJSON_free(p);
    return out;
}

double TopNumber(const std::string& request, const char* key) {
    Json root = Parse(request);
    cJSON* item = root ? cJSON_GetObjectItemCaseSensitive(root.get(), key) : nullptr;
    // cJSON_IsNumber is false for null too, so unparsable text, a missing key and a quoted number
    // all give -99999.
    return cJSON_IsNumber(item) ? item->valuedouble : -99999;
}

std::string TopKeys(const std::string& request) {
    Json root = Parse(request);
    std::string out;
    for (cJSON* c = root ? root->child : nullptr; c; c = c->next) out += std::string(out.empty() ? "" : ",") + c->string;
    return out;
}

std::string Reply(int sessionId, int commandId, const char* message) {
    std::string s = "{\"SessionId\":" + std::to_string(sessionId) + ",\"CommandID\":" + std::to_string(commandId);
    if (message) s += std::string(",\"Message\":") + message;
    return s + "}";
}

void LoginFixture::SetUp() {
    CBMSSessionStack::SetReleasePauseMs(0);
    ASSERT_EQ(ROZediv_SDK_Init(), 0);
    m_stack = new CBMSSessionStack;
    m_stack->SetIdentity(kPlatformId, kLoginId);
    m_stack->AttachTransport(&m_link);
    GetSessionStackList()->Add(m_stack);
}

void LoginFixture::TearDown() { ROZediv_SDK_UnInit(); }

std::string LoginFixture::Exchange(const std::function<void()>& call,
                                   const std::function<std::string(const std::string&, int)>& reply) {
    // The call blocks until its answer arrives, so it needs its own thread. If it sends nothing,
    // Pop below waits its full 5000 ms, which is why refusals are tested by calling the export
    // directly.
    std::thread caller(call);
    std::string request = m_link.Pop();
    if (!request.empty()) {
        std::string answer = reply(request, int(TopNumber(request, "SessionId")));
        if (!answer.empty()) Deliver(answer);
    }
    caller.join();
    return request;
}

int LoginFixture::Run(const std::function<int()>& call, int cmd, const char* message, std::string* request) {
    int rc = -12345;
    // Writing rc by reference from the other thread is sound because Exchange joins that thread
    // before it returns.
    std::string req = Exchange([&] { rc = call(); }, [&](const std::string&, int sid) {
        return cmd && message ? Reply(sid, cmd, message) : std::string();
    });
    if (request) *request = req;
    return rc;
}

}  // namespace livetest
