/*
 * Gives each TV-wall splice request its own session type, and declares the functions that send
 * them. The classes add no behaviour: each one only passes its name, reply label, expected reply
 * command and wait in milliseconds to CMatrixReplySession.
 */
#pragma once
// TV-wall screen split (1103), splices (1105, 1107), the splicing mode (1109, 1111), the
// splicer's description (1115) and the last splice stored on the platform (1117).
#include "GetMatrixInfoSession.h"

class CBMSSessionStack;

class CSplitScreen : public CMatrixReplySession {
public:
    // The reply's command is the request's plus one, here 1104 for 1103; the other sessions follow
    // the same rule.
    CSplitScreen() : CMatrixReplySession("获取屏幕分割列表会话", "请求屏幕分割会话回复", CMD_MATRIX_SPLIT_SCREEN + 1, 2000) {}
};

class CStartSplice : public CMatrixReplySession {
public:
    CStartSplice() : CMatrixReplySession("请求大屏拼接会话", "请求开始拼接会话回复", CMD_START_SPLICE + 1, 10000) {}
};

class CStopSplice : public CMatrixReplySession {
public:
    CStopSplice() : CMatrixReplySession("请求大屏停止拼接会话", "请求停止拼接会话回复", CMD_STOP_SPLICE + 1, 2000) {}
};

class COpenSplice : public CMatrixReplySession {
public:
    COpenSplice() : CMatrixReplySession("请求打开拼接器会话", "请求打开拼接会话回复", CMD_OPEN_SPLICE + 1, 2000) {}
};

class CCloseSplice : public CMatrixReplySession {
public:
    CCloseSplice() : CMatrixReplySession("请求关闭拼接器会话", "请求关闭拼接会话回复", CMD_CLOSE_SPLICE + 1, 2000) {}
};

class CGetSplicerInfoSession : public CMatrixReplySession {
public:
    CGetSplicerInfoSession()
        : CMatrixReplySession("获取拼接器信息会话", "获取拼接器信息回复", CMD_GET_SPLICER_INFO + 1, 5000) {}
};

// Sent without waiting: the reply label is never reached.
class CSaveLastSpliteSession : public CMatrixReplySession {
public:
    CSaveLastSpliteSession()
        : CMatrixReplySession("保存最后拼接结果会话", "保存最后拼接结果回复", CMD_SAVE_LAST_SPLICE + 1, 2000) {}
};

int RequestMatrixSwitchScreen(CBMSSessionStack* stack, const MatrixSplitScreenInfo* split);
// start true: 1105 (10000 ms); false: 1107 (2000 ms).
int RequestSplice(CBMSSessionStack* stack, const MatrixSpliceInfo* splice, bool start);
// open true: 1109; false: 1111.
int RequestSpliceMode(CBMSSessionStack* stack, bool open);
// Returns 10013 when callback or user is null. The callback runs at most once, before the function
// returns, and its record is valid only during that call.
int RequestGetSplicerInfo(CBMSSessionStack* stack, SplicerInfoCallback callback, void* user);
// A request text that cannot be built is reported as 1 instead of 10089.
int RequestSaveLastSplite(CBMSSessionStack* stack, const char* lastSplice);
