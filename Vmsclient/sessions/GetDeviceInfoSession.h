#pragma once
// A device's model, address and login (740), a channel's extended parameters (1119), device
// parameter blocks (732, 730) and arming (532).
#include "FamilyRequest.h"
#include "ROZediv_SDK.h"

#include <string>

class CBMSSessionStack;

// What the 741 reply holds.
struct DeviceInfoReply {
    int32_t iOperResult;
    int32_t iPlatformID;
    int32_t iDevID;
    char szDevConn[128];
    char szLoginName[128];
    char szLoginPWD[128];
    int32_t iModelID;
};

class CGetDeviceInfoSession : public ISession {
public:
    CGetDeviceInfoSession();
    int ParseReply(int sessionId, int commandId, const char* replyText) override;
    // Null until a reply was read.
    const DeviceInfoReply* Reply() const { return m_hasReply ? &m_reply : nullptr; }

private:
    DeviceInfoReply m_reply{};
    bool m_hasReply = false;
};

// Keeps the whole 1120 reply; the request function reads it.
class CGetDeviceExtInfoSession : public ISession {
public:
    CGetDeviceExtInfoSession();
    int ParseReply(int sessionId, int commandId, const char* replyText) override;
    const std::string& Text() const { return m_text; }

private:
    std::string m_text;
};

// 733 and 731: the reply's "Message" printed again.
class CDeviceParaReplySession : public ISession {
public:
    CDeviceParaReplySession(const char* name, int replyCommandId);
    int ParseReply(int sessionId, int commandId, const char* replyText) override;
    const std::string& Text() const { return m_text; }
    int OperResult() const { return m_operResult; }

private:
    int m_replyCommandId;
    std::string m_text;
    int m_operResult = 0;
};

class CGetDeviceParaSession : public CDeviceParaReplySession {
public:
    CGetDeviceParaSession() : CDeviceParaReplySession("设备参数会话", CMD_GET_DEVICE_PARA + 1) {}
};

class CSetDeviceParaSession : public CDeviceParaReplySession {
public:
    CSetDeviceParaSession() : CDeviceParaReplySession("设置设备参数会话", CMD_SET_DEVICE_PARA + 1) {}
};

class CDeploymentDefenceSession : public ISession {
public:
    CDeploymentDefenceSession();
    int ParseReply(int sessionId, int commandId, const char* replyText) override;
};

// The caller's parameter buffer of GetDevicePara.
constexpr int kDeviceParaBufferSize = 524288;

// Fills out from a 741 reply: 0, 10088 when the connection text lacks a marker, or -1 for a
// model outside the table (logged). out is untouched unless the result is 0.
int FillDeviceInfo(const DeviceInfoReply& reply, DeviceInfo* out);

// The requests on a referenced login, checks of the export included (after the login lookup).
int RequestGetDeviceInfo(CBMSSessionStack* stack, const NodeRecord& node, DeviceInfo* out);
// The stream type code of the node's device; 0 when it cannot be had.
int RequestGetDeviceType(CBMSSessionStack* stack, const NodeRecord& node);
int RequestGetDeviceExtInfo(CBMSSessionStack* stack, const NodeRecord& node, int* encodeType);
int RequestGetDevicePara(CBMSSessionStack* stack, const NodeRecord& node, const char* xml, int xmlLength,
                         char** out);
int RequestSetDevicePara(CBMSSessionStack* stack, int deviceId, const char* xml, int xmlLength);
int RequestDeploymentDefence(CBMSSessionStack* stack, const NodeRecord& node, int commandType);
