/*
 * Sends the TV-wall requests of a login and turns their JSON replies into callback calls or
 * updated caller records. Each request function checks its arguments, creates a session on the
 * stack, builds the envelope with BeginMatrixRequest, adds its fields to "Message" and calls
 * SendRequest. CMatrixReplySession::ParseReply leaves a copy of the reply in the request's output,
 * and the request function takes it back out, mostly through ReadMatrixReply. The session must
 * therefore outlive the sending and the taking of the reply. Pointers given to callbacks refer to
 * local data and end with the call.
 */
#include "GetMatrixInfoSession.h"

#include "BMSSessionStack.h"
#include "SdkLog.h"

#include <atomic>
#include <cstring>
#include <string>

// These records are shared with the SDK's callers, so a change of size stops the build here. The
// checks see only the total size, not two fields of equal size that changed places.
static_assert(sizeof(MatrixStreamCtrlInfo) == 572, "wall-window stream record");
static_assert(sizeof(MatrixIDMapInfo) == 1040, "matrix id map entry");
static_assert(sizeof(KeyBoardInfo) == 1052, "control keyboard record");

// ---- shared by the wall requests ----------------------------------------------------------------

namespace {
// Shared by every CMatrixReplySession in the process, and atomic so that it can be replaced while
// another thread copies a reply.
std::atomic<void* (*)(size_t)> g_allocateReply{&malloc};
}

// The replacement must return blocks that free() accepts, because both ParseReply and FreeDeleter
// release them that way. CGetPollingInfoSession calls malloc directly and is not affected.
void CMatrixReplySession::SetReplyAllocator(void* (*allocate)(size_t)) {
    g_allocateReply = allocate ? allocate : &malloc;
}

// The label pointer is stored without a copy, so it must outlive the session; the derived classes
// pass string literals.
CMatrixReplySession::CMatrixReplySession(const char* name, const char* replyLabel, int replyCommandId,
                                         int timeoutMs)
    : m_replyLabel(replyLabel), m_replyCommandId(replyCommandId) {
    m_name = name;
    m_timeoutMs = timeoutMs;
}

// The pointer returned by TakeReply is dropped at once, which frees a reply that nobody collected,
// for example when SendRequest failed after one had arrived. Once a reply has been taken the
// output is null and nothing happens here.
CMatrixReplySession::~CMatrixReplySession() { TakeReply(); }

// Every path returns 0; the outcome goes into m_resultCode instead. The text is not parsed here,
// so malformed JSON passes this step and only shows up as 10088 when the request function reads
// it.
int CMatrixReplySession::ParseReply(int, int commandId, const char* replyText) {
    if (!replyText) {
        WriteSdkLog(4, AcpText(m_replyLabel) + AcpText("为空"));
        m_resultCode = 10013;
        return 0;
    }
    if (commandId != m_replyCommandId) {
        WriteSdkLog(4, AcpText(m_replyLabel) + AcpText("[nCmdID不正确]"));
        m_resultCode = 10015;
        return 0;
    }
    // The size includes the terminating null, so the copy can be handed to cJSON_Parse as it is.
    const size_t size = strlen(replyText) + 1;
    char* copy = static_cast<char*>(g_allocateReply.load()(size));
    // Without a request record there is nowhere to keep the copy, so that case ends like a failed
    // allocation. free accepts the null pointer of the latter.
    if (!copy || !m_requestInfo) {
        free(copy);
        WriteSdkLog(4, AcpText(m_replyLabel) + AcpText("[申请内存失败]"));
        m_resultCode = 10026;
        return 0;
    }
    memcpy(copy, replyText, size);
    // A second reply under the same SessionId replaces the first rather than leaking it.
    free(m_requestInfo->output);
    m_requestInfo->output = copy;
    m_resultCode = 0;
    return 0;
}

// Clearing the output moves ownership to the caller; otherwise the destructor would free the same
// block again. A second call returns null.
ReplyCopy CMatrixReplySession::TakeReply() {
    if (!m_requestInfo) return nullptr;
    ReplyCopy reply(static_cast<char*>(m_requestInfo->output));
    m_requestInfo->output = nullptr;
    return reply;
}

int BeginMatrixRequest(RequestJson& req, const ISession& session, CBMSSessionStack* stack, int64_t dstId,
                       int commandId) {
    // This test has to come before GetPlatformId. It also covers the request functions that pass
    // their stack on unchecked.
    if (!stack) return 10013;
    int rc = req.Begin(session, stack, stack->GetPlatformId(), uint32_t(dstId), commandId);
    if (rc != 0) return rc;
    // The envelope writes unsigned ids; an id of the caller keeps its sign.
    cJSON* dst = cJSON_GetObjectItemCaseSensitive(req.root(), "DstID");
    if (!dst) return 10089;
    // Begin took the id as uint32_t, so -1 would go out as 4294967295; setting the number again
    // from the 64-bit value writes -1. An unsigned platform id above 2147483647 stays positive
    // because it arrives as int64_t.
    cJSON_SetNumberValue(dst, double(dstId));
    return req.AddMessage();
}

// Message points into the tree that root owns, so root must stay alive for as long as message or
// its children are used. The reply is consumed by the call: a second one finds nothing and returns
// 10088, the same code as for a reply that never came.
int ReadMatrixReply(CMatrixReplySession& session, std::unique_ptr<cJSON, JsonDeleter>& root, cJSON*& message) {
    ReplyCopy reply = session.TakeReply();
    root.reset(reply ? cJSON_Parse(reply.get()) : nullptr);
    if (!root) return 10088;
    cJSON* oper = nullptr;
    if (!GetJsonItem("Message", root.get(), &message) || !cJSON_IsObject(message) ||
        !GetJsonItem("iOperResult", message, &oper) || !cJSON_IsNumber(oper))
        return 10088;
    return oper->valueint;
}

// cJSON's valueint drops a fraction and is limited to the int range, so 2.9 gives 2 and 5000000000
// gives 2147483647.
int ReplyInt(const cJSON* object, const char* key) {
    cJSON* item = nullptr;
    if (!GetJsonItem(key, object, &item)) return 0;
    return cJSON_IsNumber(item) ? item->valueint : 0;
}

// The result of GetJsonItem can be ignored because item stays null for a missing key and
// CopyJsonText then leaves an empty text.
void ReplyText(char* dst, size_t size, const cJSON* object, const char* key) {
    cJSON* item = nullptr;
    GetJsonItem(key, object, &item);
    CopyJsonText(dst, size, item);
}

namespace {

// The array under key in a reply's "Message"; null when absent or not an array.
cJSON* ReplyArray(const cJSON* message, const char* key) {
    // The returned array still belongs to the parsed reply and must not be deleted by the caller.
    cJSON* item = nullptr;
    return GetJsonItem(key, message, &item) && cJSON_IsArray(item) ? item : nullptr;
}

}  // namespace

// ---- requests -----------------------------------------------------------------------------------

int RequestGetMatrixInfo(CBMSSessionStack* stack, MatrixInfoCallback callback, void* user) {
    if (!callback || !user) return 10013;
    CGetMatrixInfoSession session;
    RequestJson req;
    // The platform id is read while the arguments are evaluated, before BeginMatrixRequest can
    // refuse a null stack, hence the test here.
    int rc = BeginMatrixRequest(req, session, stack, stack ? stack->GetPlatformId() : 0, CMD_GET_MATRIX_INFO);
    if (rc != 0) return rc;
    if (!AddNumbers(req.message(), {{"iMatrixID", -1}})) return 10089;
    rc = SendRequest(session, stack, req, CMD_GET_MATRIX_INFO, nullptr, true);
    if (rc != 0) return rc;
    // The wall interface reads the list itself, whatever "iOperResult" says.
    ReplyCopy reply = session.TakeReply();
    std::unique_ptr<cJSON, JsonDeleter> root(reply ? cJSON_Parse(reply.get()) : nullptr);
    cJSON* message = nullptr;
    if (!root || !GetJsonItem("Message", root.get(), &message)) return 10088;
    const std::string text = PrintJson(message);
    // The length leaves out the terminating null. The text is a local string, so the callback has
    // to copy what it wants to keep.
    callback(text.c_str(), int(text.size()), user);
    return 0;
}

// The wall's answer reaches the caller through the callback, not the return value: with
// "iOperResult" 5 the callback gets 5 and the function returns 0. Exits before the sending return
// their code without calling the callback.
int RequestOperMatrix(CBMSSessionStack* stack, int matrixId, int lock, const char* userName, int userLevel,
                      OperMatrixCallback callback, void* user) {
    if (!userName || !callback || !user) return 10013;
    COperMatrixSession session;
    RequestJson req;
    int rc = BeginMatrixRequest(req, session, stack, matrixId, CMD_OPER_MATRIX);
    if (rc != 0) return rc;
    cJSON* m = req.message();
    if (!AddNumbers(m, {{"iMatrixID", matrixId}, {"iLock", lock}})) return 10089;
    cJSON* who = cJSON_AddObjectToObject(m, "stUserInfo");
    if (!who || !cJSON_AddStringToObject(who, "szUserName", userName) ||
        !AddNumbers(who, {{"iUserLevel", userLevel}}))
        return 10089;
    rc = SendRequest(session, stack, req, CMD_OPER_MATRIX, nullptr, true);
    // A failed sending is reported twice, through the callback with empty holder data and as the
    // return value.
    if (rc != 0) {
        callback(rc, "", 0, "", 0, matrixId, user);
        return rc;
    }
    ReplyCopy reply = session.TakeReply();
    std::unique_ptr<cJSON, JsonDeleter> root(reply ? cJSON_Parse(reply.get()) : nullptr);
    if (!root) return 10088;
    cJSON *message = nullptr, *oper = nullptr;
    if (!GetJsonItem("Message", root.get(), &message) || !cJSON_IsObject(message) ||
        !GetJsonItem("iOperResult", message, &oper) || !cJSON_IsNumber(oper)) {
        callback(0, "", 0, "", 0, matrixId, user);
        return 10088;
    }
    char holder[128] = {};
    char ip[16] = {};
    cJSON* holderInfo = nullptr;
    GetJsonItem("stUserInfo", message, &holderInfo);
    const int holderLevel = ReplyInt(holderInfo, "iUserLevel");
    ReplyText(holder, sizeof holder, holderInfo, "szUserName");
    ReplyText(ip, sizeof ip, message, "szIP");
    // The port is cut to 16 bits, so a reply value of 70000 would arrive as 4464.
    const auto port = static_cast<unsigned short>(ReplyInt(message, "uiPort"));
    callback(oper->valueint, holder, holderLevel, ip, port, matrixId, user);
    return 0;
}

// With iOperType 1 a stream is opened on a wall window, with 0 it is closed. The record is both
// input and output, since a successful opening may replace its url.
int RequestReqStreamToMatrix(CBMSSessionStack* stack, int platformId, int deviceId, int channelId, int channelType,
                             MatrixStreamCtrlInfo* info) {
    if (platformId < 0 || deviceId < 0 || channelId < 0 || !info) return 10013;
    CReqStreamToMatrixSession session;
    RequestJson req;
    int rc = BeginMatrixRequest(req, session, stack, info->SysID, CMD_REQ_STREAM_TO_MATRIX);
    if (rc != 0) return rc;
    cJSON* m = req.message();
    // Both operations name their target window by the same three ids, so they share this step.
    auto addScreen = [&] {
        cJSON* screen = cJSON_AddObjectToObject(m, "screenctrlinfo");
        return AddNumbers(screen, {{"screenid", info->screenid}, {"wndid", info->wndid}, {"wallid", info->wallid}});
    };
    if (info->iOperType == 1) {
        // cJSON needs a terminated string, so the fixed-size field is first copied by the length
        // that FieldLength finds for it.
        const std::string url(info->url, FieldLength(info->url, sizeof info->url));
        if (!AddNumbers(m, {{"iOperType", 1},
                            {"opentype", info->opentype},
                            {"videoopertype", info->videoopertype},
                            {"videotype", double(info->videotype) + 1}}) ||
            !addScreen())
            return 10089;
        cJSON* dev = cJSON_AddObjectToObject(m, "devinfo");
        if (!AddNumbers(dev, {{"vmsplatformid", platformId},
                              {"devid", deviceId},
                              {"chnid", channelId},
                              {"chntype", channelType},
                              {"streamtype", info->streamtype}}) ||
            !cJSON_AddStringToObject(m, "url", url.c_str()))
            return 10089;
    } else if (info->iOperType == 0) {
        // Closing needs only the window and the vmscloseall value; the device and url fields are
        // left out.
        if (!AddNumbers(m, {{"iOperType", 0}, {"vmscloseall", info->vmscloseall}}) || !addScreen()) return 10089;
    }
    rc = SendRequest(session, stack, req, CMD_REQ_STREAM_TO_MATRIX, nullptr, true);
    if (rc != 0) return rc;
    std::unique_ptr<cJSON, JsonDeleter> root;
    cJSON* message = nullptr;
    if ((rc = ReadMatrixReply(session, root, message)) != 0) return rc;
    cJSON* url = cJSON_GetObjectItemCaseSensitive(message, "url");
    // The wall counts videotype from 1 and the record from 0, so a record value of 0 was sent as
    // 1. Only for that value, and only when the reply holds a string, is the caller's url
    // overwritten.
    if (info->iOperType == 1 && info->videotype == 0 && cJSON_IsString(url))
        CopyJsonText(info->url, sizeof info->url, url);
    return 0;
}

int RequestGetMatrixIDMap(CBMSSessionStack* stack, MatrixIDMapCallback callback, void* user) {
    if (!callback || !user) return 10013;
    CGetMatrixIDMapSession session;
    RequestJson req;
    int rc = BeginMatrixRequest(req, session, stack, 2800, CMD_GET_MATRIX_ID_MAP);
    if (rc != 0) return rc;
    rc = SendRequest(session, stack, req, CMD_GET_MATRIX_ID_MAP, nullptr, true);
    if (rc != 0) return rc;
    std::unique_ptr<cJSON, JsonDeleter> root;
    cJSON* message = nullptr;
    if ((rc = ReadMatrixReply(session, root, message)) != 0) return rc;
    cJSON* list = ReplyArray(message, "StruDevChnnel");
    if (!list) return 10088;
    // The callback runs once for each object in the array, before this function returns. An empty
    // array gives no calls and still returns 0.
    for (cJSON* e = list->child; e; e = e->next) {
        if (!cJSON_IsObject(e)) continue;
        // A new zeroed entry for each element keeps values of the previous one from showing
        // through where a key is missing. It lives only until the callback returns.
        MatrixIDMapInfo entry{};
        entry.iPlatformID = ReplyInt(e, "iPlatformID");
        entry.iDevID = ReplyInt(e, "iDevID");
        entry.iDevChannelID = ReplyInt(e, "iDevChannelID");
        entry.iChannelType = ReplyInt(e, "iChannelType");
        ReplyText(entry.strChannelExtParam, sizeof entry.strChannelExtParam, e, "strChannelExtParam");
        callback(&entry, user);
    }
    return 0;
}

// Works like RequestGetMatrixIDMap with another command, array key and record: elements that are
// not objects are skipped, and each record is valid only during its callback.
int RequestGetKeyBoardInfo(CBMSSessionStack* stack, KeyBoardInfoCallback callback, void* user) {
    if (!callback || !user) return 10013;
    CGetKeyBoardInfoSession session;
    RequestJson req;
    int rc = BeginMatrixRequest(req, session, stack, 2800, CMD_GET_KEYBOARD_INFO);
    if (rc != 0) return rc;
    rc = SendRequest(session, stack, req, CMD_GET_KEYBOARD_INFO, nullptr, true);
    if (rc != 0) return rc;
    std::unique_ptr<cJSON, JsonDeleter> root;
    cJSON* message = nullptr;
    if ((rc = ReadMatrixReply(session, root, message)) != 0) return rc;
    cJSON* list = ReplyArray(message, "KBInfoArray");
    if (!list) return 10088;
    for (cJSON* e = list->child; e; e = e->next) {
        if (!cJSON_IsObject(e)) continue;
        // Zeroed for each keyboard, so a key missing from one element never takes the value of the
        // one before.
        KeyBoardInfo kb{};
        kb.nVMSID = ReplyInt(e, "nVMSID");
        ReplyText(kb.szKBName, sizeof kb.szKBName, e, "szKBName");
        kb.nKBType = ReplyInt(e, "nKBType");
        kb.nKBInputType = ReplyInt(e, "nKBInputType");
        ReplyText(kb.szUsrName, sizeof kb.szUsrName, e, "szUsrName");
        ReplyText(kb.szPsw, sizeof kb.szPsw, e, "szPsw");
        kb.nPort = ReplyInt(e, "nPort");
        ReplyText(kb.szIP, sizeof kb.szIP, e, "szIP");
        kb.nSerialPort = ReplyInt(e, "nSerialPort");
        ReplyText(kb.szSerialParam, sizeof kb.szSerialParam, e, "szSerialParam");
        kb.nSerialType = ReplyInt(e, "nSerialType");
        kb.nUseType = ReplyInt(e, "nUseType");
        callback(&kb, user);
    }
    return 0;
}
