#pragma once
// Live stream URL of a channel (101) and the capture-log notice (1067).
#include "FamilyRequest.h"
#include "ROZediv_SDK.h"

#include <string>

class CBMSSessionStack;

class CRealVideoURLSession : public ISession {
public:
    CRealVideoURLSession();
    int ParseReply(int sessionId, int commandId, const char* replyText) override;
    // The URL as the platform sent it, whatever its length.
    const std::string& Url() const { return m_url; }

private:
    std::string m_url;
};

class CSaveCaptureLogSession : public CNoticeSession {
public:
    CSaveCaptureLogSession() : CNoticeSession("保存抓图日志会话") {}
};

// The URL request on a referenced login, after the export's own checks: 0 with the URL in url,
// 10037 with the needed size in *urlLength, or the request's result.
int RequestRealVideoURL(CBMSSessionStack* stack, const NodeRecord& node, int streamType, char* url, int* urlLength);
// The notice: 0 when it went out, 10006 when it could not be sent.
int RequestSaveCaptureLog(CBMSSessionStack* stack, const NodeRecord& node, int captureResult);
