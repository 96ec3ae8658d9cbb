/*
 * Builds and sends the TV-wall requests for screen split, splicing and the splicer's description.
 * Each function checks its arguments, lets BeginMatrixRequest start the JSON, adds its own keys to
 * the message and sends it; a non-zero code from any step ends the call and goes back to the
 * caller. The requests that wait then read the reply out of the same session object, which
 * therefore has to stay alive on the stack until the reply is parsed. Saving the last splice is
 * the one that does not wait.
 */
#include "SplitScreen.h"

#include "BMSSessionStack.h"
#include "SdkLog.h"

static_assert(sizeof(MatrixSplitScreenInfo) == 12, "screen split record");
static_assert(sizeof(SplicerInfo) == 2456, "splicer record");

namespace {

// Sends a request that waits and returns the reply's "iOperResult".
int SendAndReadResult(CMatrixReplySession& session, CBMSSessionStack* stack, const RequestJson& req, int commandId) {
    int rc = SendRequest(session, stack, req, commandId, nullptr, true);
    // Without a completed exchange there is no reply to read, so a send error is returned before
    // the session is looked at.
    if (rc != 0) return rc;
    std::unique_ptr<cJSON, JsonDeleter> root;
    cJSON* message = nullptr;
    return ReadMatrixReply(session, root, message);
}

}  // namespace

int RequestMatrixSwitchScreen(CBMSSessionStack* stack, const MatrixSplitScreenInfo* split) {
    if (!split) return 10013;
    CSplitScreen session;
    RequestJson req;
    // The split is addressed to the login's own platform, while the other requests here pass 0.
    // The null test only protects this argument; a null stack still goes on to BeginMatrixRequest.
    int rc = BeginMatrixRequest(req, session, stack, stack ? stack->GetPlatformId() : 0, CMD_MATRIX_SPLIT_SCREEN);
    if (rc != 0) return rc;
    if (!AddNumbers(req.message(), {{"screenid", split->screenid}, {"wndnum", split->wndnum}, {"wallid", split->wallid}}))
        return 10089;
    return SendAndReadResult(session, stack, req, CMD_MATRIX_SPLIT_SCREEN);
}

int RequestSplice(CBMSSessionStack* stack, const MatrixSpliceInfo* splice, bool start) {
    // A null window array is accepted as long as hidecount is not positive; with a positive count
    // NumberArray would have nothing to read from.
    if (!splice || (splice->hidecount > 0 && !splice->hidewnd)) {
        WriteSdkLog(4, start ? "ROZediv_SDK_StartSplite_V4: no splice or hidden windows"
                             : "ROZediv_SDK_StopSplite_V4: no splice or hidden windows");
        return 10013;
    }
    CStartSplice startSession;
    CStopSplice stopSession;
    // Both sessions are constructed so that the reference has a live object to bind to, though
    // only the chosen one is sent. The cast gives the two branches a common type, without which
    // the conditional would not compile.
    CMatrixReplySession& session = start ? static_cast<CMatrixReplySession&>(startSession) : stopSession;
    const int cmd = start ? CMD_START_SPLICE : CMD_STOP_SPLICE;
    RequestJson req;
    int rc = BeginMatrixRequest(req, session, stack, 0, cmd);
    if (rc != 0) return rc;
    cJSON* m = req.message();
    if (!AddNumbers(m, {{"start", splice->start}, {"show", splice->show}, {"end", splice->end}})) return 10089;
    cJSON* hidden = NumberArray(splice->hidewnd, splice->hidecount);
    if (!hidden || !cJSON_AddItemToObject(m, "hidewnd", hidden)) {
        // The message takes ownership of the array only when the add succeeds, so after a failed
        // add it must be freed here. If the array was never built, cJSON_Delete ignores the null.
        cJSON_Delete(hidden);
        return 10089;
    }
    return SendAndReadResult(session, stack, req, cmd);
}

int RequestSpliceMode(CBMSSessionStack* stack, bool open) {
    COpenSplice openSession;
    CCloseSplice closeSession;
    CMatrixReplySession& session = open ? static_cast<CMatrixReplySession&>(openSession) : closeSession;
    const int cmd = open ? CMD_OPEN_SPLICE : CMD_CLOSE_SPLICE;
    RequestJson req;
    int rc = BeginMatrixRequest(req, session, stack, 0, cmd);
    if (rc != 0) return rc;
    return SendAndReadResult(session, stack, req, cmd);
}

int RequestGetSplicerInfo(CBMSSessionStack* stack, SplicerInfoCallback callback, void* user) {
    if (!callback || !user) return 10013;
    CGetSplicerInfoSession session;
    RequestJson req;
    int rc = BeginMatrixRequest(req, session, stack, 0, CMD_GET_SPLICER_INFO);
    if (rc == 10089) return 1;  // this request reports an unbuilt text as 1
    if (rc != 0) return rc;
    rc = SendRequest(session, stack, req, CMD_GET_SPLICER_INFO, nullptr, true);
    if (rc == 10089) return 1;
    if (rc != 0) return rc;
    std::unique_ptr<cJSON, JsonDeleter> root;
    cJSON* message = nullptr;
    if ((rc = ReadMatrixReply(session, root, message)) != 0) return rc;
    cJSON* s = nullptr;
    if (!GetJsonItem("splicerinfo", message, &s) || !cJSON_IsObject(s)) return 10088;
    // Zeroed first, then lent to the callback by address; it is gone once this function returns.
    SplicerInfo info{};
    info.id = ReplyInt(s, "id");
    ReplyText(info.name, sizeof info.name, s, "name");
    info.vmsid = ReplyInt(s, "vmsid");
    info.vender = ReplyInt(s, "vender");
    ReplyText(info.param, sizeof info.param, s, "param");
    info.address = ReplyInt(s, "address");
    ReplyText(info.matrixscreen, sizeof info.matrixscreen, s, "matrixscreen");
    info.chnnum = ReplyInt(s, "chnnum");
    ReplyText(info.splicerscreen, sizeof info.splicerscreen, s, "splicerscreen");
    ReplyText(info.spliteinfo, sizeof info.spliteinfo, s, "spliteinfo");
    info.usetype = ReplyInt(s, "usetype");
    callback(&info, user);
    return 0;
}

int RequestSaveLastSplite(CBMSSessionStack* stack, const char* lastSplice) {
    if (!lastSplice) return 10013;
    CSaveLastSpliteSession session;
    RequestJson req;
    int rc = BeginMatrixRequest(req, session, stack, 0, CMD_SAVE_LAST_SPLICE);
    if (rc == 10089) return 1;
    if (rc != 0) return rc;
    if (!cJSON_AddStringToObject(req.message(), "szLastSplite", lastSplice)) return 1;
    rc = SendRequest(session, stack, req, CMD_SAVE_LAST_SPLICE, nullptr, false);
    // As nothing is waited for, 0 means that the request was sent, not that the platform stored
    // the splice.
    return rc == 10089 ? 1 : rc;
}
