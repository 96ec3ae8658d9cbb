/*
 * Adds, changes, deletes, lists, starts and stops TV-wall scenarios, and fetches their running
 * states and the polling configuration. The requests reuse BeginMatrixRequest, and those that wait
 * for a scenario reply also use ReadMatrixReply. ScenarioJson turns a caller's record into JSON,
 * and ReadScenario does the reverse with vectors that hold the nested screens and channels. The
 * polling request has its own session, which parses the reply on arrival and keeps only the
 * reprinted "Message". Records and texts given to callbacks last only until the callback returns.
 */
#include "GetMatrixScenarioSession.h"

#include "BMSSessionStack.h"
#include "SdkLog.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

// The state callback hands out this record, two 32-bit values, so its size must not drift.
static_assert(sizeof(MatrixScenarioState) == 8, "scenario state record");

namespace {

// The caller owns the returned object; null means that some part could not be built.
// RequestAddMatrixScenario must have checked the arrays first, because every counted screen and
// channel is read here without another test.
cJSON* ScenarioJson(const MatrixScenarioInfo& s) {
    // Everything attached to this object is freed with it, so the early returns below need no
    // cleanup of their own.
    std::unique_ptr<cJSON, JsonDeleter> o(cJSON_CreateObject());
    const std::string name(s.name, FieldLength(s.name, sizeof s.name));
    if (!AddNumbers(o.get(), {{"scenarioid", s.scenarioid},
                              {"vmsid", s.vmsid},
                              {"ctrltype", s.ctrltype},
                              {"configmode", s.configmode},
                              {"pollinterval", s.pollinterval},
                              {"runtime", s.runtime},
                              {"starttime", s.starttime}}) ||
        !cJSON_AddStringToObject(o.get(), "name", name.c_str()))
        return nullptr;
    cJSON* screens = cJSON_AddArrayToObject(o.get(), "screeninfo");
    if (!screens) return nullptr;
    for (int i = 0; i < s.screennum; ++i) {
        const MatrixScenarioScreen& sc = s.screens[i];
        cJSON* e = cJSON_CreateObject();
        // The new element joins the tree before it is filled. Until then it has no owner and must
        // be deleted by hand; afterwards a plain return is enough. cJSON_Delete accepts null.
        if (!e || !cJSON_AddItemToArray(screens, e)) {
            cJSON_Delete(e);
            return nullptr;
        }
        if (!AddNumbers(e, {{"screenid", sc.screenid}, {"wndnum", sc.wndnum}})) return nullptr;
        cJSON* chn = NumberArray(sc.chninfo, sc.chnnum);
        // The channel array has no owner until the adding succeeds, so a failure deletes it here.
        if (!chn || !cJSON_AddItemToObject(e, "chninfo", chn)) {
            cJSON_Delete(chn);
            return nullptr;
        }
    }
    // Gives up ownership, so that the unique_ptr does not delete the finished object on return.
    return o.release();
}

// One element of a scenario list; false when it is not reported ("screeninfo" absent or empty).
bool ReadScenario(const cJSON* e, MatrixScenarioInfo& info, std::vector<MatrixScenarioScreen>& screens,
                  std::vector<std::vector<int32_t>>& channels) {
    info = MatrixScenarioInfo{};
    info.scenarioid = ReplyInt(e, "scenarioid");
    info.vmsid = ReplyInt(e, "vmsid");
    info.runtime = ReplyInt(e, "runtime");
    info.ctrltype = ReplyInt(e, "ctrltype");
    info.pollinterval = ReplyInt(e, "pollinterval");
    info.configmode = ReplyInt(e, "configmode");
    info.starttime = ReplyInt(e, "starttime");
    ReplyText(info.name, sizeof info.name, e, "name");
    cJSON* list = nullptr;
    if (!GetJsonItem("screeninfo", e, &list) || JsonArraySize(list) < 1) return false;
    const int count = JsonArraySize(list);
    // Both vectors get their full size before any pointer into them is taken, so no later growth
    // can move the records.
    screens.assign(size_t(count), MatrixScenarioScreen{});
    channels.assign(size_t(count), {});
    int i = 0;
    for (const cJSON* se = list->child; se && i < count; se = se->next, ++i) {
        // An element that is not an object still takes its place: of three elements with a null in
        // the middle, screennum is 3 and the second record keeps its initial values.
        if (!cJSON_IsObject(se)) continue;
        MatrixScenarioScreen& sc = screens[size_t(i)];
        sc.screenid = ReplyInt(se, "screenid");
        sc.wndnum = ReplyInt(se, "wndnum");
        const cJSON* chn = cJSON_GetObjectItemCaseSensitive(se, "chninfo");
        if (JsonArraySize(chn) < 1) continue;
        std::vector<int32_t>& values = channels[size_t(i)];
        // A value that is not a number becomes 0 to keep the positions of the others: [101, "x",
        // 103] is read as 101, 0, 103 with chnnum 3.
        for (const cJSON* v = chn->child; v; v = v->next) values.push_back(cJSON_IsNumber(v) ? v->valueint : 0);
        sc.chnnum = int32_t(values.size());
        // Taken only after the last push_back, since growth of the vector could move its storage.
        sc.chninfo = values.data();
    }
    info.screennum = count;
    info.screens = screens.data();
    return true;
}

}  // namespace

// ---- sessions -----------------------------------------------------------------------------------

CGetPollingInfoSession::CGetPollingInfoSession() { m_name = "获取轮询会话"; }

// Frees a text that was never taken, as the destructor of CMatrixReplySession does for its reply.
CGetPollingInfoSession::~CGetPollingInfoSession() { TakeText(); }

// A wrong command id is recorded in m_resultCode, while an unreadable text or a failed copy comes
// back as the return value. A null replyText is handled like text that is not JSON.
int CGetPollingInfoSession::ParseReply(int, int commandId, const char* replyText) {
    if (commandId != CMD_GET_POLLING_INFO + 1) {
        m_resultCode = 10015;
        return 0;
    }
    std::unique_ptr<cJSON, JsonDeleter> root(replyText ? cJSON_Parse(replyText) : nullptr);
    cJSON* message = nullptr;
    if (!root || !GetJsonItem("Message", root.get(), &message)) return 10088;
    const std::string text = PrintJson(message);
    // The parsed tree and the printed string both end with this call, so the text moves to a
    // malloc block, which ReplyCopy can later release with free.
    char* copy = static_cast<char*>(malloc(text.size() + 1));
    if (!copy || !m_requestInfo) {
        free(copy);
        return 10011;
    }
    memcpy(copy, text.c_str(), text.size() + 1);
    // A text kept from an earlier reply is released before the new one takes its place.
    free(m_requestInfo->output);
    m_requestInfo->output = copy;
    m_resultCode = 0;
    return 0;
}

ReplyCopy CGetPollingInfoSession::TakeText() {
    if (!m_requestInfo) return nullptr;
    ReplyCopy text(static_cast<char*>(m_requestInfo->output));
    // Ownership passes to the caller here; without the reset the destructor would free the block a
    // second time.
    m_requestInfo->output = nullptr;
    return text;
}

// ---- requests -----------------------------------------------------------------------------------

int RequestAddMatrixScenario(CBMSSessionStack* stack, int operation, MatrixScenarioInfo* scenario) {
    if (!scenario) return 10013;
    const bool full = operation == 5 || operation == 6;
    if (full) {
        // Every counted screen and channel is read: a count without its array is refused.
        if (scenario->screennum > 0 && !scenario->screens) {
            WriteSdkLog(4, "ROZediv_SDK_AddMatrixScenario_V4: screen count without its array");
            return 10013;
        }
        // A screen without channels may leave chninfo null, because only a positive count needs
        // the array.
        for (int i = 0; i < scenario->screennum; ++i)
            if (scenario->screens[i].chnnum > 0 && !scenario->screens[i].chninfo) {
                WriteSdkLog(4, "ROZediv_SDK_AddMatrixScenario_V4: channel count without its array");
                return 10013;
            }
    }
    CAddMatrixScenarioySession session;
    RequestJson req;
    int rc = BeginMatrixRequest(req, session, stack, scenario->vmsid, CMD_ADD_MATRIX_SCENARIO);
    if (rc != 0) return rc;
    cJSON* m = req.message();
    if (!AddNumbers(m, {{"iOperType", operation}})) return 10089;
    if (full) {
        cJSON* s = ScenarioJson(*scenario);
        // Once added, the scenario belongs to the request; if the adding fails it is still ours
        // and is deleted.
        if (!s || !cJSON_AddItemToObject(m, "scenario", s)) {
            cJSON_Delete(s);
            return 10089;
        }
    } else if (operation == 7 && !AddNumbers(m, {{"scenarioid", scenario->scenarioid}})) {
        return 10089;
    }
    // No reply is read for a deletion, so the return value tells only how the sending went.
    if (operation == 7) return SendRequest(session, stack, req, CMD_ADD_MATRIX_SCENARIO, nullptr, false);
    rc = SendRequest(session, stack, req, CMD_ADD_MATRIX_SCENARIO, nullptr, true);
    if (rc != 0) return rc;
    std::unique_ptr<cJSON, JsonDeleter> root;
    cJSON* message = nullptr;
    if ((rc = ReadMatrixReply(session, root, message)) != 0) return rc;
    const cJSON* id = cJSON_GetObjectItemCaseSensitive(message, "scenarioid");
    if (operation == 5 && cJSON_IsNumber(id)) scenario->scenarioid = id->valueint;
    return 0;
}

int RequestGetMatrixScenario(CBMSSessionStack* stack, int scenarioId, MatrixScenarioCallback callback, void* user) {
    if (!callback || !user) return 10013;
    CGetMatrixScenarioSession session;
    RequestJson req;
    int rc = BeginMatrixRequest(req, session, stack, 2800, CMD_GET_MATRIX_SCENARIO);
    if (rc != 0) return rc;
    if (!AddNumbers(req.message(), {{"scenarioid", scenarioId}})) return 10089;
    rc = SendRequest(session, stack, req, CMD_GET_MATRIX_SCENARIO, nullptr, true);
    if (rc != 0) return rc;
    std::unique_ptr<cJSON, JsonDeleter> root;
    cJSON* message = nullptr;
    if ((rc = ReadMatrixReply(session, root, message)) != 0) return rc;
    cJSON* list = nullptr;
    if (!GetJsonItem("scenario", message, &list) || !cJSON_IsArray(list)) return 10088;
    try {
        // The vectors are made anew for each element and stay in scope across the callback, which
        // keeps the nested pointers of info valid during the call. A scenario without screens is
        // skipped, not reported with a count of 0.
        for (const cJSON* e = list->child; e; e = e->next) {
            MatrixScenarioInfo info;
            std::vector<MatrixScenarioScreen> screens;
            std::vector<std::vector<int32_t>> channels;
            if (!cJSON_IsObject(e) || !ReadScenario(e, info, screens, channels)) continue;
            callback(&info, user);
        }
    } catch (const std::bad_alloc&) {
        WriteSdkLog(4, "ROZediv_SDK_GetMatrixScenario_V4: no memory for a scenario");
        return 10026;
    }
    return 0;
}

// Starting and stopping share one command, told apart by iType, which carries the caller's
// operation unchanged. It is sent as a notice, so 0 does not confirm that the wall carried it out.
int RequestOperMatrixScenario(CBMSSessionStack* stack, int vmsId, int scenarioId, int operation) {
    if (vmsId <= 0) return 10013;
    COperMatrixScenarioSession session;
    RequestJson req;
    int rc = BeginMatrixRequest(req, session, stack, 0, CMD_MATRIX_SCENARIO_STATE);
    if (rc == 10089) return 1;  // this notice reports an unbuilt text as 1
    if (rc != 0) return rc;
    if (!AddNumbers(req.message(), {{"scenarioid", scenarioId}, {"iType", operation}})) return 1;
    rc = SendRequest(session, stack, req, CMD_MATRIX_SCENARIO_STATE, nullptr, false);
    // SendRequest can also report 10089, so the result is mapped to 1 here as well.
    return rc == 10089 ? 1 : rc;
}

int RequestGetScenarioState(CBMSSessionStack* stack, ScenarioStateCallback callback, void* user) {
    if (!callback || !user) return 10013;
    CGetMatrixScenarioStateSession session;
    RequestJson req;
    int rc = BeginMatrixRequest(req, session, stack, 0, CMD_MATRIX_SCENARIO_STATE);
    if (rc == 10089) return 1;
    if (rc != 0) return rc;
    // The state query uses the same command as starting and stopping; iType 9 with scenarioid 0
    // marks it as the query.
    if (!AddNumbers(req.message(), {{"scenarioid", 0}, {"iType", 9}})) return 1;
    rc = SendRequest(session, stack, req, CMD_MATRIX_SCENARIO_STATE, nullptr, true);
    if (rc == 10089) return 1;
    if (rc != 0) return rc;
    std::unique_ptr<cJSON, JsonDeleter> root;
    cJSON* message = nullptr;
    // From here on 10089 is no longer turned into 1: an "iOperResult" of that value comes from the
    // reply and is returned as it is.
    if ((rc = ReadMatrixReply(session, root, message)) != 0) return rc;
    cJSON* list = nullptr;
    if (!GetJsonItem("scenario", message, &list) || !cJSON_IsArray(list)) return 10088;
    for (const cJSON* e = list->child; e; e = e->next) {
        if (!cJSON_IsObject(e)) continue;
        MatrixScenarioState state{ReplyInt(e, "scenarioid"), ReplyInt(e, "state")};
        callback(&state, user);
    }
    return 0;
}

int RequestGetPollingInfo(CBMSSessionStack* stack, PollingInfoCallback callback, void* user) {
    // Unlike in the other requests with a callback, user may be null here; it is only passed
    // through.
    if (!callback) return 10013;
    CGetPollingInfoSession session;
    RequestJson req;
    int rc = BeginMatrixRequest(req, session, stack, stack ? stack->GetLoginId() : 0, CMD_GET_POLLING_INFO);
    if (rc != 0) return rc;
    rc = SendRequest(session, stack, req, CMD_GET_POLLING_INFO, nullptr, true);
    if (rc != 0) return rc;
    ReplyCopy text = session.TakeText();
    // SendRequest may succeed without a text having been kept, so this is tested before the
    // callback gets the pointer.
    if (!text) return 10011;
    callback(text.get(), user);
    return 0;
}
