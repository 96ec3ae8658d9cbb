#pragma once
// CMatrixMainBaseDlg: the client's picture of one video wall, the common base of the main and
// slave wall dialogs. It builds the wall's screens from the split configuration, lays them out in
// proportion to the dialog's client area, keeps the selected window with its focus frame, reports
// service states to the host and to the other wall dialogs, and dispatches the wall windows'
// messages that both dialogs share.
//
// Two locks: the layout lock (the layout records) and the screens lock (the screen vector). One
// order, layout before screens; neither is held while the other dialog, the registry or the host
// is called, and neither is read-locked twice by one thread. Worker threads of the derived dialogs
// use the per-window accessors, which take only the screens lock.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "HostNotify.h"
#include "PlatformAsker.h"
#include "ZVAfx.h"
#include "ZVMatrixMoudle/MatrixData/SplitChannelCfg.h"
#include "ZVMatrixMoudle/MatrixSplicer/SplicerCtrl.h"
#include "MonideskBase/RWLockObject.h"
#include "common_ui/WndEvent.h"

class CMatrixScreen;
struct SPaneOpening;
class CMatrixVidoWnd;
struct MatrixWndEvent;
namespace ZV_Matrix_Moudle {
class CMatrixSpliceView;
}

// One screen of the split configuration, in the configuration's own units.
struct SplitScreenCfg {
    int nScreenId = 0;   // SCREENID
    int nWndNum = 0;     // WNDNUM
    int nDispScreen = 0; // the screen id when parsed
    int nXBegin = 0;
    int nYBegin = 0;
    int nXEnd = 0;
    int nYEnd = 0;
};

// Heap record of WM_ZV_MATRIX_WND_INFO, freed by the receiving dialog.
struct MatrixWndInfo {
    int nValue = 0;
    int nScreen = 0;
    int nWnd = 0;
    int nOpenState = 0;
    int nStreamKind = 6;
    std::string strNodeId;
};

namespace ZV_Matrix_Moudle {

class CMatrixMainBaseDlg : public CDialog {
    DECLARE_DYNAMIC(CMatrixMainBaseDlg)
public:
    CMatrixMainBaseDlg();
    ~CMatrixMainBaseDlg() override;

    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
    BOOL OnInitDialog() override;

    // Releases the wall and destroys the dialog.
    virtual void DestoryWnd() = 0;
    // What a release does at once, also while its DestoryWnd and delete wait for a dispatch to
    // unwind: the window is hidden, takes no input and tells the host (and the registry) nothing
    // more. GUI thread.
    virtual void ReleaseNow();
    // Closes the videos of the wall windows; called with 0 when a wall service goes offline.
    virtual void CloseAllWndVideo(int flag) = 0;
    // Changes the split of one screen; the base asks for (screen, 1 or 4, 0).
    virtual void DealSwitchScreenReq(int screen, int wndCount, int flag) = 0;

    // ---- creation and configuration ----
    // Creates the window as a child covering the parent's client area, shows it and keeps the
    // wall window id: 0, or -1.
    virtual int InitMainWnd(HWND parent, int wallWndId);
    void InitMatrixWnd(int vmsId);
    void OnCreateMarixWnd(const std::string& splitXml, const std::string& channelXml);
    bool ParseSplitScreenCfg(const std::string& xml, bool keepExisting);
    bool ParseChannelCfg(const std::string& xml);
    // Lays the screens out again in the client area (create: build them first).
    void ShowScreens(bool create);
    void ShowMatrixWnd();
    void DestroyScreens();

    // ---- windows, by 1-based screen and window ----
    std::string GetWndUUID(int screen, int wnd);
    int GetWndStreamKind(int screen, int wnd);
    int GetWndOpenState(int screen, int wnd);
    int GetWndState(int screen, int wnd) { return GetWndOpenState(screen, wnd); }
    HWND GetWndVideoHwnd(int screen, int wnd);
    // What the window shares with a host thread that opens its client video (null without the window).
    std::shared_ptr<SPaneOpening> GetWndOpening(int screen, int wnd);
    // Whether this client sent the wall the open of the window's video and waits for its answer.
    void SetWndOpenAsked(int screen, int wnd, bool asked);
    bool IsWndOpenAsked(int screen, int wnd);
    // send, which sends the wall the open the window is marked as asking, ending that mark as soon as
    // the wall answered (a notice that comes after the answer is newer than the open):
    // CMatrixVidoWnd::EndOpenAskedOnAnswer, send itself without the window.
    std::function<int()> EndOpenAskedOnAnswer(int screen, int wnd, std::function<int()> send);
    // The window's stream commands to the wall (CMatrixVidoWnd::BeginCommand); 0 without the window.
    unsigned BeginWndCommand(int screen, int wnd);
    void EndWndCommand(int screen, int wnd, unsigned command, bool taken);
    unsigned WndCommandsSent(int screen, int wnd);
    bool WndCommandStandsSince(int screen, int wnd, unsigned sent);
    // CMatrixVidoWnd::FollowNotice; nothing without the window.
    std::optional<unsigned> FollowWndNotice(int screen, int wnd, unsigned sent, unsigned starts, int state,
                                            const std::string& nodeId, int kind, bool* showed = nullptr);
    int CheckWndService(int screen, int wnd);
    void SetWndStreamInfo(int screen, int wnd, const std::string& nodeId, int streamKind, int openState);
    void SetWndVideo(int screen, int wnd, const std::string& nodeId, int kind, int state) {
        SetWndStreamInfo(screen, wnd, nodeId, kind, state);
    }
    // CMatrixVidoWnd::ClearWnd; false without the window.
    bool ClearWnd(int screen, int wnd);
    void InvalidateWnd(int screen, int wnd);
    void RedrawIdleWnds();
    void RefreshIdleWnds() { RedrawIdleWnds(); }
    void SetWndShowVideo(int value);
    virtual int RefreshWnd();
    bool FindScreenByVideoWnd(HWND surface, int* screen);
    int GetScreenWndNum(int screen);
    void SetScreenSplit(int screen, int count);
    void SplitScreen(int screen, int count) { SetScreenSplit(screen, count); }
    // Wall windows in video state 1 or 2.
    int CountActiveWnds();
    int GetScreenCount();

    // ---- selection ----
    virtual void OnStnClickDispView(int screen, int wnd);
    bool SeekExitUUID(const std::string& nodeId, bool selectFirst);
    bool DrawFocusFrame(CDC* pDC);
    void EraseFocusFrame(int screen, int wnd);
    void FillScreenBackground(CDC* pDC);
    // node: the video to name instead of the window's own (one already taken off the window).
    void PostWndInfo(int screen, int wnd, UINT message, int value, const std::string* node = nullptr);
    void PostSelectedWndInfo(int screen, int wnd);

    // ---- host and registry ----
    // Hands a text to the host callback this dialog was given. A worker of the dialog posts it and
    // the GUI thread sends it: a host calling the wall's exports from it (handed to the GUI
    // thread, which may end this dialog and join its workers) never waits for that worker.
    void TellHost(const std::string& text);
    void SendOcxJson(const std::string& action, const std::string& description, int code);
    void SetSvrStateCallBackJson(int id, int type, int state, const std::string& name);
    void SendWndEvent(int event, int screen, int wnd, const std::string& text);

    // ---- splicing: carried out by the splice view (MatrixSpliceView.h) ----
    virtual void BeginSpliteDrag(int screen, int x, int y);
    // 1-based screen: 1 when it shows no splice.
    virtual int SpliteStop(int screen);
    virtual int SpliteFullScreen(int screenIndex);
    virtual int InitSplicerInfo();
    // GUI thread: a splice (0-based screen numbers) asked of the splicer unless alreadyDone, then
    // shown; 1 for screen numbers outside the wall. A splice the platform pushed is applied with
    // alreadyDone true.
    int ApplySpliteRecord(const SpliteScreenParam& param, bool alreadyDone);
    CMatrixSpliceView& SpliceView() { return *m_pSpliceView; }

    // ---- the platform asker ----
    // The reconnects of the wall windows ask the platform on the dialog's asker thread (ask), and
    // the GUI thread applies each answer (apply) in the order asked. False when the dialog no longer
    // asks (released, destroyed): nothing will be applied.
    bool AskPlatformThenApply(std::function<void()> ask, std::function<void()> apply);

    // Receivers of the heap records the base frees after them.
    virtual void OnWndInfo(const MatrixWndInfo& info) { (void)info; }
    virtual void OnWndEvent(UINT message, const MatrixWndEvent& event) { (void)message, (void)event; }

    // Members, in the order of the wall's design.
    int m_nScreenCount = 0;
    std::atomic<bool> m_bShowClientVideo{true};  // read by the SDK threads and the client-video worker
    CSplitChannelCfg m_splitChannelCfg;
    std::vector<CMatrixScreen*> m_screens;
    std::vector<SplitScreenCfg> m_layout;
    CRWLockObject m_screensLock;
    CRWLockObject m_layoutLock;
    int m_nSelScreen = 1;
    int m_nSelWnd = 1;
    bool m_bMasterOnline = false;
    int m_nVmsId = 0;
    int m_nKeyboardMode = 1;
    bool m_bPreemptPending = false;
    HostNotifyCallBack m_pHostCallBack = nullptr;
    std::atomic<bool> m_bReleased{false};  // ReleaseNow has run; read by workers too
    void* m_pHostUser = nullptr;
    std::string m_strOcxId;
    WndEventCallBack m_pWndEventCallBack = nullptr;
    void* m_pWndEventUser = nullptr;
    int m_nMatrixId = 0;  // the wall window id under which the registry knows this dialog
    std::string m_strPushNodeId;
    CSplicerCtrl m_splicerCtrl;

protected:
    std::unique_ptr<CMatrixSpliceView> m_pSpliceView;

    // Whether this dialog publishes the wall under control (g_nMatrixCtrlID); a mirror does not.
    bool m_bPublishCtrlId = true;

    // Unlocked forms; the caller holds the screens lock (a read lock is enough).
    CMatrixScreen* ScreenAt(int screen);
    CMatrixVidoWnd* WndAt(int screen, int wnd);
    // fn(window) with the window under the screens lock (read), or missing without the window. The
    // lock is not held by the caller (it is not read-locked twice by one thread).
    template <typename R, typename Fn>
    R WithWnd(int screen, int wnd, R missing, Fn&& fn) {
        CAutoRWMutex guard(&m_screensLock, 0);
        CMatrixVidoWnd* w = WndAt(screen, wnd);
        if (!w) return missing;
        return std::forward<Fn>(fn)(*w);
    }
    // The same for an fn that gives nothing back: nothing happens without the window.
    template <typename Fn>
    void WithWnd(int screen, int wnd, Fn&& fn) {
        CAutoRWMutex guard(&m_screensLock, 0);
        if (CMatrixVidoWnd* w = WndAt(screen, wnd)) std::forward<Fn>(fn)(*w);
    }
    bool IsWndVisibleLocked(int screen, int wnd);
    // Builds the screens (create) or sets their rectangles; the caller holds both locks.
    void CalcScreenRects(bool create);
    void SendOcxText(const char* utf8);

private:
    // GUI thread: a wall window's reconnect attempt (WM_ZV_RECONNECT_ATTEMPT) and its answer.
    void RunReconnectAttempt(unsigned run);
    void ApplyReconnect(unsigned run, const std::string& nodeId, int rc, const std::string& url);
    // The window whose reconnect attempt has that run; the caller holds the screens lock.
    CMatrixVidoWnd* ReconnectingWndLocked(unsigned run);
    void RunPlatformAnswers();
    // Ends the asker: nothing more is asked or applied; join waits for a question out.
    void StopPlatformAsker(bool join);
    CPlatformAsker m_asker;
};

}  // namespace ZV_Matrix_Moudle

// The push chooser's entry points into the wall (see common_ui/MapVideoDlg.h).
int InitMainWnd(ZV_Matrix_Moudle::CMatrixMainBaseDlg* wall, HWND parent, int matrixId);
void InitMatrixWnd(int matrixId, ZV_Matrix_Moudle::CMatrixMainBaseDlg* wall);
void SetWndShowVideo(ZV_Matrix_Moudle::CMatrixMainBaseDlg* wall, int flag);
void SetPushNodeID(ZV_Matrix_Moudle::CMatrixMainBaseDlg* wall, const char* nodeId);
int GetLastLayoutMatrixId();
