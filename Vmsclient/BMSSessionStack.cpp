#include "BMSSessionStack.h"

#include "SdkLog.h"
#include "sessions/ISession.h"
#include "sessions/PlatformMessage.h"
#include "sessions/SessionQueueMgt.h"

#include <chrono>
#include <thread>

namespace {
std::atomic<int> g_releasePauseMs{1000};
}

void CBMSSessionStack::SetReleasePauseMs(int ms) { g_releasePauseMs = ms; }

CBMSSessionStack::CBMSSessionStack() : m_pending(new CSessionQueueMgt) {}

CBMSSessionStack::~CBMSSessionStack() { delete m_pending; }

void CBMSSessionStack::AttachTransport(IStackTransport* transport) {
    std::lock_guard<std::mutex> g(m_lock);
    m_transport = transport;
    m_state = transport ? STATE_CONNECTED : STATE_MADE;
}

bool CBMSSessionStack::Send(SessionRequestInfo* info) {
    IStackTransport* t = m_transport;
    if (!t || !info || !info->text || !t->IsConnect()) return false;
    return t->SendText(info->text, info->length);
}

void CBMSSessionStack::OnReceive(const char* data, int length) {
    if (m_state != STATE_CONNECTED || !data || length < 0) return;
    std::string text(data, size_t(length));
    std::unique_ptr<cJSON, JsonDeleter> root(cJSON_Parse(text.c_str()));
    if (!root) return;
    cJSON* sid = cJSON_GetObjectItemCaseSensitive(root.get(), "SessionId");
    if (!sid) {
        WriteSdkLog(4, AcpText("协议出错,没有SessionId") + MaskSecrets(text));
        return;
    }
    cJSON* cmd = cJSON_GetObjectItemCaseSensitive(root.get(), "CommandID");
    if (!cmd) {
        WriteSdkLog(4, AcpText("协议出错,没有CommandID") + MaskSecrets(text));
        return;
    }
    // Numbers from a peer: out-of-range values must not wrap into a valid id.
    double sidValue = cJSON_IsNumber(sid) ? sid->valuedouble : -1;
    int commandId = cJSON_IsNumber(cmd) ? cmd->valueint : -1;
    if (commandId == 0) {
        WriteSdkLog(1, AcpText("接收心跳消息") + MaskSecrets(text));
        return;
    }
    if (sidValue != 0) {
        ISession* session = nullptr;
        if (sidValue >= 1 && sidValue <= 65535 && sidValue == double(int(sidValue)))
            session = m_pending->Find(uint16_t(int(sidValue)));
        if (!session) {
            WriteSdkLog(4, AcpText("查找不到相关的会话") + MaskSecrets(text));
            return;
        }
        session->ParseReply(int(sidValue), commandId, text.c_str());
        session->Complete();
        m_pending->Unlock();
        return;
    }
    DispatchPush(commandId, text.c_str());
}

void CBMSSessionStack::DispatchPush(int commandId, const char* text) {
    if (IsKnownPushCommand(commandId)) return;
    WriteSdkLog(4, AcpText("服务消息推送,没有找到相关命令") + MaskSecrets(text));
}

void CBMSSessionStack::DestroyClient() {
    std::lock_guard<std::mutex> g(m_lock);
    if (IStackTransport* t = m_transport.exchange(nullptr)) {
        m_state = STATE_DESTROYED;
        t->Disconnect();
    }
}

void CBMSSessionStack::Release() {
    if (m_references.fetch_sub(1) - 1 != 0) return;
    m_pending->Clear();
    DestroyClient();
    int pause = g_releasePauseMs;
    if (pause > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pause));
    delete this;
}
