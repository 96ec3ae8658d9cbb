#pragma once
// The one object through which the media exports reach a channel: the live part (play channels
// by window, windowless live streams, stream-server talks), the record part (playback channels,
// downloads, windowless recorded streams, the slice channel) and the local part.
//
// Channels are held by shared_ptr: an exception relay or an export that found a channel keeps it
// alive while the manager closes and drops it.
#include "ROZediv_SDK.h"
#include "channels/PlayChannel.h"
#include "channels/PlayRecordChannel.h"
#include "channels/LocalPart.h"
#include "channels/StreamChannels.h"
#include "channels/VideoChannel.h"
#include "modules/StreamServerTalk.h"

#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>

using VMSCLIENT::CPlayChannel;
using VMSCLIENT::CVideoChannel;
using VMSCLIENT::StreamServerTalk;

using VMSCLIENT::CPlayRecordChannel;
using VMSCLIENT::CRealTimeStreamChannel;
using VMSCLIENT::CRecordStreamChannel;
using VMSCLIENT::CSliceChannel;

template <typename T>
struct ChannelList {
    std::mutex lock;
    std::list<std::shared_ptr<T>> items;
    // From the SDK's end (TakeAll) to its next Init: nothing is listed, so that no channel opened
    // beside the end outlives it.
    bool closed = false;

    std::shared_ptr<T> FindByWindow(VmsWindowHandle window);
    std::shared_ptr<T> FindByStream(int stream);
    // Lists the channel; false once the list is closed (the caller closes what it started).
    bool Add(const std::shared_ptr<T>& item);
    // The window's entry, or one made by make() and listed; null for window 0 and once the list is
    // closed.
    template <typename Make>
    std::shared_ptr<T> FindOrAddByWindow(VmsWindowHandle window, Make make);
    // Every entry, the list left empty and closed (the caller closes them without the list lock).
    std::list<std::shared_ptr<T>> TakeAll();
    void Reopen();

    // What the end took stays known by its stream handle and window until the end has closed it:
    // a close by the host beside the end waits for the end's close of that channel, so that none
    // of its callbacks comes after the close answered.
    struct Taken {
        int stream;
        VmsWindowHandle window;
        std::shared_ptr<T> item;
    };
    std::list<Taken> ending;
    std::condition_variable endClosed;
    // The end has closed the item.
    void EndClosed(const std::shared_ptr<T>& item);
    // False when the end holds no channel of that stream (0: any) and window (null: any); true once
    // the end's close of it is over, or after ms.
    bool WaitEndClose(int stream, VmsWindowHandle window, int ms);
    // The item of that stream and window the end is closing now, or none.
    std::shared_ptr<T> EndClosing(int stream, VmsWindowHandle window);
    // The answer to a host's stop of a stream (or window) it holds that is not listed: over once the
    // end's close of it is over (WaitEndClose), VMS_NOT_INITIALISED when the end has closed the list
    // (its close of that stream is over, or it never held it), else unknown.
    int EndCloseAnswer(int stream, VmsWindowHandle window, int ms, int unknown, int over = 0);
};

class CChannelManager {
public:
    enum Part { LIVE_PART = 1, RECORD_PART = 2 };

    CChannelManager() = default;
    ~CChannelManager() = default;
    CChannelManager(const CChannelManager&) = delete;
    CChannelManager& operator=(const CChannelManager&) = delete;

    void RegisterServerCallbacks();
    // Takes channels again after an end closed the lists.
    void OpenAll();
    void CloseAllLive();
    void CloseAllRecord();
    void CloseAllLocal();

    // The window's live channel, made and listed when it has none; null for window 0 and while the
    // lists are closed.
    std::shared_ptr<CPlayChannel> GetPlayChannel(VmsWindowHandle window);
    std::shared_ptr<CPlayChannel> FindPlayChannel(VmsWindowHandle window);
    std::shared_ptr<CPlayChannel> FindChannelByStream(int stream);
    std::shared_ptr<CPlayRecordChannel> FindRecordChannel(VmsWindowHandle window);
    std::shared_ptr<CPlayRecordChannel> FindRecordChannelByStream(int stream);
    std::shared_ptr<CPlayRecordChannel> GetPlayRecordChannel(VmsWindowHandle window);
    std::shared_ptr<CPlayRecordChannel> FindPlayRecordChannel(int downloadHandle);
    std::shared_ptr<CRealTimeStreamChannel> FindRealTimeStreamChannel(int streamHandle);
    std::shared_ptr<CRecordStreamChannel> FindRecordStreamChannel(int streamHandle);
    std::shared_ptr<StreamServerTalk> FindStreamServerTalk(int talkHandle);
    // Unlists the talk; false when it was not listed.
    bool RemoveStreamServerTalk(const std::shared_ptr<StreamServerTalk>& talk);
    // The window's local-file player, or null.
    std::shared_ptr<VMSCLIENT::LocalPlayerEntry> GetLocalPlayer(VmsWindowHandle window);
    std::shared_ptr<CRecordFileCutter> FindCutTask(int taskHandle);

    int SetLocalDevColor(VmsWindowHandle window, int region, int brightness, int contrast, int saturation, int hue,
                         int store, const NodeRecord& node, const char* userName);
    int GetLocalDevColor(VmsWindowHandle window, const NodeRecord& node, int region, int fromDatabase,
                         const char* userName, char* out, int outSize);
    int LoginStreamServer(int* serverHandle, const char* address, int port, const char* user, const char* password);
    int LogoutStreamServer(int serverHandle);
    int GetRealVideoURLBySS(int serverHandle, const StreamServerURLRequest& request, char* url, int* urlLength);
    int PlayRealVideo(VmsWindowHandle window, const char* url, DrawCallback draw, void* drawUser);
    int PlayRealVideoEx(VmsWindowHandle window, const char* url, DrawCallback draw, void* drawUser);
    // The window's live video closed; 15 when it has none.
    int CloseRealVideo(VmsWindowHandle window);
    // A player command to the window's recorded playback; 15 when it has none.
    int PlayRecordCtrl(VmsWindowHandle window, int controlType, int value);
    int StreamCapture(VmsWindowHandle window, const char* filePath);
    // True when the path names a file that a local player plays or a writer records into.
    bool IsFileInUse(const char* path) { return m_local.IsFileInUse(path); }
    int SetDisplayRegion(VmsWindowHandle window, int regionIndex, void* region, VmsWindowHandle regionWindow,
                         int enable);
    int GetPictureResolution(VmsWindowHandle window, int* width, int* height);
    int RefreshPlayWindow(VmsWindowHandle window, int region);
    int OpenRealTimeStream(const char* url, int* streamHandle, DecodedFrameCallback callback, void* user);
    int CloseRealTimeStream(int streamHandle);
    int SetImageFrameNotify(VmsWindowHandle window, ImageFrameNotifyCallback callback, void* user);
    int LoginVodServer(int* serverHandle, const char* address, int port, const char* user, const char* password);
    int LogoutVodServer(int serverHandle);
    int GetRecordURLByVODSvr(int serverHandle, const VodServerURLRequest& request, char* url, int* urlLength);
    int Refresh(VmsWindowHandle window);
    int VoiceListening(VmsWindowHandle window, int on, int kind);
    int SetVolume(VmsWindowHandle window, int volume);
    int LocalSetVolume(VmsWindowHandle window, int volume);
    int PlayLocalRecordFile(VMSCLIENT::LocalPlayerEntry& entry, VmsWindowHandle window, const char* filePath,
                            int* out);
    int LocalCapture(VmsWindowHandle window, const char* filePath);
    int LocalVoiceListening(VmsWindowHandle window, int on);
    int LocalRefresh(VmsWindowHandle window);
    int LocalSetImageFrameNotify(VmsWindowHandle window, ImageFrameNotifyCallback callback, void* user);
    int StopCutLocalRecord(int taskHandle);
    int PlayLocalRecordCtrl(VmsWindowHandle window, int controlType, int value1, int value2);
    int GetPlayLocalRecordStamp(VmsWindowHandle window, int* time);
    int StartCutLocalRecord(const char* targetPath, const char* sourcePath, int startTime, int endTime,
                            int* taskHandle);
    int GetCutProgress(int taskHandle, int* position);
    int StartDownload(const DownloadRecord& record, const char* devDomainJson, int* downloadHandle);
    // The download ends with its stop: the channel leaves the download list.
    int StopDownload(int downloadHandle, const char* endTime);
    int StartLocalRecord(VmsWindowHandle window, const NodeRecord& node, const char* filePath, const char* text);
    int StopLocalRecord(VmsWindowHandle window);
    int UnInitInstantReplay(VmsWindowHandle window);
    int OpenRecordStream(const char* url, int* streamHandle, DecodedFrameCallback callback, void* user);
    int RecordStreamCtrl(int streamHandle, int controlType, int value);
    int GetFreeARLabelID(VmsWindowHandle window, int* id);
    int ARXYConversion(VmsWindowHandle window, int x, int y, int* outX, int* outY);
    int AREnable(Part part, VmsWindowHandle window, int flag);
    int StartStreamServerTalk(const StreamServerTalkInfo* talk, int serverHandle, int* talkHandle);
    int StopStreamServerTalk(int talkHandle);
    int QueryLocalRecords(const NodeRecord& node, const RecordFileQueryParam& query, RecordFileQueryCallback callback,
                          void* user);

    CSliceChannel& Slice() { return m_record.slice; }

    // Exception relays registered with the server library; user is the part.
    static void OnStreamServerException(int stream, int kind, int code, void* user);
    static void OnVodServerException(int stream, int kind, int code, void* user);

private:
    struct LivePart {
        ChannelList<CPlayChannel> play;
        ChannelList<CRealTimeStreamChannel> realTime;
        ChannelList<StreamServerTalk> talks;
    };
    struct RecordPart {
        ChannelList<CPlayRecordChannel> playback;
        ChannelList<CPlayRecordChannel> downloads;
        ChannelList<CRecordStreamChannel> recordStreams;
        CSliceChannel slice;
    };

    // The live channel's answer, else the VOD channel's; 15 when the window has neither.
    template <typename Fn>
    int LiveThenVod(VmsWindowHandle window, Fn fn);

    LivePart m_live;
    RecordPart m_record;
    VMSCLIENT::CLocalPart m_local;
};

// Callback stores read by the channels (on the server library's threads) and the local players.
class MediaCallbackStore {
public:
    struct Exception {
        ExceptionEventNotifyCallback callback = nullptr;
        void* user = nullptr;
    };
    struct Progress {
        LocalPlayProgressCallback callback = nullptr;
        void* user = nullptr;
    };
    void SetException(ExceptionEventNotifyCallback callback, void* user);
    Exception GetException();
    void SetProgress(LocalPlayProgressCallback callback, void* user);
    Progress GetProgress();

private:
    std::mutex m_lock;
    Exception m_exception;
    Progress m_progress;
};
MediaCallbackStore& GetMediaCallbacks();
