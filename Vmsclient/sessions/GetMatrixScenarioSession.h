/*
 * Declares the sessions and request functions for wall scenarios and polling. Sessions whose reply
 * is read keep it as a malloc block until the request function takes it, while the start and stop
 * notice keeps none.
 */
#pragma once
// TV-wall scenarios: add, change and delete (834), the list (836), start and stop and the
// running states (832), and the wall's polling configuration (1079).
#include "GetMatrixInfoSession.h"

class CBMSSessionStack;

// Waits up to 10000 ms, against 2000 ms for the running states.
class CAddMatrixScenarioySession : public CMatrixReplySession {
public:
    CAddMatrixScenarioySession()
        : CMatrixReplySession("电视墙预案操作会话", "增加电视墙预案回复", CMD_ADD_MATRIX_SCENARIO + 1, 10000) {}
};

class CGetMatrixScenarioSession : public CMatrixReplySession {
public:
    CGetMatrixScenarioSession()
        : CMatrixReplySession("获取电视墙预案列表会话", "获取电视墙预案回复", CMD_GET_MATRIX_SCENARIO + 1, 10000) {}
};

// A notice session, because RequestOperMatrixScenario reads no reply.
class COperMatrixScenarioSession : public CNoticeSession {
public:
    COperMatrixScenarioSession() : CNoticeSession("预案控制会话") {}
};

class CGetMatrixScenarioStateSession : public CMatrixReplySession {
public:
    CGetMatrixScenarioStateSession()
        : CMatrixReplySession("获取所有预案状态会话", "获取电视墙预案回复", CMD_MATRIX_SCENARIO_STATE + 1, 2000) {}
};

// Keeps the reply's "Message" printed as formatted JSON.
class CGetPollingInfoSession : public ISession {
public:
    CGetPollingInfoSession();
    ~CGetPollingInfoSession() override;
    int ParseReply(int sessionId, int commandId, const char* replyText) override;
    // Hands the kept text over to the caller; null when none was stored or it was already taken.
    ReplyCopy TakeText();
};

// The record is also output: operation 5 stores the new scenario's id in it.
int RequestAddMatrixScenario(CBMSSessionStack* stack, int operation, MatrixScenarioInfo* scenario);
int RequestGetMatrixScenario(CBMSSessionStack* stack, int scenarioId, MatrixScenarioCallback callback, void* user);
int RequestOperMatrixScenario(CBMSSessionStack* stack, int vmsId, int scenarioId, int operation);
int RequestGetScenarioState(CBMSSessionStack* stack, ScenarioStateCallback callback, void* user);
int RequestGetPollingInfo(CBMSSessionStack* stack, PollingInfoCallback callback, void* user);
