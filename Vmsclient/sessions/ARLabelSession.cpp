/*
 * Builds the JSON requests that change or query a channel's AR labels, sends them through the
 * session stack and reads the query's answer. Both requests check the node, let BeginLabelRequest
 * write the shared ids, and then call SendRequest. For a query, ParseReply fills the session's
 * label list, and DeliverARLabels hands it to the callback before the request returns. Sessions
 * and requests are locals of the call, so nothing is kept between calls.
 */
#include "ARLabelSession.h"

#include "BMSSessionStack.h"
#include "SdkLog.h"

#include <new>

namespace {

// Starts the message with the three ids that both label commands carry; the caller adds its own
// fields to req.message(). 10089 means that a JSON item could not be added.
int BeginLabelRequest(RequestJson& req, const ISession& s, CBMSSessionStack* stack, const NodeRecord& n,
                      int cmd) {
    int rc = req.Begin(s, stack, uint32_t(n.iPlatformID), uint32_t(n.iDeviceID), cmd);
    if (rc == 0) rc = req.AddMessage();
    if (rc != 0) return rc;
    cJSON* m = req.message();
    if (!cJSON_AddNumberToObject(m, "iPlatformID", n.iPlatformID) ||
        !cJSON_AddNumberToObject(m, "iDevID", n.iDeviceID) ||
        !cJSON_AddNumberToObject(m, "iChnID", n.iChannelID))
        return 10089;
    return 0;
}

// BadChannel with a log line naming the request.
bool BadChannelLogged(const NodeRecord& n, const char* who) {
    if (!BadChannel(n)) return false;
    WriteSdkLog(4, std::string(who) + ": node is not a channel");
    return true;
}

}  // namespace

// Accepts only the reply command, the request's number plus one (1097 is answered by 1098).
// m_hasReply is set only after the whole list has been read, so DeliverARLabels does not see a
// partial result.
int CARLabelQueryARLabelInfoSession::ParseReply(int, int commandId, const char* replyText) {
    std::unique_ptr<cJSON, JsonDeleter> root;
    cJSON* message = nullptr;
    int ret = 0;
    if (!BeginReply(commandId, CMD_QUERY_AR_LABEL_INFO + 1, replyText, root, message, &ret)) {
        // A JSON reply without "Message" or "iOperResult" is answered, but unreadable.
        if (ret == 10088 && root) m_resultCode = 10088;
        return ret;
    }
    cJSON* list = nullptr;
    // The "Lable" spelling belongs to the message keys and must stay as it is for the lookup to
    // match.
    if (!GetJsonItem("stLable", message, &list) || !cJSON_IsArray(list)) {
        m_resultCode = 10088;
        return 10088;
    }
    // An empty list is a readable reply, so 0 is returned while the result code becomes 10016.
    // m_hasReply stays false, and iLableNum is not looked at.
    if (cJSON_GetArraySize(list) == 0) {
        m_resultCode = 10016;
        return 0;
    }
    cJSON* num = nullptr;
    if (!GetJsonItem("iLableNum", message, &num) || !cJSON_IsNumber(num)) {
        m_resultCode = 10088;
        return 10088;
    }
    try {
        // The labels are gathered in a local list and swapped in at the end, so running out of
        // memory midway leaves m_labels unchanged.
        std::vector<ARLabelItem> labels;
        labels.reserve(size_t(cJSON_GetArraySize(list)));
        for (const cJSON* e = list->child; e; e = e->next) {
            // Keys missing from an element leave their field 0 or empty.
            ARLabelItem l{};
            l.enType = JsonIntOr0(e, "enType");
            l.iLableID = JsonIntOr0(e, "iLableID");
            l.iLevel = JsonIntOr0(e, "iLevel");
            const cJSON* pos = JsonObjectItem(e, "stPos");
            l.x = JsonIntOr0(pos, "iXpos");
            // The reply spells y with a capital P, unlike the request.
            l.y = JsonIntOr0(pos, "iYPos");
            CopyJsonText(l.szContent, sizeof l.szContent, JsonObjectItem(e, "szContent"));
            CopyJsonText(l.szSubContent, sizeof l.szSubContent, JsonObjectItem(e, "szSubContent"));
            CopyJsonText(l.szLink, sizeof l.szLink, JsonObjectItem(e, "szLink"));
            CopyJsonText(l.szCmdLine, sizeof l.szCmdLine, JsonObjectItem(e, "szCmdLine"));
            labels.push_back(l);
        }
        m_labels.swap(labels);
    } catch (const std::bad_alloc&) {
        m_resultCode = 10011;
        return 10011;
    }
    // The stated number is stored as received; DeliverARLabels compares it with the array.
    m_labelNum = num->valueint;
    m_hasReply = true;
    m_resultCode = 0;
    return 0;
}

// The array belongs to the session, so the callback must copy what it wants to keep. If iLableNum
// says 5 and the array holds 3, the callback gets 3 and the difference is logged. A null callback
// still returns 0.
int DeliverARLabels(const CARLabelQueryARLabelInfoSession& session, ARLabelQueryCallback callback,
                    void* user) {
    if (!session.HasReply()) return 10011;
    const auto& labels = session.Labels();
    // The callback reads count items: a count above the array delivers what the array holds.
    const int count = BoundedCount(session.LabelNum(), int(labels.size()));
    if (count != session.LabelNum())
        WriteSdkLog(4, "QueryARLabelInfo: iLableNum " + std::to_string(session.LabelNum()) +
                           ", array holds " + std::to_string(labels.size()));
    if (callback) callback(count, labels.data(), user);
    return 0;
}

// The node and the point count are checked before any JSON is built. Each item is attached to the
// message as soon as it is made, so an early return has no loose items to free, apart from a point
// that could not be added.
int RequestOperARLabel(CBMSSessionStack* stack, const NodeRecord& node, int operation,
                       const ARLabelInfo& label) {
    if (BadChannelLogged(node, "ROZediv_SDK_OperARLabel")) return 10013;
    // The record holds 20 points; more would be read from beyond it.
    if (label.iPosNum > 20) {
        WriteSdkLog(4, "ROZediv_SDK_OperARLabel: iPosNum " + std::to_string(label.iPosNum) + " above 20");
        return 10013;
    }
    CARLabelOperSession session;
    RequestJson req;
    int rc = BeginLabelRequest(req, session, stack, node, CMD_OPER_AR_LABEL);
    if (rc != 0) return rc;
    cJSON* m = req.message();
    if (!cJSON_AddNumberToObject(m, "iOperType", operation)) return 10089;
    cJSON* info = cJSON_AddObjectToObject(m, "stLableInfo");
    // cJSON copies the strings it is given, so the temporary FieldText results need to last only
    // for their own call.
    if (!info || !cJSON_AddNumberToObject(info, "enType", label.enType) ||
        !cJSON_AddNumberToObject(info, "iLableID", label.iLableID) ||
        !cJSON_AddNumberToObject(info, "iLevel", label.iLevel) ||
        !cJSON_AddStringToObject(info, "szContent",
                                 FieldText(label.szContent, sizeof label.szContent).c_str()) ||
        !cJSON_AddStringToObject(info, "szSubContent",
                                 FieldText(label.szSubContent, sizeof label.szSubContent).c_str()) ||
        !cJSON_AddStringToObject(info, "szLink", FieldText(label.szLink, sizeof label.szLink).c_str()) ||
        !cJSON_AddStringToObject(info, "szCmdLine",
                                 FieldText(label.szCmdLine, sizeof label.szCmdLine).c_str()) ||
        !cJSON_AddNumberToObject(info, "iPosNum", label.iPosNum))
        return 10089;
    cJSON* points = cJSON_AddArrayToObject(info, "PosArray");
    if (!points) return 10089;
    // iPosNum of 0 sends an empty PosArray.
    for (int i = 0; i < label.iPosNum; ++i) {
        cJSON* p = cJSON_CreateObject();
        if (!p || !cJSON_AddItemToArray(points, p)) {
            // A point that was not added still belongs to this function; cJSON_Delete accepts
            // null, which covers a failed create. Once added, the point is owned by the array.
            cJSON_Delete(p);
            return 10089;
        }
        if (!cJSON_AddNumberToObject(p, "iXpos", label.points[i].x) ||
            !cJSON_AddNumberToObject(p, "iYpos", label.points[i].y))
            return 10089;
    }
    return SendRequest(session, stack, req, CMD_OPER_AR_LABEL, nullptr, true);
}

// The callback runs on the calling thread, before this returns, and only after a successful send;
// otherwise the error code is the only answer.
int RequestQueryARLabelInfo(CBMSSessionStack* stack, const NodeRecord& node, ARLabelQueryCallback callback,
                            void* user) {
    if (BadChannelLogged(node, "ROZediv_SDK_QueryARLabelInfo")) return 10013;
    CARLabelQueryARLabelInfoSession session;
    RequestJson req;
    int rc = BeginLabelRequest(req, session, stack, node, CMD_QUERY_AR_LABEL_INFO);
    if (rc != 0) return rc;
    rc = SendRequest(session, stack, req, CMD_QUERY_AR_LABEL_INFO, nullptr, true);
    if (rc != 0) return rc;
    return DeliverARLabels(session, callback, user);
}
