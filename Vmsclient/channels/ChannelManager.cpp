#include "channels/ChannelManager.h"

#include "VmsclientError.h"

#include <mutex>

// No media library is there yet: every operation answers "library missing".
#define MEDIA_MISSING return VMS_NOT_INITIALISED

int CVideoChannel::PlayCtrl(int, int) { MEDIA_MISSING; }
int CVideoChannel::QueryARLabelInfoEx(ARLabelQueryExCallback, void*) { MEDIA_MISSING; }
int CPlayChannel::Close() { MEDIA_MISSING; }
int CPlayChannel::StopLocalRecord() { return 0; }
int CPlayChannel::InitInstantReplay(int, InstantReplayCallback, void*) { MEDIA_MISSING; }
int CPlayChannel::UnInitInstantReplay() { return 0; }
int CPlayChannel::InstantReplayOperator(int, int, int, const char*, int) { MEDIA_MISSING; }
int CPlayRecordChannel::Open(const char*, DrawCallback, void*) { MEDIA_MISSING; }
int CPlayRecordChannel::StopDownload(const char*) { MEDIA_MISSING; }
int CPlayRecordChannel::SetDownloadSpeed(int) { MEDIA_MISSING; }
int StreamServerTalk::SendVoiceData(int, const char*, int) { MEDIA_MISSING; }
int LocalCutTask::Stop() { MEDIA_MISSING; }
int CSliceChannel::Start(const char*, const char*) { MEDIA_MISSING; }
int CSliceChannel::Stop() { return 0; }
int CSliceChannel::GetSliceImgByPage(int, int, int, void*, int*) { MEDIA_MISSING; }
int CSliceChannel::SetPoint(int) { MEDIA_MISSING; }

CPlayChannel* CChannelManager::FindPlayChannel(VmsWindowHandle) { return nullptr; }
CPlayRecordChannel* CChannelManager::FindRecordChannel(VmsWindowHandle) { return nullptr; }
CPlayRecordChannel* CChannelManager::GetPlayRecordChannel(VmsWindowHandle) { return nullptr; }
CPlayRecordChannel* CChannelManager::FindPlayRecordChannel(int) { return nullptr; }
CRecordStreamChannel* CChannelManager::FindRecordStreamChannel(int) { return nullptr; }
StreamServerTalk* CChannelManager::FindStreamServerTalk(int) { return nullptr; }
void* CChannelManager::GetLocalPlayer(VmsWindowHandle) { return nullptr; }
LocalCutTask* CChannelManager::FindCutTask(int) { return nullptr; }

int CChannelManager::SetLocalDevColor(VmsWindowHandle, int, int, int, int, int, int, const NodeRecord&, const char*) {
    MEDIA_MISSING;
}
int CChannelManager::GetLocalDevColor(VmsWindowHandle, const NodeRecord&, int, const char*, char*, int) {
    MEDIA_MISSING;
}
int CChannelManager::LoginStreamServer(int*, const char*, int, const char*, const char*) { MEDIA_MISSING; }
int CChannelManager::LogoutStreamServer(int) { MEDIA_MISSING; }
int CChannelManager::GetRealVideoURLBySS(int, const StreamServerURLRequest&, char*, int) { MEDIA_MISSING; }
int CChannelManager::PlayRealVideo(VmsWindowHandle, const char*, DrawCallback, void*) { MEDIA_MISSING; }
int CChannelManager::PlayRealVideoEx(VmsWindowHandle, const char*, DrawCallback, void*) { MEDIA_MISSING; }
int CChannelManager::StreamCapture(VmsWindowHandle, const char*) { MEDIA_MISSING; }
int CChannelManager::SetDisplayRegion(VmsWindowHandle, int, void*, VmsWindowHandle, int) { MEDIA_MISSING; }
int CChannelManager::GetPictureResolution(VmsWindowHandle, int*, int*) { MEDIA_MISSING; }
int CChannelManager::RefreshPlayWindow(VmsWindowHandle, int) { MEDIA_MISSING; }
int CChannelManager::OpenRealTimeStream(const char*, int*, DecodedFrameCallback, void*) { MEDIA_MISSING; }
int CChannelManager::CloseRealTimeStream(int) { MEDIA_MISSING; }
int CChannelManager::SetImageFrameNotify(VmsWindowHandle, FirstPictureCallback, void*) { MEDIA_MISSING; }
int CChannelManager::LoginVodServer(int*, const char*, int, const char*, const char*) { MEDIA_MISSING; }
int CChannelManager::LogoutVodServer(int) { MEDIA_MISSING; }
int CChannelManager::GetRecordURLByVODSvr(int, const VodServerURLRequest&, char*, int) { MEDIA_MISSING; }
int CChannelManager::Refresh(VmsWindowHandle) { MEDIA_MISSING; }
int CChannelManager::VoiceListening(VmsWindowHandle, int, int) { MEDIA_MISSING; }
int CChannelManager::SetVolume(VmsWindowHandle, int) { return VMS_NO_CHANNEL; }
int CChannelManager::LocalSetVolume(VmsWindowHandle, int) { MEDIA_MISSING; }
int CChannelManager::PlayLocalRecordFile(void*, const char*, int*) { MEDIA_MISSING; }
int CChannelManager::PlayLocalRecordCtrl(VmsWindowHandle, int, int, int) { MEDIA_MISSING; }
int CChannelManager::GetPlayLocalRecordStamp(VmsWindowHandle, int*) { MEDIA_MISSING; }
int CChannelManager::StartCutLocalRecord(const char*, const char*, int, int, int*) { MEDIA_MISSING; }
int CChannelManager::GetCutProgress(int, int*) { MEDIA_MISSING; }
int CChannelManager::StartDownloadRecord(const RecordDownloadInfo&, int, int) { MEDIA_MISSING; }
int CChannelManager::StartLocalRecord(VmsWindowHandle, const NodeRecord&, const char*, const char*) { MEDIA_MISSING; }
int CChannelManager::OpenRecordStream(const char*, int*, DecodedFrameCallback, void*) { MEDIA_MISSING; }
int CChannelManager::RecordStreamCtrl(int, int, int) { MEDIA_MISSING; }
int CChannelManager::GetFreeARLabelID(VmsWindowHandle, int*) { MEDIA_MISSING; }
int CChannelManager::ARXYConversion(VmsWindowHandle, int, int, int*, int*) { MEDIA_MISSING; }
int CChannelManager::AREnable(Part part, VmsWindowHandle, int) {
    // The live part is asked first; without channels it answers "no channel" and the export
    // moves on to the recording part.
    return part == LIVE_PART ? VMS_NO_CHANNEL : VMS_NOT_INITIALISED;
}
int CChannelManager::StartStreamServerTalk(const StreamServerTalkInfo*, int, int*) { MEDIA_MISSING; }
int CChannelManager::StopStreamServerTalk(int) { MEDIA_MISSING; }
int CChannelManager::QueryLocalRecords(const NodeRecord&, const RecordFileQueryParam&, RecordFileQueryCallback,
                                       void*) {
    MEDIA_MISSING;
}

MediaCallbackStore& GetMediaCallbacks() {
    static MediaCallbackStore store;
    return store;
}
