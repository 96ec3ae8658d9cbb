#pragma once
// The load test: one login on a thread of its own, then on command ten workers at a time that
// fetch and parse the whole device tree every 500 ms.
#include <atomic>
#include <vector>

#include "NodeList.h"
#include "PilotSettings.h"
#include "ZVThread.h"

class CTestClient;

// Handed to a worker by StartTest; the worker frees it.
struct WorkerTask {
    int number;  // 1 to 10
    CTestClient* client;
};

// Made by the worker routine for its own use.
struct WorkerContext {
    std::vector<NodeId> nodes;
    int number;
};

class CTestClient {
public:
    explicit CTestClient(const PilotSettings& settings);
    CTestClient(const CTestClient&) = delete;
    CTestClient& operator=(const CTestClient&) = delete;

    bool StartLogin();
    static void LoginThreadProc(ZVThread& thread, void* user);
    void Login();

    void StartTest();
    void StopTest();
    // Before the process ends: workers stopped, login attempt over, logged out, SDK released,
    // so that no thread is inside the SDK while the process tears down.
    void Shutdown();

    static void WorkerThreadProc(ZVThread& thread, void* user);
    static int QueryNodeList(WorkerContext* context);
    static void OnNodeDataInfo(const char* text, void* user);

private:
    PilotSettings m_settings;
    ZVThread m_loginThread;
    std::vector<ZVThread*> m_workers;  // touched only by the command loop's thread
    std::atomic<bool> m_initialised{false};
};

// Process-wide: the client made by main, and the login handle (null until a login succeeded).
extern CTestClient* g_pTestClient;
extern std::atomic<void*> g_loginHandle;
