#include "PTZSession.h"

#include "BMSSessionStack.h"
#include "ExportFrame.h"
#include "PushHandlers.h"
#include "SdkLog.h"

#include <cstring>
#include <new>

namespace {

// The numbers of a JSON array into out (count of them); false when fewer are there.
bool ReadTrack(const cJSON* array, int count, int32_t* out, int capacity) {
    if (!cJSON_IsArray(array) || cJSON_GetArraySize(array) < count) return false;
    int i = 0;
    for (const cJSON* v = array->child; v && i < count; v = v->next, ++i)
        if (i < capacity) out[i] = cJSON_IsNumber(v) ? v->valueint : 0;
    return true;
}

}  // namespace

// ---- reply parsers ------------------------------------------------------------------------------

int CGetPTZPresetSession::ParseReply(int, int commandId, const char* replyText) {
    std::unique_ptr<cJSON, JsonDeleter> root;
    cJSON* message = nullptr;
    int ret = 0;
    if (!BeginReply(commandId, CMD_GET_PTZ_PRESET + 1, replyText, root, message, &ret)) return ret;
    cJSON *presets = nullptr, *chn = nullptr, *num = nullptr;
    if (!GetJsonItem("stPreset", message, &presets) || !GetJsonItem("iChnID", message, &chn) ||
        !GetJsonItem("iNum", message, &num) || !cJSON_IsArray(presets))
        return 10088;
    std::vector<PresetEntry> entries;
    for (cJSON* e = presets->child; e; e = e->next) {
        cJSON *index = nullptr, *def = nullptr, *name = nullptr;
        if (!GetJsonItem("iIndex", e, &index) || !GetJsonItem("iDefaultPreset", e, &def) ||
            !GetJsonItem("szName", e, &name))
            return 10088;
        PresetEntry p;
        p.index = index->valueint;
        p.defaultPreset = def->valueint;
        CopyJsonText(p.name, sizeof p.name, name);
        entries.push_back(p);
    }
    entries.resize(size_t(BoundedCount(num->valueint, int(entries.size()))));
    m_entries.swap(entries);
    m_resultCode = 0;
    return 0;
}

int CGetCruiseSession::ParseReply(int, int commandId, const char* replyText) {
    // A reply under another CommandID leaves the session as it was.
    if (commandId != CMD_GET_CRUISE + 1) return 0;
    std::unique_ptr<cJSON, JsonDeleter> root;
    cJSON* message = nullptr;
    int ret = 0;
    if (!BeginReply(commandId, CMD_GET_CRUISE + 1, replyText, root, message, &ret)) return ret;
    cJSON *list = nullptr, *num = nullptr;
    if (!GetJsonItem("stCruiseInfo", message, &list) || !GetJsonItem("iNum", message, &num) || !cJSON_IsArray(list))
        return 10088;
    static const char* const kKeys[] = {"iCruiseID",      "szCruiseName", "iCruiseInterval", "iCruiseSpeed",
                                        "iCruiseOnce",    "iEnable",      "iCruiseDefault",  "iTrackNum",
                                        "iOldTrackNum",   "iCruiseTrack", "iOldCruiseTrack"};
    std::vector<CruiseInfo> cruises;
    for (cJSON* e = list->child; e; e = e->next) {
        cJSON* v[11] = {};
        for (int k = 0; k < 11; ++k)
            if (!GetJsonItem(kKeys[k], e, &v[k])) return 10088;
        CruiseInfo info{};
        info.iCruiseID = v[0]->valueint;
        CopyJsonText(info.szCruiseName, sizeof info.szCruiseName, v[1]);
        info.iCruiseInterval = v[2]->valueint;
        info.iCruiseSpeed = v[3]->valueint;
        info.iCruiseOnce = v[4]->valueint;
        info.iEnable = v[5]->valueint;
        info.iCruiseDefault = v[6]->valueint;
        const int trackNum = v[7]->valueint < 0 ? 0 : v[7]->valueint;
        const int oldTrackNum = v[8]->valueint < 0 ? 0 : v[8]->valueint;
        int32_t ignored[1];
        if (!ReadTrack(v[9], trackNum, info.iCruiseTrack, 128) || !ReadTrack(v[10], oldTrackNum, ignored, 0)) {
            WriteSdkLog(4, "GetCruise: track list shorter than its count");
            return 10088;
        }
        // The record holds 128 points; a longer cruise is delivered with its first 128.
        info.iTrackNum = trackNum < 128 ? trackNum : 128;
        cruises.push_back(info);
    }
    cruises.resize(size_t(BoundedCount(num->valueint, int(cruises.size()))));
    m_cruises.swap(cruises);
    m_resultCode = 0;
    return 0;
}

int CKeepWatchSession::ParseReply(int, int commandId, const char* replyText) {
    std::unique_ptr<cJSON, JsonDeleter> root;
    cJSON* message = nullptr;
    int ret = 0;
    if (!BeginReply(commandId, CMD_PTZ_KEEP_WATCH + 1, replyText, root, message, &ret)) return ret;
    cJSON* status = nullptr;
    if (!GetJsonItem("iStatus", message, &status)) return 10088;
    m_status = status->valueint;
    m_resultCode = 0;
    return 0;
}

// ---- requests -----------------------------------------------------------------------------------

int RequestPTZControl(CBMSSessionStack* stack, const NodeRecord& node, int operationContent, int operationType,
                      int extraParam, const char* name) {
    if (BadChannel(node)) return 10013;
    CPTZControlSession session;
    RequestJson req;
    int rc = req.Begin(session, stack, uint32_t(node.iPlatformID), uint32_t(node.iDeviceID), CMD_PTZ_CONTROL);
    if (rc == 10089) return 10088;  // the outer object of this request reports 10088
    if (rc != 0) return rc;
    // Operation 18 names what it stores beside the message, not in it.
    if (operationType == 18 && name && !cJSON_AddStringToObject(req.root(), "szName", name)) return 10088;
    if ((rc = req.AddMessage()) != 0) return rc;
    cJSON* m = req.message();
    if (!cJSON_AddNumberToObject(m, "iChannel", node.iChannelID) ||
        !cJSON_AddNumberToObject(m, "iOperType", operationType) ||
        !cJSON_AddNumberToObject(m, "iOperContent", operationContent) ||
        !cJSON_AddNumberToObject(m, "iExtParam", extraParam))
        return 10089;
    return SendRequest(session, stack, req, CMD_PTZ_CONTROL, nullptr, false);
}

int RequestSetPTZPreset(CBMSSessionStack* stack, const NodeRecord& node, int operationType, int index,
                        const char* name) {
    if (BadChannel(node)) return 10013;
    if (operationType == 0 && (!name || strnlen(name, 128) >= 128)) return 10013;
    if (operationType == 1 && !name) return 10013;
    CSetPTZPresetSession session;
    RequestJson req;
    int rc = BeginNodeRequest(req, session, stack, node, CMD_SET_PTZ_PRESET);
    if (rc != 0) return rc;
    cJSON* m = req.message();
    if (!cJSON_AddNumberToObject(m, "iChannel", node.iChannelID) ||
        !cJSON_AddNumberToObject(m, "iOperType", operationType) ||
        !cJSON_AddNumberToObject(m, "iIndex", operationType == 2 ? 0 : index))
        return 10089;
    if ((operationType == 0 || operationType == 1) && !cJSON_AddStringToObject(m, "szName", name)) return 10089;
    return SendRequest(session, stack, req, CMD_SET_PTZ_PRESET, nullptr, true);
}

int RequestGetPTZPreset(CBMSSessionStack* stack, const NodeRecord& node, PTZPresetFn callback, void* user) {
    if (BadChannel(node) || !user) return 10013;
    CGetPTZPresetSession session;
    RequestJson req;
    int rc = BeginNodeRequest(req, session, stack, node, CMD_GET_PTZ_PRESET);
    if (rc != 0) return rc;
    if (!cJSON_AddNumberToObject(req.message(), "iChnID", node.iChannelID)) return 10089;
    rc = SendRequest(session, stack, req, CMD_GET_PTZ_PRESET, nullptr, true);
    if (rc != 0) return rc;
    if (callback)
        for (const PresetEntry& p : session.Entries()) callback(p.index, p.name, p.defaultPreset, user);
    return 0;
}

int RequestSetDefaultPTZPreset(CBMSSessionStack* stack, int presetIndex, const NodeRecord& node) {
    if (BadChannel(node)) return 10013;
    CSetDefaultPTZPresetSession session;
    RequestJson req;
    int rc = BeginNodeRequest(req, session, stack, node, CMD_SET_DEFAULT_PTZ_PRESET);
    if (rc != 0) return rc;
    cJSON* m = req.message();
    if (!cJSON_AddNumberToObject(m, "iPlatformID", node.iPlatformID) ||
        !cJSON_AddNumberToObject(m, "iDevID", node.iDeviceID) || !cJSON_AddNumberToObject(m, "iChnID", node.iChannelID) ||
        !cJSON_AddNumberToObject(m, "iIndexID", presetIndex))
        return 10089;
    return SendRequest(session, stack, req, CMD_SET_DEFAULT_PTZ_PRESET, nullptr, true);
}

int RequestGetCruise(CBMSSessionStack* stack, const NodeRecord& node, CruiseInfoFn callback, void* user) {
    if (BadChannel(node) || !user) return 10013;
    CGetCruiseSession session;
    RequestJson req;
    int rc = BeginNodeRequest(req, session, stack, node, CMD_GET_CRUISE);
    if (rc != 0) return rc;
    cJSON* devChn = cJSON_AddObjectToObject(req.message(), "stDevChn");
    if (!devChn || !cJSON_AddNumberToObject(devChn, "iChnID", node.iChannelID) ||
        !cJSON_AddNumberToObject(devChn, "iDevID", node.iDeviceID) ||
        !cJSON_AddNumberToObject(devChn, "iPlatformID", node.iPlatformID))
        return 10089;
    rc = SendRequest(session, stack, req, CMD_GET_CRUISE, nullptr, true);
    if (rc != 0) return rc;
    if (callback)
        for (const CruiseInfo& c : session.Cruises()) callback(&c, user);
    return 0;
}

int RequestCruiseCtrl(CBMSSessionStack* stack, const CruiseCtrlRecord& r) {
    if (r.iDeviceID < 1 || r.iChannelID < 1) return 10013;
    // The lists are read for their counts: a count without its list would be read from nowhere.
    if (r.iTrackNum < 0 || r.iOldTrackNum < 0 || (r.iTrackNum > 0 && !r.pCruiseTrack) ||
        (r.iOldTrackNum > 0 && !r.pOldCruiseTrack)) {
        WriteSdkLog(4, "ROZediv_SDK_CruiseCtrl: track count without its list");
        return 10013;
    }
    CCruiseCtrlSession session;
    RequestJson req;
    int rc = req.Begin(session, stack, uint32_t(r.iPlatformID), uint32_t(r.iDeviceID), CMD_CRUISE_CTRL);
    if (rc == 0) rc = req.AddMessage();
    if (rc != 0) return rc;
    cJSON* m = req.message();
    if (!cJSON_AddNumberToObject(m, "iOperType", r.iOperType)) return 10089;
    cJSON* dev = cJSON_AddObjectToObject(m, "stDevInfo");
    if (!dev || !cJSON_AddNumberToObject(dev, "iPlatformID", r.iPlatformID) ||
        !cJSON_AddNumberToObject(dev, "iDevID", r.iDeviceID) || !cJSON_AddNumberToObject(dev, "iChnID", r.iChannelID))
        return 10089;
    cJSON* c = cJSON_AddObjectToObject(m, "stCruiseInfo");
    std::string name(r.szCruiseName, FieldLength(r.szCruiseName, sizeof r.szCruiseName));
    if (!c || !cJSON_AddNumberToObject(c, "iCruiseID", r.iCruiseID) ||
        !cJSON_AddStringToObject(c, "szCruiseName", name.c_str()) ||
        !cJSON_AddNumberToObject(c, "iCruiseInterval", r.iCruiseInterval) ||
        !cJSON_AddNumberToObject(c, "iCruiseSpeed", r.iCruiseSpeed) ||
        !cJSON_AddNumberToObject(c, "iCruiseOnce", r.iCruiseOnce) ||
        !cJSON_AddNumberToObject(c, "iCruiseDefault", r.iCruiseDefault) ||
        !cJSON_AddNumberToObject(c, "iTrackNum", r.iTrackNum) || !cJSON_AddNumberToObject(c, "iEnable", 0) ||
        !cJSON_AddNumberToObject(c, "iOldTrackNum", r.iOldTrackNum))
        return 10089;
    cJSON* track = NumberArray(r.pCruiseTrack, r.iTrackNum);
    if (!track || !cJSON_AddItemToObject(c, "iCruiseTrack", track)) {
        cJSON_Delete(track);
        return 10089;
    }
    cJSON* old = NumberArray(r.pOldCruiseTrack, r.iOldTrackNum);
    if (!old || !cJSON_AddItemToObject(c, "iOldCruiseTrack", old)) {
        cJSON_Delete(old);
        return 10089;
    }
    return SendRequest(session, stack, req, CMD_CRUISE_CTRL, nullptr, true);
}

int RequestPTZKeepWatch(CBMSSessionStack* stack, const NodeRecord& node, int operationType, int* status) {
    if (BadChannel(node) || !status) return 10013;
    CKeepWatchSession session;
    RequestJson req;
    int rc = BeginNodeRequest(req, session, stack, node, CMD_PTZ_KEEP_WATCH);
    if (rc != 0) return rc;
    cJSON* m = req.message();
    if (!cJSON_AddNumberToObject(m, "iDevID", node.iDeviceID) || !cJSON_AddNumberToObject(m, "iChnID", node.iChannelID) ||
        !cJSON_AddNumberToObject(m, "iPlatformID", node.iPlatformID) ||
        !cJSON_AddNumberToObject(m, "enOperType", operationType))
        return 10089;
    rc = SendRequest(session, stack, req, CMD_PTZ_KEEP_WATCH, nullptr, true);
    if (rc == 0) *status = session.Status();
    return rc;
}

// ---- 501 ----------------------------------------------------------------------------------------

void HandlePTZControlPush(CBMSSessionStack* stack, const char* pushText, PTZCtrlNotifyFn callback, void* user) {
    if (!callback || !pushText) return;
    std::unique_ptr<cJSON, JsonDeleter> root(cJSON_Parse(pushText));
    cJSON* m = root ? cJSON_GetObjectItemCaseSensitive(root.get(), "Message") : nullptr;
    if (!m) return;
    const int operType = JsonIntOr0(m, "iOperType");
    if (operType != 1) return;
    // The second field carries the operation type, as the receivers expect.
    NodeRecord node{JsonIntOr0(m, "iPlatformID"), operType, JsonIntOr0(m, "iDevID"), JsonIntOr0(m, "iChnID"), 101};
    callback(stack, JsonIntOr0(m, "iOperResult"), node, user);
}

void HandlePTZControlPush(CBMSSessionStack* stack, const char* pushText) {
    const auto slot = ReadNotifySlot(GetPushCallbacks().ptzCtrl, 0);
    HandlePTZControlPush(stack, pushText, slot.callback, slot.user);
}

namespace {
// The login's push dispatch finds these in its table.
const PushHandlerRegistration kPTZControlPush(CMD_PUSH_PTZ_CONTROL,
                                              [](CBMSSessionStack* stack, const char* text) {
                                                  HandlePTZControlPush(stack, text);
                                              });
}  // namespace
