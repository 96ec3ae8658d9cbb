/*
 * Queries a device's connection data, extended information and parameters, and sends parameter
 * changes and arming commands. Each request function checks its arguments, builds the message with
 * RequestJson, sends it through a local session and waits. The session's ParseReply keeps what the
 * reply held, and the request function then converts it or copies it to the caller before the
 * session goes out of scope. Refused arguments give 10013, and replies that lack the expected
 * structure mostly give 10088.
 */
#include "GetDeviceInfoSession.h"

#include "BMSSessionStack.h"
#include "SdkLog.h"

#include <cstdlib>
#include <cstring>

namespace {

// Zero passes here, unlike in BadChannel, which wants device and channel ids of at least 1.
bool NegativeNodeId(const NodeRecord& n) {
    return n.iPlatformID < 0 || n.iDeviceID < 0 || n.iChannelID < 0;
}

// One row turns the iModelID of a reply into the iStreamType and iSDKType that FillDeviceInfo
// reports. Several models may share an sdkKind: 110001 and 150001 both give 150001.
struct ModelEntry {
    int model;
    int streamType;
    int sdkKind;
};

// A model without a row makes FillDeviceInfo return -1. Keep the model numbers unique, because the
// search there does not stop at a match and the last of two equal rows would win.
constexpr ModelEntry kModels[] = {
    {10001, 4100, -1},      {20001, 4102, -1},      {30001, 4868, 30001}, {40002, 4098, -1},
    {50001, 4096, -1},      {60001, 5888, -1},      {70001, 6144, -1},    {100001, 5120, 100001},
    {110001, 4104, 150001}, {150001, 4106, 150001}, {170001, 9472, -1},   {190001, 9984, -1},
    {210001, 10496, -1},    {220001, 12544, -1},    {230001, 13056, -1},  {240001, 13824, -1},
    {250001, 14336, -1},
};

// Models whose connection text carries a code number in place of the port.
constexpr int kCodeIdModel = 50001;

// Leading decimal digits of text (0 without any); saturates instead of overflowing.
int LeadingNumber(const char* text) {
    // The limit is tested after each digit, so v is at most 0x7fffffff before the next
    // multiplication and cannot overflow 64 bits. "8000, " gives 8000, "99999999999" gives
    // 2147483647, and a leading space or sign gives 0.
    long long v = 0;
    for (const char* p = text; *p >= '0' && *p <= '9'; ++p) {
        v = v * 10 + (*p - '0');
        if (v > 0x7fffffff) return 0x7fffffff;
    }
    return int(v);
}

// The source needs no terminator, which lets FillDeviceInfo copy an address out of the middle of a
// longer text. The size must be at least 1, since size - 1 would wrap at 0.
void CopyCut(char* dst, size_t size, const char* src, size_t len) {
    if (len > size - 1) len = size - 1;
    memcpy(dst, src, len);
    dst[len] = 0;
}

void LogMissingKey(const char* key) {
    WriteSdkLog(4, AcpText("获取json节点[") + key + AcpText("]出错"));
}

}  // namespace

// ---- reply parsers ------------------------------------------------------------------------------

CGetDeviceInfoSession::CGetDeviceInfoSession() {
    m_name = "获取设备厂家类型会话";
}

int CGetDeviceInfoSession::ParseReply(int, int commandId, const char* replyText) {
    // A wrong command id is reported through m_resultCode with a return value of 0, whereas a text
    // without a "Message" object is reported by the return value 10088.
    if (commandId != CMD_GET_DEVICE_INFO + 1) {
        m_resultCode = 10015;
        return 0;
    }
    std::unique_ptr<cJSON, JsonDeleter> root(replyText ? cJSON_Parse(replyText) : nullptr);
    cJSON* message = root ? cJSON_GetObjectItemCaseSensitive(root.get(), "Message") : nullptr;
    if (!cJSON_IsObject(message)) return 10088;
    // The fields are gathered in a zeroed local, so an absent one stays 0 or empty, and m_reply
    // changes only when the whole reply is accepted. An absent "iOperResult" therefore counts as
    // success.
    DeviceInfoReply r{};
    cJSON* item = nullptr;
    // "iOperResult" is optional here; a failure it reports is the request's result.
    const cJSON* oper = cJSON_GetObjectItemCaseSensitive(message, "iOperResult");
    if (cJSON_IsNumber(oper)) r.iOperResult = oper->valueint;
    if (GetJsonItem("iPlatformID", message, &item)) r.iPlatformID = item->valueint;
    if (GetJsonItem("iDevID", message, &item)) r.iDevID = item->valueint;
    if (GetJsonItem("szDevConn", message, &item)) CopyJsonText(r.szDevConn, sizeof r.szDevConn, item);
    if (GetJsonItem("szLoginName", message, &item)) CopyJsonText(r.szLoginName, sizeof r.szLoginName, item);
    if (GetJsonItem("szLoginPWD", message, &item)) CopyJsonText(r.szLoginPWD, sizeof r.szLoginPWD, item);
    if (GetJsonItem("iModelID", message, &item)) r.iModelID = item->valueint;
    // On this path m_reply and m_hasReply keep their earlier values, so a refused request offers
    // no device data.
    if (r.iOperResult != 0) {
        LogReplyError(r.iOperResult);
        return 0;
    }
    m_reply = r;
    m_hasReply = true;
    m_resultCode = 0;
    return 0;
}

CGetDeviceExtInfoSession::CGetDeviceExtInfoSession() {
    m_name = "构造获取当前设备扩展信息会话";
}

int CGetDeviceExtInfoSession::ParseReply(int, int commandId, const char* replyText) {
    if (commandId != CMD_GET_DEVICE_EXT_INFO + 1) {
        WriteSdkLog(4, AcpText("构造获取当前设备扩展信息回复[nCmdID不正确]"));
        m_resultCode = 10015;
        return 0;
    }
    // The text is kept unparsed. A result code of 0 says only that a reply with the right command
    // id arrived; RequestGetDeviceExtInfo parses the text later and checks its "iOperResult".
    m_text = replyText ? replyText : "";
    m_resultCode = 0;
    return 0;
}

// The accepted reply id comes from the constructor, so the parser is not tied to one command.
// These sessions get 10000 ms, against the 2000 ms default of CPlainReplySession.
CDeviceParaReplySession::CDeviceParaReplySession(const char* name, int replyCommandId)
    : m_replyCommandId(replyCommandId) {
    m_name = name;
    m_timeoutMs = 10000;
}

int CDeviceParaReplySession::ParseReply(int, int commandId, const char* replyText) {
    if (commandId != m_replyCommandId) {
        m_resultCode = 10015;
        return 0;
    }
    std::unique_ptr<cJSON, JsonDeleter> root(replyText ? cJSON_Parse(replyText) : nullptr);
    cJSON* message = root ? cJSON_GetObjectItemCaseSensitive(root.get(), "Message") : nullptr;
    if (!message) return 10088;
    // The kept text is the "Message" object printed again, not the bytes received, and the
    // envelope around it is dropped.
    std::string text = PrintJson(message);
    if (text.empty()) return 10011;
    const cJSON* oper = cJSON_GetObjectItemCaseSensitive(message, "iOperResult");
    // A nonzero value does not fail the parse. It is stored beside the text, and
    // RequestSetDevicePara turns it into its own result.
    m_operResult = cJSON_IsNumber(oper) ? oper->valueint : 0;
    m_text.swap(text);
    m_resultCode = 0;
    return 0;
}

CDeploymentDefenceSession::CDeploymentDefenceSession() {
    m_name = "布防撤防会话";
}

int CDeploymentDefenceSession::ParseReply(int, int commandId, const char* replyText) {
    std::unique_ptr<cJSON, JsonDeleter> root;
    cJSON* message = nullptr;
    int ret = 0;
    if (!BeginReply(commandId, CMD_DEPLOYMENT_DEFENCE + 1, replyText, root, message, &ret)) return ret;
    cJSON *cmdType = nullptr, *devInfo = nullptr, *item = nullptr;
    // The key must be present, but its value is not used.
    if (!GetJsonItem("iCmdType", message, &cmdType)) return 10088;
    // The armed device is echoed back; nothing of it goes to the caller.
    if (GetJsonItem("stDevInfo", message, &devInfo)) {
        GetJsonItem("iPlatformID", devInfo, &item);
        GetJsonItem("iDevID", devInfo, &item);
    }
    m_resultCode = 0;
    return 0;
}

// ---- device information -------------------------------------------------------------------------

int FillDeviceInfo(const DeviceInfoReply& reply, DeviceInfo* out) {
    // Returns -1 for an unknown model and 10088 for a connection text that cannot be split. Either
    // way *out stays untouched, because it is written only after the last check.
    const ModelEntry* model = nullptr;
    for (const ModelEntry& m : kModels)
        if (m.model == reply.iModelID) model = &m;
    if (!model) {
        WriteSdkLog(4, AcpText("设备类型未定义.设备类型 : ") + std::to_string(reply.iModelID));
        return -1;
    }
    // "Ip:" address ", " "Port:" port ", " "Mac:" ...; each field ends two characters before
    // the next marker. A text without its markers is refused rather than read out of place.
    const char* conn = reply.szDevConn;
    const char* ip = strstr(conn, "Ip:");
    const char* port = ip ? strstr(ip + 3, "Port:") : nullptr;
    // The last test keeps the length below from going negative and wrapping to a huge size_t. In
    // "Ip:Port:" the second marker is at offset 3, and 3 - 2 is less than 3, so the text is
    // refused.
    if (!ip || !port || port - 2 < ip + 3) {
        WriteSdkLog(4, std::string("GetDeviceInfo: no address in the connection text: ") + conn);
        return 10088;
    }
    const char* address = ip + 3;
    // In "Ip:abcd, Port:8000, Mac:" the address starts at offset 3 and "Port:" at 9, so the length
    // is 9 - 2 - 3 = 4, which is "abcd".
    const size_t addressLen = size_t(port - 2 - address);
    int portValue = 0;
    if (model->model == kCodeIdModel) {
        const char* code = strstr(conn, "[CodeID:");
        if (!code) {
            WriteSdkLog(4, std::string("GetDeviceInfo: no code number in the connection text: ") + conn);
            return 10088;
        }
        // The marker is 8 characters long, so the digits start right after it: "[CodeID:1234]"
        // gives 1234, and the bracket ends the number. This model still needs the "Ip:" and
        // "Port:" markers checked above.
        portValue = LeadingNumber(code + 8);
    } else {
        const char* mac = strstr(port + 5, "Mac:");
        // Same guard as for the address: without it, "Mac:" directly after "Port:" would give a
        // negative length.
        if (!mac || mac - 2 < port + 5) {
            WriteSdkLog(4, std::string("GetDeviceInfo: no port in the connection text: ") + conn);
            return 10088;
        }
        // The digits that lead the port text; they never run past its end, which is a separator.
        std::string portText(port + 5, size_t(mac - 2 - (port + 5)));
        portValue = LeadingNumber(portText.c_str());
    }
    out->iSDKType = model->sdkKind;
    CopyCut(out->szIPAddress, sizeof out->szIPAddress, address, addressLen);
    out->iPort = portValue;
    // strlen relies on the terminator that CopyJsonText writes into the reply fields.
    CopyCut(out->szLoginName, sizeof out->szLoginName, reply.szLoginName, strlen(reply.szLoginName));
    CopyCut(out->szPassword, sizeof out->szPassword, reply.szLoginPWD, strlen(reply.szLoginPWD));
    out->iStreamType = model->streamType;
    return 0;
}

int RequestGetDeviceInfo(CBMSSessionStack* stack, const NodeRecord& node, DeviceInfo* out) {
    if (NegativeNodeId(node) || !out) return 10013;
    CGetDeviceInfoSession session;
    RequestJson req;
    int rc = BeginNodeRequest(req, session, stack, node, CMD_GET_DEVICE_INFO);
    if (rc != 0) return rc;
    if (!cJSON_AddNumberToObject(req.message(), "iDevID", node.iDeviceID) ||
        !cJSON_AddNumberToObject(req.message(), "iPlatformID", node.iPlatformID))
        return 10089;
    // The call has to wait, because the reply is read from the local session right after it.
    rc = SendRequest(session, stack, req, CMD_GET_DEVICE_INFO, nullptr, true);
    if (rc != 0) return rc;
    if (!session.Reply()) return 10011;
    rc = FillDeviceInfo(*session.Reply(), out);
    // An unknown model counts as success here, and *out then keeps whatever the caller had put in
    // it.
    return rc == -1 ? 0 : rc;
}

int RequestGetDeviceType(CBMSSessionStack* stack, const NodeRecord& node) {
    // Starts zeroed, so an unknown model yields 0, the same as a failed request. Every stream type
    // in kModels is nonzero, so 0 cannot be mistaken for a known model; 10001, for example, gives
    // 4100.
    DeviceInfo info{};
    return RequestGetDeviceInfo(stack, node, &info) == 0 ? info.iStreamType : 0;
}

int RequestGetDeviceExtInfo(CBMSSessionStack* stack, const NodeRecord& node, int* encodeType) {
    if (NegativeNodeId(node) || !encodeType) return 10013;
    CGetDeviceExtInfoSession session;
    RequestJson req;
    int rc = BeginNodeRequest(req, session, stack, node, CMD_GET_DEVICE_EXT_INFO);
    if (rc != 0) return rc;
    cJSON* m = req.message();
    if (!cJSON_AddNumberToObject(m, "iDevID", node.iDeviceID) ||
        !cJSON_AddNumberToObject(m, "iChannlID", node.iChannelID) ||
        !cJSON_AddNumberToObject(m, "iPlatformID", node.iPlatformID) ||
        !cJSON_AddNumberToObject(m, "iNodeType", node.iNodeType))
        return 10089;
    rc = SendRequest(session, stack, req, CMD_GET_DEVICE_EXT_INFO, nullptr, true);
    if (rc != 0) return rc;

    // The reply is JSON within JSON: "ExtendParam" is a string that holds a second document, which
    // is parsed separately below. The item pointers are borrowed, so both roots must live until
    // the last value is read.
    std::unique_ptr<cJSON, JsonDeleter> root(cJSON_Parse(session.Text().c_str()));
    if (!root) return 10088;
    cJSON *message = nullptr, *oper = nullptr, *ext = nullptr, *basic = nullptr, *encode = nullptr;
    if (!GetJsonItem("Message", root.get(), &message) || !GetJsonItem("iOperResult", message, &oper))
        return 10088;
    // Checked before "ExtendParam" is looked up, so that a refusal returns its own code and not
    // 10088.
    if (oper->valueint != 0) return oper->valueint;
    if (!GetJsonItem("ExtendParam", message, &ext)) return 10088;
    if (!cJSON_IsString(ext) || !ext->valuestring) {
        LogMissingKey("ExtendParam");
        return 10088;
    }
    std::unique_ptr<cJSON, JsonDeleter> extRoot(cJSON_Parse(ext->valuestring));
    if (!extRoot || !GetJsonItem("basicparam", extRoot.get(), &basic)) return 10088;
    // The value may come as a number or as text, so 2 and "2" both give 2. When it is absent or of
    // another type, *encodeType keeps the caller's value and the result is still 0.
    if (GetJsonItem("encodetype", basic, &encode)) {
        if (cJSON_IsNumber(encode))
            *encodeType = encode->valueint;
        else if (cJSON_IsString(encode) && encode->valuestring)
            *encodeType = atoi(encode->valuestring);
    }
    return 0;
}

// ---- device parameters --------------------------------------------------------------------------

namespace {

// Needs the "Message" object, so AddMessage must have succeeded first. "iLen" carries the caller's
// number as given, while the XML is copied up to its terminator.
int AddParaMessage(RequestJson& req, const char* xml, int xmlLength) {
    if (!cJSON_AddNumberToObject(req.message(), "iLen", xmlLength) ||
        !cJSON_AddStringToObject(req.message(), "pXMLData", xml))
        return 10089;
    return 0;
}

}  // namespace

int RequestGetDevicePara(CBMSSessionStack* stack, const NodeRecord& node, const char* xml, int xmlLength,
                         char** out) {
    // The caller must supply the buffer itself: *out has to point to it already, and nothing is
    // allocated here.
    if (NegativeNodeId(node) || !xml || !out || !*out) return 10013;
    CGetDeviceParaSession session;
    RequestJson req;
    int rc = BeginNodeRequest(req, session, stack, node, CMD_GET_DEVICE_PARA);
    if (rc != 0) return rc;
    if ((rc = AddParaMessage(req, xml, xmlLength)) != 0) return rc;
    rc = SendRequest(session, stack, req, CMD_GET_DEVICE_PARA, nullptr, true);
    // Any failure to send or to get a reply becomes 10011 here, while RequestSetDevicePara passes
    // the original code on.
    if (rc != 0) return 10011;
    // The caller's buffer holds kDeviceParaBufferSize bytes; a longer text leaves it untouched.
    const size_t n = session.Text().size() + 1;
    // The count includes the terminator and an equal size is refused too, so the longest text
    // accepted is kDeviceParaBufferSize - 2 bytes.
    if (n >= size_t(kDeviceParaBufferSize)) {
        WriteSdkLog(4, "GetDevicePara: reply of " + std::to_string(n) + " bytes does not fit the buffer");
        return 10013;
    }
    memcpy(*out, session.Text().c_str(), n);
    return 0;
}

int RequestSetDevicePara(CBMSSessionStack* stack, int deviceId, const char* xml, int xmlLength) {
    if (deviceId < 0 || !xml) return 10013;
    // Begin checks for null as well, but the platform id is read from the stack while the
    // arguments for Begin are evaluated.
    if (!stack) return 10013;
    CSetDeviceParaSession session;
    RequestJson req;
    // Only a device id is given, so the device is addressed on the login's own platform.
    int rc = req.Begin(session, stack, stack->GetPlatformId(), uint32_t(deviceId), CMD_SET_DEVICE_PARA);
    if (rc == 0) rc = req.AddMessage();
    if (rc != 0) return rc;
    if ((rc = AddParaMessage(req, xml, xmlLength)) != 0) return rc;
    rc = SendRequest(session, stack, req, CMD_SET_DEVICE_PARA, nullptr, true);
    if (rc != 0) return rc;
    // A refusal that the reply reports is the caller's result.
    if (session.OperResult() != 0) {
        session.LogReplyError(session.OperResult());
        return session.OperResult();
    }
    return 0;
}

// ---- arming -------------------------------------------------------------------------------------

int RequestDeploymentDefence(CBMSSessionStack* stack, const NodeRecord& node, int commandType) {
    if (NegativeNodeId(node)) return 10013;
    CDeploymentDefenceSession session;
    RequestJson req;
    int rc = BeginNodeRequest(req, session, stack, node, CMD_DEPLOYMENT_DEFENCE);
    if (rc != 0) return rc;
    cJSON* m = req.message();
    cJSON* list = nullptr;
    cJSON* dev = nullptr;
    // "iNum" states the length of "DevInfoList", so the two must change together if more devices
    // are ever sent. The device object is created last, so an earlier failure leaves nothing to
    // free by hand.
    if (!cJSON_AddNumberToObject(m, "iCmdType", commandType) || !cJSON_AddNumberToObject(m, "iNum", 1) ||
        !(list = cJSON_AddArrayToObject(m, "DevInfoList")) || !(dev = cJSON_CreateObject()))
        return 10089;
    // Until it is added, the device object belongs to this function. Afterwards the request's tree
    // frees it, so the later error return must not delete it.
    if (!cJSON_AddItemToArray(list, dev)) {
        cJSON_Delete(dev);
        return 10089;
    }
    if (!cJSON_AddNumberToObject(dev, "iDevID", node.iDeviceID) ||
        !cJSON_AddNumberToObject(dev, "iPlatformID", node.iPlatformID))
        return 10089;
    return SendRequest(session, stack, req, CMD_DEPLOYMENT_DEFENCE, nullptr, true);
}
