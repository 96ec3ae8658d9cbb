/*
 * Declares the flat C entry points through which a host drives live view, record playback,
 * downloads, a TV wall, PTZ, file conversion and voice talk. The host holds no objects: it names
 * its target with plain values, such as a window id plus a pane index, a matrix id with screen and
 * wnd, a stream server key, or a task handle passed from a start call to its stop. Answers travel
 * back through the return value, an out pointer, or a callback with a user pointer. C linkage
 * keeps parameter types out of the exported names, so a changed signature still links with an
 * already built host, which then passes wrong arguments; change declaration, definition and host
 * together.
 */
#pragma once
// Monidesk's C interface for its host. Every export returns an int result (MonideskError.h beside
// the client SDK's VmsclientError.h) unless it is declared void; texts are 8-bit in the ANSI code
// page and read during the call only; a JSON out parameter receives a malloc'd text that the host
// frees.
#include "HostNotify.h"
#include "MainControl/MainControl.h"
#include "VideoSDKMgt/VideoSDKMgt.h"
#include "Vmsclient/ROZediv_SDK.h"
#include "ZVAfx.h"

// Declaring the name is enough here because the two query exports take it by pointer only. A
// caller that fills in a query must include the full definition.
struct SRecordQueryParam;  // ZVRecordMoudle/RecordDownloadMgt.h

// Keeps a symbol exported even when the library is built with hidden visibility as the default. A
// source that defines an export should include this header, so that both this attribute and the C
// linkage reach the definition. The syntax is that of GCC and Clang.
#define MONIDESK_API __attribute__((visibility("default")))

extern "C" {
// ---- start-up, login, configuration, notification ----
MONIDESK_API int ZV_Init(int mode);
MONIDESK_API int ZV_UnInit(void);
MONIDESK_API int ZV_CleanUp(void);
MONIDESK_API int ZV_Login(const char* server, int port, const char* user, const char* password,
                          int loginType);
MONIDESK_API int ZV_LogOut(void);
// user is a plain pointer, not a text, so the rule that texts are read during the call only does
// not cover it. Whatever it points to must live for as long as the callback can still use it.
MONIDESK_API int ZV_RegNotifyCallBack(HostNotifyCallBack callback, void* user);
MONIDESK_API int ZV_SetPTZCtrlNotify(HostPTZCallBack callback, void* user);
MONIDESK_API int ZV_GetTreeNodeInfo(int ignored, TreeNodeInfoCallBack callback, void* user);
MONIDESK_API int ZV_SetConfigParam(const char* json);
MONIDESK_API int ZV_SendJsonMsgToBms(int commandId, const char* json, int value);
MONIDESK_API int ZV_GetRecordTimeRange(int a, int b, int c);
// The BOOL is a yes or no for the host's message loop, so don't look it up in the error headers as
// you would an int result.
MONIDESK_API BOOL ZV_Live_PreTranslateMessage(MSG* msg);
MONIDESK_API void ZV_MouseMsgNotify(int a, int b, int c);
MONIDESK_API void ZV_SetMapMatrixDlgVisible(int visible);

// ---- live view ----
MONIDESK_API int ZV_Live_InitMonitorWnd(HWND parent, int split, int maxPanes);
// The window id taken here and by the other live calls has no out parameter in
// ZV_Live_InitMonitorWnd, so the return value is the only place in that signature that can carry
// one.
MONIDESK_API int ZV_Live_DestoryMonitorWnd(int windowId);
MONIDESK_API int ZV_Live_SetWindowdStyle(int windowId, int style);
MONIDESK_API int ZV_Live_ChangeDispSplit(int windowId, int count);
// Rows come before columns: 2, 3 asks for two rows of three, six panes. ZV_Live_ChangeDispSplit
// takes a single count instead.
MONIDESK_API int ZV_Live_CustomDispSplit(int windowId, int rows, int cols);
MONIDESK_API int ZV_Live_OnSize(int windowId, int width, int height);
MONIDESK_API int ZV_Live_SetOcxParam(int windowId, const char* json);
// As *out is a malloc'd text, a host that polls this without calling free leaks one text per call.
// Setting the pointer to null beforehand makes the later free harmless if nothing was written.
MONIDESK_API int ZV_Live_GetDispWndInfo(int windowId, int index, char** out);
MONIDESK_API int ZV_Live_SetLiveDispFocus(int windowId, int index);
MONIDESK_API int ZV_Live_RecordPlayPaint(int windowId, int a, int b, int index);
MONIDESK_API int ZV_Live_ReqVideo(int windowId, int streamType, const char* nodeId, int index, int reqType,
                                  const char* text1, const char* text2, int value);
// Differs from ZV_Live_ReqVideo in two places: key comes first, and deviceType sits between index
// and reqType. Both neighbours are ints, so a missing or swapped value among them is not caught by
// type.
MONIDESK_API int ZV_Live_ReqVideoBySS(int key, int windowId, int streamType, const char* nodeId, int index,
                                      int deviceType, int reqType, const char* text1, const char* text2,
                                      int value);
MONIDESK_API int ZV_Live_CloseVideo(int windowId, int index);
// The caller picks key, since it goes in by value. The same number then selects this login in
// ZV_Live_ReqVideoBySS, ZV_StartTalk and ZV_Live_LogoutStreamSvr, so two servers in use together
// need two keys.
MONIDESK_API int ZV_Live_LoginStreamSvr(int key, const char* server, int port, const char* user,
                                        const char* password);
MONIDESK_API int ZV_Live_LogoutStreamSvr(int key);
MONIDESK_API int ZV_Live_SetDragInfo(int windowId, const char* nodeId, int flag, int streamType, int x, int y);
MONIDESK_API int ZV_Live_StartCircleProc(int windowId, int tourId);
MONIDESK_API int ZV_Live_StopCircleProc(int windowId, int ignored);
MONIDESK_API int ZV_Live_NoticePollingUpdated(int windowId, int restart);
MONIDESK_API int ZV_Live_PollingOperateDynamic(int windowId, const char* json);
MONIDESK_API int ZV_Live_GetPollingInfo(PollingInfoCallback callback, void* user);
// Here the caller owns the buffer and there is nothing to free, unlike the char** calls. length is
// unsigned: a negative int such as -1 would arrive as 4294967295.
MONIDESK_API int ZV_Live_GetVideoScreenInfo(int windowId, char* buffer, unsigned int length);
MONIDESK_API int ZV_Live_DispWndByLayer(int windowId, const char* json);
MONIDESK_API int ZV_Live_CaptureAll(int windowId);
MONIDESK_API int ZV_Live_SetElcMapFlag(int windowId, int flag);
MONIDESK_API int ZV_Live_SetPscpFlag(int windowId, int flag);
MONIDESK_API int ZV_Live_EnableITSAlarmPushBtn(int windowId, int enable);
MONIDESK_API int ZV_SetCircleGroupInfo(void);

// ---- record playback, downloads, time slices ----
MONIDESK_API int ZV_Record_InitReplayWnd(HWND parent, int split, int maxPanes);
MONIDESK_API int ZV_Record_DestoryRecordWnd(int windowId);
MONIDESK_API int ZV_Record_ReplayByFile(int windowId, const char* fileId, const char* nodeId, int storageType,
                                        const char* startTime, const char* endTime, int recordType, int platId,
                                        int index, const char* chnAbilityJson);
MONIDESK_API int ZV_Record_ReplayByTime(int windowId, const char* nodeId, const char* startTime,
                                        const char* endTime, const char* playTime, int storageType,
                                        int recordType, int platId, int index, const char* chnAbilityJson);
// index stands before the two times here, while ZV_Record_ReplayByFile and ZV_Record_ReplayByTime
// take it after them.
MONIDESK_API int ZV_Record_Replay_Ex(int windowId, const char* fileId, int storageType, int index,
                                     const char* startTime, const char* endTime);
// windowId is next to last in this call, not first as in the neighbouring playback calls.
MONIDESK_API int ZV_Record_PlayVideoByUrl(const char* fileName, const char* startTime, const char* endTime,
                                          int ignored, int windowId, int index);
MONIDESK_API int ZV_Record_PlayLocalRecord(int windowId, const char* filePath, int index);
MONIDESK_API int ZV_Record_ChangeDispSplit(int windowId, int count);
// The pane index is the fifth argument, behind a placeholder that must still be passed: (w, c, v,
// 0, 2) addresses pane 2.
MONIDESK_API int ZV_Record_ReplayCtrl(int windowId, int command, int value, int ignored, int index);
MONIDESK_API int ZV_Record_OnSize(int windowId, int width, int height);
MONIDESK_API int ZV_Record_CaptureAll(int windowId);
MONIDESK_API int ZV_Record_CloseAllReplayVideo(int windowId);
MONIDESK_API int ZV_Record_SetReplayWindowStyle(int windowId, int style);
MONIDESK_API int ZV_Record_SetWindowStyle(int windowId, int style);
MONIDESK_API int ZV_Record_GetReplayDispWndInfo(int windowId, int index, char** out);
MONIDESK_API int ZV_Record_SetOcxParam(int windowId, const char* json);
// With no out parameter, the return value is the only channel for the answer.
// ZV_Record_GetPlayTimeStamp below writes its time through a pointer instead.
MONIDESK_API int ZV_Record_GetPlayProgress(int windowId, int index);
MONIDESK_API int ZV_Record_GetPlayTimeStamp(int windowId, int index, int* time);
MONIDESK_API int ZV_Record_SetRecordPlayProgressByTime(int windowId, int index, int time);
MONIDESK_API int ZV_Record_SetReplayVideoSize(int windowId, int mode, int index);
MONIDESK_API int ZV_Record_TestFilePlayStatus(int windowId, const char* fileId);
MONIDESK_API int ZV_Record_SeekFreeDispIndex(int windowId);
MONIDESK_API int ZV_Record_SyncReplay(int windowId, const char* json);
MONIDESK_API int ZV_Record_GetSelDispInfo(int windowId, int index);
MONIDESK_API int ZV_Record_SetPscpEnableMenu(int windowId, int flag);
MONIDESK_API int ZV_CapturePicture(int windowId, const char* filePath, int index);
MONIDESK_API int ZV_Record_RecordQueryByFile(const SRecordQueryParam* query, RecordFileQueryCallback callback,
                                             void* user, int platId);
MONIDESK_API int ZV_Record_RecordQueryByTime(const SRecordQueryParam* query, RecordTimeQueryCallback callback,
                                             void* user, int platId);
MONIDESK_API int ZV_Record_DownloadRecordByFile(const char* fileId, const char* nodeId, int storageType,
                                                int downMode, int recordType, const char* belongDomainId,
                                                const char* fileName, const char* startTime,
                                                const char* endTime, int platId, int index, int downloadParam,
                                                const char* ocxId);
// The order is not that of ZV_Record_DownloadRecordByFile: index and downloadParam come before the
// domain and file name, and platId after them. The ByFile call has platId, index, downloadParam in
// a row, so copying its int arguments over can compile and still be wrong.
MONIDESK_API int ZV_Record_DownloadRecordFileByTime(const char* nodeId, const char* startTime,
                                                    const char* endTime, int storageType, int downMode,
                                                    int recordType, int index, int downloadParam,
                                                    const char* belongDomainId, const char* fileName, int platId,
                                                    const char* ocxId);
MONIDESK_API int ZV_Record_GetRecordDownloadProgress(int index, const char* fileId, int* value);
MONIDESK_API int ZV_Record_GetRecordDownloadTimeStamp(int index, const char* fileId, int* time);
MONIDESK_API int ZV_Record_StopDownloadByFile(int index, const char* fileId, const char* endTime);
MONIDESK_API int ZV_Record_GetRecordDownloadSpeed(int index, int* speed);
MONIDESK_API int ZV_Record_SetRecordDownloadTimesSpeed(int index, int multiple);
MONIDESK_API int ZV_Record_GetRecordDownloadTimeStampByTime(int index, int a, int b, int c, int* time);
MONIDESK_API int ZV_Record_GetRecordDownLoadProgressByTime(int index, int a, int b, int c, int* value);
// a and b are texts in this call, whereas the ByTime progress and time stamp calls above take a, b
// and c as ints.
MONIDESK_API int ZV_Record_StopDownloadByTime(int index, const char* a, const char* b, const char* endTime);
MONIDESK_API int ZV_Record_GetDownLoadInfoByIndex(int index, char** out);
MONIDESK_API int ZV_Record_DownLoadAttribute(const char* json);
MONIDESK_API int ZV_Record_TestFileDownLoadStatus(const char* fileId);
MONIDESK_API int ZV_Record_SeekFreeDownLoadIndex(void);
MONIDESK_API int ZV_Record_RecordSliceInitByFile(const char* pictureFolder, int ignored, const char* fileName,
                                                 const char* nodeId, int platformId, int storageType);
MONIDESK_API int ZV_Record_RecordSliceInitByTime(const char* playTime, const char* pictureFolder,
                                                 const char* nodeId, const char* begin, const char* end,
                                                 int platformId, int storageType, int recordType);
MONIDESK_API int ZV_Record_GetSliceImgByPage(int page, int pageSize, int value, char** out);
// None of the slice calls takes a session id, so a host cannot say which of two slice jobs it
// means when it asks for a page, sets a point or stops.
MONIDESK_API int ZV_Record_StopRecordSlice(void);
MONIDESK_API int ZV_Record_RecordSliceSetPoint(int timePoint);
MONIDESK_API int ZV_Record_LoginVodServer(const char* server, int port, const char* user,
                                          const char* password);
// Takes no key, so unlike the stream server calls it cannot choose between several logins.
MONIDESK_API int ZV_Record_LogoutVodServer(void);
// url: a buffer of 512 bytes or more.
MONIDESK_API int ZV_Record_VodGetUrlByFile(const char* fileName, const char* begin, const char* end,
                                           char* url, int urlLength, int ignored);
MONIDESK_API int ZV_StartVODSRecord(const char* nodeId, int maxRecordTime, VODSRecordResultCallback callback,
                                    void* user);
MONIDESK_API int ZV_StopVODSRecord(const char* nodeId, int taskId);
MONIDESK_API int ZV_DeleteLocalRecordFileRecord(const char* filePath);
// Cuts the span [startTime, endTime] of the QRF recording sourcePath into the new file targetPath
// (the first path is the file made; a target that is the source is refused). The cut takes the
// target's name only when complete: a failure leaves an earlier file of that name as it was.
MONIDESK_API int ZV_StartDownloadLocalRecord(const char* targetPath, const char* sourcePath, int startTime,
                                             int endTime, int* taskHandle);
// The position answers 100 only once the cut is complete; a stop before then makes no file and
// answers VMS_CUT_INCOMPLETE (10091).
MONIDESK_API int ZV_StopDownloadLocalRecord(int taskHandle);
MONIDESK_API int ZV_GetDownloadLocalRecordTimeStamp(int taskHandle, unsigned* time);
// Poll this until it gives 100 before calling ZV_StopDownloadLocalRecord. A stop at 99 gives 10091
// and no new file, and a file already at the target path stays as it was.
MONIDESK_API int ZV_GetDownloadLocalRecordPos(int taskHandle, int* position);
MONIDESK_API int ZV_RecordMonthRetrieval(const RecordMonthParam* query, RecordMonthCallback callback,
                                         void* user);

// ---- TV wall ----
MONIDESK_API int ZV_Matrix_InitMainWnd(HWND parent);
MONIDESK_API int ZV_Matrix_UnInitMainWnd(int matrixId);
MONIDESK_API int ZV_Matrix_SetMatrixParam(int matrixId, const char* json);
MONIDESK_API int ZV_Matrix_SetOcxParam(int matrixId, const char* json);
// Takes edges, not a size: 100, 50, 740, 530 describes an area 640 wide and 480 high. The OnSize
// calls of the live and record windows take width and height.
MONIDESK_API int ZV_Matrix_MoveMainWnd(int matrixId, int left, int top, int right, int bottom);
MONIDESK_API int ZV_Matrix_GetMatrixInfoList(void);
MONIDESK_API int ZV_Matrix_GetMatrixCtrlRight(int matrixId, int vmsId);
MONIDESK_API int ZV_Matrix_OperVideoReq(int matrixId, int operation, const char* nodeId, int screen, int wnd,
                                        int ignored);
MONIDESK_API int ZV_Matrix_OperRecordReq(int matrixId, int recordMode, int screen, int wnd, const char* fileId,
                                         const char* nodeId, const char* begin, const char* end, int recordValue);
MONIDESK_API int ZV_Matrix_RecordPlayCtrl(int matrixId, int code, int screen, int wnd);
// *out: a malloc'ed JSON text the caller frees.
MONIDESK_API int ZV_Matrix_GetMatrixWndInfoByIndex(int matrixId, int screen, int wnd, char** out);
// Both spellings, Martix and Matrix, are exported names. A host binds to the exact text, so
// renaming one breaks that host at link or load time.
MONIDESK_API int ZV_Martix_GetMatrixSpliteNum(int matrixId, char** out);
MONIDESK_API int ZV_Martix_SetMatrixFocusIndex(int matrixId, int screen, int wnd);
MONIDESK_API int ZV_Martix_ReleaseMartixCtrl(int matrixId);
MONIDESK_API int ZV_Matrix_OprMatrixScenario(int operation, const char* json);

// ---- panes of any window kind ----
MONIDESK_API int ZV_GetColor(int windowId, const char* nodeId, int region, int fromStore, int index,
                             int reserved);
// Seven ints follow region's neighbour nodeId, and no type check tells them apart. After the
// region, 60, 50, 40, 30, 1, 2, 0 means brightness 60, contrast 50, saturation 40, hue 30, store
// 1, index 2 and reserved 0.
MONIDESK_API int ZV_SetColor(int windowId, const char* nodeId, int region, int brightness, int contrast,
                             int saturation, int hue, int store, int index, int reserved);
MONIDESK_API int ZV_EnableVideoDecode(int windowId, int enable);
MONIDESK_API int ZV_SysISLock(int windowId, int lock);
MONIDESK_API int ZV_RefreshWnd(int windowId);
MONIDESK_API int ZV_HideARWnd(int windowId);
MONIDESK_API int ZV_ModeState(int windowId, int mode);
MONIDESK_API int ZV_SetWndAttribute(int windowId, const char* json);
MONIDESK_API int ZV_SoundCtrl(int windowId, int index, int on, int kind);
MONIDESK_API int ZV_SetVolume(int windowId, int index, int volume, int kind);
MONIDESK_API int ZV_LockDevice(int windowId, const char* nodeId, int lockValue, int operation,
                               const char* text);
// *out is a record and not a JSON text, so the rule that the host frees JSON texts does not by
// itself say who owns it.
MONIDESK_API int ZV_GetDeviceLockStatus(int windowId, const char* nodeId, int operationType,
                                        struct DeviceLockStatus** out);

// ---- PTZ, devices, cruises, layouts, conversion, image enhancement, talk ----
MONIDESK_API int ZV_PTZControl(const char* nodeId, int action, int command, int speed, const char* name);
MONIDESK_API int ZV_GetPTZPreset(const char* nodeId, PTZPresetCallback callback, void* user);
MONIDESK_API int ZV_SetPTZPreset(const char* nodeId, int operationType, int preset, const char* name);
// preset comes before nodeId, the reverse of ZV_SetPTZPreset.
MONIDESK_API int ZV_SetDefaultPTZPreset(int preset, const char* nodeId);
MONIDESK_API int ZV_ControlDevice(const char* nodeId, int operType, int enable);
MONIDESK_API int ZV_GetDeviceExtInfo(const char* nodeId, int* encodeType);
// The callback comes first and there is no user pointer, so a host that needs its own context in
// the callback must keep it elsewhere.
MONIDESK_API int ZV_GetCuriseInfo(HostCruiseCallBack callback, const char* nodeId, int ignored);
MONIDESK_API int ZV_CuriseCtrl(const char* nodeId, const CruiseCtrlRecord* cruise);
MONIDESK_API int ZV_PollingOper(const char* text, int ignored);
MONIDESK_API int ZV_GetLayoutInfo(JsonTextCallback callback, void* user);
MONIDESK_API int ZV_LayoutOper(const LayoutOperInfo* layout);
MONIDESK_API int ZV_GetHotSpot(const HotSpotQueryInfo* query, JsonTextCallback callback, void* user);
// source comes first and target second, the opposite of ZV_StartDownloadLocalRecord. Both are
// const char*, so a swap compiles. The id written to *taskId is what ZV_ConvertStreamStop and
// ZV_GetConvertProgress take.
MONIDESK_API int ZV_ConvertStreamStart(const char* source, const char* target, int ignored, int* taskId,
                                       ConvertProgressCallback callback, void* user);
MONIDESK_API int ZV_ConvertStreamStop(int taskId);
MONIDESK_API int ZV_GetConvertProgress(int taskId);
// height comes before width: an area 640 wide and 480 high at the origin is passed as 0, 0, 480,
// 640.
MONIDESK_API int ZV_Clarifix(const char* inputPath, const char* outputPath, int x, int y, int height,
                             int width, int algorithmType);
// Has the same height-before-width order. param is passed by value, so host and library must be
// built with the same layout of JYR_IET_PARAM; a changed field means rebuilding both.
MONIDESK_API int ZV_Clarifix_Ex(const char* inputPath, const char* outputPath, int x, int y, int height,
                                int width, JYR_IET_PARAM param);
// Voice talk through the stream server logged in under key: a talk handle 1..65535, or -1.
MONIDESK_API int ZV_StartTalk(int key, const char* deviceId, int parameter);
// Takes the handle from ZV_StartTalk, not the stream server key. Check that call for -1 first,
// since a failed start leaves no talk to stop.
MONIDESK_API int ZV_StopTalk(int talkHandle);
}
