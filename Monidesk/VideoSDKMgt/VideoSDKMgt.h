#pragma once
// CVideoSDKMgt: the one object through which Monidesk's windows and exports call the client SDK
// when a call needs the platform login, a node id split into its numbers, a URL fetched first,
// or a stream-server or VOD-server login kept across calls. Results are the SDK's, unchanged,
// except for VMS_LOGIN_NOT_FOUND (no platform login: the operations that check it first make no
// SDK call; or no stream-server login for a voice operation), VMS_BAD_ARGUMENT (a required record
// is null, stream-server credentials too long) and the SDKMGT_* codes.
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "Vmsclient/ROZediv_SDK.h"
#include "Vmsclient/VmsclientError.h"
#include "Vmsclient/records/DownloadRecord.h"

// The wrapper's own results beside the SDK's.
enum {
    SDKMGT_KEEP_WATCH_REFUSED = 1,  // no platform id, or the channel belongs to another platform
    SDKMGT_NO_DOWNLOAD = 2,         // no download kept under the index
    SDKMGT_NO_STREAM_SVR = 8,       // no stream-server login kept under the key
};

// The records the wrapper fills or hands on have the SDK's layout; pointers are native width.
static_assert(sizeof(RecordURLParam) == 912);
static_assert(sizeof(StreamServerURLRequest) == 276);
static_assert(sizeof(VodServerURLRequest) == 516);
static_assert(sizeof(RecordFileQueryParam) == 284);
static_assert(sizeof(RecordTimeQueryParam) == 272);
static_assert(sizeof(LockDeviceRecord) == 140);
static_assert(sizeof(HotSpotQueryInfo) == 136);
static_assert(sizeof(ARLabelInfo) == 4784);
static_assert(sizeof(CruiseCtrlRecord) == (sizeof(void*) == 4 ? 188 : 200));
static_assert(sizeof(LayoutOperInfo) == (sizeof(void*) == 4 ? 148 : 152));

// Splits a NodeId text "platform_domain_device_channel_nodetype" into its five numbers. The
// outputs keep what the caller preset (0, 0, 0, 0, 101 by convention) for fields without digits
// ('#' marks an absent field and is skipped; a run of '_' counts as one separator). True only
// for a complete id: first character a digit, exactly four separators, digits in the last
// field, no other characters, no field above INT_MAX. On a fault the fields stored before it
// stay; a text that does not start with a digit writes nothing.
bool ParseNodeID(const char* text, int* platform, int* domain, int* device, int* channel, int* nodeType);

// The host's cruise callback: the cruise record's first seven ints, the addresses of its parts at
// bytes 28 and 540, and 0.
typedef void (*HostCruiseCallBack)(int v1, int v2, int v3, int v4, int v5, int v6, int v7, const void* at28,
                                   const void* at540, void* zero);

// Defined by the video surface and by the TV-wall main dialog. The wrapper passes them to the SDK
// for the streams and wall requests it starts on their behalf; the SDK gets a null callback
// while they are not linked in.
void PlayDrawCallBack(VmsWindowHandle playHandle, void* dc, void* user);
void OperMatrixCallBack(int result, const char* holderUserName, int holderUserLevel, const char* holderIP,
                        unsigned short holderPort, int matrixId, void* user);

class CVideoSDKMgt {
public:
    // Exists from the library's load to its unload.
    static CVideoSDKMgt* GetInstance();

    // The platform login (ROZediv_SDK_Login's handle): 0 while logged out and while a relogin
    // runs. Written by the login threads, read once per operation.
    void* GetLoginHandle() const { return m_pLoginHandle.load(); }
    void SetLoginHandle(void* handle) { m_pLoginHandle.store(handle); }
    bool IsLogin() const { return m_pLoginHandle.load() != nullptr; }
    // The handle of the last successful login, kept for the relogin.
    void* GetLoginHandleCopy() const { return m_pLoginHandleCopy.load(); }
    void SetLoginHandleCopy(void* handle) { m_pLoginHandleCopy.store(handle); }
    // The user of the last successful login: sent with the colour and wall operations.
    std::string GetUserName();
    void SetUserName(const char* userName);

    // The VOD-server login: 0 when none is held.
    int GetVODSvrHandle();
    // Drops the VOD login without a logout (the server reported it gone).
    void ForgetVODSvrLogin();
    // Logs the held VOD login out: 0 without one; else the SDK's result, and on 0 it is dropped.
    int SDK_LogoutVODSvr();
    // True while at least one stream-server login is kept.
    bool HasStreamSvrLogin();

    // ---- live video ----
    int SDK_PlayRealVideo(DrawCallback draw, void* user, VmsWindowHandle window, const char* nodeId,
                          int streamType);
    // The platform's part of the two plays above, without a window: the live URL of a node (through
    // the platform login, or the stream-server login under key when bySS). Asks the peer on the
    // calling thread, bounded by the client SDK's time-out.
    int SDK_GetRealVideoURL(const char* nodeId, int streamType, bool bySS, int key, int deviceType,
                            std::string& url);
    // The URL request takes deviceType as its first field and streamType at byte 204.
    int SDK_PlayRealVideoBySS(VmsWindowHandle window, DrawCallback draw, int key, const char* nodeId,
                              int streamType, int deviceType, void* user);
    // text: a 256-byte buffer for the colour values.
    int SDK_GetLocalDevColor(const char* nodeId, VmsWindowHandle window, int region, char* text,
                             int fromStore);
    int SDK_SetLocalDevColor(const char* nodeId, VmsWindowHandle window, int region, int brightness,
                             int contrast, int saturation, int hue, int store);
    int SDK_StartLocalRecord(VmsWindowHandle window, const char* filePath, const char* nodeId);
    int SDK_GetDeviceType(const char* nodeId);
    int SDK_GetDeviceExtInfo(const char* nodeId, int* encodeType);
    int SDK_ControlDevice(const char* nodeId, int operType, int enable);

    // ---- locks, PTZ, cruises, AR labels ----
    int SDK_LockDevice(const char* nodeId, int lockKind, int lockFlag, const char* reason, int id);
    int SDK_GetDeviceLockStatus(const char* nodeId, int operationType, struct DeviceLockStatus** out);
    int SDK_PTZControl(const char* nodeId, int action, int command, int speed, const char* name);
    int SDK_SetPTZPreset(const char* nodeId, int operationType, int preset, const char* name);
    int SDK_SetDefaultPTZPreset(int preset, const char* nodeId);
    int SDK_GetPTZPreset(const char* nodeId, PTZPresetCallback callback, void* user);
    int SDK_PTZKeepWatch(const char* nodeId, int operation, int* status);
    int SDK_GetCruise(HostCruiseCallBack hostCallback, const char* nodeId);
    // The caller's record: node numbers, operation values, name and the two track lists; a list
    // goes to the SDK only when its count is positive.
    int SDK_CruiseCtrl(const CruiseCtrlRecord& cruise);
    int SDK_OperARLabel(const char* nodeId, int operation, const ARLabelInfo& label);
    int SDK_QueryARLabelInfo(const char* nodeId, ARLabelQueryCallback callback, void* user);

    // ---- saved layouts ----
    // The caller's record; its data goes to the SDK only when its length is positive.
    int SDK_LayoutOper(const LayoutOperInfo& layout);

    // ---- recordings ----
    int SDK_RecordFileQuery(const char* begin, const char* end, const char* nodeId, int nodeType,
                            int storageType, int recordType, int sortWay, int startRow, int rowCount,
                            RecordFileQueryCallback callback, void* user, int platformId);
    int SDK_RecordTimeQuery(RecordTimeQueryCallback callback, void* user, const char* nodeId, int storageType,
                            const char* begin, const char* end, int platformId);
    // Storage type 2 plays fileName as a local file. url: null or a 512-byte buffer.
    int SDK_PlayRecord(const char* fileName, VmsWindowHandle window, const char* nodeId, int storageType,
                       const char* begin, const char* end, int recordType, int platformId, DrawCallback draw,
                       void* user, char* url);
    // The stream always draws through PlayDrawCallBack; draw is not used.
    int SDK_PlayRecordByTime(const char* nodeId, VmsWindowHandle window, const char* begin, const char* end,
                             const char* playTime, int storageType, int recordType, int platformId,
                             DrawCallback draw, void* user, char* url);
    // The platform's part of the two plays above, without a window: the recording's URL, by time
    // (begin to end, from playTime) or by file. Asks the peer on the calling thread.
    int SDK_GetRecordPlayURL(bool byTime, const char* fileName, const char* nodeId, int storageType,
                             const char* begin, const char* end, const char* playTime, int recordType,
                             int platformId, std::string& url);
    int SDK_RecordMonthRetrieval(const RecordMonthParam& query, RecordMonthCallback callback, void* user);
    int SDK_GetHotSpot(const HotSpotQueryInfo& query, JsonTextCallback callback, void* user);
    int SDK_StartVODSRecord(const char* nodeId, int maxRecordTime, VODSRecordResultCallback callback,
                            void* user);
    int SDK_StopVODSRecord(const char* nodeId, int taskId);
    int SDK_StartRecordSliceByFile(const char* pictureFolder, const char* fileName, const char* nodeId,
                                   int platformId, int storageType);
    int SDK_StartRecordSliceByTime(const char* playTime, const char* pictureFolder, const char* nodeId,
                                   const char* begin, const char* end, int platformId, int storageType,
                                   int recordType);

    // ---- downloads, kept under the caller's index ----
    int SDK_StartDownload(const char* parentInfo, const char* targetPath, int index, const char* fileName,
                          const char* nodeId, int storageType, int recordType, const char* begin,
                          const char* end, int platformId, int speed);
    int SDK_StartDownloadByTime(const char* parentInfo, const char* begin, int index, const char* nodeId,
                                const char* end, int storageType, int recordType, const char* targetPath,
                                int platformId, int speed);
    int SDK_GetRecordDownloadTimeStamp(int index, int* value);
    int SDK_GetDownloadTimeStampByTime(int index, int* value);
    int SDK_GetRecordDownloadSpeed(int index, int* speed);
    int SDK_SetRecordDownloadTimesSpeed(int index, int multiple);
    // Forgets the index whatever the SDK answers.
    int SDK_StopDownload(int index, const char* endTime);

    // ---- VOD server ----
    // Keeps one VOD login: reused for the same server, port, user and password; another one logs
    // the held login out first (when that fails, the held login stays and the result is the
    // logout's).
    int SDK_LoginVODSvr(const char* server, int port, const char* user, const char* password);
    // url: a 512-byte buffer.
    int SDK_GetRecordURLByVODSvr(const char* fileName, const char* begin, const char* end, char* url);

    // ---- stream servers, kept under the caller's key ----
    // A login under a key in use ends the old one first.
    int SDK_LoginStreamSvr(const char* user, const char* password, int key, const char* server, int port);
    int SDK_LogoutStreamSvr(int key);
    int SDK_SSStartVoiceTalk(int key, int* talkHandle, const StreamServerTalkInfo* talk);
    int SDK_SSStopTalk(int talkHandle);
    // kind 1 live (needs a stream-server login), 2 platform playback (needs the VOD login), 3 local.
    int SDK_VoiceListening(int kind, VmsWindowHandle window, int on);
    int SDK_SetListeningVolumn(int kind, VmsWindowHandle window, int volume);

    // ---- TV wall ----
    int SDK_OperMatrix(int vmsId, void* dialog);
    // The same request with the reply handed to callback (on the calling thread).
    int SDK_OperMatrix(int vmsId, OperMatrixCallback callback, void* user);
    int SDK_ReqStreamToMatrix(const char* nodeId, MatrixStreamCtrlInfo* info);
    int SDK_AddMatrixScenario(MatrixScenarioInfo* scenario, int operation);

    // ---- image enhancement ----
    int SDK_ClarifixEx(const char* inputPath, const char* outputPath, int x, int y, int height, int width,
                       const JYR_IET_PARAM& param);

    // SDK_GetCruise's callback: hands the record to the host's cruise callback (the user value).
    static void CruiseInfoForward(const struct CruiseInfo* cruise, void* hostCallback);

    CVideoSDKMgt(const CVideoSDKMgt&) = delete;
    CVideoSDKMgt& operator=(const CVideoSDKMgt&) = delete;

private:
    struct SStreamSvrLogin {
        int handle = 0;
        char address[128] = {};
        int port = 0;
        char user[32] = {};
        char password[32] = {};
    };

    CVideoSDKMgt() = default;
    ~CVideoSDKMgt() = default;

    int GetRecordUrl(void* login, const NodeRecord& node, const RecordURLParam& param, char* url);
    int StartDownloadKind(int kind, const char* parentInfo, const char* targetPath, int index,
                          const char* fileName, const char* nodeId, int storageType, int recordType,
                          const char* begin, const char* end, int platformId, int speed);
    int StartRecordSlice(int kind, const char* playTime, const char* pictureFolder, const char* fileName,
                         const char* nodeId, const char* begin, const char* end, int platformId,
                         int storageType, int recordType);
    bool FindDownload(int index, int* handle);
    // Forgets the VOD login's handle and values, its password wiped; under m_lock.
    void DropVODSvrLoginLocked();

    // The login first: the TV-wall code reads it there.
    std::atomic<void*> m_pLoginHandle{nullptr};
    std::atomic<void*> m_pLoginHandleCopy{nullptr};

    // Guards everything below; held only to read or change these members, never across an SDK call
    // (the SDK's threads forget the VOD login).
    std::mutex m_lock;
    int m_nVODSvrHandle = 0;
    std::map<int, int> m_downloads;  // download index -> SDK download handle
    std::string m_userName;
    std::string m_vodServer;
    int m_nVODPort = 0;
    std::string m_vodUser;
    std::string m_vodPassword;  // compared by the next VOD login; wiped when the login goes
    std::map<int, SStreamSvrLogin> m_streamSvrLogins;  // key -> login
};
