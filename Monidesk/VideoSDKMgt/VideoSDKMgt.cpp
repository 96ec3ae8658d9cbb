/*
 * Wraps the client SDK for the windows: it turns text node ids into the SDK's records, checks
 * logins and returns the SDK's result or a code of its own. Streams and platform recordings take
 * two steps, a URL request and then a play, slice or download call with that URL. The single
 * instance keeps the user name, one VOD server login, the stream server logins by key and the
 * download handles by index, all under m_lock. That lock covers the members only and is released
 * before an SDK call, so a slow server does not hold up other callers.
 */
#include "VideoSDKMgt/VideoSDKMgt.h"

#include <climits>
#include <cstring>

#include "Common/Foundation/ZVWipe.h"
#include "ZVWin32CodePage.h"
#include "MonideskBase/ClientTrace.h"

// Weak: the wrapper links before the windows that define them.
extern void PlayDrawCallBack(VmsWindowHandle playHandle, void* dc, void* user) __attribute__((weak));
extern void OperMatrixCallBack(int result, const char* holderUserName, int holderUserLevel,
                               const char* holderIP, unsigned short holderPort, int matrixId, void* user)
    __attribute__((weak));

namespace {

// Length offered to the SDK for a URL. The local buffers have one zeroed byte more, so that a text
// filling all 512 bytes still ends.
constexpr int kUrlSize = 512;
constexpr int kColorTextSize = 256;
constexpr size_t kCredentialMax = 31;  // the stream-server entry keeps 32 bytes with the terminator

// Request kinds of the recording URL request.
enum {
    // The odd kinds name a recording by its file, the even ones by a time span.
    URL_PLAY_BY_FILE = 1,
    URL_PLAY_BY_TIME = 2,
    URL_DOWNLOAD_BY_FILE = 3,
    URL_DOWNLOAD_BY_TIME = 4,
    URL_SLICE_BY_FILE = 5,
    URL_SLICE_BY_TIME = 6,
};

// At most N - 1 bytes into a zeroed field, so that it stays terminated; null leaves it empty.
template <size_t N>
void CopyToField(char (&field)[N], const char* text) {
    // With a 32-byte field, a text of 40 bytes is cut to 31 and the last byte keeps its zero. The
    // cut goes by bytes and may split a multi-byte character.
    if (!text) return;
    memcpy(field, text, strnlen(text, N - 1));
}

// The preset is the node type of an id that does not parse to its end; a complete id overwrites
// it. ParseNodeID's answer is not passed on, so a malformed text gives the fields read before the
// fault and zeros for the rest.
NodeRecord ParseNode(const char* nodeId, int nodeTypePreset = 101) {
    NodeRecord node{0, 0, 0, 0, nodeTypePreset};
    ParseNodeID(nodeId, &node.iPlatformID, &node.iDomainID, &node.iDeviceID, &node.iChannelID,
                &node.iNodeType);
    return node;
}

// thirdValue: -1 for the kinds by file.
RecordURLParam MakeUrlRequest(int kind, int firstValue, int secondValue, int thirdValue, const char* fileName,
                              const char* firstText, const char* secondText, const char* thirdText) {
    RecordURLParam param;
    // Zeroed first, because CopyToField writes no terminator and a text left out must read as
    // empty.
    memset(&param, 0, sizeof param);
    param.iRequestType = kind;
    param.iDstPlatformID = firstValue;
    param.iStorageType = secondValue;
    param.iRelevantReason = thirdValue;
    CopyToField(param.szFileName, fileName);
    CopyToField(param.szStartTime, firstText);
    CopyToField(param.szEndTime, secondText);
    CopyToField(param.szPlayTime, thirdText);
    return param;
}

// Copies a URL of at most kUrlSize - 1 bytes into the caller's 512-byte buffer.
void CopyUrlOut(char* out, const char* url) {
    if (!out) return;
    const size_t length = strnlen(url, kUrlSize - 1);
    memcpy(out, url, length);
    out[length] = '\0';
}

}  // namespace

// Reads five fields parted by underscores (platform, domain, device, channel, node type) into
// those outputs that are not null: "7_0_12_3_101" gives 7, 0, 12, 3 and 101. The first four are
// stored as their separators are reached, so a false answer may leave earlier outputs already
// changed; the node type is stored only on success.
bool ParseNodeID(const char* text, int* platform, int* domain, int* device, int* channel, int* nodeType) {
    if (!text || text[0] < '0' || text[0] > '9') return false;
    int* const outputs[5] = {platform, domain, device, channel, nodeType};
    int value = 0;
    bool digits = false;
    int field = 0;
    int separators = 0;
    char previous = '\0';
    for (const char* p = text; *p; previous = *p++) {
        const char c = *p;
        if (c == '_') {
            if (previous == '_') continue;  // a run of separators counts once
            ++separators;
            if (digits && field < 4 && outputs[field]) *outputs[field] = value;
            ++field;
            value = 0;
            digits = false;
        } else if (c == '#') {
            // No digit is noted, so the field keeps the output's old value: in "1_#_12_3_101" the
            // domain stays as the caller preset it. The sign also parts the two separators, which
            // would otherwise count as one and shift the later fields.
            continue;  // an absent field; a number may go on after it
        } else if (c >= '0' && c <= '9') {
            const int digit = c - '0';
            // Checked before multiplying, since signed overflow is undefined: with 214748364 held,
            // a 7 still fits and gives 2147483647, while an 8 makes the text fail.
            if (value > (INT_MAX - digit) / 10) return false;
            value = value * 10 + digit;
            digits = true;
        } else {
            return false;
        }
    }
    // Needs exactly four separators and digits in the last field: "1_2_3_4" and "1_2_3_4_" both
    // fail, and so does a text with a sixth field.
    if (separators != 4 || !digits) return false;
    if (nodeType) *nodeType = value;
    return true;
}

CVideoSDKMgt* CVideoSDKMgt::GetInstance() {
    static CVideoSDKMgt instance;
    return &instance;
}

// Returns a copy, so the caller can go on using the text after the lock is gone, even while
// SetUserName replaces the original.
std::string CVideoSDKMgt::GetUserName() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_userName;
}

void CVideoSDKMgt::SetUserName(const char* userName) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_userName = userName ? userName : "";
}

int CVideoSDKMgt::GetVODSvrHandle() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_nVODSvrHandle;
}

// The caller must hold m_lock: it is a plain mutex, and locking it again on the same thread would
// be undefined. A handle of 0 stands for no login from here on.
void CVideoSDKMgt::DropVODSvrLoginLocked() {
    m_nVODSvrHandle = 0;
    m_vodServer.clear();
    m_nVODPort = 0;
    m_vodUser.clear();
    ZVWipeText(m_vodPassword);
}

// Drops the stored login locally and does not log out at the server; SDK_LogoutVODSvr does that.
void CVideoSDKMgt::ForgetVODSvrLogin() {
    std::lock_guard<std::mutex> guard(m_lock);
    DropVODSvrLoginLocked();
}

// No login counts as success. A failed logout keeps the stored login, so that the call can be
// repeated.
int CVideoSDKMgt::SDK_LogoutVODSvr() {
    const int handle = GetVODSvrHandle();
    if (!handle) return VMS_OK;
    const int result = ROZediv_SDK_LogoutVODSvr(handle);
    if (result == VMS_OK) {
        std::lock_guard<std::mutex> guard(m_lock);
        // The SDK call ran unlocked, so a newer login may be stored by now; it must not be dropped
        // with the old one.
        if (m_nVODSvrHandle == handle) DropVODSvrLoginLocked();
    }
    return result;
}

bool CVideoSDKMgt::HasStreamSvrLogin() {
    std::lock_guard<std::mutex> guard(m_lock);
    return !m_streamSvrLogins.empty();
}

// ---- live video ---------------------------------------------------------------------------------

int CVideoSDKMgt::SDK_PlayRealVideo(DrawCallback draw, void* user, VmsWindowHandle window, const char* nodeId,
                                    int streamType) {
    std::string url;
    const int result = SDK_GetRealVideoURL(nodeId, streamType, false, 0, 0, url);
    if (result != VMS_OK) return result;
    return ROZediv_SDK_PlayRealVideo(window, url.c_str(), draw, user);
}

// Works as SDK_PlayRealVideo does, but the URL comes from the stream server logged in under key
// instead of from the platform.
int CVideoSDKMgt::SDK_PlayRealVideoBySS(VmsWindowHandle window, DrawCallback draw, int key,
                                        const char* nodeId, int streamType, int deviceType, void* user) {
    std::string url;
    const int result = SDK_GetRealVideoURL(nodeId, streamType, true, key, deviceType, url);
    if (result != VMS_OK) return result;
    return ROZediv_SDK_PlayRealVideo(window, url.c_str(), draw, user);
}

// Gets a live stream's address without opening it, through the platform or, with bySS, through the
// stream server login under key; key and deviceType count only there. url is written only on
// success. No entry under key answers SDKMGT_NO_STREAM_SVR, an entry with a zero handle
// VMS_LOGIN_NOT_FOUND.
int CVideoSDKMgt::SDK_GetRealVideoURL(const char* nodeId, int streamType, bool bySS, int key, int deviceType,
                                      std::string& url) {
    char text[kUrlSize + 1] = {};
    int length = kUrlSize;
    int result;
    if (!bySS) {
        result = ROZediv_SDK_GetRealVideoURLByBMS(GetLoginHandle(), ParseNode(nodeId), streamType, text, &length);
    } else {
        int handle = 0;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            const auto found = m_streamSvrLogins.find(key);
            if (found == m_streamSvrLogins.end()) return SDKMGT_NO_STREAM_SVR;
            handle = found->second.handle;
        }
        if (!handle) return VMS_LOGIN_NOT_FOUND;
        StreamServerURLRequest request;
        memset(&request, 0, sizeof request);
        request.iStreamType = deviceType;
        request.iChannel = 1;
        request.iDeviceType = streamType;
        CopyToField(request.szDeviceId, nodeId);
        result = ROZediv_SDK_GetRealVideoURLBySS(handle, request, text, &length);
    }
    if (result == VMS_OK) url = text;
    return result;
}

// text must have room for kColorTextSize, 256 bytes, since that is the size told to the SDK. The
// current user name goes along here just as in SDK_SetLocalDevColor, so a changed name changes
// what both calls ask for.
int CVideoSDKMgt::SDK_GetLocalDevColor(const char* nodeId, VmsWindowHandle window, int region, char* text,
                                       int fromStore) {
    const NodeRecord node = ParseNode(nodeId);
    return ROZediv_SDK_GetLocalDevColor(window, node.iPlatformID, node.iDomainID, node.iDeviceID,
                                        node.iChannelID, node.iNodeType, region, fromStore,
                                        GetUserName().c_str(), text, kColorTextSize);
}

int CVideoSDKMgt::SDK_SetLocalDevColor(const char* nodeId, VmsWindowHandle window, int region, int brightness,
                                       int contrast, int saturation, int hue, int store) {
    const NodeRecord node = ParseNode(nodeId);
    return ROZediv_SDK_SetLocalDevColor(window, region, brightness, contrast, saturation, hue,
                                        static_cast<unsigned char>(store), node.iPlatformID, node.iDomainID,
                                        node.iDeviceID, node.iChannelID, node.iNodeType,
                                        GetUserName().c_str());
}

int CVideoSDKMgt::SDK_StartLocalRecord(VmsWindowHandle window, const char* filePath, const char* nodeId) {
    const NodeRecord node = ParseNode(nodeId);
    return ROZediv_SDK_StartLocalRecord(window, node.iPlatformID, node.iDomainID, node.iDeviceID,
                                        node.iChannelID, node.iNodeType, filePath, "");
}

// There is no output parameter: the SDK's answer and the error VMS_LOGIN_NOT_FOUND share the
// return value, and a caller has to tell them apart.
int CVideoSDKMgt::SDK_GetDeviceType(const char* nodeId) {
    // The handle is fetched once, so that the check and the SDK call use the same value even if
    // the login changes in between.
    void* const login = GetLoginHandle();
    if (!login) return VMS_LOGIN_NOT_FOUND;
    return ROZediv_SDK_GetDeviceType(login, ParseNode(nodeId));
}

int CVideoSDKMgt::SDK_GetDeviceExtInfo(const char* nodeId, int* encodeType) {
    void* const login = GetLoginHandle();
    if (!login) return VMS_LOGIN_NOT_FOUND;
    // The preset 104 reaches the SDK only when nodeId does not parse to its end; a complete id
    // brings its own node type.
    return ROZediv_SDK_GetDeviceExtInfo(login, ParseNode(nodeId, 104), encodeType);
}

int CVideoSDKMgt::SDK_ControlDevice(const char* nodeId, int operType, int enable) {
    void* const login = GetLoginHandle();
    if (!login) return VMS_LOGIN_NOT_FOUND;
    return ROZediv_SDK_ControlDevice(login, ParseNode(nodeId), operType, enable);
}

// ---- locks, PTZ, cruises, AR labels -----------------------------------------------------------

int CVideoSDKMgt::SDK_LockDevice(const char* nodeId, int lockKind, int lockFlag, const char* reason, int id) {
    void* const login = GetLoginHandle();
    if (!login) return VMS_LOGIN_NOT_FOUND;
    const NodeRecord node = ParseNode(nodeId);
    LockDeviceRecord record;
    memset(&record, 0, sizeof record);
    record.iOperType = lockKind;
    record.iLock = lockFlag;
    CopyToField(record.szLockReason, reason);
    record.iWallID = id;
    return ROZediv_SDK_LockDevice(login, node.iPlatformID, node.iDomainID, node.iDeviceID, node.iChannelID,
                                  node.iNodeType, record);
}

int CVideoSDKMgt::SDK_GetDeviceLockStatus(const char* nodeId, int operationType,
                                          struct DeviceLockStatus** out) {
    return ROZediv_SDK_GetDeviceLockStatus(GetLoginHandle(), ParseNode(nodeId, 0), operationType, out);
}

int CVideoSDKMgt::SDK_PTZControl(const char* nodeId, int action, int command, int speed, const char* name) {
    void* const login = GetLoginHandle();
    if (!login) return VMS_LOGIN_NOT_FOUND;
    return ROZediv_SDK_PTZControl(login, ParseNode(nodeId), action, command, speed, name);
}

int CVideoSDKMgt::SDK_SetPTZPreset(const char* nodeId, int operationType, int preset, const char* name) {
    void* const login = GetLoginHandle();
    if (!login) return VMS_LOGIN_NOT_FOUND;
    return ROZediv_SDK_SetPTZPreset(login, ParseNode(nodeId), operationType, preset, name);
}

int CVideoSDKMgt::SDK_SetDefaultPTZPreset(int preset, const char* nodeId) {
    void* const login = GetLoginHandle();
    if (!login) return VMS_LOGIN_NOT_FOUND;
    return ROZediv_SDK_SetDefaultPTZPreset(login, preset, ParseNode(nodeId));
}

int CVideoSDKMgt::SDK_GetPTZPreset(const char* nodeId, PTZPresetCallback callback, void* user) {
    void* const login = GetLoginHandle();
    if (!login) return VMS_LOGIN_NOT_FOUND;
    return ROZediv_SDK_GetPTZPreset(login, ParseNode(nodeId), callback, user);
}

int CVideoSDKMgt::SDK_PTZKeepWatch(const char* nodeId, int operation, int* status) {
    void* const login = GetLoginHandle();
    if (!login) return VMS_LOGIN_NOT_FOUND;
    const NodeRecord node = ParseNode(nodeId);
    // Keep-watch works on the platform's own channels only, not on those of a cascaded platform.
    int platformId = 0;
    // A failed lookup refuses as well, so an unknown own platform does not pass as a match. Node
    // 1_0_5_2_101 goes on only where the SDK reports platform 1.
    if (ROZediv_SDK_GetPlatformID(login, &platformId) != VMS_OK || node.iPlatformID != platformId)
        return SDKMGT_KEEP_WATCH_REFUSED;
    return ROZediv_SDK_PTZKeepWatch(login, node, operation, status);
}

// The SDK hands its callback one user pointer, and the host's function travels in it;
// CruiseInfoForward turns it back and calls it. The host therefore gets no user data of its own,
// only a null last argument.
int CVideoSDKMgt::SDK_GetCruise(HostCruiseCallBack hostCallback, const char* nodeId) {
    return ROZediv_SDK_GetCruise(GetLoginHandle(), ParseNode(nodeId), CruiseInfoForward,
                                 reinterpret_cast<void*>(hostCallback));
}

void CVideoSDKMgt::CruiseInfoForward(const struct CruiseInfo* cruise, void* hostCallback) {
    if (!cruise || !hostCallback) return;
    const auto* bytes = reinterpret_cast<const unsigned char*>(cruise);
    int v[7];
    // The seven 4-byte ints fill bytes 0 to 27, the next block starts right after them at 28, and
    // 540 - 28 leaves it 512 bytes. These offsets follow CruiseInfo's layout, so a change of that
    // struct must change them too. Both blocks are passed as pointers into the SDK's record and
    // are not copied here.
    memcpy(v, bytes, sizeof v);
    reinterpret_cast<HostCruiseCallBack>(hostCallback)(v[0], v[1], v[2], v[3], v[4], v[5], v[6], bytes + 28,
                                                       bytes + 540, nullptr);
}

int CVideoSDKMgt::SDK_CruiseCtrl(const CruiseCtrlRecord& cruise) {
    void* const login = GetLoginHandle();
    if (!login) return VMS_LOGIN_NOT_FOUND;
    CLIENT_TRACE(1, "SDK_CruiseCtrl");
    // The record is rebuilt field by field, and a track pointer is passed on only with a positive
    // count: with iTrackNum 0 the SDK sees null, whatever the caller left in pCruiseTrack. The
    // tracks themselves are not copied and must live through the call.
    CruiseCtrlRecord record;
    memset(&record, 0, sizeof record);
    record.iPlatformID = cruise.iPlatformID;
    record.iDomainID = cruise.iDomainID;
    record.iDeviceID = cruise.iDeviceID;
    record.iChannelID = cruise.iChannelID;
    record.iNodeType = cruise.iNodeType;
    record.iOperType = cruise.iOperType;
    record.iCruiseID = cruise.iCruiseID;
    record.iCruiseInterval = cruise.iCruiseInterval;
    record.iCruiseSpeed = cruise.iCruiseSpeed;
    record.iCruiseOnce = cruise.iCruiseOnce;
    record.iCruiseDefault = cruise.iCruiseDefault;
    record.iTrackNum = cruise.iTrackNum;
    if (cruise.iTrackNum > 0) record.pCruiseTrack = cruise.pCruiseTrack;
    memcpy(record.szCruiseName, cruise.szCruiseName, sizeof record.szCruiseName);
    record.iOldTrackNum = cruise.iOldTrackNum;
    if (cruise.iOldTrackNum > 0) record.pOldCruiseTrack = cruise.pOldCruiseTrack;
    return ROZediv_SDK_CruiseCtrl(login, record);
}

int CVideoSDKMgt::SDK_OperARLabel(const char* nodeId, int operation, const ARLabelInfo& label) {
    void* const login = GetLoginHandle();
    if (!login) return VMS_LOGIN_NOT_FOUND;
    return ROZediv_SDK_OperARLabel(login, ParseNode(nodeId), operation, label);
}

int CVideoSDKMgt::SDK_QueryARLabelInfo(const char* nodeId, ARLabelQueryCallback callback, void* user) {
    void* const login = GetLoginHandle();
    if (!login) return VMS_LOGIN_NOT_FOUND;
    return ROZediv_SDK_QueryARLabelInfo(login, ParseNode(nodeId), callback, user);
}

// ---- saved layouts ------------------------------------------------------------------------------

int CVideoSDKMgt::SDK_LayoutOper(const LayoutOperInfo& layout) {
    void* const login = GetLoginHandle();
    if (!login) return VMS_LOGIN_NOT_FOUND;
    CLIENT_TRACE(1, "SDK_LayoutOper");
    LayoutOperInfo record;
    memset(&record, 0, sizeof record);
    record.iID = layout.iID;
    record.iOperType = layout.iOperType;
    record.iIsDefault = layout.iIsDefault;
    memcpy(record.szLayoutName, layout.szLayoutName, sizeof record.szLayoutName);
    record.iLayoutInfoLen = layout.iLayoutInfoLen;
    // As with the tracks in SDK_CruiseCtrl, the pointer goes along only with a positive length, so
    // an operation without layout data passes null.
    if (layout.iLayoutInfoLen > 0) record.szLayoutInfo = layout.szLayoutInfo;
    return ROZediv_SDK_OperLayOut(login, record);
}

// ---- recordings ---------------------------------------------------------------------------------

int CVideoSDKMgt::GetRecordUrl(void* login, const NodeRecord& node, const RecordURLParam& param, char* url) {
    // url must have kUrlSize + 1 bytes. The last one is not offered to the SDK and ends the text;
    // a request that writes nothing leaves an empty text.
    memset(url, 0, kUrlSize + 1);
    int length = kUrlSize;
    return ROZediv_SDK_GetRecordURLByBMS(login, node, param, url, &length);
}

int CVideoSDKMgt::SDK_RecordFileQuery(const char* begin, const char* end, const char* nodeId, int nodeType,
                                      int storageType, int recordType, int sortWay, int startRow,
                                      int rowCount, RecordFileQueryCallback callback, void* user,
                                      int platformId) {
    void* const login = GetLoginHandle();
    if (!login) return VMS_LOGIN_NOT_FOUND;
    NodeRecord node = ParseNode(nodeId);
    RecordFileQueryParam query;
    memset(&query, 0, sizeof query);
    // A positive platformId names the platform to ask, anything else means the node's own. For
    // node 3_0_8_1_101, platformId 5 asks platform 5 and 0 asks platform 3.
    query.iDstPlatformID = platformId > 0 ? platformId : node.iPlatformID;
    query.iStorageType = storageType;
    query.iRelevantReason = recordType;
    CopyToField(query.szStartTime, begin);
    CopyToField(query.szEndTime, end);
    query.iSortWay = sortWay;
    query.iStartRowIndex = startRow;
    query.iWantedRcdNum = rowCount;
    // The nodeType argument replaces the type read from the id, which here gives only the other
    // four fields.
    node.iNodeType = nodeType;
    return ROZediv_SDK_RecordFileQuery(login, node, query, callback, user);
}

int CVideoSDKMgt::SDK_RecordTimeQuery(RecordTimeQueryCallback callback, void* user, const char* nodeId,
                                      int storageType, const char* begin, const char* end, int platformId) {
    const NodeRecord node = ParseNode(nodeId);
    RecordTimeQueryParam query;
    memset(&query, 0, sizeof query);
    // The same fallback as in SDK_RecordFileQuery: without a positive platformId the node's own
    // platform is asked.
    query.iDstPlatformID = platformId > 0 ? platformId : node.iPlatformID;
    query.iStorageType = storageType;
    CopyToField(query.szStartTime, begin);
    CopyToField(query.szEndTime, end);
    return ROZediv_SDK_RecordTimeQuery(GetLoginHandle(), node, query, callback, user);
}

int CVideoSDKMgt::SDK_PlayRecord(const char* fileName, VmsWindowHandle window, const char* nodeId,
                                 int storageType, const char* begin, const char* end, int recordType,
                                 int platformId, DrawCallback draw, void* user, char* url) {
    // Storage type 2 is a local file: it plays by its path with no login and no URL, so url stays
    // unwritten and draw and user are not used. The times the SDK fills in are dropped.
    if (storageType == 2) {
        int times[3] = {};
        return ROZediv_SDK_PlayLocalRecord(window, fileName, times);
    }
    std::string found;
    const int result = SDK_GetRecordPlayURL(false, fileName, nodeId, storageType, begin, end, begin,
                                            recordType, platformId, found);
    if (result != VMS_OK) return result;
    // The caller's copy is made before playing, so it is there even when the play call fails. A
    // null url skips it.
    CopyUrlOut(url, found.c_str());
    return ROZediv_SDK_PlayRecord(window, found.c_str(), draw, user);
}

int CVideoSDKMgt::SDK_PlayRecordByTime(const char* nodeId, VmsWindowHandle window, const char* begin,
                                       const char* end, const char* playTime, int storageType, int recordType,
                                       int platformId, DrawCallback /*draw*/, void* user, char* url) {
    std::string found;
    const int result = SDK_GetRecordPlayURL(true, "", nodeId, storageType, begin, end, playTime, recordType,
                                            platformId, found);
    if (result != VMS_OK) return result;
    CopyUrlOut(url, found.c_str());
    // PlayDrawCallBack draws here whatever callback the caller named, so user must be a pointer
    // that function can work with.
    return ROZediv_SDK_PlayRecord(window, found.c_str(), PlayDrawCallBack, user);
}

// Gets a recording's address without opening it, by time span or by file, and writes url only on
// success. By file, recordType and playTime are not used: the request carries -1 and begin in
// their places. platformId goes out as given, without the fallback to the node's platform that the
// two record queries have.
int CVideoSDKMgt::SDK_GetRecordPlayURL(bool byTime, const char* fileName, const char* nodeId, int storageType,
                                       const char* begin, const char* end, const char* playTime,
                                       int recordType, int platformId, std::string& url) {
    void* const login = GetLoginHandle();
    if (!login) return VMS_LOGIN_NOT_FOUND;
    const RecordURLParam param =
        byTime
            ? MakeUrlRequest(URL_PLAY_BY_TIME, platformId, storageType, recordType, "", begin, end, playTime)
            : MakeUrlRequest(URL_PLAY_BY_FILE, platformId, storageType, -1, fileName, begin, end, begin);
    char found[kUrlSize + 1];
    const int result = GetRecordUrl(login, ParseNode(nodeId), param, found);
    if (result == VMS_OK) url = found;
    return result;
}

int CVideoSDKMgt::SDK_RecordMonthRetrieval(const RecordMonthParam& query, RecordMonthCallback callback,
                                           void* user) {
    void* const login = GetLoginHandle();
    if (!login) return VMS_LOGIN_NOT_FOUND;
    return ROZediv_SDK_RecordMonthRetrieval(login, query, callback, user);
}

int CVideoSDKMgt::SDK_GetHotSpot(const HotSpotQueryInfo& query, JsonTextCallback callback, void* user) {
    void* const login = GetLoginHandle();
    if (!login) return VMS_LOGIN_NOT_FOUND;
    return ROZediv_SDK_GetHotSpot(login, query, callback, user);
}

int CVideoSDKMgt::SDK_StartVODSRecord(const char* nodeId, int maxRecordTime,
                                      VODSRecordResultCallback callback, void* user) {
    void* const login = GetLoginHandle();
    if (!login) return VMS_LOGIN_NOT_FOUND;
    return ROZediv_SDK_StartVODSRecord(login, ParseNode(nodeId), maxRecordTime, callback, user);
}

int CVideoSDKMgt::SDK_StopVODSRecord(const char* nodeId, int taskId) {
    void* const login = GetLoginHandle();
    if (!login) return VMS_LOGIN_NOT_FOUND;
    return ROZediv_SDK_StopVODSRecord(login, ParseNode(nodeId), taskId);
}

// Gets the recording's URL for one of the two slice kinds and hands it to the SDK with the picture
// folder; a failed URL request starts nothing. By file the time texts stay empty, by time the file
// name does.
int CVideoSDKMgt::StartRecordSlice(int kind, const char* playTime, const char* pictureFolder,
                                   const char* fileName, const char* nodeId, const char* begin,
                                   const char* end, int platformId, int storageType, int recordType) {
    void* const login = GetLoginHandle();
    const RecordURLParam param =
        kind == URL_SLICE_BY_FILE
            ? MakeUrlRequest(kind, platformId, storageType, -1, fileName, "", "", "")
            : MakeUrlRequest(kind, platformId, storageType, recordType, "", begin, end, playTime);
    char url[kUrlSize + 1];
    const int result = GetRecordUrl(login, ParseNode(nodeId), param, url);
    if (result != VMS_OK) return result;
    return ROZediv_SDK_StartRecordSlice(url, pictureFolder);
}

int CVideoSDKMgt::SDK_StartRecordSliceByFile(const char* pictureFolder, const char* fileName,
                                             const char* nodeId, int platformId, int storageType) {
    // The null times are not read, as the by-file request puts empty texts in their place.
    return StartRecordSlice(URL_SLICE_BY_FILE, nullptr, pictureFolder, fileName, nodeId, nullptr, nullptr,
                            platformId, storageType, -1);
}

int CVideoSDKMgt::SDK_StartRecordSliceByTime(const char* playTime, const char* pictureFolder,
                                             const char* nodeId, const char* begin, const char* end,
                                             int platformId, int storageType, int recordType) {
    if (!GetLoginHandle()) return VMS_LOGIN_NOT_FOUND;
    return StartRecordSlice(URL_SLICE_BY_TIME, playTime, pictureFolder, nullptr, nodeId, begin, end,
                            platformId, storageType, recordType);
}

// ---- downloads ----------------------------------------------------------------------------------

int CVideoSDKMgt::StartDownloadKind(int kind, const char* parentInfo, const char* targetPath, int index,
                                    const char* fileName, const char* nodeId, int storageType, int recordType,
                                    const char* begin, const char* end, int platformId, int speed) {
    // Both download kinds run here: the URL request, the SDK's download start, then the handle is
    // stored under index. A failure of either of the first two steps returns its code and stores
    // nothing.
    const NodeRecord node = ParseNode(nodeId);
    const RecordURLParam param =
        kind == URL_DOWNLOAD_BY_FILE
            ? MakeUrlRequest(kind, platformId, storageType, -1, fileName, begin, end, begin)
            : MakeUrlRequest(kind, platformId, storageType, recordType, "", begin, end, begin);
    char url[kUrlSize + 1];
    int result = GetRecordUrl(GetLoginHandle(), node, param, url);
    if (result != VMS_OK) return result;

    DownloadRecord download;
    memset(&download, 0, sizeof download);
    download.iDeviceID = node.iDeviceID;
    download.iChannelID = node.iChannelID;
    download.iPlatformID = platformId;
    CopyToField(download.szURL, url);
    CopyToField(download.szLocalPath, targetPath);
    CopyToField(download.szStartTime, begin);
    download.iRecordType = recordType;
    download.iRecordFromType = storageType;
    download.iDownloadSpeed = speed;
    int handle = 0;
    result = ROZediv_SDK_StartDownload(download, parentInfo, &handle);
    if (result != VMS_OK) return result;
    std::lock_guard<std::mutex> guard(m_lock);
    // Stored last, so the other download methods know an index only once its download has started.
    // A second start under the same index replaces the handle, so the first must be stopped before
    // its index is used again.
    m_downloads[index] = handle;
    return VMS_OK;
}

int CVideoSDKMgt::SDK_StartDownload(const char* parentInfo, const char* targetPath, int index,
                                    const char* fileName, const char* nodeId, int storageType, int recordType,
                                    const char* begin, const char* end, int platformId, int speed) {
    return StartDownloadKind(URL_DOWNLOAD_BY_FILE, parentInfo, targetPath, index, fileName, nodeId,
                             storageType, recordType, begin, end, platformId, speed);
}

int CVideoSDKMgt::SDK_StartDownloadByTime(const char* parentInfo, const char* begin, int index,
                                          const char* nodeId, const char* end, int storageType,
                                          int recordType, const char* targetPath, int platformId, int speed) {
    return StartDownloadKind(URL_DOWNLOAD_BY_TIME, parentInfo, targetPath, index, nullptr, nodeId,
                             storageType, recordType, begin, end, platformId, speed);
}

// Copies the handle out, so that the SDK is then called without the lock. An unknown index leaves
// *handle as it was.
bool CVideoSDKMgt::FindDownload(int index, int* handle) {
    std::lock_guard<std::mutex> guard(m_lock);
    const auto found = m_downloads.find(index);
    if (found == m_downloads.end()) return false;
    *handle = found->second;
    return true;
}

int CVideoSDKMgt::SDK_GetRecordDownloadTimeStamp(int index, int* value) {
    int handle = 0;
    if (!FindDownload(index, &handle)) return SDKMGT_NO_DOWNLOAD;
    return ROZediv_SDK_GetRecordDownloadTimeStamp(handle, value);
}

// Downloads by file and by time share one table of handles, so the same lookup serves both.
int CVideoSDKMgt::SDK_GetDownloadTimeStampByTime(int index, int* value) {
    return SDK_GetRecordDownloadTimeStamp(index, value);
}

int CVideoSDKMgt::SDK_GetRecordDownloadSpeed(int index, int* speed) {
    int handle = 0;
    if (!FindDownload(index, &handle)) return SDKMGT_NO_DOWNLOAD;
    return ROZediv_SDK_GetRecordDownloadSpeed(handle, speed);
}

int CVideoSDKMgt::SDK_SetRecordDownloadTimesSpeed(int index, int multiple) {
    int handle = 0;
    if (!FindDownload(index, &handle)) return SDKMGT_NO_DOWNLOAD;
    return ROZediv_SDK_SetRecordDownloadTimesSpeed(handle, multiple);
}

int CVideoSDKMgt::SDK_StopDownload(int index, const char* endTime) {
    int handle = 0;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        const auto found = m_downloads.find(index);
        if (found == m_downloads.end()) return SDKMGT_NO_DOWNLOAD;
        handle = found->second;
        // Erased before the SDK is called: a second stop for the index answers SDKMGT_NO_DOWNLOAD,
        // and the entry is gone even if the SDK's stop fails. The call below works with the copy
        // in handle.
        m_downloads.erase(found);
    }
    return ROZediv_SDK_StopDownload(handle, endTime);
}

// ---- VOD server ---------------------------------------------------------------------------------

int CVideoSDKMgt::SDK_LoginVODSvr(const char* server, int port, const char* user, const char* password) {
    // One login is kept at a time. The same server, port, user and password as the held login
    // answer success without a call to the SDK; anything else logs the held one out first, and a
    // failed logout ends here with the old login kept. Null texts compare as empty ones.
    const std::string serverText = server ? server : "";
    const std::string userText = user ? user : "";
    // The password too: another password for the same account is another login, not the held one.
    const char* passwordText = password ? password : "";
    int held = 0;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        held = m_nVODSvrHandle;
        if (held && m_vodServer == serverText && m_nVODPort == port && m_vodUser == userText &&
            m_vodPassword == passwordText)
            return VMS_OK;
    }
    if (held) {
        const int result = ROZediv_SDK_LogoutVODSvr(held);
        if (result != VMS_OK) {
            CLIENT_TRACE(1, ZV_A("注销点播服务失败,错误码:%d"), result);
            return result;
        }
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_nVODSvrHandle == held) DropVODSvrLoginLocked();
    }
    int handle = 0;
    const int result = ROZediv_SDK_LoginVODSvr(&handle, server, static_cast<uint16_t>(port), user, password);
    if (result != VMS_OK) return result;
    std::lock_guard<std::mutex> guard(m_lock);
    // Run before the assignments, so that an old password is wiped rather than just overwritten.
    DropVODSvrLoginLocked();
    m_nVODSvrHandle = handle;
    m_vodServer = serverText;
    m_nVODPort = port;
    m_vodUser = userText;
    m_vodPassword = passwordText;
    return VMS_OK;
}

// url must hold at least 512 bytes, the length told to the SDK. The handle is the one
// SDK_LoginVODSvr stored; without a login the SDK gets 0.
int CVideoSDKMgt::SDK_GetRecordURLByVODSvr(const char* fileName, const char* begin, const char* end,
                                           char* url) {
    VodServerURLRequest request;
    memset(&request, 0, sizeof request);
    CopyToField(request.szFileName, fileName);
    CopyToField(request.szStartTime, begin);
    CopyToField(request.szEndTime, end);
    request.iValue = 1;
    int length = kUrlSize;
    return ROZediv_SDK_GetRecordURLByVODSvr(GetVODSvrHandle(), request, url, &length);
}

// ---- stream servers -----------------------------------------------------------------------------

int CVideoSDKMgt::SDK_LoginStreamSvr(const char* user, const char* password, int key, const char* server,
                                     int port) {
    // Cut credentials would log in as someone else, or fail in a way no one can explain.
    if ((user && strlen(user) > kCredentialMax) || (password && strlen(password) > kCredentialMax)) {
        CLIENT_TRACE(1, ZV_A("流媒体服务登录参数过长,键值:%d"), key);
        return VMS_BAD_ARGUMENT;
    }
    // The old login under key is taken out and logged out before the new one is tried, so a
    // refused login leaves the key without one. Arguments that are too long are turned down before
    // this point and leave the old login in place.
    int old = 0;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        const auto found = m_streamSvrLogins.find(key);
        if (found != m_streamSvrLogins.end()) {
            old = found->second.handle;
            // Wiped inside the map's own entry, since erase gives the memory back without clearing
            // it.
            ZVWipeMemory(found->second.password, sizeof found->second.password);
            m_streamSvrLogins.erase(found);
        }
    }
    if (old) ROZediv_SDK_LogoutStreamSvr(old);

    SStreamSvrLogin entry;
    CopyToField(entry.address, server);
    entry.port = port;
    CopyToField(entry.user, user);
    CopyToField(entry.password, password);
    const int result =
        ROZediv_SDK_LoginStreamSvr(&entry.handle, entry.address, entry.port, entry.user, entry.password);
    if (result == VMS_OK) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_streamSvrLogins[key] = entry;
    }
    // The map has its own copy of an accepted login by now. This local one is wiped after a
    // failure too.
    ZVWipeMemory(entry.password, sizeof entry.password);
    return result;
}

// Answers VMS_OK in all cases: for an unknown key, for a zero handle, and whatever the SDK's
// logout returned.
int CVideoSDKMgt::SDK_LogoutStreamSvr(int key) {
    int handle = 0;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        const auto found = m_streamSvrLogins.find(key);
        if (found == m_streamSvrLogins.end() || !found->second.handle) return VMS_OK;
        handle = found->second.handle;
        ZVWipeMemory(found->second.password, sizeof found->second.password);
        m_streamSvrLogins.erase(found);
    }
    ROZediv_SDK_LogoutStreamSvr(handle);
    return VMS_OK;
}

// An unknown key and a zero handle give the same answer here, unlike in SDK_GetRealVideoURL, which
// tells them apart.
int CVideoSDKMgt::SDK_SSStartVoiceTalk(int key, int* talkHandle, const StreamServerTalkInfo* talk) {
    int handle = 0;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        const auto found = m_streamSvrLogins.find(key);
        if (found != m_streamSvrLogins.end()) handle = found->second.handle;
    }
    if (!handle) return VMS_LOGIN_NOT_FOUND;
    return ROZediv_SDK_SSStartVoiceTalk(handle, talkHandle, talk);
}

int CVideoSDKMgt::SDK_SSStopTalk(int talkHandle) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_streamSvrLogins.empty() || !m_streamSvrLogins.begin()->second.handle)
            return VMS_LOGIN_NOT_FOUND;
    }
    return ROZediv_SDK_SSStopTalk(talkHandle);
}

// Kind 1 needs a stream server login and kind 2 a VOD server login; other kinds go straight to the
// SDK. A stream server login under whichever key is enough, since the call names only a window and
// no key.
int CVideoSDKMgt::SDK_VoiceListening(int kind, VmsWindowHandle window, int on) {
    if (kind == 1 && !HasStreamSvrLogin()) return VMS_LOGIN_NOT_FOUND;
    if (kind == 2 && !GetVODSvrHandle()) return VMS_LOGIN_NOT_FOUND;
    return ROZediv_SDK_VoiceListening(window, on, kind);
}

// Makes the same login checks as SDK_VoiceListening, but kind serves only for them and does not
// reach the SDK.
int CVideoSDKMgt::SDK_SetListeningVolumn(int kind, VmsWindowHandle window, int volume) {
    if (kind == 1 && !HasStreamSvrLogin()) return VMS_LOGIN_NOT_FOUND;
    if (kind == 2 && !GetVODSvrHandle()) return VMS_LOGIN_NOT_FOUND;
    return ROZediv_SDK_SetListeningVolumn(window, volume);
}

// ---- TV wall ------------------------------------------------------------------------------------

int CVideoSDKMgt::SDK_OperMatrix(int vmsId, void* dialog) {
    // dialog comes back as the user pointer of OperMatrixCallBack, so it must stay valid until the
    // answer has come.
    return SDK_OperMatrix(vmsId, OperMatrixCallBack, dialog);
}

int CVideoSDKMgt::SDK_OperMatrix(int vmsId, OperMatrixCallback callback, void* user) {
    void* const login = GetLoginHandle();
    if (!login) return VMS_LOGIN_NOT_FOUND;
    // The platform shows the wall's holder by this name.
    return ROZediv_SDK_OperMatrix(login, vmsId, 0, GetUserName().c_str(), -1, callback, user);
}

int CVideoSDKMgt::SDK_ReqStreamToMatrix(const char* nodeId, MatrixStreamCtrlInfo* info) {
    void* const login = GetLoginHandle();
    if (!login) return VMS_LOGIN_NOT_FOUND;
    // Checked after the login, so that without one a null info answers VMS_LOGIN_NOT_FOUND too.
    if (!info) return VMS_BAD_ARGUMENT;
    const NodeRecord node = ParseNode(nodeId);
    return ROZediv_SDK_ReqStreamToMatrix_V4(login, node.iPlatformID, node.iDomainID, node.iDeviceID,
                                            node.iChannelID, node.iNodeType, info);
}

int CVideoSDKMgt::SDK_AddMatrixScenario(MatrixScenarioInfo* scenario, int operation) {
    void* const login = GetLoginHandle();
    if (!login) return VMS_LOGIN_NOT_FOUND;
    if (!scenario) return VMS_BAD_ARGUMENT;
    return ROZediv_SDK_AddMatrixScenario_V4(login, operation, scenario);
}

// ---- image enhancement --------------------------------------------------------------------------

int CVideoSDKMgt::SDK_ClarifixEx(const char* inputPath, const char* outputPath, int x, int y, int height,
                                 int width, const JYR_IET_PARAM& param) {
    // Works on files and needs no login. Height comes before width both here and in the SDK call;
    // both are ints, so swapping them would compile unnoticed.
    return ROZediv_SDK_Clarifix_Ex(inputPath, outputPath, x, y, height, width, param);
}
