/*
 * Puts load on the SDK from several threads that share one login. The login thread publishes its
 * handle in g_loginHandle; the workers look there in each round and do nothing while it is null.
 * Query results come in through OnNodeDataInfo, which parses them into the context of the worker
 * that asked.
 */
#include "TestClient.h"

#include <cstdio>

#include "ConsolePrint.h"
#include "ROZediv_SDK.h"
#include "ZVOSUtil.h"
#include "ZVWin32CodePage.h"

CTestClient* g_pTestClient = nullptr;
// Written by the login thread and read by every worker: atomic, not a plain pointer.
std::atomic<void*> g_loginHandle{nullptr};

namespace {

constexpr int kWorkersPerTest = 10;
constexpr uint32_t kFetchIntervalMs = 500;
constexpr int kTreeWaitMs = 15000;

using pilotcli::Print;

void OnNetEvent(void*, int, void*) {}
void OnSrvEvent(void*, int, const char*, void*) {}

}  // namespace

CTestClient::CTestClient(const PilotSettings& settings) : m_settings(settings) {}

bool CTestClient::StartLogin() { return m_loginThread.Start(&CTestClient::LoginThreadProc, this); }

void CTestClient::LoginThreadProc(ZVThread&, void* user) {
    if (user) static_cast<CTestClient*>(user)->Login();
}

void CTestClient::Login() {
    if (ROZediv_SDK_Init() == 0) {
        // Set before the login attempt, so that Shutdown releases the SDK even when the login
        // fails.
        m_initialised = true;
        ROZediv_SDK_SetNetEventNotify(&OnNetEvent, this);
        ROZediv_SDK_SetSrvEventNotify(&OnSrvEvent, this);
        // The SDK fills this local pointer; the shared one changes only after a successful login.
        void* handle = nullptr;
        if (ROZediv_SDK_Login(&handle, m_settings.server.c_str(), m_settings.port, m_settings.user.c_str(),
                              m_settings.password.c_str(), 0) == 0)
            g_loginHandle = handle;
    }
    Print(ZV_A("注销\n"));
}

void CTestClient::StartTest() {
    for (int n = 1; n <= kWorkersPerTest; ++n) {
        auto* task = new WorkerTask{n, this};
        auto* thread = new ZVThread;
        if (!thread->Start(&CTestClient::WorkerThreadProc, task)) {
            // The worker routine that would free the task never runs in this case.
            delete task;
            delete thread;
            continue;
        }
        m_workers.push_back(thread);
    }
}

void CTestClient::StopTest() {
    // All stop requests first: each worker then ends within one round, not one round per worker.
    for (ZVThread* thread : m_workers) thread->Stop();
    for (ZVThread* thread : m_workers) {
        thread->Join();
        delete thread;
    }
    m_workers.clear();
}

void CTestClient::Shutdown() {
    StopTest();
    // Joined before the handle is taken: a login finishing later would publish a handle that
    // nobody logs out.
    m_loginThread.Join();
    if (void* handle = g_loginHandle.exchange(nullptr)) ROZediv_SDK_Logout(handle);
    if (m_initialised.exchange(false)) ROZediv_SDK_UnInit();
}

void CTestClient::WorkerThreadProc(ZVThread& thread, void* user) {
    auto* task = static_cast<WorkerTask*>(user);
    if (!task) return;
    auto* context = new WorkerContext{{}, task->number};
    // The stop request is seen between rounds, so a worker still finishes its query and the sleep.
    while (!thread.TestExit()) {
        QueryNodeList(context);
        ZVSleep(kFetchIntervalMs);
    }
    delete task;
    delete context;
}

int CTestClient::QueryNodeList(WorkerContext* context) {
    void* handle = g_loginHandle.load();
    if (!handle) return 0;
    // ParseNodeList appends, so without this the list would grow with each round.
    context->nodes.clear();
    const int result =
        ROZediv_SDK_GetAllNodeDataInfo(handle, 0, &CTestClient::OnNodeDataInfo, context, kTreeWaitMs);
    char line[96];
    if (result != 0) {
        snprintf(line, sizeof line, "get devlist fail,errorcode[%d],user[%d]\n", result, context->number);
        Print(line);
        return result;
    }
    snprintf(line, sizeof line, "get devlist success,user[%d]\n", context->number);
    Print(line);
    return 0;
}

void CTestClient::OnNodeDataInfo(const char* text, void* user) {
    if (!user) return;
    auto* context = static_cast<WorkerContext*>(user);
    if (ParseNodeList(text, context->nodes) != 0) Print("parse dev fail\n");
}
