#include "ISession.h"

#include "SdkLog.h"
#include "SdkUtil.h"
#include "SessionLink.h"
#include "ZVWipe.h"

#include <chrono>
#include <cstdlib>
#include <new>

namespace {

struct SessionIdCounter {
    std::mutex lock;
    uint16_t value = 0;
};

SessionIdCounter& Counter() {
    static SessionIdCounter* c = new SessionIdCounter;
    return *c;
}

std::string SessionTag(const ISession& s) {
    const SessionRequestInfo* info = s.GetRequestInfo();
    return AcpText(s.GetName()) + AcpText("],命令ID[") + std::to_string(info ? info->CommandID : 0u) +
           AcpText("],会话ID[") + std::to_string(s.GetSessionId()) + "]";
}

}  // namespace

uint16_t NextSessionId() {
    SessionIdCounter& c = Counter();
    std::lock_guard<std::mutex> g(c.lock);
    c.value = c.value < 65535 ? uint16_t(c.value + 1) : uint16_t(1);
    return c.value;
}

void SetSessionIdCounter(uint16_t value) {
    SessionIdCounter& c = Counter();
    std::lock_guard<std::mutex> g(c.lock);
    c.value = value;
}

ISession::ISession() : m_name("未知会话") {
    m_requestInfo = static_cast<SessionRequestInfo*>(calloc(1, sizeof(SessionRequestInfo)));
    m_sessionId = NextSessionId();
}

ISession::~ISession() {
    if (m_secretRequest) WipeRequest();
    free(m_requestInfo);
}

void ISession::SetRequest(uint32_t commandId, std::string text, void* output) {
    m_requestText = std::move(text);
    if (!m_requestInfo) return;
    m_requestInfo->CommandID = commandId;
    m_requestInfo->text = m_requestText.c_str();
    m_requestInfo->length = uint32_t(m_requestText.size());
    m_requestInfo->output = output;
}

void ISession::WipeRequest() {
    ZVWipeText(m_requestText);
    if (m_requestInfo) {
        m_requestInfo->text = nullptr;
        m_requestInfo->length = 0;
    }
}

int ISession::Send(ISessionLink* link, bool wait) {
    m_link = link;
    m_sendTick = SdkGetTickCount();
    if (link) link->AddPending(this);  // a refusal is logged there; the request still goes out
    const bool sent = m_requestInfo && link && link->Send(m_requestInfo);
    // The link has its own copy now (it wipes that once written).
    if (m_secretRequest) WipeRequest();
    if (sent) {
        WriteSdkLog(1, AcpText("发送会话成功[") + SessionTag(*this));
        if (wait) {
            Wait();
            if (link) link->RemovePending(this);
            return m_resultCode;
        }
        if (link) link->RemovePending(this);
        return 0;
    }
    WriteSdkLog(1, AcpText("发送会话失败[") + SessionTag(*this));
    if (link) link->RemovePending(this);
    return m_resultCode;
}

int ISession::Wait() {
    std::unique_lock<std::mutex> lk(m_lock);
    // One deadline for the whole wait: a wake-up that finds the session open waits only for the
    // time that is left.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_timeoutMs);
    while (!m_completed) {
        if (m_cond.wait_until(lk, deadline) == std::cv_status::timeout && !m_completed) {
            WriteSdkLog(4, AcpText("会话超时[") + SessionTag(*this));
            break;
        }
    }
    return m_completed ? 1 : 0;
}

int ISession::Complete() {
    uint32_t elapsed = SdkGetTickCount() - m_sendTick;
    WriteSdkLog(1, AcpText("接收会话成功[") + SessionTag(*this) + AcpText(",耗时[") +
                       std::to_string(elapsed) + "]ms");
    std::lock_guard<std::mutex> g(m_lock);
    m_completed = true;
    m_cond.notify_all();
    return 1;
}

bool ISession::IsCompleted() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_completed;
}

int ISession::LogReplyError(int code) {
    m_resultCode = code;
    if (const char* text = PlatformResultText(code)) {
        WriteSdkLog(4, "Relpy fail! receive the error message " + std::to_string(code) + " : " + text);
        return 1;
    }
    WriteSdkLog(4, "Relpy fail! receive the error message" + std::to_string(code) +
                       AcpText("超出定义范围的异常的错误"));
    return 0;
}

void ISession::AdoptParsedReply(const char* replyText, std::unique_ptr<cJSON, JsonDeleter> parsed) {
    m_parsedText = replyText;
    m_parsedReply = std::move(parsed);
}

std::unique_ptr<cJSON, JsonDeleter> ISession::ParseReplyText(const char* replyText) {
    if (!replyText) return nullptr;
    if (replyText == m_parsedText && m_parsedReply) {
        m_parsedText = nullptr;
        return std::move(m_parsedReply);
    }
    return std::unique_ptr<cJSON, JsonDeleter>(cJSON_Parse(replyText));
}

bool ISession::BeginReply(int commandId, int expectedCommandId, const char* replyText,
                          std::unique_ptr<cJSON, JsonDeleter>& root, cJSON*& message, int* ret) {
    *ret = 0;
    if (commandId != expectedCommandId) {
        m_resultCode = 10015;
        return false;
    }
    root = ParseReplyText(replyText);
    if (!root) {
        *ret = 10088;
        return false;
    }
    message = cJSON_GetObjectItemCaseSensitive(root.get(), "Message");
    cJSON* oper = message ? cJSON_GetObjectItemCaseSensitive(message, "iOperResult") : nullptr;
    if (!oper || !cJSON_IsNumber(oper)) {
        *ret = 10088;
        return false;
    }
    if (oper->valueint != 0) {
        LogReplyError(oper->valueint);
        return false;
    }
    return true;
}
