#pragma once
// The TV-wall pushes: screen control (829) and wall-service state (831), parsed into records
// for the two process-wide wall callbacks; and the sessions of their registrations.
#include "FamilyRequest.h"
#include "ROZediv_SDK.h"

class CBMSSessionStack;

// Made by a registration and dropped unsent: it only uses up a SessionId.
class CSetMatrixDataSynNotifySession : public ISession {
public:
    CSetMatrixDataSynNotifySession() { m_name = "设置电视墙数据同步回调会话"; }
    int ParseReply(int, int, const char*) override { return 0; }
};

class CSetMatrixStatusSynNotifySession : public ISession {
public:
    CSetMatrixStatusSynNotifySession() { m_name = "设置电视墙状态同步回调会话"; }
    int ParseReply(int, int, const char*) override { return 0; }
};

// The registrations: 10013 (the earlier pair stays) when callback or user is null.
int RegisterMatrixDataSynNotify(MatrixDataSynNotifyCallback callback, void* user);
int RegisterMatrixStatusSynNotify(MatrixStatusSynNotifyCallback callback, void* user);

// Push 829 / 831 of a login, with the given or the registered callback. True when a callback
// was called. Malformed pushes are dropped without a log line.
bool OnMatrixScreenControlPush(const char* text, CBMSSessionStack* login, MatrixDataSynNotifyCallback callback,
                               void* user);
bool OnMatrixScreenControlPush(const char* text, CBMSSessionStack* login);
bool OnMatrixServiceStatePush(const char* text, CBMSSessionStack* login, MatrixStatusSynNotifyCallback callback,
                              void* user);
bool OnMatrixServiceStatePush(const char* text, CBMSSessionStack* login);
