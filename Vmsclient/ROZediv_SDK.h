#pragma once
// The C API of Vmsclient: the platform client (login, requests, pushes) and the media channels,
// local records and side libraries. Every export returns an int result (VmsclientError.h);
// callbacks return nothing and what they receive by pointer is lent for the call. Texts are
// NUL-terminated bytes in the process's ANSI code page (GBK by default).
#include <stdint.h>

// JYR_IET_PARAM: the image-enhancement library owns the record that its requests carry.
#include "../Clarifix/JYR_IET_SDK.h"
// ZVFV_CONVERT_PARAM: the converter owns the conversion request passed through to it.
#include "../Common/Media/Recaster/ZvfvConvertParam.h"

#define ROZEDIV_SDK_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

// ---- shared records -------------------------------------------------------------------------

// Integer form of a NodeId: node type 99 domain, 100 device, 101 to 103 channel kinds.
typedef struct NodeRecord {
    int32_t iPlatformID;
    int32_t iDomainID;
    int32_t iDeviceID;
    int32_t iChannelID;
    int32_t iNodeType;
} NodeRecord;

// Date-time record of the API.
typedef struct SdkDateTime {
    int16_t wYear;
    int16_t wMonth;
    int16_t wDay;
    int16_t wHour;
    int16_t wMinute;
    int16_t wSecond;
    int32_t iMilliSecond;
} SdkDateTime;

// The caller's video window; names its play channel, recording channel or local player.
typedef void* VmsWindowHandle;

typedef void (*JsonTextCallback)(const char* text, void* user);

// ---- core: session, events ------------------------------------------------------------------

typedef void (*NetEventNotifyCallback)(void* loginHandle, int event, void* user);
typedef void (*SrvEventNotifyCallback)(void* loginHandle, int event, const char* param, void* user);
typedef void (*SyncEventNotifyCallback)(const char* text, void* user);

ROZEDIV_SDK_API int ROZediv_SDK_GetSDKVersion(char* buffer, int* size);
ROZEDIV_SDK_API int ROZediv_SDK_Init(void);
ROZEDIV_SDK_API int ROZediv_SDK_UnInit(void);
ROZEDIV_SDK_API int ROZediv_SDK_Login(void** outHandle, const char* serverAddress, int port, const char* user,
                                      const char* password, int loginId);
ROZEDIV_SDK_API int ROZediv_SDK_Relogin(void* loginHandle);
ROZEDIV_SDK_API int ROZediv_SDK_Logout(void* loginHandle);
ROZEDIV_SDK_API int ROZediv_SDK_SetNetEventNotify(NetEventNotifyCallback callback, void* user);
ROZEDIV_SDK_API int ROZediv_SDK_SetSrvEventNotify(SrvEventNotifyCallback callback, void* user);
ROZEDIV_SDK_API int ROZediv_SDK_SetSyncEventNotify(SyncEventNotifyCallback callback, void* user);
// Old TV-wall entries: always -1, whatever the arguments (one function under three names).
ROZEDIV_SDK_API int ROZediv_SDK_ReqStreamToMatrix();
ROZEDIV_SDK_API int ROZediv_SDK_AddMatrixScenario();
ROZEDIV_SDK_API int ROZediv_SDK_GetMatrixScenario();

// ---- device tree, lists and status ----------------------------------------------------------

struct DeviceListNodeInfo;
struct DeviceStatusInfo;
struct DevAndChnStatusInfo;
struct GB28181CodeInfo;
typedef void (*AllNodeDataInfoCallback)(const char* deviceTreeJson, void* user);
typedef void (*DeviceListCallback)(const NodeRecord* node, const struct DeviceListNodeInfo* info, void* user);
typedef void (*DevAndChnStatusCallback)(const char* statusText, void* user);
typedef void (*GB28181CodeListCallback)(int count, const char* text2, const char* nodeIdText, const char* text1,
                                        int nodeType, void* user);
typedef void (*DeviceStatusNotifyCallback)(void* loginHandle, const NodeRecord* node, int statusType, void* user);

ROZEDIV_SDK_API int ROZediv_SDK_GetAllNodeDataInfo(void* loginHandle, int flag, AllNodeDataInfoCallback callback,
                                                   void* user, int waitMs);
ROZEDIV_SDK_API int ROZediv_SDK_GetDeviceList(void* loginHandle, int platformId, int domainId, int deviceId,
                                              int channelId, int nodeType, DeviceListCallback callback, void* user);
ROZEDIV_SDK_API int ROZediv_SDK_GetDevAndChnStatus(void* loginHandle, DevAndChnStatusCallback callback, void* user);
ROZEDIV_SDK_API int ROZediv_SDK_GetGB28181CodeList(void* loginHandle, GB28181CodeListCallback callback, void* user);
ROZEDIV_SDK_API int ROZediv_SDK_SetDeviceStatusNotify(DeviceStatusNotifyCallback callback, void* user);

// ---- device information, parameters and arming ----------------------------------------------

// A device's model, address and login as the platform keeps them (276 bytes).
typedef struct DeviceInfo {
    int32_t iSDKType;  // -1, or the maker SDK kind of the model
    char szIPAddress[128];
    int32_t iPort;  // for code-numbered models: the code number
    char szReserved1[4];
    char szLoginName[32];
    char szPassword[32];
    char szReserved2[68];
    int32_t iStreamType;  // StreamTypeCode of the model
} DeviceInfo;

ROZEDIV_SDK_API int ROZediv_SDK_GetDevicePara(void* loginHandle, NodeRecord node, const char* xml, int xmlLength,
                                              char** out);
ROZEDIV_SDK_API int ROZediv_SDK_SetDevicePara(void* loginHandle, int deviceId, const char* xml, int xmlLength);
ROZEDIV_SDK_API int ROZediv_SDK_GetDeviceType(void* loginHandle, NodeRecord node);
ROZEDIV_SDK_API int ROZediv_SDK_GetDeviceInfo(void* loginHandle, NodeRecord node, struct DeviceInfo* out);
ROZEDIV_SDK_API int ROZediv_SDK_GetDeviceExtInfo(void* loginHandle, NodeRecord node, int* encodeType);
ROZEDIV_SDK_API int ROZediv_SDK_DeploymentDefence(void* loginHandle, NodeRecord node, int commandType);

// ---- exclusive control locks ----------------------------------------------------------------

typedef struct LockDeviceRecord {
    int32_t iOperType;
    int32_t iLock;
    char szLockReason[128];
    int32_t iWallID;
} LockDeviceRecord;

struct DeviceLockStatus;
struct DeviceLockInfo;
typedef void (*DeviceLockStatusNotifyCallback)(void* loginHandle, const NodeRecord* node,
                                               const struct DeviceLockInfo* info, void* user);

ROZEDIV_SDK_API int ROZediv_SDK_LockDevice(void* loginHandle, int platformId, int domainId, int deviceId,
                                           int channelId, int nodeType, LockDeviceRecord record);
ROZEDIV_SDK_API int ROZediv_SDK_GetDeviceLockStatus(void* loginHandle, NodeRecord node, int operationType,
                                                    struct DeviceLockStatus** out);
ROZEDIV_SDK_API int ROZediv_SDK_SetDeviceLockStatusNotify(DeviceLockStatusNotifyCallback callback, void* user);

// ---- PTZ ------------------------------------------------------------------------------------

typedef struct CruiseCtrlRecord {
    int32_t iPlatformID;
    int32_t iDomainID;
    int32_t iDeviceID;
    int32_t iChannelID;
    int32_t iNodeType;
    int32_t iOperType;
    int32_t iCruiseID;
    int32_t iCruiseInterval;
    int32_t iCruiseSpeed;
    int32_t iCruiseOnce;
    int32_t iCruiseDefault;
    int32_t iTrackNum;
    const int32_t* pCruiseTrack;
    char szCruiseName[128];
    int32_t iOldTrackNum;
    const int32_t* pOldCruiseTrack;
} CruiseCtrlRecord;

struct PTZPresetInfo;
struct CruiseInfo;
struct PTZCtrlInfo;
typedef void (*PTZPresetCallback)(int index, const char* name, int defaultPreset, void* user);
typedef void (*CruiseInfoCallback)(const struct CruiseInfo* cruise, void* user);
typedef void (*PTZCtrlNotifyCallback)(void* loginHandle, int result, NodeRecord node, void* user);

ROZEDIV_SDK_API int ROZediv_SDK_PTZControl(void* loginHandle, NodeRecord node, int operationContent,
                                           int operationType, int extraParam, const char* name);
ROZEDIV_SDK_API int ROZediv_SDK_SetPTZPreset(void* loginHandle, NodeRecord node, int operationType, int index,
                                             const char* name);
ROZEDIV_SDK_API int ROZediv_SDK_GetPTZPreset(void* loginHandle, NodeRecord node, PTZPresetCallback callback,
                                             void* user);
ROZEDIV_SDK_API int ROZediv_SDK_SetDefaultPTZPreset(void* loginHandle, int presetIndex, NodeRecord node);
ROZEDIV_SDK_API int ROZediv_SDK_GetCruise(void* loginHandle, NodeRecord node, CruiseInfoCallback callback, void* user);
ROZEDIV_SDK_API int ROZediv_SDK_CruiseCtrl(void* loginHandle, CruiseCtrlRecord record);
ROZEDIV_SDK_API int ROZediv_SDK_PTZKeepWatch(void* loginHandle, NodeRecord node, int operationType, int* status);
ROZEDIV_SDK_API int ROZediv_SDK_SetPTZCtrlNotify(PTZCtrlNotifyCallback callback, void* user);

// ---- TV wall --------------------------------------------------------------------------------

typedef struct MatrixStreamCtrlInfo {
    int32_t iOperType;
    int32_t SysID;
    int32_t streamtype;
    char url[512];
    int32_t videotype;
    int32_t opentype;
    int32_t videoopertype;
    int32_t vmscloseall;
    int32_t vmsplatformid;
    int32_t reserved;
    int32_t devid;
    int32_t chnid;
    int32_t chntype;
    int32_t wallid;
    int32_t screenid;
    int32_t wndid;
} MatrixStreamCtrlInfo;

typedef struct MatrixScenarioScreen {
    int32_t screenid;
    int32_t wndnum;
    int32_t chnnum;
    int32_t* chninfo;
} MatrixScenarioScreen;

typedef struct MatrixScenarioInfo {
    int32_t scenarioid;
    int32_t vmsid;
    char name[128];
    int32_t ctrltype;
    int32_t starttime;
    int32_t runtime;
    int32_t pollinterval;
    int32_t configmode;
    int32_t screennum;
    MatrixScenarioScreen* screens;
} MatrixScenarioInfo;

// One camera-to-matrix map entry.
typedef struct MatrixIDMapInfo {
    int32_t iPlatformID;
    int32_t iDevID;
    int32_t iDevChannelID;
    int32_t iChannelType;
    char strChannelExtParam[1024];
} MatrixIDMapInfo;

// One configured control keyboard.
typedef struct KeyBoardInfo {
    int32_t nVMSID;
    char szKBName[128];
    int32_t nKBType;
    int32_t nKBInputType;
    char szUsrName[128];
    char szPsw[128];
    int32_t nPort;
    char szIP[128];
    int32_t nSerialPort;
    char szSerialParam[512];
    int32_t nSerialType;
    int32_t nUseType;
} KeyBoardInfo;

typedef struct MatrixScenarioState {
    int32_t scenarioid;
    int32_t state;
} MatrixScenarioState;

typedef struct MatrixSplitScreenInfo {
    int32_t screenid;
    int32_t wndnum;
    int32_t wallid;
} MatrixSplitScreenInfo;

// The caller owns hidewnd (hidecount entries).
typedef struct MatrixSpliceInfo {
    int32_t start;
    int32_t end;
    int32_t show;
    int32_t hidecount;
    int32_t* hidewnd;
} MatrixSpliceInfo;

typedef struct SplicerInfo {
    int32_t id;
    char name[128];
    int32_t vmsid;
    int32_t vender;
    char param[128];
    int32_t address;
    char matrixscreen[1024];
    int32_t chnnum;
    char splicerscreen[1024];
    char spliteinfo[128];
    int32_t usetype;
} SplicerInfo;

// Envelope of the wall pushes: data points to the variant record of iOperType (length bytes),
// or is null with length 0.
typedef struct MatrixSynInfo {
    int32_t iOperType;
    int32_t length;
    void* data;
} MatrixSynInfo;

// Keyboard command of push 829.
typedef struct MatrixCommandInfo {
    int32_t nparam;
    char uuid[128];
    int32_t ncommandid;
    int32_t nwaram;
} MatrixCommandInfo;

// Records of push 831.
typedef struct MatrixServiceState {
    int32_t iMasterID;
    int32_t iOnLine;
} MatrixServiceState;

typedef struct MatrixDecoderInfo {
    char dcname[128];
    char dcip[16];
    char vmdcsname[128];
    int32_t dcid;
    int32_t online;
} MatrixDecoderInfo;

typedef struct MatrixDecodeServerInfo {
    char vmdcsname[128];
    int32_t vmsid;
    int32_t vmdcsid;
    int32_t online;
} MatrixDecodeServerInfo;

typedef void (*MatrixInfoCallback)(const char* text, int length, void* user);
typedef void (*OperMatrixCallback)(int result, const char* holderUserName, int holderUserLevel, const char* holderIP,
                                   unsigned short holderPort, int matrixId, void* user);
typedef void (*MatrixIDMapCallback)(const MatrixIDMapInfo* entry, void* user);
typedef void (*KeyBoardInfoCallback)(const KeyBoardInfo* keyboard, void* user);
typedef void (*MatrixScenarioCallback)(const MatrixScenarioInfo* scenario, void* user);
typedef void (*ScenarioStateCallback)(const MatrixScenarioState* state, void* user);
typedef void (*PollingInfoCallback)(const char* text, void* user);
typedef void (*SplicerInfoCallback)(const SplicerInfo* splicer, void* user);
typedef void (*MatrixDataSynNotifyCallback)(void* loginHandle, const MatrixSynInfo* info, int iOperType, int sysId,
                                            int screenId, void* user);
typedef void (*MatrixStatusSynNotifyCallback)(void* loginHandle, const MatrixSynInfo* info, int sysId, void* user);

ROZEDIV_SDK_API int ROZediv_SDK_GetMatrixInfo(void* loginHandle, MatrixInfoCallback callback, void* user);
ROZEDIV_SDK_API int ROZediv_SDK_OperMatrix(void* loginHandle, int matrixId, int lock, const char* userName,
                                           int userLevel, OperMatrixCallback callback, void* user);
ROZEDIV_SDK_API int ROZediv_SDK_ReqStreamToMatrix_V4(void* loginHandle, int platformId, int domainId, int deviceId,
                                                     int channelId, int channelType, MatrixStreamCtrlInfo* info);
ROZEDIV_SDK_API int ROZediv_SDK_GetMatrixIDMap(void* loginHandle, MatrixIDMapCallback callback, void* user);
ROZEDIV_SDK_API int ROZediv_SDK_GetKeyBoardInfo(void* loginHandle, KeyBoardInfoCallback callback, void* user);
ROZEDIV_SDK_API int ROZediv_SDK_AddMatrixScenario_V4(void* loginHandle, int operation, MatrixScenarioInfo* scenario);
ROZEDIV_SDK_API int ROZediv_SDK_GetMatrixScenario_V4(void* loginHandle, int scenarioId, MatrixScenarioCallback callback,
                                                     void* user);
ROZEDIV_SDK_API int ROZediv_SDK_OperMatrixScenario(void* loginHandle, int vmsId, int scenarioId, int operation);
ROZEDIV_SDK_API int ROZediv_SDK_GetScenarioState_V4(void* loginHandle, ScenarioStateCallback callback, void* user);
ROZEDIV_SDK_API int ROZediv_SDK_GetPollingInfo(void* loginHandle, PollingInfoCallback callback, void* user);
ROZEDIV_SDK_API int ROZediv_SDK_MatrixSwitchScreen_V4(void* loginHandle, const struct MatrixSplitScreenInfo* split);
ROZEDIV_SDK_API int ROZediv_SDK_StartSplite_V4(void* loginHandle, const struct MatrixSpliceInfo* splice);
ROZEDIV_SDK_API int ROZediv_SDK_StopSplite_V4(void* loginHandle, const struct MatrixSpliceInfo* splice);
ROZEDIV_SDK_API int ROZediv_SDK_OpenSplite_V4(void* loginHandle);
ROZEDIV_SDK_API int ROZediv_SDK_CloseSplite_V4(void* loginHandle);
ROZEDIV_SDK_API int ROZediv_SDK_GetSplicerInfo_V4(void* loginHandle, SplicerInfoCallback callback, void* user);
ROZEDIV_SDK_API int ROZediv_SDK_SaveLastSplite_V4(void* loginHandle, const char* lastSplice);
ROZEDIV_SDK_API int ROZediv_SDK_SetMatrixDataSynNotify(MatrixDataSynNotifyCallback callback, void* user);
ROZEDIV_SDK_API int ROZediv_SDK_SetMatrixStatusSynNotify(MatrixStatusSynNotifyCallback callback, void* user);

// ---- live stream URL and capture log --------------------------------------------------------

ROZEDIV_SDK_API int ROZediv_SDK_GetRealVideoURLByBMS(void* loginHandle, NodeRecord node, int streamType, char* url,
                                                     int* urlLength);
ROZEDIV_SDK_API int ROZediv_SDK_StreamCaptureNotifyToBMS(void* loginHandle, NodeRecord node, int captureResult);

// ---- recording queries, URLs and platform recording ------------------------------------------

typedef struct RecordFileQueryParam {
    int32_t iDstPlatformID;
    int32_t iStorageType;
    int32_t iRelevantReason;
    char szStartTime[128];
    char szEndTime[128];
    int32_t iLocked;
    int32_t iSortWay;
    int32_t iStartRowIndex;
    int32_t iWantedRcdNum;
} RecordFileQueryParam;

typedef struct RecordTimeQueryParam {
    int32_t iDstPlatformID;
    int32_t iStorageType;
    int32_t iRelevantReason;
    char szStartTime[128];
    char szEndTime[128];
    int32_t iLocked;
} RecordTimeQueryParam;

typedef struct RecordURLParam {
    int32_t iRequestType;
    int32_t iDstPlatformID;
    int32_t iStorageType;
    int32_t iRelevantReason;
    char szFileName[512];
    char szStartTime[128];
    char szEndTime[128];
    char szPlayTime[128];
} RecordURLParam;

typedef struct RecordLockParam {
    char szFileName[128];
    int32_t iOperation;
    int32_t iStorageType;
    int32_t iLockTimeLen;
} RecordLockParam;

typedef struct RecordMonthParam {
    int32_t iVersion;
    int32_t iPlatformID;
    int32_t iDevID;
    int32_t iChnID;
    int32_t iStorageType;
    int32_t iYear;
    int32_t iMonth;
} RecordMonthParam;

// One recording file of a file query (1048 bytes).
typedef struct RecordFileInfo {
    int32_t iStorageType;  // 2: a file of the local index
    int32_t iRelevantReason;
    int32_t iLockState;  // 1 unlocked, 2 locked
    uint32_t uiFileSize;
    char szStartTime[128];
    char szEndTime[128];
    char szLockStartTime[128];
    char szLockEndTime[128];
    char szFileName[512];
    int32_t iRowIndex;
    int32_t iTotals;  // matching files in all pages
} RecordFileInfo;

// One recorded time segment of a channel.
typedef struct RecordTimeInfo {
    int32_t iStorageType;
    int32_t iRelevantReason;
    int32_t iLocked;
    char szStartTime[128];
    char szEndTime[128];
    char szLockStartTime[128];
    char szLockEndTime[128];
} RecordTimeInfo;

// One channel's result of a platform recording start.
typedef struct VODSRecordResult {
    int32_t iResultCounts;
    char szFileName[128];
    int64_t iTaskID;  // what the stop takes
    int32_t iPlatformID;
    int32_t iDevID;
    int32_t iChnID;
    int32_t iChnType;
} VODSRecordResult;

typedef void (*RecordFileQueryCallback)(const NodeRecord* node, const RecordFileInfo* file, void* user);
typedef void (*RecordTimeQueryCallback)(const NodeRecord* node, const RecordTimeInfo* span, void* user);
typedef void (*VODSRecordResultCallback)(const VODSRecordResult* result, void* user);
// version, then 32 record ids of the month (unused slots 0).
typedef void (*RecordMonthCallback)(int version, const uint16_t* recordIds, void* user);

ROZEDIV_SDK_API int ROZediv_SDK_RecordFileQuery(void* loginHandle, NodeRecord node, RecordFileQueryParam query,
                                                RecordFileQueryCallback callback, void* user);
ROZEDIV_SDK_API int ROZediv_SDK_RecordTimeQuery(void* loginHandle, NodeRecord node, RecordTimeQueryParam query,
                                                RecordTimeQueryCallback callback, void* user);
ROZEDIV_SDK_API int ROZediv_SDK_GetRecordURLByBMS(void* loginHandle, NodeRecord node, RecordURLParam param, char* url,
                                                  int* urlLength);
ROZEDIV_SDK_API int ROZediv_SDK_StartVODSRecord(void* loginHandle, NodeRecord node, int maxRecordTime,
                                                VODSRecordResultCallback callback, void* user);
ROZEDIV_SDK_API int ROZediv_SDK_StopVODSRecord(void* loginHandle, NodeRecord node, int taskId);
ROZEDIV_SDK_API int ROZediv_SDK_StartDevManualRecord(void* loginHandle, NodeRecord node, int maxRecordTime);
ROZEDIV_SDK_API int ROZediv_SDK_StopDevManualRecord(void* loginHandle, NodeRecord node);
ROZEDIV_SDK_API int ROZediv_SDK_VODSRecordLock(void* loginHandle, NodeRecord node, RecordLockParam param);
ROZEDIV_SDK_API int ROZediv_SDK_RecordMonthRetrieval(void* loginHandle, RecordMonthParam param,
                                                     RecordMonthCallback callback, void* user);

// ---- alarms ---------------------------------------------------------------------------------

typedef struct AlarmNodeQuery {
    int32_t iAlarmType;
    int32_t iAlarmLevel;
    int32_t iAlarmSourceType;
    int32_t iAlarmStatus;
    char szStartTime[128];
    char szEndTime[128];
    int32_t iPageIndex;
    int32_t iPageSize;
} AlarmNodeQuery;

typedef struct AlarmKeywordQuery {
    char szKeyName[128];
    char szDescriKey[128];
    int32_t iNodeType;
    int32_t iAlarmType;
    int32_t iAlarmLevel;
    int32_t iAlarmSourceType;
    int32_t iAlarmStatus;
    char szStartTime[128];
    char szEndTime[128];
    int32_t iPageIndex;
    int32_t iPageSize;
} AlarmKeywordQuery;

// One alarm of a history page.
typedef struct AlarmQueryItem {
    int64_t iAlarmID;
    int32_t iDomainID;
    int32_t iAlarmRepeatNum;
    int32_t iAlarmShieldTime;
    int32_t iAlarmType;
    int32_t iAlarmLevel;
    int32_t iDeviceType;
    int32_t iAlarmStatus;
    char szAlarmTime[128];
    char szDomainName[128];
    char szDeviceName[128];
    char szChannelName[128];
    char szDescriKey[128];
    int32_t iPageIndex;
    int32_t iTotalAlarmNum;
} AlarmQueryItem;

// One pushed alarm. iLinkageKind: 0 no channel linkage, 1 linked to a channel, 2 linked with
// local recording.
typedef struct AlarmPushRecord {
    int64_t iAlarmID;
    int32_t iDeviceType;
    char szSourceNode[128];
    int32_t iAlarmType;
    int32_t iAlarmLevelType;
    int32_t iLinkageKind;
    char szLinkageNode[128];
    char szAlarmTime[128];
    int32_t iLinkageMark;
    char szInfo[256];
} AlarmPushRecord;

struct TransparentAlarmInfo;
typedef void (*AlarmInfoQueryCallback)(const NodeRecord* node, const AlarmQueryItem* alarm, void* user);
typedef void (*AlarmEventNotifyCallback)(void* loginHandle, const NodeRecord* source, const NodeRecord* linked,
                                         const AlarmPushRecord* alarm, void* user);
typedef void (*TransparentAlarmNotifyCallback)(const char* text, void* user);

ROZEDIV_SDK_API int ROZediv_SDK_QueryAlarmInfoByNode(void* loginHandle, NodeRecord node, AlarmNodeQuery query,
                                                     AlarmInfoQueryCallback callback, void* user);
ROZEDIV_SDK_API int ROZediv_SDK_QueryAlarmInfoByKeyword(void* loginHandle, AlarmKeywordQuery query,
                                                        AlarmInfoQueryCallback callback, void* user);
ROZEDIV_SDK_API int ROZediv_SDK_ClientManualAlarm(void* loginHandle, NodeRecord node, const char* alarmTime,
                                                  const char* description);
ROZEDIV_SDK_API int ROZediv_SDK_MobileClientAlarm(void* loginHandle, int platformId, int deviceId, int alarmType,
                                                  const char* alarmTime, const char* description);
ROZEDIV_SDK_API int ROZediv_SDK_IntelligentVideoServerAlarm(void* loginHandle, const char* xml);
ROZEDIV_SDK_API int ROZediv_SDK_AlarmConfirm(void* loginHandle, int count, const int64_t* alarmIds,
                                             const int32_t* statuses);
ROZEDIV_SDK_API int ROZediv_SDK_SetAlarmEventNotify(AlarmEventNotifyCallback callback, void* user);
ROZEDIV_SDK_API int ROZediv_SDK_SetTransparentAlarmNotify(TransparentAlarmNotifyCallback callback, void* user);

// ---- AR labels ------------------------------------------------------------------------------

typedef struct ARLabelPoint {
    int32_t x;
    int32_t y;
} ARLabelPoint;

typedef struct ARLabelInfo {
    int32_t enType;
    int32_t iLableID;
    int32_t iLevel;
    ARLabelPoint points[20];
    int32_t iPosNum;
    char szContent[2048];
    char szSubContent[2048];
    char szLink[256];
    char szCmdLine[256];
} ARLabelInfo;

typedef struct ARLabelItem {
    int32_t enType;
    int32_t iLableID;
    int32_t iLevel;
    int32_t x;
    int32_t y;
    char szContent[256];
    char szSubContent[256];
    char szLink[256];
    char szCmdLine[256];
} ARLabelItem;

typedef void (*ARLabelQueryCallback)(int count, const ARLabelItem* labels, void* user);

ROZEDIV_SDK_API int ROZediv_SDK_OperARLabel(void* loginHandle, NodeRecord node, int operation, ARLabelInfo label);
ROZEDIV_SDK_API int ROZediv_SDK_QueryARLabelInfo(void* loginHandle, NodeRecord node, ARLabelQueryCallback callback,
                                                 void* user);

// ---- platform information, per-user data, administration -----------------------------------

typedef struct HotSpotQueryInfo {
    int32_t nHotspotType;
    char szBeginTime[64];
    char szEndTime[64];
    int32_t nHotspotChnNum;
} HotSpotQueryInfo;

typedef struct LayoutOperInfo {
    int32_t iID;
    int32_t iOperType;
    int32_t iIsDefault;
    char szLayoutName[128];
    int32_t iLayoutInfoLen;
    const char* szLayoutInfo;
} LayoutOperInfo;

// One page of the operation journal: the counts the platform reported and its whole reply.
typedef struct JournalQueryResult {
    int32_t iTotalRows;  // rows that match the query ("iTotalRows")
    int32_t iRowStart;   // first row of this page ("iRowStart", else the row asked for)
    int32_t iPageRows;   // rows asked for ("iPageRows", else the count asked for)
    int32_t iRowNums;    // rows in this page ("iRowNums")
    const char* szJson;  // the reply's "Message" printed as formatted JSON
} JournalQueryResult;

typedef struct UserOnlineStatusInfo {
    char szUserName[32];
    int32_t bOnline;
    uint16_t iLoginPort;
    char szUserIP[16];
    char szLoginTime[32];
    char szBMSCurrentTime[32];
} UserOnlineStatusInfo;

// One storage server (slave).
typedef struct SlaverInfo {
    int32_t iSrvID;
    int32_t iRole;
    int16_t bOnline;
    uint16_t iLoginPort;
    char szServiceIP[16];
    char reserved1[48];
    char szLoginTime[32];
    char reserved2[96];
} SlaverInfo;

// One disk of a storage server.
typedef struct DiskInfo {
    int32_t iSrvID;
    char UUID[64];
    char szDiskLabel[256];
    char reserved1[4];
    int64_t iTotalSize;
    int64_t iFreeSize;
    int64_t iLockSize;
    int32_t iEnable;
    int32_t iRole;
    int32_t bActive;
    char szServiceIP[16];
    char reserved2[4];
} DiskInfo;

typedef void (*SysInfoCallback)(int id, const char* name, void* user);
typedef void (*JournalQueryCallback)(const JournalQueryResult* page, void* user);
typedef void (*LastPlayInfoCallback)(const char* nodeId, int windowId, void* user);
typedef void (*LogicGroupInfoCallback)(const char* text, int length, void* user);
typedef void (*GroupCircleInfoCallback)(const char* groupInfo, int groupInfoLength, const char* schemaInfo,
                                        int schemaInfoLength, void* user);
typedef void (*UserOnlineStatusCallback)(const UserOnlineStatusInfo* info, void* user);
// disk points at the record's UUID field: the DiskInfo from its second field on.
typedef void (*DiskInfoCallback)(int iSrvID, const void* disk, void* user);
typedef void (*DiskRunningInfoCallback)(const DiskInfo* disk, void* user);
typedef void (*SlaverInfoCallback)(const SlaverInfo* slaver, void* user);

ROZEDIV_SDK_API int ROZediv_SDK_GetPlatVersion(void* loginHandle, char* buffer, unsigned int* size);
ROZEDIV_SDK_API int ROZediv_SDK_GetPlatformID(void* loginHandle, int* platformId);
ROZEDIV_SDK_API int ROZediv_SDK_QuerySysInfo(void* loginHandle, int requestType, SysInfoCallback callback, void* user);
ROZEDIV_SDK_API int ROZediv_SDK_JournalQuery(void* loginHandle, const char* czFuncName, const char* czArgs,
                                             int iRowStart, int iPageRows, JournalQueryCallback callback, void* user);
ROZEDIV_SDK_API int ROZediv_SDK_GetUserRightInfo(void* loginHandle, int ignored1, const char* szOut, int ignored2,
                                                 JsonTextCallback callback, void* user);
ROZEDIV_SDK_API int ROZediv_SDK_SaveLastPlayInfo(void* loginHandle, const NodeRecord* const* nodes,
                                                 const int* windowIds, int count);
ROZEDIV_SDK_API int ROZediv_SDK_GetLastPlayInfo(void* loginHandle, LastPlayInfoCallback callback, void* user);
ROZEDIV_SDK_API int ROZediv_SDK_SaveLogicGroupInfo(void* loginHandle, const char* text, int length);
ROZEDIV_SDK_API int ROZediv_SDK_GetLogicGroupInfo(void* loginHandle, LogicGroupInfoCallback callback, void* user);
ROZEDIV_SDK_API int ROZediv_SDK_SaveGroupCircleInfo(void* loginHandle, const char* groupInfo, int groupInfoLength,
                                                    const char* schemaInfo, int schemaInfoLength);
ROZEDIV_SDK_API int ROZediv_SDK_GetGroupCircleInfo(void* loginHandle, GroupCircleInfoCallback callback, void* user);
ROZEDIV_SDK_API int ROZediv_SDK_GetLayoutInfo(void* loginHandle, JsonTextCallback callback, void* user);
ROZEDIV_SDK_API int ROZediv_SDK_OperLayOut(void* loginHandle, LayoutOperInfo layout);
ROZEDIV_SDK_API int ROZediv_SDK_PollingOper(void* loginHandle, const char* json);
ROZEDIV_SDK_API int ROZediv_SDK_GetHotSpot(void* loginHandle, HotSpotQueryInfo query, JsonTextCallback callback,
                                           void* user);
ROZEDIV_SDK_API int ROZediv_SDK_ControlDevice(void* loginHandle, NodeRecord node, int iOperType, int iEnable);
ROZEDIV_SDK_API int ROZediv_SDK_ConfirmDataUpdate(void* loginHandle);
ROZEDIV_SDK_API int ROZediv_SDK_UpdateNoticeToBMS(void* loginHandle, const char* platformId);
ROZEDIV_SDK_API int ROZediv_SDK_SendJsonMsgToBms(void* loginHandle, int commandId, const char* json);
ROZEDIV_SDK_API int ROZediv_SDK_ForceUserOffline(void* loginHandle, const char* userName, const void* reserved);
ROZEDIV_SDK_API int ROZediv_SDK_GetUserOnlineStatusInfo(void* loginHandle, UserOnlineStatusCallback callback,
                                                        void* user);
ROZEDIV_SDK_API int ROZediv_SDK_GetCascadeDownBMSInfo(void* loginHandle, JsonTextCallback callback, void* user);
ROZEDIV_SDK_API int ROZediv_SDK_ConnectDownBMSInfo(void* loginHandle, const char* szDownBMSInfo, int ignored,
                                                   JsonTextCallback callback, void* user);
ROZEDIV_SDK_API int ROZediv_SDK_GetDiskInfo(void* loginHandle, DiskInfoCallback callback, void* user);
ROZEDIV_SDK_API int ROZediv_SDK_GetDiskRuningInfo(void* loginHandle, DiskRunningInfoCallback callback, void* user);
ROZEDIV_SDK_API int ROZediv_SDK_GetSlaverRuningInfo(void* loginHandle, SlaverInfoCallback callback, void* user);
ROZEDIV_SDK_API int ROZediv_SDK_IncrementUpdateNotify(void* loginHandle, const char* json);
ROZEDIV_SDK_API int ROZediv_SDK_NotifyCascadeDataChange(void* loginHandle, const char* platformIds);
ROZEDIV_SDK_API int ROZediv_SDK_LowDataSyncNoticeToBms(void* loginHandle, const char* platformIds);

// ---- media channels, local records and side libraries ---------------------------------------
// The by-value records and callback shapes of this section belong to the media channels; the
// fields below are the ones the forwarders hand on unchanged.

// Live URL request through a stream server (276 bytes); the fields are the server library's.
typedef struct StreamServerURLRequest {
    int32_t iStreamType;
    char szDeviceAddress[128];
    uint16_t wDevicePort;
    int32_t iChannel;
    char szUserName[32];
    char szPassword[32];
    int32_t iDeviceType;
    char szDeviceId[32];
    char szReserved[32];
    int32_t iReserved;  // not passed on
} StreamServerURLRequest;

// Recording URL request through a VOD server (516 bytes); times "year-month-day h:m:s".
typedef struct VodServerURLRequest {
    char szFileName[256];
    char szStartTime[128];
    char szEndTime[128];
    int32_t iValue;
} VodServerURLRequest;

// The 1176-byte record of one recording written locally: records/DownloadRecord.h.
typedef struct DownloadRecord DownloadRecord;

typedef struct RecordDownloadInfo {
    char szURL[1024];
    char szFileName[512];
    NodeRecord node;
    char szStartTime[128];
    char szEndTime[128];
} RecordDownloadInfo;

// Voice-talk request through a stream server (272 bytes); the fields are the server library's.
typedef struct StreamServerTalkInfo {
    int32_t iAudioType;
    char szDeviceAddress[128];
    int32_t iDevicePort;
    int32_t iChannel;
    char szUserName[32];
    char szPassword[32];
    int32_t iDeviceType;
    char szDeviceId[32];
    char szReserved[32];
} StreamServerTalkInfo;


typedef void (*DrawCallback)(VmsWindowHandle window, void* dc, void* user);
// source: 0 a channel's stream (window set), 3 the VOD server, 4 the stream server (window 0).
typedef void (*ExceptionEventNotifyCallback)(int stream, int source, int code, VmsWindowHandle window, void* user);
typedef void (*DecodedFrameCallback)(int port, const char* frame, int size, const void* frameInfo,
                                     const int* pictureTime, void* user, int reserved);
// First picture of an opened stream: (0, user).
typedef void (*ImageFrameNotifyCallback)(int zero, void* user);
typedef void (*LocalPlayProgressCallback)(VmsWindowHandle window, int progress, void* user);
typedef void (*InstantReplayCallback)(int kind, int value1, int value2, int value3, void* user);
typedef void (*ConvertProgressCallback)(int taskId, int progress, int status, void* user);
// The plug-in's AR callbacks, relayed with the first argument 0 and the window's user value.
typedef void (*ARLabelCallback)(intptr_t source, intptr_t value1, intptr_t value2, const void* label, void* user);
typedef void (*ARParamCallback)(intptr_t source, const char* param, void* user);
typedef void (*ARLabelQueryExCallback)(int count, const ARLabelItem* labels, void* user);

ROZEDIV_SDK_API int ROZediv_SDK_SetLocalDevColor(VmsWindowHandle window, int region, int brightness, int contrast,
                                                 int saturation, int hue, int store, int platformId, int domainId,
                                                 int deviceId, int channelId, int nodeType, const char* userName);
ROZEDIV_SDK_API int ROZediv_SDK_GetLocalDevColor(VmsWindowHandle window, int platformId, int domainId, int deviceId,
                                                 int channelId, int nodeType, int unused, int fromDatabase,
                                                 const char* userName, char* out, int outSize);
ROZEDIV_SDK_API int ROZediv_SDK_SetExceptionEventNotify(ExceptionEventNotifyCallback callback, void* user);
ROZEDIV_SDK_API int ROZediv_SDK_LoginStreamSvr(int* serverHandle, const char* address, int port, const char* user,
                                               const char* password);
ROZEDIV_SDK_API int ROZediv_SDK_LogoutStreamSvr(int serverHandle);
ROZEDIV_SDK_API int ROZediv_SDK_GetRealVideoURLBySS(int serverHandle, StreamServerURLRequest request, char* url,
                                                    int* urlLength);
ROZEDIV_SDK_API int ROZediv_SDK_PlayRealVideo(VmsWindowHandle window, const char* url, DrawCallback draw,
                                              void* drawUser);
ROZEDIV_SDK_API int ROZediv_SDK_PlayRealVideoEx(VmsWindowHandle window, const char* url, DrawCallback draw,
                                                void* drawUser);
ROZEDIV_SDK_API int ROZediv_SDK_CloseRealVideo(VmsWindowHandle window);
ROZEDIV_SDK_API int ROZediv_SDK_EnableVideoDecode(VmsWindowHandle window, int flag);
ROZEDIV_SDK_API int ROZediv_SDK_StreamCapture(VmsWindowHandle window, const char* filePath);
ROZEDIV_SDK_API int ROZediv_SDK_SetDisplayRegion(VmsWindowHandle window, int regionIndex, void* region,
                                                 VmsWindowHandle regionWindow, int enable);
ROZEDIV_SDK_API int ROZediv_SDK_GetPictureResolution(VmsWindowHandle window, int* width, int* height);
ROZEDIV_SDK_API int ROZediv_SDK_RefreshPlay(VmsWindowHandle window, int region);
ROZEDIV_SDK_API int ROZediv_SDK_OpenRealTimeStream(const char* url, int* streamHandle, DecodedFrameCallback callback,
                                                   void* user);
ROZEDIV_SDK_API int ROZediv_SDK_CloseRealTimeStream(int streamHandle);
ROZEDIV_SDK_API int ROZediv_SDK_SetImageFrameNotify(VmsWindowHandle window, ImageFrameNotifyCallback callback,
                                                    void* user);
ROZEDIV_SDK_API int ROZediv_SDK_LoginVODSvr(int* serverHandle, const char* address, int port, const char* user,
                                            const char* password);
ROZEDIV_SDK_API int ROZediv_SDK_LogoutVODSvr(int serverHandle);
ROZEDIV_SDK_API int ROZediv_SDK_GetRecordURLByVODSvr(int serverHandle, VodServerURLRequest request, char* url,
                                                     int* urlLength);
ROZEDIV_SDK_API int ROZediv_SDK_PlayRecord(VmsWindowHandle window, const char* url, DrawCallback draw, void* drawUser);
ROZEDIV_SDK_API int ROZediv_SDK_PlayRecordCtrl(VmsWindowHandle window, int controlType, int value1, int value2);
ROZEDIV_SDK_API int ROZediv_SDK_Refresh(VmsWindowHandle window);
ROZEDIV_SDK_API int ROZediv_SDK_GetPlayRecordStamp(VmsWindowHandle window, int* time);
ROZEDIV_SDK_API int ROZediv_SDK_VoiceListening(VmsWindowHandle window, int on, int parameter);
ROZEDIV_SDK_API int ROZediv_SDK_SetListeningVolumn(VmsWindowHandle window, int volume);
ROZEDIV_SDK_API int ROZediv_SDK_SetPlayLoacalProgress(LocalPlayProgressCallback callback, void* user);
ROZEDIV_SDK_API int ROZediv_SDK_PlayLocalRecord(VmsWindowHandle window, const char* filePath, int* out);
ROZEDIV_SDK_API int ROZediv_SDK_PlayLocalRecordCtrl(VmsWindowHandle window, int controlType, int value1, int value2);
ROZEDIV_SDK_API int ROZediv_SDK_GetPlayLocalRecordStamp(VmsWindowHandle window, int* time);
// Cuts the span [startTime, endTime] of the QRF recording sourcePath into the new file targetPath
// (the first path is the file made; a target that is the source is refused). The cut takes the
// target's name only when complete: a failure leaves an earlier file of that name as it was.
ROZEDIV_SDK_API int ROZediv_SDK_StartDownloadLocalRecord(const char* targetPath, const char* sourcePath,
                                                         int startTime, int endTime, int* taskHandle);
// The position answers 100 only once the cut is complete; a stop before then makes no file and
// answers VMS_CUT_INCOMPLETE (10091).
ROZEDIV_SDK_API int ROZediv_SDK_StopDownloadLocalRecord(int taskHandle);
ROZEDIV_SDK_API int ROZediv_SDK_GetDownloadLocalRecordTimeStamp(int taskHandle, unsigned* time);
ROZEDIV_SDK_API int ROZediv_SDK_GetDownloadLocalRecordPos(int taskHandle, int* position);
ROZEDIV_SDK_API int ROZediv_SDK_DeleteLocalRecordFileRecord(const char* filePath);
ROZEDIV_SDK_API int ROZediv_SDK_StartDownload(DownloadRecord download, const char* devDomainJson,
                                              int* downloadHandle);
ROZEDIV_SDK_API int ROZediv_SDK_StopDownload(int downloadHandle, const char* text);
ROZEDIV_SDK_API int ROZediv_SDK_GetRecordDownloadTimeStamp(int downloadHandle, int* time);
ROZEDIV_SDK_API int ROZediv_SDK_GetRecordDownloadSpeed(int downloadHandle, int* speed);
ROZEDIV_SDK_API int ROZediv_SDK_SetRecordDownloadTimesSpeed(int downloadHandle, int speedMultiple);
ROZEDIV_SDK_API int ROZediv_SDK_StartRecordSlice(const char* url, const char* picturePath);
ROZEDIV_SDK_API int ROZediv_SDK_StopRecordSlice(void);
ROZEDIV_SDK_API int ROZediv_SDK_GetSliceImgByPage(int page, int pageSize, int value1, void* value2, int* count);
ROZEDIV_SDK_API int ROZediv_SDK_RecordSliceSetPoint(int timePoint);
ROZEDIV_SDK_API int ROZediv_SDK_InitInstantReplay(VmsWindowHandle window, int bufferSeconds,
                                                  InstantReplayCallback callback, void* user);
ROZEDIV_SDK_API int ROZediv_SDK_UnInitInstantReplay(VmsWindowHandle window);
// The last argument is the window the replay plays into (operation 0).
ROZEDIV_SDK_API int ROZediv_SDK_InstantReplayOperator(VmsWindowHandle window, int operation, int parameter1,
                                                      int parameter2, const char* path, VmsWindowHandle targetWindow);
ROZEDIV_SDK_API int ROZediv_SDK_StartLocalRecord(VmsWindowHandle window, int platformId, int domainId, int deviceId,
                                                 int channelId, int nodeType, const char* filePath,
                                                 const char* text);
ROZEDIV_SDK_API int ROZediv_SDK_StopLocalRecord(VmsWindowHandle window);
ROZEDIV_SDK_API int ROZediv_SDK_OpenRecordStream(const char* url, int* streamHandle, DecodedFrameCallback callback,
                                                 void* user);
ROZEDIV_SDK_API int ROZediv_SDK_RecordStreamCtrl(int streamHandle, int controlType, int value1, int value2);
ROZEDIV_SDK_API int ROZediv_SDK_GetRecordStreamStamp(int streamHandle, int* time);
ROZEDIV_SDK_API int ROZediv_SDK_ConvertStart(const ZVFV_CONVERT_PARAM* task, int* taskId, ConvertProgressCallback callback,
                                             void* user);
ROZEDIV_SDK_API int ROZediv_SDK_ConvertStop(int taskId);
ROZEDIV_SDK_API int ROZediv_SDK_Clarifix(const char* inputPath, const char* outputPath, int x, int y, int height,
                                         int width, int algorithmType);
// The algorithm is the record's type.
ROZEDIV_SDK_API int ROZediv_SDK_Clarifix_Ex(const char* inputPath, const char* outputPath, int x, int y, int height,
                                            int width, JYR_IET_PARAM param);
ROZEDIV_SDK_API int ROZediv_SDK_SetARLableCallBack(VmsWindowHandle window, ARLabelCallback callback, void* user);
ROZEDIV_SDK_API int ROZediv_SDK_SetARParamCallBack(VmsWindowHandle window, ARParamCallback callback, void* user);
ROZEDIV_SDK_API int ROZediv_SDK_GetFreeARLabelID(VmsWindowHandle window, int* id);
ROZEDIV_SDK_API int ROZediv_SDK_ARXYConversion(VmsWindowHandle window, int x, int y, int* outX, int* outY);
ROZEDIV_SDK_API int ROZediv_SDK_AREnabel(VmsWindowHandle window, int flag);
ROZEDIV_SDK_API int ROZediv_SDK_QueryARLabelInfoEx(VmsWindowHandle window, ARLabelQueryExCallback callback, void* user);
ROZEDIV_SDK_API int ROZediv_SDK_StartVoiceTalkByDev(int* talkHandle, const char* address, int port, const char* user,
                                                    const char* password, int deviceType);
ROZEDIV_SDK_API int ROZediv_SDK_StopVoiceTalk(int talkHandle);
ROZEDIV_SDK_API int ROZediv_SDK_SSStartVoiceTalk(int serverHandle, int* talkHandle, const StreamServerTalkInfo* talk);
ROZEDIV_SDK_API int ROZediv_SDK_SSStopTalk(int talkHandle);
ROZEDIV_SDK_API int ROZediv_SDK_SSSendVoiceData(int talkHandle, const char* data, int length);

#ifdef __cplusplus
}
#endif
