#pragma once
// Media channels as the client core's exports reach them. The channels themselves (streams,
// players, recordings) come with the media part; until then no window has a channel and every
// operation reports its library missing (10001).
#include "ROZediv_SDK.h"

class CVideoChannel {
public:
    virtual ~CVideoChannel() = default;
    virtual int PlayCtrl(int controlType, int value);
    virtual int QueryARLabelInfoEx(ARLabelQueryExCallback callback, void* user);
    virtual int GetPictureTime() const { return 0; }
    virtual void SetDecodeEnabled(bool on) {}
    virtual void SetARLabelCallBack(ARLabelCallback callback, void* user) {}
    virtual void SetARParamCallBack(ARParamCallback callback, void* user) {}
};

class CPlayChannel : public CVideoChannel {
public:
    virtual int Close();
    virtual int StopLocalRecord();
    virtual int InitInstantReplay(int bufferSeconds, InstantReplayCallback callback, void* user);
    virtual int UnInitInstantReplay();
    virtual int InstantReplayOperator(int operation, int parameter1, int parameter2, const char* path,
                                      int parameter3);
};

class CPlayRecordChannel : public CVideoChannel {
public:
    virtual int Open(const char* url, DrawCallback draw, void* drawUser);
    virtual int StopDownload(const char* fileName);
    virtual int SetDownloadSpeed(int speedMultiple);
    virtual int GetDownloadTimeStamp() const { return 0; }
    virtual int GetDownloadSpeed() const { return 0; }
};

class CRecordStreamChannel : public CVideoChannel {};

class StreamServerTalk {
public:
    virtual ~StreamServerTalk() = default;
    virtual int SendVoiceData(int talkHandle, const char* data, int length);
};

struct LocalCutTask {
    unsigned timeStamp = 0;
    int Stop();
};

class CSliceChannel {
public:
    int Start(const char* folder, const char* url);
    int Stop();
    int GetSliceImgByPage(int page, int pageSize, int value1, void* value2, int* count);
    int SetPoint(int timePoint);
};

class CChannelManager {
public:
    enum Part { LIVE_PART = 1, RECORD_PART = 2 };

    CPlayChannel* FindPlayChannel(VmsWindowHandle window);
    CPlayRecordChannel* FindRecordChannel(VmsWindowHandle window);
    // The window's play-record channel, made when it has none; null when none can be had.
    CPlayRecordChannel* GetPlayRecordChannel(VmsWindowHandle window);
    CPlayRecordChannel* FindPlayRecordChannel(int downloadHandle);
    CRecordStreamChannel* FindRecordStreamChannel(int streamHandle);
    StreamServerTalk* FindStreamServerTalk(int talkHandle);
    // The window's local-file player, or null.
    void* GetLocalPlayer(VmsWindowHandle window);
    LocalCutTask* FindCutTask(int taskHandle);

    int SetLocalDevColor(VmsWindowHandle window, int region, int brightness, int contrast, int saturation, int hue,
                         int store, const NodeRecord& node, const char* userName);
    int GetLocalDevColor(VmsWindowHandle window, const NodeRecord& node, int fromDatabase, const char* userName,
                         char* out, int outSize);
    int LoginStreamServer(int* serverHandle, const char* address, int port, const char* user, const char* password);
    int LogoutStreamServer(int serverHandle);
    int GetRealVideoURLBySS(int serverHandle, const StreamServerURLRequest& request, char* url, int urlSize);
    int PlayRealVideo(VmsWindowHandle window, const char* url, DrawCallback draw, void* drawUser);
    int PlayRealVideoEx(VmsWindowHandle window, const char* url, DrawCallback draw, void* drawUser);
    int StreamCapture(VmsWindowHandle window, const char* filePath);
    int SetDisplayRegion(VmsWindowHandle window, int regionIndex, void* region, VmsWindowHandle regionWindow,
                         int enable);
    int GetPictureResolution(VmsWindowHandle window, int* width, int* height);
    int RefreshPlayWindow(VmsWindowHandle window, int region);
    int OpenRealTimeStream(const char* url, int* streamHandle, DecodedFrameCallback callback, void* user);
    int CloseRealTimeStream(int streamHandle);
    int SetImageFrameNotify(VmsWindowHandle window, FirstPictureCallback callback, void* user);
    int LoginVodServer(int* serverHandle, const char* address, int port, const char* user, const char* password);
    int LogoutVodServer(int serverHandle);
    int GetRecordURLByVODSvr(int serverHandle, const VodServerURLRequest& request, char* url, int urlSize);
    int Refresh(VmsWindowHandle window);
    int VoiceListening(VmsWindowHandle window, int on, int parameter);
    int SetVolume(VmsWindowHandle window, int volume);
    int LocalSetVolume(VmsWindowHandle window, int volume);
    int PlayLocalRecordFile(void* player, const char* filePath, int* out);
    int PlayLocalRecordCtrl(VmsWindowHandle window, int controlType, int value1, int value2);
    int GetPlayLocalRecordStamp(VmsWindowHandle window, int* time);
    int StartCutLocalRecord(const char* sourcePath, const char* targetPath, int startTime, int endTime,
                            int* taskHandle);
    int GetCutProgress(int taskHandle, int* position);
    int StartDownloadRecord(const RecordDownloadInfo& download, int value1, int value2);
    int StartLocalRecord(VmsWindowHandle window, const NodeRecord& node, const char* filePath, const char* text);
    int OpenRecordStream(const char* url, int* streamHandle, DecodedFrameCallback callback, void* user);
    int RecordStreamCtrl(int streamHandle, int controlType, int value);
    int GetFreeARLabelID(VmsWindowHandle window, int* id);
    int ARXYConversion(VmsWindowHandle window, int x, int y, int* outX, int* outY);
    int AREnable(Part part, VmsWindowHandle window, int flag);
    int StartStreamServerTalk(const StreamServerTalkInfo* talk, int serverHandle, int* talkHandle);
    int StopStreamServerTalk(int talkHandle);
    int QueryLocalRecords(const NodeRecord& node, const RecordFileQueryParam& query, RecordFileQueryCallback callback,
                          void* user);

    CSliceChannel& Slice() { return m_slice; }

private:
    CSliceChannel m_slice;
};

// Callback stores read by the channels and the local players.
struct MediaCallbackStore {
    ExceptionEventNotifyCallback exceptionCallback = nullptr;
    void* exceptionUser = nullptr;
    LocalPlayProgressCallback progressCallback = nullptr;
    void* progressUser = nullptr;
};
MediaCallbackStore& GetMediaCallbacks();
