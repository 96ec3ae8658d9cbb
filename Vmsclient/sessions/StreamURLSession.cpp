/*
 * Asks the platform for a channel's live stream URL and reports capture results to it. The URL
 * request waits: ParseReply stores the URL in the session, and RequestRealVideoURL then copies it
 * into the caller's buffer. The capture log is sent without waiting, so its 0 says nothing about
 * the platform's answer.
 */
#include "StreamURLSession.h"

#include "BMSSessionStack.h"
#include "SdkLog.h"

#include <cstring>
#include <new>

CRealVideoURLSession::CRealVideoURLSession() {
    m_name = "获取实时视频URL会话";
    m_timeoutMs = 10000;
}

int CRealVideoURLSession::ParseReply(int, int commandId, const char* replyText) {
    std::unique_ptr<cJSON, JsonDeleter> root;
    cJSON* message = nullptr;
    int ret = 0;
    if (!BeginReply(commandId, CMD_GET_REAL_VIDEO_URL + 1, replyText, root, message, &ret)) return ret;
    cJSON* uri = nullptr;
    if (!GetJsonItem("szStreamURI", message, &uri) || !cJSON_IsString(uri) || !uri->valuestring) return 10088;
    try {
        // Copied because the parsed tree, and the string in it, is freed when this method returns.
        m_url.assign(uri->valuestring);
    } catch (const std::bad_alloc&) {
        return 10011;
    }
    m_resultCode = 0;
    return 0;
}

int RequestRealVideoURL(CBMSSessionStack* stack, const NodeRecord& node, int streamType, char* url,
                        int* urlLength) {
    // Checked before the casts below, where an id of -1 would turn into 4294967295.
    if (node.iPlatformID < 0 || node.iDeviceID < 0 || node.iChannelID < 0 || node.iNodeType < 0) return 10013;
    CRealVideoURLSession session;
    RequestJson req;
    int rc = req.Begin(session, stack, uint32_t(node.iPlatformID), uint32_t(node.iDeviceID), CMD_GET_REAL_VIDEO_URL);
    if (rc == 0) rc = req.AddMessage();
    if (rc != 0) return rc;
    cJSON* m = req.message();
    if (!cJSON_AddNumberToObject(m, "iClientType", 107) || !cJSON_AddNumberToObject(m, "iChannelNum", node.iChannelID) ||
        !cJSON_AddNumberToObject(m, "iStreamType", streamType))
        return 10089;
    rc = SendRequest(session, stack, req, CMD_GET_REAL_VIDEO_URL, nullptr, true);
    if (rc != 0) return rc;
    const std::string& got = session.Url();
    // The needed size may not fit an int for an absurd URL; such a reply is refused.
    if (got.size() >= size_t(INT32_MAX)) return 10011;
    const int needed = int(got.size()) + 1;
    // A URL of 40 characters needs 41 bytes with its terminator. If *urlLength is 40, it is set to
    // 41, url is left untouched and 10037 is returned; a second call sends a new request. On
    // success *urlLength is not changed.
    if (*urlLength < needed) {
        *urlLength = needed;
        return 10037;
    }
    memcpy(url, got.c_str(), size_t(needed));
    return 0;
}

int RequestSaveCaptureLog(CBMSSessionStack* stack, const NodeRecord& node, int captureResult) {
    CSaveCaptureLogSession session;
    RequestJson req;
    int rc = req.Begin(session, stack, uint32_t(node.iPlatformID), uint32_t(node.iDeviceID), CMD_SAVE_CAPTURE_LOG);
    if (rc == 0) rc = req.AddMessage();
    if (rc != 0) return rc;
    cJSON* m = req.message();
    if (!cJSON_AddNumberToObject(m, "iPlatformID", node.iPlatformID) ||
        !cJSON_AddNumberToObject(m, "iDevID", node.iDeviceID) || !cJSON_AddNumberToObject(m, "iChnID", node.iChannelID) ||
        !cJSON_AddNumberToObject(m, "iOperResult", captureResult))
        return 10089;
    return SendRequest(session, stack, req, CMD_SAVE_CAPTURE_LOG, nullptr, false);
}
