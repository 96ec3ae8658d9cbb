#pragma once
// TV-wall services (819), control rights (825), streams to wall windows (780), the camera to
// matrix map (1020) and the control keyboards (1018); with the pieces every wall request shares:
// the session that keeps its reply whole, the envelope and the reply reading.
#include "FamilyRequest.h"
#include "ROZediv_SDK.h"

#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <utility>

class CBMSSessionStack;

struct FreeDeleter {
    void operator()(void* p) const { free(p); }
};
using ReplyCopy = std::unique_ptr<char, FreeDeleter>;

// A wall session that waits: the reply is checked for its CommandID and copied whole into a
// block kept as the request's output, for the request function to read.
class CMatrixReplySession : public ISession {
public:
    CMatrixReplySession(const char* name, const char* replyLabel, int replyCommandId, int timeoutMs);
    ~CMatrixReplySession() override;
    int ParseReply(int sessionId, int commandId, const char* replyText) override;
    // The kept reply, handed over; null when none arrived.
    ReplyCopy TakeReply();
    // Where reply copies come from (malloc unless a test makes it fail); null restores malloc.
    static void SetReplyAllocator(void* (*allocate)(size_t));

private:
    const char* m_replyLabel;  // UTF-8
    int m_replyCommandId;
};

// Begins a wall request: the envelope with the login's platform id as "DstPlatformID" and dstId
// as "DstID" (written as given: ids of the login are passed as unsigned values, ids of the
// caller as signed ones), then an empty "Message".
int BeginMatrixRequest(RequestJson& req, const ISession& session, CBMSSessionStack* stack, int64_t dstId,
                       int commandId);

// Parses the kept reply: 0 with root and message set; 10088 when the text is not JSON or lacks
// "Message" or its "iOperResult"; otherwise the non-zero "iOperResult", unchanged and not logged.
int ReadMatrixReply(CMatrixReplySession& session, std::unique_ptr<cJSON, JsonDeleter>& root, cJSON*& message);
// Reply values read through GetJsonItem: a missing or mistyped key gives 0 or an empty text.
int ReplyInt(const cJSON* object, const char* key);
void ReplyText(char* dst, size_t size, const cJSON* object, const char* key);

class CGetMatrixInfoSession : public CMatrixReplySession {
public:
    CGetMatrixInfoSession()
        : CMatrixReplySession("获取电视墙服务列表会话", "获取电视墙服务列表回复", CMD_GET_MATRIX_INFO + 1, 2000) {}
};

class COperMatrixSession : public CMatrixReplySession {
public:
    COperMatrixSession()
        : CMatrixReplySession("申请电视墙权限会话", "获取电视墙控制权限回复", CMD_OPER_MATRIX + 1, 2000) {}
};

class CReqStreamToMatrixSession : public CMatrixReplySession {
public:
    CReqStreamToMatrixSession()
        : CMatrixReplySession("请求码流上墙会话", "请求码流上墙回复", CMD_REQ_STREAM_TO_MATRIX + 1, 10000) {}
};

class CGetMatrixIDMapSession : public CMatrixReplySession {
public:
    CGetMatrixIDMapSession()
        : CMatrixReplySession("获取摄像机矩阵ID映射列表会话", "获取电视墙与设备矩阵控点ID映射回复",
                              CMD_GET_MATRIX_ID_MAP + 1, 2000) {}
};

class CGetKeyBoardInfoSession : public CMatrixReplySession {
public:
    CGetKeyBoardInfoSession()
        : CMatrixReplySession("获取键盘列表会话", "获取键盘信息回复", CMD_GET_KEYBOARD_INFO + 1, 2000) {}
};

// The requests on a referenced login, the export's argument checks included.
int RequestGetMatrixInfo(CBMSSessionStack* stack, MatrixInfoCallback callback, void* user);
int RequestOperMatrix(CBMSSessionStack* stack, int matrixId, int lock, const char* userName, int userLevel,
                      OperMatrixCallback callback, void* user);
int RequestReqStreamToMatrix(CBMSSessionStack* stack, int platformId, int deviceId, int channelId, int channelType,
                             MatrixStreamCtrlInfo* info);
int RequestGetMatrixIDMap(CBMSSessionStack* stack, MatrixIDMapCallback callback, void* user);
int RequestGetKeyBoardInfo(CBMSSessionStack* stack, KeyBoardInfoCallback callback, void* user);
