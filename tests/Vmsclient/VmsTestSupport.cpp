#include "VmsTestSupport.h"

#include "SdkLog.h"

#include <chrono>
#include <cstdlib>
#include <map>

namespace vmstest {

namespace {
zvtest::TempDir* g_logDir = nullptr;
}

void OpenTestLog() {
    static std::once_flag once;
    std::call_once(once, [] {
        g_logDir = new zvtest::TempDir;
        OpenSdkLog(g_logDir->path().c_str(), 5, 1);
        std::atexit([] {
            CloseSdkLog();
            delete g_logDir;
        });
    });
}

std::string LogText() {
    OpenTestLog();
    return zvtest::ReadFile(g_logDir->File("VMSCLIENT.log"));
}

const std::string& Gbk(const char* utf8) {
    return zvtest::Gbk(utf8);
}

CEchoSession::CEchoSession(CBMSSessionStack* stack, int value, int timeoutMs) {
    m_name = "回显会话";
    m_timeoutMs = timeoutMs;
    std::unique_ptr<cJSON, JsonDeleter> root(cJSON_CreateObject());
    AddEnvelope(root.get(), GetSessionId(), stack->GetPlatformId(), stack->GetLoginId(), 0, 0, kEchoCommand);
    cJSON* msg = cJSON_AddObjectToObject(root.get(), "Message");
    cJSON_AddNumberToObject(msg, "iValue", value);
    SetRequest(kEchoCommand, PrintJson(root.get()), &m_out);
}

int CEchoSession::ParseReply(int, int commandId, const char* text) {
    std::unique_ptr<cJSON, JsonDeleter> root;
    cJSON* msg = nullptr;
    int ret = 0;
    if (!BeginReply(commandId, kEchoCommand + 1, text, root, msg, &ret)) return ret;
    cJSON* v = nullptr;
    if (!GetJsonItem("iValue", msg, &v)) return 10088;
    m_out = v->valueint;
    m_resultCode = 0;
    return 0;
}

int FakeTransport::ReConnect() {
    std::lock_guard<std::mutex> g(m_mu);
    if (m_reconnectResult == 0) m_connected = true;
    return m_reconnectResult;
}

int FakeTransport::StartRcvMsg() {
    std::lock_guard<std::mutex> g(m_mu);
    return m_startResult;
}

void FakeTransport::SetReconnectResult(int rc, int startResult) {
    std::lock_guard<std::mutex> g(m_mu);
    m_reconnectResult = rc;
    m_startResult = startResult;
}

bool FakeTransport::IsConnect() {
    std::lock_guard<std::mutex> g(m_mu);
    return m_connected;
}

bool FakeTransport::SendText(const char* text, uint32_t length) {
    std::lock_guard<std::mutex> g(m_mu);
    if (!m_connected) return false;
    m_sent.emplace_back(text, length);
    ++m_total;
    m_cv.notify_all();
    return true;
}

void FakeTransport::Disconnect() {
    SetConnected(false);
}

void FakeTransport::SetConnected(bool on) {
    std::lock_guard<std::mutex> g(m_mu);
    m_connected = on;
}

std::string FakeTransport::Pop(int timeoutMs) {
    std::unique_lock<std::mutex> lk(m_mu);
    if (!m_cv.wait_for(lk, std::chrono::milliseconds(timeoutMs), [this] { return !m_sent.empty(); }))
        return {};
    std::string s = std::move(m_sent.front());
    m_sent.pop_front();
    return s;
}

size_t FakeTransport::SentCount() {
    std::lock_guard<std::mutex> g(m_mu);
    return m_total;
}

}  // namespace vmstest
