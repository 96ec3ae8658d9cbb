// Exports that forward into the media channels, local records and side libraries: the init
// check, their own argument checks, then the operation of the channel manager or module host.
#include "BMSSessionStackList.h"
#include "ExportFrame.h"
#include "VmsclientInternal.h"
#include "SdkUtil.h"
#include "records/DBStorage.h"

namespace {
CChannelManager& Channels() { return GetClientSDK()->ChannelManager(); }
NodeRecord Node(int platformId, int domainId, int deviceId, int channelId, int nodeType) {
    return NodeRecord{platformId, domainId, deviceId, channelId, nodeType};
}
}  // namespace

extern "C" {

int ROZediv_SDK_SetLocalDevColor(VmsWindowHandle window, int region, int brightness, int contrast, int saturation,
                                 int hue, int store, int platformId, int domainId, int deviceId, int channelId,
                                 int nodeType, const char* userName) {
    VMS_CHECK_INIT();
    return Channels().SetLocalDevColor(window, region, brightness, contrast, saturation, hue, store,
                                       Node(platformId, domainId, deviceId, channelId, nodeType), userName);
}

int ROZediv_SDK_GetLocalDevColor(VmsWindowHandle window, int platformId, int domainId, int deviceId, int channelId,
                                 int nodeType, int region, int fromDatabase, const char* userName, char* out,
                                 int outSize) {
    VMS_CHECK_INIT();
    return Channels().GetLocalDevColor(window, Node(platformId, domainId, deviceId, channelId, nodeType), region,
                                       fromDatabase, userName, out, outSize);
}

int ROZediv_SDK_SetExceptionEventNotify(ExceptionEventNotifyCallback callback, void* user) {
    VMS_CHECK_INIT();
    if (!callback) return VMS_BAD_ARGUMENT;
    GetMediaCallbacks().SetException(callback, user);
    return 0;
}

int ROZediv_SDK_LoginStreamSvr(int* serverHandle, const char* address, int port, const char* user,
                               const char* password) {
    VMS_CHECK_INIT();
    return Channels().LoginStreamServer(serverHandle, address, port, user, password);
}

int ROZediv_SDK_LogoutStreamSvr(int serverHandle) {
    VMS_CHECK_INIT();
    return Channels().LogoutStreamServer(serverHandle);
}

int ROZediv_SDK_GetRealVideoURLBySS(int serverHandle, StreamServerURLRequest request, char* url, int* urlLength) {
    VMS_CHECK_INIT();
    return Channels().GetRealVideoURLBySS(serverHandle, request, url, urlLength);
}

int ROZediv_SDK_PlayRealVideo(VmsWindowHandle window, const char* url, DrawCallback draw, void* drawUser) {
    VMS_CHECK_INIT();
    // Refused once the SDK's end has begun: its close of every live stream is behind it or under
    // way, and a stream opened now would outlive the end. An open that got in before it is waited
    // for within the end's bound.
    CUseGuard use;
    if (!use) return VMS_NOT_INITIALISED;
    return Channels().PlayRealVideo(window, url, draw, drawUser);
}

int ROZediv_SDK_PlayRealVideoEx(VmsWindowHandle window, const char* url, DrawCallback draw, void* drawUser) {
    VMS_CHECK_INIT();
    // As PlayRealVideo: no stream opened beside the end outlives it.
    CUseGuard use;
    if (!use) return VMS_NOT_INITIALISED;
    return Channels().PlayRealVideoEx(window, url, draw, drawUser);
}

int ROZediv_SDK_CloseRealVideo(VmsWindowHandle window) {
    VMS_CHECK_INIT();
    return Channels().CloseRealVideo(window);
}

int ROZediv_SDK_EnableVideoDecode(VmsWindowHandle window, int flag) {
    VMS_CHECK_INIT();
    if (!window) return VMS_BAD_ARGUMENT;
    auto ch = Channels().FindPlayChannel(window);
    if (!ch) return VMS_NO_CHANNEL;
    ch->SetDecodeEnabled(flag != 0);
    return 0;
}

int ROZediv_SDK_StreamCapture(VmsWindowHandle window, const char* filePath) {
    VMS_CHECK_INIT();
    const int rc = Channels().StreamCapture(window, filePath);
    return rc == VMS_NO_CHANNEL ? Channels().LocalCapture(window, filePath) : rc;
}

int ROZediv_SDK_SetDisplayRegion(VmsWindowHandle window, int regionIndex, void* region, VmsWindowHandle regionWindow,
                                 int enable) {
    VMS_CHECK_INIT();
    return Channels().SetDisplayRegion(window, regionIndex, region, regionWindow, enable);
}

int ROZediv_SDK_GetPictureResolution(VmsWindowHandle window, int* width, int* height) {
    VMS_CHECK_INIT();
    return Channels().GetPictureResolution(window, width, height);
}

int ROZediv_SDK_RefreshPlay(VmsWindowHandle window, int region) {
    VMS_CHECK_INIT();
    return Channels().RefreshPlayWindow(window, region);
}

int ROZediv_SDK_OpenRealTimeStream(const char* url, int* streamHandle, DecodedFrameCallback callback, void* user) {
    VMS_CHECK_INIT();
    // Refused once the end has begun; one under way is waited for within the end's bound.
    CUseGuard use;
    if (!use) return VMS_NOT_INITIALISED;
    return Channels().OpenRealTimeStream(url, streamHandle, callback, user);
}

int ROZediv_SDK_CloseRealTimeStream(int streamHandle) {
    VMS_CHECK_INIT();
    return Channels().CloseRealTimeStream(streamHandle);
}

int ROZediv_SDK_SetImageFrameNotify(VmsWindowHandle window, ImageFrameNotifyCallback callback, void* user) {
    VMS_CHECK_INIT();
    const int rc = Channels().SetImageFrameNotify(window, callback, user);
    return rc == VMS_NO_CHANNEL ? Channels().LocalSetImageFrameNotify(window, callback, user) : rc;
}

int ROZediv_SDK_LoginVODSvr(int* serverHandle, const char* address, int port, const char* user,
                            const char* password) {
    VMS_CHECK_INIT();
    return Channels().LoginVodServer(serverHandle, address, port, user, password);
}

int ROZediv_SDK_LogoutVODSvr(int serverHandle) {
    VMS_CHECK_INIT();
    return Channels().LogoutVodServer(serverHandle);
}

int ROZediv_SDK_GetRecordURLByVODSvr(int serverHandle, VodServerURLRequest request, char* url, int* urlLength) {
    VMS_CHECK_INIT();
    return Channels().GetRecordURLByVODSvr(serverHandle, request, url, urlLength);
}

int ROZediv_SDK_PlayRecord(VmsWindowHandle window, const char* url, DrawCallback draw, void* drawUser) {
    VMS_CHECK_INIT();
    // Refused once the end has begun; one under way is waited for within the end's bound.
    CUseGuard use;
    if (!use) return VMS_NOT_INITIALISED;
    if (!window) return VMS_BAD_ARGUMENT;
    // None once the end has closed the lists.
    auto ch = Channels().GetPlayRecordChannel(window);
    if (!ch) return VMS_NOT_INITIALISED;
    return ch->Open(url, draw, drawUser);
}

int ROZediv_SDK_PlayRecordCtrl(VmsWindowHandle window, int controlType, int value1, int value2) {
    VMS_CHECK_INIT();
    return Channels().PlayRecordCtrl(window, controlType, value2);
}

int ROZediv_SDK_Refresh(VmsWindowHandle window) {
    VMS_CHECK_INIT();
    const int rc = Channels().Refresh(window);
    return rc == VMS_NO_CHANNEL ? Channels().LocalRefresh(window) : rc;
}

int ROZediv_SDK_GetPlayRecordStamp(VmsWindowHandle window, int* time) {
    VMS_CHECK_INIT();
    if (!window) return VMS_BAD_ARGUMENT;
    auto ch = Channels().FindRecordChannel(window);
    if (!ch) return VMS_NO_CHANNEL;
    if (time) *time = ch->GetPictureTime();
    return 0;
}

int ROZediv_SDK_VoiceListening(VmsWindowHandle window, int on, int parameter) {
    VMS_CHECK_INIT();
    return Channels().VoiceListening(window, on, parameter);
}

int ROZediv_SDK_SetListeningVolumn(VmsWindowHandle window, int volume) {
    VMS_CHECK_INIT();
    int ret = Channels().SetVolume(window, volume);
    if (ret == VMS_NO_CHANNEL) ret = Channels().LocalSetVolume(window, volume);
    return ret;
}

int ROZediv_SDK_SetPlayLoacalProgress(LocalPlayProgressCallback callback, void* user) {
    VMS_CHECK_INIT();
    if (!callback) return VMS_BAD_ARGUMENT;
    GetMediaCallbacks().SetProgress(callback, user);
    return 0;
}

int ROZediv_SDK_PlayLocalRecord(VmsWindowHandle window, const char* filePath, int* out) {
    VMS_CHECK_INIT();
    if (!window || IsEmptyString(filePath)) return VMS_BAD_LOCAL_ARGUMENT;
    auto entry = Channels().GetLocalPlayer(window);
    if (!entry) return VMS_NO_LOCAL_PLAYER;
    return Channels().PlayLocalRecordFile(*entry, window, filePath, out);
}

int ROZediv_SDK_PlayLocalRecordCtrl(VmsWindowHandle window, int controlType, int value1, int value2) {
    VMS_CHECK_INIT();
    return Channels().PlayLocalRecordCtrl(window, controlType, value1, value2);
}

int ROZediv_SDK_GetPlayLocalRecordStamp(VmsWindowHandle window, int* time) {
    VMS_CHECK_INIT();
    return Channels().GetPlayLocalRecordStamp(window, time);
}

int ROZediv_SDK_StartDownloadLocalRecord(const char* targetPath, const char* sourcePath, int startTime, int endTime,
                                         int* taskHandle) {
    VMS_CHECK_INIT();
    return Channels().StartCutLocalRecord(targetPath, sourcePath, startTime, endTime, taskHandle);
}

int ROZediv_SDK_StopDownloadLocalRecord(int taskHandle) {
    VMS_CHECK_INIT();
    return Channels().StopCutLocalRecord(taskHandle);
}

int ROZediv_SDK_GetDownloadLocalRecordTimeStamp(int taskHandle, unsigned* time) {
    VMS_CHECK_INIT();
    if (taskHandle <= 0) return VMS_BAD_LOCAL_ARGUMENT;
    const std::shared_ptr<CRecordFileCutter> task = Channels().FindCutTask(taskHandle);
    if (!task) return VMS_NO_CHANNEL;
    if (time) *time = task->GetTimeStamp();
    return 0;
}

int ROZediv_SDK_GetDownloadLocalRecordPos(int taskHandle, int* position) {
    VMS_CHECK_INIT();
    // A cut whose write failed has ended without reaching 100: the host learns it here.
    if (taskHandle > 0) {
        const std::shared_ptr<CRecordFileCutter> task = Channels().FindCutTask(taskHandle);
        if (task && task->WriteFailed()) return VMS_FILE_WRITE_FAILED;
    }
    return Channels().GetCutProgress(taskHandle, position);
}

int ROZediv_SDK_DeleteLocalRecordFileRecord(const char* filePath) {
    VMS_CHECK_INIT();
    if (IsEmptyString(filePath)) return VMS_BAD_ARGUMENT;
    VMSCLIENT::CDBStorage* db = VMSCLIENT::GetDBStorage();
    if (!db->IsOpen()) return VMS_NOT_INITIALISED;
    return db->DeleteRecordRow(filePath);
}

int ZVVms_HasLocalRecordRow(const char* filePath, int* found) {
    VMS_CHECK_INIT();
    if (IsEmptyString(filePath) || !found) return VMS_BAD_ARGUMENT;
    *found = 0;
    VMSCLIENT::CDBStorage* db = VMSCLIENT::GetDBStorage();
    if (!db->IsOpen()) return VMS_NOT_INITIALISED;
    bool row = false;
    int rc = db->HasRecordRow(filePath, &row);
    *found = row ? 1 : 0;
    return rc;
}

int ROZediv_SDK_StartDownload(DownloadRecord download, const char* devDomainJson, int* downloadHandle) {
    VMS_CHECK_INIT();
    // Refused once the end has begun; one under way is waited for within the end's bound.
    CUseGuard use;
    if (!use) return VMS_NOT_INITIALISED;
    return Channels().StartDownload(download, devDomainJson, downloadHandle);
}

int ROZediv_SDK_StopDownload(int downloadHandle, const char* text) {
    VMS_CHECK_INIT();
    if (IsEmptyString(text) || downloadHandle == 0) return VMS_BAD_ARGUMENT;
    return Channels().StopDownload(downloadHandle, text);
}

int ROZediv_SDK_GetRecordDownloadTimeStamp(int downloadHandle, int* time) {
    VMS_CHECK_INIT();
    auto ch = downloadHandle ? Channels().FindPlayRecordChannel(downloadHandle) : nullptr;
    if (!ch) return VMS_BAD_ARGUMENT;
    if (time) *time = ch->GetDownloadTimeStamp();
    // The time stamp reads 100 once the stream has ended, also after a failure: the host learns
    // here that no file will be made.
    return ch->DownloadFailure();
}

int ROZediv_SDK_GetRecordDownloadSpeed(int downloadHandle, int* speed) {
    VMS_CHECK_INIT();
    auto ch = downloadHandle ? Channels().FindPlayRecordChannel(downloadHandle) : nullptr;
    if (!ch) return VMS_BAD_ARGUMENT;
    if (speed) *speed = ch->GetDownloadSpeed();
    return 0;
}

int ROZediv_SDK_SetRecordDownloadTimesSpeed(int downloadHandle, int speedMultiple) {
    VMS_CHECK_INIT();
    auto ch = downloadHandle ? Channels().FindPlayRecordChannel(downloadHandle) : nullptr;
    if (!ch) return VMS_BAD_ARGUMENT;
    return ch->SetDownloadSpeed(speedMultiple);
}

int ROZediv_SDK_StartRecordSlice(const char* url, const char* picturePath) {
    VMS_CHECK_INIT();
    if (IsEmptyString(url) || IsEmptyString(picturePath)) return VMS_BAD_ARGUMENT;
    return Channels().Slice().Start(picturePath, url);
}

int ROZediv_SDK_StopRecordSlice(void) {
    VMS_CHECK_INIT();
    return Channels().Slice().Stop();
}

int ROZediv_SDK_GetSliceImgByPage(int page, int pageSize, int value1, void* value2, int* count) {
    VMS_CHECK_INIT();
    return Channels().Slice().GetSliceImgByPage(page, pageSize, value1, static_cast<SliceEntry*>(value2), count);
}

int ROZediv_SDK_RecordSliceSetPoint(int timePoint) {
    VMS_CHECK_INIT();
    return Channels().Slice().SetPoint(timePoint);
}

int ROZediv_SDK_InitInstantReplay(VmsWindowHandle window, int bufferSeconds, InstantReplayCallback callback,
                                  void* user) {
    VMS_CHECK_INIT();
    if (!window) return VMS_BAD_ARGUMENT;
    auto ch = Channels().FindPlayChannel(window);
    return ch ? ch->InitInstantReplay(bufferSeconds, callback, user) : VMS_NO_CHANNEL;
}

int ROZediv_SDK_UnInitInstantReplay(VmsWindowHandle window) {
    VMS_CHECK_INIT();
    return Channels().UnInitInstantReplay(window);
}

int ROZediv_SDK_InstantReplayOperator(VmsWindowHandle window, int operation, int parameter1, int parameter2,
                                      const char* path, VmsWindowHandle targetWindow) {
    VMS_CHECK_INIT();
    if (!window) return VMS_BAD_ARGUMENT;
    // A picture over a recording that plays or is recorded would replace it.
    if (operation == 2 && path && *path && Channels().IsFileInUse(path)) return VMS_BAD_ARGUMENT;
    auto ch = Channels().FindPlayChannel(window);
    return ch ? ch->InstantReplayOperator(operation, parameter1, parameter2, path, targetWindow) : VMS_NO_CHANNEL;
}

int ROZediv_SDK_StartLocalRecord(VmsWindowHandle window, int platformId, int domainId, int deviceId, int channelId,
                                 int nodeType, const char* filePath, const char* text) {
    VMS_CHECK_INIT();
    return Channels().StartLocalRecord(window, Node(platformId, domainId, deviceId, channelId, nodeType), filePath,
                                       text);
}

int ROZediv_SDK_StopLocalRecord(VmsWindowHandle window) {
    VMS_CHECK_INIT();
    return Channels().StopLocalRecord(window);
}

int ROZediv_SDK_OpenRecordStream(const char* url, int* streamHandle, DecodedFrameCallback callback, void* user) {
    VMS_CHECK_INIT();
    // Refused once the end has begun; one under way is waited for within the end's bound.
    CUseGuard use;
    if (!use) return VMS_NOT_INITIALISED;
    return Channels().OpenRecordStream(url, streamHandle, callback, user);
}

int ROZediv_SDK_RecordStreamCtrl(int streamHandle, int controlType, int value1, int value2) {
    VMS_CHECK_INIT();
    return Channels().RecordStreamCtrl(streamHandle, controlType, value2);
}

int ROZediv_SDK_GetRecordStreamStamp(int streamHandle, int* time) {
    VMS_CHECK_INIT();
    auto ch = streamHandle ? Channels().FindRecordStreamChannel(streamHandle) : nullptr;
    if (!ch) return VMS_BAD_ARGUMENT;
    if (time) *time = ch->GetPictureTime();
    return 0;
}

int ROZediv_SDK_ConvertStart(const ZVFV_CONVERT_PARAM* task, int* taskId, ConvertProgressCallback callback, void* user) {
    VMS_CHECK_INIT();
    return GetClientSDK()->ConvertTasks().Start(task, taskId, callback, user);
}

int ROZediv_SDK_ConvertStop(int taskId) {
    VMS_CHECK_INIT();
    return GetClientSDK()->ConvertTasks().Stop(taskId);
}

int ROZediv_SDK_Clarifix(const char* inputPath, const char* outputPath, int x, int y, int height, int width,
                         int algorithmType) {
    VMS_CHECK_INIT();
    return RunEnhancer(inputPath, outputPath, x, y, height, width, algorithmType);
}

int ROZediv_SDK_Clarifix_Ex(const char* inputPath, const char* outputPath, int x, int y, int height, int width,
                            JYR_IET_PARAM param) {
    VMS_CHECK_INIT();
    return RunEnhancerEx(inputPath, outputPath, x, y, height, width, param);
}

int ROZediv_SDK_SetARLableCallBack(VmsWindowHandle window, ARLabelCallback callback, void* user) {
    VMS_CHECK_INIT();
    if (!window) return VMS_BAD_ARGUMENT;
    std::shared_ptr<CVideoChannel> ch = Channels().FindPlayChannel(window);
    if (!ch) ch = Channels().FindRecordChannel(window);
    if (!ch) return VMS_NO_CHANNEL;
    ch->SetARLabelCallBack(callback, user);
    return 0;
}

int ROZediv_SDK_SetARParamCallBack(VmsWindowHandle window, ARParamCallback callback, void* user) {
    VMS_CHECK_INIT();
    if (!window) return VMS_BAD_ARGUMENT;
    std::shared_ptr<CVideoChannel> ch = Channels().FindPlayChannel(window);
    if (!ch) ch = Channels().FindRecordChannel(window);
    if (!ch) return VMS_NO_CHANNEL;
    ch->SetARParamCallBack(callback, user);
    return 0;
}

int ROZediv_SDK_GetFreeARLabelID(VmsWindowHandle window, int* id) {
    VMS_CHECK_INIT();
    return Channels().GetFreeARLabelID(window, id);
}

int ROZediv_SDK_ARXYConversion(VmsWindowHandle window, int x, int y, int* outX, int* outY) {
    VMS_CHECK_INIT();
    return Channels().ARXYConversion(window, x, y, outX, outY);
}

int ROZediv_SDK_AREnabel(VmsWindowHandle window, int flag) {
    VMS_CHECK_INIT();
    int ret = Channels().AREnable(CChannelManager::LIVE_PART, window, flag);
    if (ret == VMS_NO_CHANNEL) ret = Channels().AREnable(CChannelManager::RECORD_PART, window, flag);
    return ret;
}

int ROZediv_SDK_QueryARLabelInfoEx(VmsWindowHandle window, ARLabelQueryExCallback callback, void* user) {
    VMS_CHECK_INIT();
    if (!window) return VMS_BAD_ARGUMENT;
    auto ch = Channels().FindPlayChannel(window);
    return ch ? ch->QueryARLabelInfoEx(callback, user) : VMS_NO_CHANNEL;
}

int ROZediv_SDK_StartVoiceTalkByDev(int* talkHandle, const char* address, int port, const char* user,
                                    const char* password, int deviceType) {
    VMS_CHECK_INIT();
    return StartDeviceVoiceTalk(talkHandle, address, port, user, password, deviceType);
}

int ROZediv_SDK_StopVoiceTalk(int talkHandle) {
    VMS_CHECK_INIT();
    return StopDeviceVoiceTalk(talkHandle);
}

int ROZediv_SDK_SSStartVoiceTalk(int serverHandle, int* talkHandle, const StreamServerTalkInfo* talk) {
    VMS_CHECK_INIT();
    // Refused once the end has begun; one under way is waited for within the end's bound.
    CUseGuard use;
    if (!use) return VMS_NOT_INITIALISED;
    return Channels().StartStreamServerTalk(talk, serverHandle, talkHandle);
}

int ROZediv_SDK_SSStopTalk(int talkHandle) {
    VMS_CHECK_INIT();
    return Channels().StopStreamServerTalk(talkHandle);
}

int ROZediv_SDK_SSSendVoiceData(int talkHandle, const char* data, int length) {
    VMS_CHECK_INIT();
    auto talk = talkHandle ? Channels().FindStreamServerTalk(talkHandle) : nullptr;
    if (!talk) return VMS_BAD_ARGUMENT;
    return talk->SendVoiceData(talkHandle, data, length);
}

}  // extern "C"
