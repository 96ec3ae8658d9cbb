#pragma once
// CVideoWndMgt: the window registry. It owns the windows that the host creates through the
// exports (live containers, record windows, the one TV-wall main dialog, and the wall window with
// the push dialog that hosts it), gives each an id and routes export calls, client-SDK events,
// window events and host input to them.
//
// Threads and lifetimes, the rule for all of Monidesk:
// - Windows are created, destroyed and changed on the GUI thread only (the thread that made the
//   registry, the host's). A worker or SDK thread that needs a window posts to it; an export that
//   makes, changes or ends windows called on another thread is handed to the GUI thread.
// - The registry's last reference to a window is released on the GUI thread, and never while a
//   window procedure or a second frame of the library runs there ("delete later",
//   RunWhenUnwound): a window closed from inside a notice that one of its handlers sent goes once
//   that handler has returned. A lookup pins the window (shared ownership); a pin dropped last on
//   another thread hands the window's end to the GUI thread, which closes and deletes it when it
//   next pumps.
// - No host notification, SDK call or user callback is made while a Monidesk lock is held: build
//   the message under the lock, send it after. A host may therefore call any export from its
//   notification callback, also from inside a call on the very window it destroys.
// - Every thread Monidesk starts is ended by ZV_UnInit (and ZV_CleanUp), never joined by itself.
//
// Each kind of window sits behind its own reader/writer lock, and no operation holds two of them;
// lookups pin under the read lock and call after releasing it, removals unlink under the write
// lock and release outside it.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "GuiThreadQueue.h"
#include "HostNotify.h"
#include "Vmsclient/ROZediv_SDK.h"
#include "ZVAfx.h"
#include "MonideskBase/RWLockObject.h"
#include "common_ui/WndEvent.h"

struct DeviceLockStatus;
struct SPlatformAsk;

namespace ZV_Live_Moudle {
class CRealPlayDlg;
struct SLiveVideoReq;
}  // namespace ZV_Live_Moudle
namespace ZV_Matrix_Moudle {
class CMatrixMainDlg;
class CMatrixSlaveDlg;
}  // namespace ZV_Matrix_Moudle
class CRecordPlaybackDlg;
class CMapVideoDlg;

// Window id ranges.
constexpr int kFirstLiveWndId = 101;
constexpr int kLastLiveWndId = 200;  // given only when 101..199 are all held
constexpr int kFirstRecordWndId = 201;
constexpr int kLastRecordWndId = 300;
constexpr int kMaxMatrixId = 101;  // matrix ids run 1..101 and start again at 1

class CVideoWndMgt {
public:
    // How the registry makes its windows; the windows of the live, playback and TV-wall views
    // unless replaced (tests install logging windows).
    struct SWndFactory {
        std::function<ZV_Live_Moudle::CRealPlayDlg*()> live;
        std::function<CRecordPlaybackDlg*()> record;
        std::function<ZV_Matrix_Moudle::CMatrixMainDlg*()> matrixMain;
        std::function<ZV_Matrix_Moudle::CMatrixSlaveDlg*()> matrixSlave;
    };

    CVideoWndMgt();
    ~CVideoWndMgt();
    CVideoWndMgt(const CVideoWndMgt&) = delete;
    CVideoWndMgt& operator=(const CVideoWndMgt&) = delete;

    // Empty members keep the default.
    void SetWndFactory(SWndFactory factory);

    // ---- creation and removal ----
    // Window id, or -1 (null parent, bad split, creation failure, or every id of the range held).
    int AddLiveWnd(HWND parent, int split, int maxPanes);
    int AddRecordWnd(HWND parent, int split, int maxPanes);
    // Matrix id; 20002 (null parent, creation failed) or 20003 (one exists).
    int CreateMatrixMainWnd(HWND parent, HostNotifyCallBack callback, void* user);
    int DestroyLiveWnd(int id);    // 0 / 20001
    int DestroyRecordWnd(int id);  // 0 / 20001
    int DestroyMatrixMainWnd();    // 0 / 20001
    // The wall's ReleaseMartixCtrl result, or 20001; closes the wall windows without a message.
    // With ask from a host thread the release is asked in steps (CMatrixMainDlg::ReleaseMartixCtrlStep).
    int ReleaseMatrixCtrl(SPlatformAsk* ask = nullptr);
    // Live, record and main windows; the wall windows stay for the destructor. 0.
    int DestroyAllWindows();

    // ---- lookups by window id: 20001 for an id not held, else the window's result ----
    int Live_SetWindowStyle(int id, int style);
    int Live_ChangeDispSplit(int id, int count);
    int Live_CustomDispSplit(int id, int rows, int cols);
    int Live_OnSize(int id, int cx, int cy, BOOL repaint);
    int Live_SetOcxParam(int id, const char* json);
    int Live_GetDispWndInfo(int id, int index, char** out);
    int Live_SetLiveDispFocus(int id, int index);
    int Live_CloseVideo(int id, int index);
    int Live_ReqVideo(int id, ZV_Live_Moudle::SLiveVideoReq& req);
    int Live_RecordPlayPaint(int id, int index, int on, int mark);
    int Live_CapturePicture(int id, int index, const char* path);
    int Live_GetVideoScreenInfo(int id, char* buffer, unsigned int length);
    int Live_DispWndByLayer(int id, const char* json);
    int Live_CaptureAll(int id);
    int Live_SetElcMapFlag(int id, int flag);
    int Live_EnableITSAlarmPushBtn(int id, int flag);
    int Live_PollingOperateDynamic(int id, const char* json);
    int Live_SetDragInfo(int id, const char* nodeId, int dragFlag, int streamType, int x, int y);
    int Live_StartCircleProc(int id, int tourId);
    int Live_StopCircleProc(int id);  // 0
    // Only a restart looks the window up: 0 otherwise, whatever the id.
    int Live_NoticePollingUpdated(int id, int restart);
    int LockDevice(int id, const char* nodeId, int lockValue, int operation, const char* text,
                   SPlatformAsk* ask = nullptr);
    int GetDeviceLockStatus(int id, const char* nodeId, int operationType, DeviceLockStatus** out,
                            SPlatformAsk* ask = nullptr);
    int Live_SetPscpFlag(int id, int flag);          // live, then record
    int Record_SetPscpEnableMenu(int id, int flag);  // record, then live
    int Record_ChangeDispSplit(int id, int count);
    int Record_OnSize(int id, int cx, int cy, BOOL repaint);
    int Record_CloseAllReplayVideo(int id);
    int Record_SetReplayWindowStyle(int id, int style);
    int Record_SetWindowStyle(int id, int style);
    int Record_SetOcxParam(int id, const char* json);
    int Record_CaptureAll(int id);
    // Calls fn on the record window with that id, pinned outside the lock: fn's result, or 20001.
    int WithRecordWnd(int id, const std::function<int(CRecordPlaybackDlg&)>& fn);
    // Live, then the main dialog (20001 on that path).
    int EnableVideoDecode(int id, int enable);
    // Live, record, then the main dialog (20001 on that path).
    int RefreshWnd(int id);
    int SysISLock(int id, int flag);
    // Live, then record.
    int HideARWnd(int id);
    int ModeState(int id, int mode);
    int SetWndAttribute(int id, const char* json);
    // Colour of one pane: the live window's answer, else the wall's for its (index = screen, wnd),
    // else 20001.
    int GetColor(int id, int index, const char* nodeId, int region, int fromStore, int wnd = 0);
    int SetColor(int id, int index, const char* nodeId, int region, int brightness, int contrast,
                 int saturation, int hue, int store, int wnd = 0);
    // Sound of a live pane (kind 1): the SDK's result, 20001 for an id not held.
    int SoundCtrl(int id, int index, int on, int kind);
    // 20001 for an id not held or a pane without a video window, else the SDK's result.
    int SetVolume(int id, int index, int volume, int kind);

    // ---- the TV-wall main dialog, whatever matrix id the host passes; 20001 without one ----
    int Matrix_SetMatrixParam(const char* json);
    int Matrix_SetOcxParam(const char* json);
    int Matrix_MoveMainWnd(int left, int top, int right, int bottom, BOOL repaint);
    int Matrix_SetMatrixFocusIndex(int screen, int wnd);
    // Calls fn on the main dialog, pinned outside the lock: fn's result, or 20001.
    int WithMatrixMain(const std::function<int(ZV_Matrix_Moudle::CMatrixMainDlg&)>& fn);

    // ---- window events ----
    // The WndEventCallBack stored in the windows; a null user is ignored.
    static void OnWindowEvent(int event, const MatrixWndEventData* data, std::string ocxId, int matrixId,
                              void* user);
    void DispatchWindowEvent(int matrixId, int event, const MatrixWndEventData* data,
                             const std::string& text);

    // ---- client-SDK events (SDK threads) ----
    void OnStreamException(HWND playHandle);
    // A local player's position (player thread): to the record window whose pane plays it.
    void OnLocalPlayProgress(HWND videoWindow, int position);
    void OnMatrixDataSyn(const MatrixSynInfo* info, int a, int b, int c);
    void OnMatrixStatusSyn(const MatrixSynInfo* info);
    // A wall's lock moved to another user: wallId is that wall, 0 when the platform named none.
    void OnDeviceLockStatus(int wallId = 0);

    // ---- host input ----
    void BroadcastInputMessage(UINT message, WPARAM wParam);
    void MouseMsgNotify();
    void SetMapMatrixDlgVisible(int visible);

    // The GUI thread's queue (the thread that made the registry).
    std::shared_ptr<CGuiThreadQueue> GuiQueue() const { return m_pGui; }

    // ---- for tests and diagnostics ----
    int GetMatrixMainId();
    bool HasMapVideoDlg();
    std::vector<int> LiveIds();

private:
    typedef std::shared_ptr<ZV_Live_Moudle::CRealPlayDlg> LivePtr;
    typedef std::shared_ptr<CRecordPlaybackDlg> RecordPtr;
    typedef std::shared_ptr<ZV_Matrix_Moudle::CMatrixMainDlg> MainPtr;
    typedef std::shared_ptr<ZV_Matrix_Moudle::CMatrixSlaveDlg> SlavePtr;
    typedef std::shared_ptr<CMapVideoDlg> MapPtr;

    // The registry's ownership of each kind: closed as its removal requires, then deleted, on
    // the GUI thread. A wall window keeps the push dialog that hosts it until it has gone.
    LivePtr OwnLive(ZV_Live_Moudle::CRealPlayDlg* w);
    RecordPtr OwnRecord(CRecordPlaybackDlg* w);
    MainPtr OwnMain(ZV_Matrix_Moudle::CMatrixMainDlg* w);
    SlavePtr OwnSlave(ZV_Matrix_Moudle::CMatrixSlaveDlg* w, MapPtr host);
    MapPtr OwnMap(CMapVideoDlg* w);

    // Takes the free id of the range, makes and initialises the window outside the lock, then
    // inserts it: the id, or -1.
    template <class Ptr>
    int AddWnd(std::map<int, Ptr>& map, CRWLockObject& lock, int first, int last, const char* fullText,
               const std::function<Ptr()>& make, const std::function<int(Ptr&, int)>& init);
    LivePtr FindLive(int id);
    RecordPtr FindRecord(int id);
    MainPtr PinMain();
    std::vector<LivePtr> PinAllLive();
    std::vector<RecordPtr> PinAllRecord();
    std::vector<SlavePtr> PinAllSlaves();
    int NextMatrixId();
    void OpenMapMatrixDlg(const MatrixWndEventData* data, const std::string& text);
    void CloseMatrixWindows(int matrixId, const std::string& text);
    // Posts a heap copy of the record to the main dialog; frees it when the post fails.
    void PostStateToMain(const MainPtr& main, UINT message, const void* record, size_t size);

    std::map<int, LivePtr> m_liveMap;
    CRWLockObject m_lockL;
    std::map<int, RecordPtr> m_recordMap;
    CRWLockObject m_lockR;
    MainPtr m_pMatrixMain;
    int m_nMatrixMainId = 0;
    bool m_bMainCreating = false;  // a creation runs outside the lock
    CRWLockObject m_lockM;
    std::mutex m_idLock;  // the matrix id counter, advanced under either lock M or W
    int m_nMatrixIdCounter = 0;
    CRWLockObject m_lockW;
    std::map<int, SlavePtr> m_wallMap;
    MapPtr m_pMapVideoDlg;
    std::string m_strMapOcxId;  // where the push dialog reports to

    std::mutex m_factoryLock;
    SWndFactory m_factory;
    // Shared with the windows' owners, which may outlive the registry on another thread.
    std::shared_ptr<CGuiThreadQueue> m_pGui;
};
