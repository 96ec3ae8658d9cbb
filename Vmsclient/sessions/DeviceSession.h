#pragma once
// Device tree (705), children of a node (700), online states (1061), GB/T 28181 codes (401) and
// the device status push (201).
#include "FamilyRequest.h"
#include "ROZediv_SDK.h"

#include <memory>
#include <string>
#include <vector>

class CBMSSessionStack;

// One child node lent to the device-list callback.
struct DeviceListNodeInfo {
    int32_t iNodeSum;
    char szNodeName[128];
    int32_t iNodeType;
    int32_t iNodeStatus;
    char szReserved[32];
};

typedef void (*AllNodeDataInfoFn)(const char* deviceTreeJson, void* user);
typedef void (*DeviceListFn)(const NodeRecord* node, const DeviceListNodeInfo* info, void* user);
typedef void (*DevAndChnStatusFn)(const char* statusJson, void* user);
typedef void (*GB28181CodeListFn)(int count, const char* text2, const char* nodeIdText, const char* text1,
                                  int nodeType, void* user);
typedef void (*DeviceStatusNotifyFn)(void* loginHandle, const NodeRecord* node, int statusType, void* user);

// The whole tree: the reply's "root" text, handed on byte for byte.
class CDeviceSession : public ISession {
public:
    explicit CDeviceSession(int waitMs);
    int ParseReply(int sessionId, int commandId, const char* replyText) override;
    // The tree text, or null before a reply delivered one.
    const char* Tree() const { return m_tree.get(); }

private:
    struct JsonTextDeleter {
        void operator()(char* text) const { cJSON_free(text); }
    };
    std::unique_ptr<char, JsonTextDeleter> m_tree;
};

struct DeviceListEntry {
    int nodeType = 0;
    char nodeId[64] = {};
    char nodeName[128] = {};
    int nodeStatus = 0;
    int subNodeFlag = 0;
};

class CGetDeviceListSession : public ISession {
public:
    CGetDeviceListSession();
    int ParseReply(int sessionId, int commandId, const char* replyText) override;
    int NodeSum() const { return m_nodeSum; }
    // The entries to deliver: "iNodeNum" of them, never more than the array held.
    const std::vector<DeviceListEntry>& Entries() const { return m_entries; }

private:
    int m_nodeSum = 0;
    std::vector<DeviceListEntry> m_entries;
};

class CGetDevAndChnStatusSession : public ISession {
public:
    CGetDevAndChnStatusSession();
    int ParseReply(int sessionId, int commandId, const char* replyText) override;
    const std::string& Text() const { return m_text; }

private:
    std::string m_text;
};

struct GB28181CodeEntry {
    NodeRecord node{};
    char text1[128] = {};  // "szNodeName"
    char text2[64] = {};   // "szGBCode"
};

class CGetGB28181CodeListSession : public ISession {
public:
    CGetGB28181CodeListSession();
    int ParseReply(int sessionId, int commandId, const char* replyText) override;
    const std::vector<GB28181CodeEntry>& Entries() const { return m_entries; }

private:
    std::vector<GB28181CodeEntry> m_entries;
};

// "szNodeId" of a node by its type ("" for a type that has no form).
std::string NodeIdText(const NodeRecord& node);

// The requests on a login that the caller holds a reference of.
int RequestAllNodeData(CBMSSessionStack* stack, int flag, AllNodeDataInfoFn callback, void* user, int waitMs);
int RequestDeviceList(CBMSSessionStack* stack, const NodeRecord& node, DeviceListFn callback, void* user);
int RequestDevAndChnStatus(CBMSSessionStack* stack, DevAndChnStatusFn callback, void* user);
int RequestGB28181CodeList(CBMSSessionStack* stack, GB28181CodeListFn callback, void* user);

// Push 201 of a login: the status of up to 256 devices, delivered one call per device.
void HandleDeviceStatusPush(CBMSSessionStack* stack, const char* pushText, DeviceStatusNotifyFn callback,
                            void* user);
// The same with the process-wide registration.
void HandleDeviceStatusPush(CBMSSessionStack* stack, const char* pushText);
