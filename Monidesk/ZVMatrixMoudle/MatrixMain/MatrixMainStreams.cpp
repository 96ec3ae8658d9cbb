// The wall main dialog's streams and records: live streams and recordings put on wall windows and
// taken off again, the client video that mirrors each wall window, and the per-window services.
#include <json/json.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "Common/Foundation/ZVLeftThreads.h"
#include "MonideskError.h"
#include "PlatformAsk.h"
#include "VideoSDKMgt/PaneOpening.h"
#include "VideoSDKMgt/VideoSDKMgt.h"
#include "Vmsclient/VmsclientError.h"
#include "ZVJson.h"
#include "ZVMatrixMoudle/MatrixMain/MatrixMainDlg.h"
#include "ZVMatrixMoudle/MatrixMain/MatrixMainLive.h"
#include "ZVMatrixMoudle/MatrixWnd/MatrixRecordTool.h"
#include "ZVMatrixMoudle/MatrixWnd/MatrixScreen.h"
#include "ZVMatrixMoudle/MatrixWnd/MatrixStatic.h"
#include "ZVMatrixMoudle/MatrixWnd/MatrixVidoWnd.h"
#include "ZVWin32CodePage.h"
#include "MonideskBase/ClientTrace.h"
#include "common_ui/ShareFunc.h"
#include "common_ui/WndMessages.h"

namespace ZV_Matrix_Moudle {

// ---- the dialogs that exist, and their first-frame tokens ----

namespace {

struct SFrameTarget {
    CMatrixMainDlg* dlg;
    HWND surface;
};

struct SLiveSet {
    std::mutex lock;
    std::set<CMatrixMainDlg*> dialogs;
    std::map<intptr_t, SFrameTarget> tokens;
    intptr_t nextToken = 1;
};

SLiveSet& Live() {
    static SLiveSet* set = new SLiveSet;  // outlives every dialog, also at exit
    return *set;
}

constexpr int kLiveStreamType = 1;

// Host video type of a stream kind.
int VideoType(int kind) {
    return kind == kMatrixKindRecord ? 2 : kind == kMatrixKindNone ? 0 : 1;
}

// A malloc'ed copy of the text for an out parameter that the caller frees.
void CopyOut(const std::string& text, char** out) {
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy) std::memcpy(copy, text.c_str(), text.size() + 1);
    *out = copy;
}

}  // namespace

namespace MatrixLiveSet {

void Add(CMatrixMainDlg* dlg) {
    std::lock_guard<std::mutex> guard(Live().lock);
    Live().dialogs.insert(dlg);
}

void Remove(CMatrixMainDlg* dlg) {
    std::lock_guard<std::mutex> guard(Live().lock);
    Live().dialogs.erase(dlg);
    for (auto it = Live().tokens.begin(); it != Live().tokens.end();)
        it = it->second.dlg == dlg ? Live().tokens.erase(it) : std::next(it);
}

void With(void* user, const std::function<void(CMatrixMainDlg*)>& fn) {
    std::lock_guard<std::mutex> guard(Live().lock);
    auto* dlg = static_cast<CMatrixMainDlg*>(user);
    if (Live().dialogs.count(dlg)) fn(dlg);
}

void* FrameToken(CMatrixMainDlg* dlg, HWND surface) {
    std::lock_guard<std::mutex> guard(Live().lock);
    for (const auto& [token, target] : Live().tokens)
        if (target.dlg == dlg && target.surface == surface) return reinterpret_cast<void*>(token);
    const intptr_t token = Live().nextToken++;
    Live().tokens[token] = SFrameTarget{dlg, surface};
    return reinterpret_cast<void*>(token);
}

void WithFrameToken(void* token, const std::function<void(CMatrixMainDlg*, HWND)>& fn) {
    std::lock_guard<std::mutex> guard(Live().lock);
    auto it = Live().tokens.find(reinterpret_cast<intptr_t>(token));
    if (it != Live().tokens.end() && Live().dialogs.count(it->second.dlg)) fn(it->second.dlg, it->second.surface);
}

}  // namespace MatrixLiveSet

// ---- requests ----

void CMatrixMainDlg::DefaultIndexes(int& screen, int& wnd) {
    if (screen <= 0) screen = m_nSelScreen;
    if (wnd <= 0) wnd = m_nSelWnd;
}

int CMatrixMainDlg::OperVideoReq(int operation, const std::string& nodeId, int screen, int wnd,
                                 SPlatformAsk* ask) {
    if (ask && ask->elsewhere) return OperVideoStep(operation, nodeId, screen, wnd, *ask);
    switch (operation) {
        case 0:
            return ReqStreamToWnd(screen, wnd, nodeId);
        case 1:
            if (screen <= -1) screen = m_nSelScreen;
            if (wnd <= -1) wnd = m_nSelWnd;
            return OnStopStreamToMatrix(wnd, screen, false);
        case 2:
            return CloseAllStreamToMatrix();
        default:
            return VMS_BAD_LOCAL_ARGUMENT;
    }
}

int CMatrixMainDlg::ReqStreamToWnd(int screen, int wnd, const std::string& nodeId) {
    if (nodeId.empty()) return VMS_BAD_ARGUMENT;
    PickWnd(screen, wnd);
    if (SeekExitUUID(nodeId, false)) return MD_OK;
    return OnReqStreamToMatrix(wnd, screen, nodeId, 0, false);
}

void CMatrixMainDlg::PickWnd(int& screen, int& wnd) {
    if (screen >= 0 && wnd >= 0) return;
    if (screen < 0) screen = m_nSelScreen;
    if (wnd < 0) wnd = m_nSelWnd;
    if (!SeekFreeWnd(screen, wnd)) {
        screen = m_nSelScreen;
        wnd = m_nSelWnd;
    }
}

bool CMatrixMainDlg::SeekFreeWnd(int& screen, int& wnd) {
    const int count = m_nScreenCount;
    if (screen < 1 || screen > count) return false;
    if (GetWndOpenState(screen, wnd) == MATRIX_WND_NONE) return true;
    for (int s = 1; s <= count; ++s) {
        const int wndCount = GetScreenWndNum(s);
        for (int w = 1; w <= wndCount; ++w)
            if (GetWndOpenState(s, w) == MATRIX_WND_NONE) {
                screen = s;
                wnd = w;
                return true;
            }
    }
    screen = -1;
    wnd = -1;
    return false;
}

int CMatrixMainDlg::OnReqStreamToMatrix(int wnd, int screen, const std::string& nodeId, int streamKind, bool local) {
    if (const int service = WndServiceRefuses(screen, wnd)) return service;
    bool taken = false;
    int r = OnStopStreamToMatrix(wnd, screen, local, &taken);
    if (r != 0) return r;
    // Another video took the window while the wall answered the stop: that later change stands.
    if (taken) return MD_PANE_TAKEN;
    if (!local) {
        // Numbered before the window changes: a wall notice looked at meanwhile leaves it alone.
        const unsigned command = BeginWndCommand(screen, wnd);
        SetWndStreamInfo(screen, wnd, nodeId, streamKind, MATRIX_WND_REQUESTED);
        // The wall's notice of the stop above may come while the open is out: the open stands.
        SetWndOpenAsked(screen, wnd, true);
        const unsigned starts = WndStarts(screen, wnd);
        r = OnOperStreamToMatrix(wnd, 1, screen, nodeId, command);
        if (WndStarts(screen, wnd) == starts) SetWndOpenAsked(screen, wnd, false);
        if (r != 0) return FinishOpenStream(wnd, screen, nodeId, r);
    }
    return OnReqClientVideo(wnd, screen, nodeId, streamKind);
}

namespace {

// The wall command of a stream operation (0 stop, 1 open, 2 close all) on a window.
MatrixScreenCtrlInfo StreamCtrl(int operation, int vmsId, int screen, int wnd) {
    MatrixScreenCtrlInfo info;
    std::memset(&info, 0, sizeof info);
    if (operation == 1) {
        info.iOperType = 1;
        info.SysID = vmsId;
        info.streamtype = kLiveStreamType;
        info.opentype = 1;
        info.videoopertype = 1;
    } else if (operation == 0 || operation == 2) {
        info.iOperType = 0;
        info.vmscloseall = operation == 2 ? 1 : 0;
    }
    if (operation >= 0 && operation <= 2) {
        info.wallid = 0;
        info.screenid = screen;
        info.wndid = wnd;
    }
    return info;
}

// Sends the command to the platform and waits for its answer, on the calling thread.
int SendStreamCtrl(MatrixScreenCtrlInfo info, int operation, int screen, int wnd, const std::string& nodeId) {
    // A record bar's stop of the window still going out would end what this puts there.
    if (info.iOperType == 1) WaitRecordStopsSent(screen, wnd);
    const int r = CVideoSDKMgt::GetInstance()->SDK_ReqStreamToMatrix(nodeId.c_str(), &info);
    if (r != 0)
        CLIENT_TRACE(1, ZV_A("码流操作失败,操作类型[%d],屏幕[%d],窗口[%d],设备UUID[%s],错误码[%d]"), operation, screen,
                     wnd, nodeId.c_str(), r);
    return r;
}

// The stages of a wall request asked from a host thread: what the platform is answering.
enum EWallStage {
    WALL_STAGE_STOP = 1,
    WALL_STAGE_OPEN,
    WALL_STAGE_CLIENT_URL,
    WALL_STAGE_CLOSE_ALL,
    WALL_STAGE_RECORD_STOP_FIRST,  // what the window shows, before a recording
    WALL_STAGE_RECORD_URL,
    WALL_STAGE_RECORD_OPEN,
    WALL_STAGE_RECORD_STOP,
};

// The play control that ends a recording on the wall.
constexpr int kRecordStopControl = 9;
// The record mode of a local file, which plays without the platform's address.
constexpr int kRecordModeLocalFile = 2;

}  // namespace

int CMatrixMainDlg::OnOperStreamToMatrix(int wnd, int operation, int screen, const std::string& nodeId,
                                         unsigned command) {
    if (command == 0) command = BeginWndCommand(screen, wnd);
    const int r = SendStreamCtrl(StreamCtrl(operation, m_nVmsId, screen, wnd), operation, screen, wnd, nodeId);
    EndWndCommand(screen, wnd, command, r == 0);
    if (r != 0) return r;
    if (operation == 1 && m_hWnd) ::PostMessageW(m_hWnd, WM_ZV_MATRIX_WND_CLICKED, screen, wnd);
    CLIENT_TRACE(1, ZV_A("码流操作成功,操作类型[%d],屏幕[%d],窗口[%d],设备UUID[%s]"), operation, screen, wnd,
                 nodeId.c_str());
    return 0;
}

int CMatrixMainDlg::AskStreamCommand(SPlatformAsk& ask, int stage, int wnd, int operation, int screen,
                                     const std::string& nodeId, unsigned command) {
    ask.stage = stage;
    ask.windowSerial = m_nWallSerial;
    ask.pane = screen;
    ask.subPane = wnd;
    ask.node = nodeId;
    ask.paneStarts = WndStarts(screen, wnd);
    // Numbered before it goes out: a notice the wall sent before it is older than this command. The
    // next step ends it with the wall's answer.
    ask.command = command != 0 ? command : BeginWndCommand(screen, wnd);
    ask.settleUntaken = true;
    ask.fetch = [info = StreamCtrl(operation, m_nVmsId, screen, wnd), operation, screen, wnd, nodeId] {
        return SendStreamCtrl(info, operation, screen, wnd, nodeId);
    };
    return MD_ASKS_PLATFORM;
}

void CMatrixMainDlg::EndAskedCommand(SPlatformAsk& ask) {
    if (!ask.fetched || ask.command == 0) return;
    EndWndCommand(ask.pane, ask.subPane, ask.command, ask.rc == 0);
    ask.command = 0;
}

void CMatrixMainDlg::SettleUntakenCommand(SPlatformAsk& ask) {
    if (ask.windowSerial != m_nWallSerial) return;
    EndAskedCommand(ask);
    switch (ask.stage) {
        case WALL_STAGE_OPEN:
            if (WndChangedSince(ask)) return;
            SetWndOpenAsked(ask.pane, ask.subPane, false);
            FinishOpenStream(ask.subPane, ask.pane, ask.node, ask.rc);
            // The wall shows the camera: the window opens its client video as a reconnect does.
            if (ask.rc == 0) OpenUntakenClientVideo(ask);
            return;
        case WALL_STAGE_CLIENT_URL:
            // The stream the host thread opened was given back: the window opens it again, or takes the
            // open's failure, unless it changed since.
            if (WndChangedSince(ask)) return;
            if (ask.rc != 0)
                OnReqClientVideo(ask.subPane, ask.pane, ask.node, 0, &ask);
            else
                OpenUntakenClientVideo(ask);
            return;
        case WALL_STAGE_STOP:
        case WALL_STAGE_RECORD_STOP_FIRST:
            if (ask.rc != 0 || WndTakenSince(ask) || GetWndOpenState(ask.pane, ask.subPane) == MATRIX_WND_NONE)
                return;
            FinishAskedStop(ask);
            return;
        case WALL_STAGE_RECORD_URL:
            // Nothing went to the wall, and the recording's stream was given back: the window claimed
            // for it is emptied.
            if (WndChangedSince(ask)) return;
            SetWndOpenAsked(ask.pane, ask.subPane, false);
            FinishOpenStream(ask.subPane, ask.pane, ask.node, MD_GUI_THREAD_BUSY);
            return;
        case WALL_STAGE_RECORD_OPEN:
            FinishRecordOpen(ask);
            return;
        case WALL_STAGE_RECORD_STOP:
            RecordStopStep(ask.pane, ask.subPane, ask);
            return;
        default:
            return;
    }
}

void CMatrixMainDlg::OpenUntakenClientVideo(const SPlatformAsk& ask) {
    if (!m_bShowClientVideo || !CVideoSDKMgt::GetInstance()->IsLogin()) return;
    CLIENT_TRACE(1, ZV_A("请求的下一步未被执行,窗口重新打开客户端视频,屏幕[%d],窗口[%d]"), ask.pane, ask.subPane);
    StartWndReconnect(ask.pane, ask.subPane);
}

int CMatrixMainDlg::OperVideoStep(int operation, const std::string& nodeId, int screen, int wnd,
                                  SPlatformAsk& ask) {
    if (ask.fetched && ask.windowSerial != m_nWallSerial) return MD_WND_NOT_FOUND;
    EndAskedCommand(ask);
    // The window asked about shows another video since (or none): that later change stands.
    auto changed = [&] { return WndChangedSince(ask); };
    auto giveWay = [&] {
        ask.gaveWay = true;
        return MD_PANE_TAKEN;
    };
    // Opens nodeId on the window, its old video stopped.
    // The command is numbered before the window changes: a wall notice looked at meanwhile leaves it.
    auto open = [&](int s, int w) -> int {
        const unsigned command = BeginWndCommand(s, w);
        SetWndStreamInfo(s, w, nodeId, 0, MATRIX_WND_REQUESTED);
        SetWndOpenAsked(s, w, true);
        const int r = AskStreamCommand(ask, WALL_STAGE_OPEN, w, 1, s, nodeId, command);
        ask.fetch = EndOpenAskedOnAnswer(s, w, std::move(ask.fetch));
        return r;
    };
    if (!ask.fetched) {
        switch (operation) {
            case 0: {
                if (nodeId.empty()) return VMS_BAD_ARGUMENT;
                PickWnd(screen, wnd);
                if (SeekExitUUID(nodeId, false)) return MD_OK;
                if (const int service = WndServiceRefuses(screen, wnd)) return service;
                if (GetWndOpenState(screen, wnd) != MATRIX_WND_NONE &&
                    GetWndStreamKind(screen, wnd) != kMatrixKindRecord &&
                    GetWndStreamKind(screen, wnd) != kMatrixKindNone)
                    return AskStreamCommand(ask, WALL_STAGE_STOP, wnd, 0, screen, GetWndUUID(screen, wnd));
                // Nothing, a recording or an unknown kind there: stopped without the platform.
                const int r = OnStopStreamToMatrix(wnd, screen, false);
                if (r != 0) return r;
                return open(screen, wnd);
            }
            case 1:
                if (screen <= -1) screen = m_nSelScreen;
                if (wnd <= -1) wnd = m_nSelWnd;
                if (GetWndOpenState(screen, wnd) != MATRIX_WND_NONE &&
                    GetWndStreamKind(screen, wnd) != kMatrixKindRecord &&
                    GetWndStreamKind(screen, wnd) != kMatrixKindNone)
                    return AskStreamCommand(ask, WALL_STAGE_STOP, wnd, 0, screen, GetWndUUID(screen, wnd));
                return OnStopStreamToMatrix(wnd, screen, false);
            case 2:
                return CloseAllStreamToMatrix(&ask);
            default:
                return VMS_BAD_LOCAL_ARGUMENT;
        }
    }
    switch (ask.stage) {
        case WALL_STAGE_STOP: {
            bool taken = false;
            const int r = FinishStopSince(ask.subPane, ask.pane, ask.node, ask.paneStarts, ask.rc, &taken);
            // The stop was done all the same; an open after it gives way to the video put there.
            if (taken && operation != 1) return giveWay();
            if (operation == 1 || r != 0) return r;
            return open(ask.pane, ask.subPane);
        }
        case WALL_STAGE_OPEN: {
            if (!changed()) SetWndOpenAsked(ask.pane, ask.subPane, false);
            if (ask.rc != 0) return FinishOpenStream(ask.subPane, ask.pane, nodeId, ask.rc);
            if (changed()) return giveWay();
            FinishOpenStream(ask.subPane, ask.pane, nodeId, 0);
            CVideoSDKMgt* sdk = CVideoSDKMgt::GetInstance();
            if (!m_bShowClientVideo || !sdk->IsLogin()) return OnReqClientVideo(ask.subPane, ask.pane, nodeId, 0);
            ask.stage = WALL_STAGE_CLIENT_URL;
            ask.fetch = [&ask, nodeId] {
                return CVideoSDKMgt::GetInstance()->SDK_GetRealVideoURL(nodeId.c_str(), kLiveStreamType, false, 0,
                                                                       0, ask.url);
            };
            // A relay may be slow to answer: the host thread opens the stream too, and the window takes
            // it in the next step. A close of the window meanwhile does not wait for the open.
            ask.opening = GetWndOpening(ask.pane, ask.subPane);
            ask.openWindow = GetWndVideoHwnd(ask.pane, ask.subPane);
            if (!ask.opening || !ask.openWindow) {
                // The window has no pane to play in: nothing to open.
                ask.rc = VMS_BAD_ARGUMENT;
                return OnReqClientVideo(ask.subPane, ask.pane, nodeId, 0, &ask);
            }
            ask.openTicket = ask.opening->NewTicket();
            ask.open = [&ask] {
                return OpenForPane(ask.opening, ask.openTicket, ask.openWindow, ask.url, nullptr, nullptr);
            };
            // No step took the stream (the wall or the window went, the GUI thread was busy): it is closed
            // unless the window closed it or opened another since.
            ask.undo = [&ask] {
                CloseUntakenStream(ask.opening, ask.openTicket, ask.rc, static_cast<VmsWindowHandle>(ask.openWindow),
                                   EPaneStream::Live);
            };
            return MD_ASKS_PLATFORM;
        }
        case WALL_STAGE_CLIENT_URL:
            ask.undo = nullptr;
            if (changed() || !ask.opening->Wants(ask.openTicket)) {
                // The window was closed or given another video while the stream opened: that change
                // stands. A stream the window still waited for is closed here.
                CloseUntakenStream(ask.opening, ask.openTicket, ask.rc, static_cast<VmsWindowHandle>(ask.openWindow),
                                   EPaneStream::Live);
                return giveWay();
            }
            {
                // A fault of the new stream before the window took it is acted on now.
                const bool failed = ask.rc == 0 && ask.opening->Took(ask.openTicket);
                const int r = OnReqClientVideo(ask.subPane, ask.pane, nodeId, 0, &ask);
                if (failed && r == 0) StartWndReconnect(ask.pane, ask.subPane);
                return r;
            }
        default:
            return ask.rc;
    }
}

int CMatrixMainDlg::FinishOpenStream(int wnd, int screen, const std::string& nodeId, int r) {
    if (r != 0) {
        if (GetWndUUID(screen, wnd) != nodeId) {
            CLIENT_TRACE(1, ZV_A("窗口已经被重新打开了,屏幕[%d],窗口[%d],设备UUID[%s],错误码[%d]"), screen, wnd,
                         nodeId.c_str(), r);
        } else {
            PostWndInfo(screen, wnd, WM_ZV_MATRIX_REQ_STREAM_RESULT, r);
            ClearWnd(screen, wnd);
            if (m_hWnd) ::PostMessageW(m_hWnd, WM_ZV_PANE_REFRESH, screen, wnd);
        }
        return r;
    }
    if (m_hWnd) ::PostMessageW(m_hWnd, WM_ZV_MATRIX_WND_CLICKED, screen, wnd);
    CLIENT_TRACE(1, ZV_A("码流操作成功,操作类型[%d],屏幕[%d],窗口[%d],设备UUID[%s]"), 1, screen, wnd,
                 nodeId.c_str());
    return 0;
}

int CMatrixMainDlg::OnStopStreamToMatrix(int wnd, int screen, bool local, bool* taken) {
    if (taken) *taken = false;
    if (GetWndOpenState(screen, wnd) == MATRIX_WND_NONE) return 0;
    const int kind = GetWndStreamKind(screen, wnd);
    if (kind == kMatrixKindRecord) {
        // The record bar is a window of the GUI thread. A worker (whose push found the window
        // before it showed the recording) leaves the stop there, and never waits for it.
        if (!OnGuiThread()) {
            PostToSelf(WM_ZV_MATRIX_STOP_RECORD, screen, MAKELPARAM(wnd, local ? 1 : 0));
            return 0;
        }
        CAutoRWMutex guard(&m_screensLock, 0);
        CMatrixScreen* s = ScreenAt(screen);
        if (!s) return VMS_BAD_ARGUMENT;
        return s->StopWndRecord(wnd, local ? 1 : 0);
    }
    if (kind == kMatrixKindNone) {
        CLIENT_TRACE(1, "%s", ZV_A("请求类型不明确"));
        ClearWnd(screen, wnd);
        return 0;
    }
    const std::string nodeId = GetWndUUID(screen, wnd);
    if (local) return FinishStopStream(wnd, screen, nodeId, 0);
    // A worker may follow the wall's notices while the stop is answered.
    const unsigned starts = WndStarts(screen, wnd);
    const int r = OnOperStreamToMatrix(wnd, 0, screen, nodeId);
    return FinishStopSince(wnd, screen, nodeId, starts, r, taken);
}

int CMatrixMainDlg::FinishStopSince(int wnd, int screen, const std::string& nodeId, unsigned starts, int r,
                                    bool* taken) {
    const bool takenSince = WndTakenSince(screen, wnd, starts);
    if (taken) *taken = takenSince;
    if (takenSince || GetWndOpenState(screen, wnd) == MATRIX_WND_NONE) return r;
    return FinishStopStream(wnd, screen, nodeId, r);
}

int CMatrixMainDlg::FinishStopStream(int wnd, int screen, const std::string& nodeId, int r) {
    if (r != 0)
        CLIENT_TRACE(1, ZV_A("停止码流失败,屏幕[%d],窗口[%d],设备UUID[%s],错误码[%d]"), screen, wnd, nodeId.c_str(), r);
    CloseWndClientVideo(screen, wnd, nodeId, std::nullopt);
    // The wall tells every client of the stop, this one too, and a worker may follow that notice while
    // the stop is answered: whichever empties the window tells the host, so one stop is told once.
    if (ClearWnd(screen, wnd)) TellWndStopped(screen, wnd, nodeId, r);
    return r;
}

void CMatrixMainDlg::CloseWndClientVideo(int screen, int wnd, const std::string& nodeId,
                                         std::optional<unsigned> onlyAt) {
    if (!m_bShowClientVideo) return;
    int c = 1;
    HWND surface = nullptr;
    {
        CAutoRWMutex guard(&m_screensLock, 0);
        CMatrixVidoWnd* w = WndAt(screen, wnd);
        if (w && onlyAt && w->GetStarts() != *onlyAt) return;
        if (w) {
            w->StopReconnect();
            // An open under way on a host thread is not waited for: it closes what it opens.
            if (w->Opening()->Withdraw()) surface = w->GetPlayHwnd();
            else c = 0;
        }
    }
    // The client SDK is called outside the lock (a surface gone meanwhile is a handle it no longer
    // knows).
    if (surface) c = ROZediv_SDK_CloseRealVideo(reinterpret_cast<VmsWindowHandle>(surface));
    CLIENT_TRACE(1,
                 c != 0 ? ZV_A("停止客户端视频失败,屏幕[%d],窗口[%d],设备UUID[%s],错误码[%d]")
                        : ZV_A("停止客户端视频成功,屏幕[%d],窗口[%d],设备UUID[%s],错误码[%d]"),
                 screen, wnd, nodeId.c_str(), c);
}

int CMatrixMainDlg::FinishAskedStop(const SPlatformAsk& ask) {
    if (GetWndStreamKind(ask.pane, ask.subPane) != kMatrixKindRecord)
        return FinishStopStream(ask.subPane, ask.pane, ask.node, ask.rc);
    // The wall has ended the recording: only the local play is left to stop.
    CAutoRWMutex guard(&m_screensLock, 0);
    if (CMatrixScreen* s = ScreenAt(ask.pane)) s->StopWndRecord(ask.subPane, 1);
    return 0;
}

void CMatrixMainDlg::TellWndStopped(int screen, int wnd, const std::string& nodeId, int r) {
    PostWndInfo(screen, wnd, WM_ZV_MATRIX_STOP_STREAM_RESULT, r, &nodeId);
    if (m_hWnd) ::PostMessageW(m_hWnd, WM_ZV_PANE_REFRESH, screen, wnd);
    SendWndEvent(3, screen, wnd, nodeId);
}

void CMatrixMainDlg::FollowWallStop(int screen, int wnd, unsigned sent, unsigned starts) {
    if (GetWndOpenState(screen, wnd) == MATRIX_WND_NONE) return;
    const int kind = GetWndStreamKind(screen, wnd);
    // A recording is stopped through its record bar, on the GUI thread (the notice was handed there).
    if (kind == kMatrixKindRecord) {
        OnStopStreamToMatrix(wnd, screen, true);
        return;
    }
    const std::string nodeId = GetWndUUID(screen, wnd);
    auto changed = [&] {
        CLIENT_TRACE(1, ZV_A("电视墙数据同步,窗口已被本客户端改变,不停止,屏幕[%d],窗口[%d]"), screen, wnd);
    };
    if (WndCommandStandsSince(screen, wnd, sent)) return changed();
    // The stream goes before the window is emptied, as for a stop of this client's own; a video put
    // on the window meanwhile keeps its stream.
    if (kind != kMatrixKindNone) CloseWndClientVideo(screen, wnd, nodeId, starts);
    bool showed = false;
    if (!FollowWndNotice(screen, wnd, sent, starts, MATRIX_WND_NONE, std::string(), kMatrixKindNone, &showed))
        return changed();
    // This client's own stop of the window emptied it meanwhile and told the host.
    if (kind != kMatrixKindNone && showed) TellWndStopped(screen, wnd, nodeId, 0);
}

std::optional<unsigned> CMatrixMainDlg::FollowWallOpen(int screen, int wnd, unsigned sent, unsigned starts,
                                                       const std::string& nodeId, int streamKind) {
    if (WndServiceRefuses(screen, wnd)) return std::nullopt;
    int state = GetWndOpenState(screen, wnd);
    int kind = GetWndStreamKind(screen, wnd);
    // A recording there ends through its record bar, on the GUI thread (the notice was handed there):
    // the bar's stop empties the window and tells the host.
    if (state != MATRIX_WND_NONE && kind == kMatrixKindRecord) {
        if (OnStopStreamToMatrix(wnd, screen, true) != 0) return std::nullopt;
        state = MATRIX_WND_NONE;
        kind = kMatrixKindNone;
    }
    const std::string old = GetWndUUID(screen, wnd);
    bool showed = false;
    const std::optional<unsigned> put =
        FollowWndNotice(screen, wnd, sent, starts, MATRIX_WND_REQUESTED, nodeId, streamKind, &showed);
    if (!put) {
        CLIENT_TRACE(1, ZV_A("电视墙数据同步,窗口已被本客户端改变,不跟随,屏幕[%d],窗口[%d]"), screen, wnd);
        return std::nullopt;
    }
    // The video the window showed is stopped as the wall did; told unless this client's own stop
    // emptied the window meanwhile and told it.
    if (state != MATRIX_WND_NONE && kind != kMatrixKindNone) {
        CloseWndClientVideo(screen, wnd, old, put);
        if (showed) TellWndStopped(screen, wnd, old, 0);
    }
    return put;
}

void CMatrixMainDlg::StopWndRecordOnGui(int screen, int wnd, bool local) {
    WithWnd(screen, wnd, [&](CMatrixVidoWnd& w) {
        // A recording stopped meanwhile (a release, the host) is not stopped again.
        if (w.IsRecordPlaying()) w.StopRecord(local ? 1 : 0);
    });
}

void CMatrixMainDlg::CloseAllWndVideo(int all) {
    const int count = m_nScreenCount;
    for (int s = 1; s <= count; ++s) {
        const int wndCount = GetScreenWndNum(s);
        for (int w = 1; w <= wndCount; ++w) {
            const int service = CheckWndService(s, w);
            if (all || service == MD_MATRIX_MASTER_OFFLINE || service == MD_MATRIX_SLAVE_OFFLINE ||
                service == MD_MATRIX_DECODER_OFFLINE)
                OnStopStreamToMatrix(w, s, true);
        }
    }
}

int CMatrixMainDlg::CloseAllStreamToMatrix(SPlatformAsk* ask) {
    int foundScreen = 0, foundWnd = 0;
    std::string nodeId;
    {
        CAutoRWMutex guard(&m_screensLock, 0);
        for (size_t i = 0; i < m_screens.size(); ++i)
            for (int j = 1; j <= m_screens[i]->GetCreatedCount(); ++j) {
                const int state = m_screens[i]->GetWndState(j);
                if (state == MATRIX_WND_REQUESTED || state == MATRIX_WND_ON_WALL) {
                    foundScreen = static_cast<int>(i) + 1;
                    foundWnd = j;
                    nodeId = m_screens[i]->GetWndNodeId(j);
                    break;
                }
            }
    }
    if (!foundScreen) return 0;
    if (ask) return AskStreamCommand(*ask, WALL_STAGE_CLOSE_ALL, foundWnd, 2, foundScreen, nodeId);
    return OnOperStreamToMatrix(foundWnd, 2, foundScreen, nodeId);
}

int CMatrixMainDlg::WndServiceRefuses(int screen, int wnd) {
    const int service = CheckWndService(screen, wnd);
    if (service == MD_MATRIX_MASTER_OFFLINE || service == MD_MATRIX_SLAVE_OFFLINE ||
        service == MD_MATRIX_DECODER_OFFLINE)
        SendServiceMessage(service);
    return service;
}

void CMatrixMainDlg::DealSwitchScreenReq(int screen, int wndCount, int local) {
    if (GetScreenCount() == 0) return;
    if (!local) {
        void* login = CVideoSDKMgt::GetInstance()->GetLoginHandle();
        MatrixSplitScreenInfo split{screen, wndCount, 0};
        const int r = login ? ROZediv_SDK_MatrixSwitchScreen_V4(login, &split) : VMS_LOGIN_NOT_FOUND;
        if (r != 0) {
            CLIENT_TRACE(1, ZV_A("请求屏幕分割切换失败,屏幕ID[%d],窗口数量[%d],错误码[%d]"), screen, wndCount, r);
            return;
        }
    }
    SetScreenSplit(screen, wndCount);
    SendWndEvent(4, screen, wndCount, std::string());
}

// ---- client video ----

void CMatrixMainDlg::RegisterFrameNotify(HWND surface) {
    {
        std::lock_guard<std::mutex> guard(m_frameLock);
        m_framesCredited.erase(surface);
    }
    // A picture the play decoded before this thread got here is reported by the call itself.
    ROZediv_SDK_SetImageFrameNotify(reinterpret_cast<VmsWindowHandle>(surface), &MatrixImageFrameNotify,
                                    MatrixLiveSet::FrameToken(this, surface));
}

bool CMatrixMainDlg::WndStillFollows(int screen, int wnd, const SFollowedNotice& followed) {
    return WithWnd(screen, wnd, false, [&](CMatrixVidoWnd& w) {
        return w.GetState() != MATRIX_WND_NONE && w.GetStarts() == followed.starts &&
               !w.CommandStandsSince(followed.sent);
    });
}

int CMatrixMainDlg::AskLiveAddressUnlessReleased(const std::string& nodeId, std::string& address) {
    if (!m_hPostWnd.load()) return MD_PANE_TAKEN;
    struct SAsk {
        std::mutex lock;
        bool done = false;
        int rc = 0;
        std::string url;
    };
    auto ask = std::make_shared<SAsk>();
    auto ended = std::make_shared<std::atomic<bool>>(false);
    std::thread asker;
    try {
        asker = std::thread([ask, ended, nodeId] {
            std::string url;
            const int rc =
                CVideoSDKMgt::GetInstance()->SDK_GetRealVideoURL(nodeId.c_str(), kLiveStreamType, false, 0, 0, url);
            {
                std::lock_guard<std::mutex> guard(ask->lock);
                ask->rc = rc;
                ask->url = std::move(url);
                ask->done = true;
            }
            ended->store(true);
        });
    } catch (const std::system_error&) {
        return CVideoSDKMgt::GetInstance()->SDK_GetRealVideoURL(nodeId.c_str(), kLiveStreamType, false, 0, 0,
                                                                address);
    }
    int r = MD_PANE_TAKEN;
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(ask->lock);
            if (ask->done) {
                r = ask->rc;
                address = ask->url;
                break;
            }
        }
        if (!m_hPostWnd.load()) {
            CLIENT_TRACE(1, ZV_A("电视墙已释放,不再等待视频地址,设备UUID[%s]"), nodeId.c_str());
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ZVLeaveThread(std::move(asker), [ended] { return ended->load(); });
    return r;
}

int CMatrixMainDlg::OnReqClientVideo(int wnd, int screen, const std::string& nodeId, int streamKind,
                                     const SPlatformAsk* url, const SFollowedNotice* followed) {
    // A notice's video stands only while the window still shows it.
    auto stillFollowed = [&] { return !followed || WndStillFollows(screen, wnd, *followed); };
    if (!followed) SetWndStreamInfo(screen, wnd, nodeId, streamKind, MATRIX_WND_REQUESTED);
    int r = 0;
    bool failedBeforeTaken = false;
    if (m_bShowClientVideo) {
        const HWND surface = GetWndVideoHwnd(screen, wnd);
        const auto window = reinterpret_cast<VmsWindowHandle>(surface);
        CVideoSDKMgt* sdk = CVideoSDKMgt::GetInstance();
        if (url) {
            // Opened by the host thread that asked (rc: the open's result).
            r = url->rc;
        } else if (!sdk->IsLogin()) {
            r = VMS_LOGIN_NOT_FOUND;
        } else {
            // An open of this window still under way on a host thread gives way and closes its stream
            // first: the SDK tells the two apart by the window handle only.
            const std::shared_ptr<SPaneOpening> opening = GetWndOpening(screen, wnd);
            std::unique_lock<std::mutex> order;
            unsigned ticket = 0;
            if (opening) {
                opening->Withdraw();
                // The wall's release or a later change of the window meanwhile ends the wait: this
                // open is not wanted any more.
                order = std::unique_lock<std::mutex>(opening->order, std::defer_lock);
                while (!order.try_lock()) {
                    if (!m_hPostWnd.load() || !stillFollowed()) {
                        CLIENT_TRACE(1, ZV_A("客户端视频窗口已改变,不再打开,屏幕[%d],窗口[%d]"), screen, wnd);
                        return MD_PANE_TAKEN;
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
                ticket = opening->NewTicket();
                opening->Entered(ticket, window);
            }
            // The address is asked first; a window withdrawn meanwhile (stopped, changed, the wall
            // released) opens no stream with it.
            std::string address;
            r = AskLiveAddressUnlessReleased(nodeId, address);
            const bool stillWanted = [&] {
                if (!m_hPostWnd.load()) return false;
                if (!opening) return true;
                std::lock_guard<std::mutex> guard(opening->lock);
                return opening->wanted == ticket;
            }();
            if (r == VMS_OK && stillWanted) r = ROZediv_SDK_PlayRealVideo(window, address.c_str(), nullptr, nullptr);
            else if (r == VMS_OK) r = MD_PANE_TAKEN;
            bool wanted = true;
            if (opening) {
                std::lock_guard<std::mutex> guard(opening->lock);
                opening->inFlight = false;
                wanted = opening->wanted == ticket;
            }
            wanted = wanted && stillWanted && stillFollowed();
            // A fault of the new stream before the window took it is acted on once the window is set.
            failedBeforeTaken = opening && wanted && r == 0 && opening->Took(ticket);
            if (!wanted || !m_bShowClientVideo) {
                // The window was stopped, given another video or the client videos turned off while
                // this opened (a notice's open waits for the address off the GUI thread): that stands,
                // and the stream this got is closed again.
                if (r == 0) ROZediv_SDK_CloseRealVideo(window);
                CLIENT_TRACE(1, ZV_A("客户端视频窗口已改变,不再保留,屏幕[%d],窗口[%d],错误码[%d]"), screen, wnd, r);
                return MD_PANE_TAKEN;
            }
        }
        if (r == 0) {
            if (streamKind != 3) SelectWnd(screen, wnd);
            RegisterFrameNotify(surface);
            if (failedBeforeTaken) StartWndReconnect(screen, wnd);
            CLIENT_TRACE(1, ZV_A("打开客户端视频成功,屏幕[%d],窗口[%d],设备UUID[%s],错误码[%d]"), screen, wnd,
                         nodeId.c_str(), r);
        } else {
            CLIENT_TRACE(1, ZV_A("打开客户端视频失败,屏幕[%d],窗口[%d],设备UUID[%s],错误码[%d]"), screen, wnd,
                         nodeId.c_str(), r);
            if (streamKind != 3) {
                if (!followed) ClearWnd(screen, wnd);
                else if (!FollowWndNotice(screen, wnd, followed->sent, followed->starts, MATRIX_WND_NONE,
                                          std::string(), kMatrixKindNone))
                    return MD_PANE_TAKEN;  // the window is this client's since: its change stands
            }
        }
    }
    PostWndInfo(screen, wnd, WM_ZV_MATRIX_REQ_STREAM_RESULT, r);
    if (m_hWnd) ::PostMessageW(m_hWnd, WM_ZV_PANE_REFRESH, screen, wnd);
    SendWndEvent(r == 0 ? 2 : 3, screen, wnd, nodeId);
    return r;
}

void CMatrixMainDlg::OnImageFrame(HWND surface) {
    // The window is found by the surface the notice was registered for, not by the last opened.
    int screen = 0, wnd = 0;
    {
        CAutoRWMutex guard(&m_screensLock, 0);
        for (size_t i = 0; i < m_screens.size() && !screen; ++i)
            for (int j = 1; j <= m_screens[i]->GetCreatedCount(); ++j)
                if (surface && m_screens[i]->GetWndPlayHwnd(j) == surface) {
                    screen = static_cast<int>(i) + 1;
                    wnd = j;
                    break;
                }
    }
    if (!screen) return;
    const std::string nodeId = GetWndUUID(screen, wnd);
    if (GetWndOpenState(screen, wnd) == MATRIX_WND_NONE) return;
    {
        // One first picture per notice set.
        std::lock_guard<std::mutex> guard(m_frameLock);
        if (!m_framesCredited.insert(surface).second) return;
    }
    SetWndStreamInfo(screen, wnd, nodeId, 0, MATRIX_WND_ON_WALL);
    PostToSelf(WM_ZV_MATRIX_FIRST_FRAME, screen, wnd);
}

bool CMatrixMainDlg::WndWantsClientOpen(int screen, int wnd, unsigned starts) {
    return GetWndOpenState(screen, wnd) != MATRIX_WND_NONE && WndStarts(screen, wnd) == starts;
}

void CMatrixMainDlg::SetClientShowVideo(const std::shared_ptr<SVideoLink>& link, unsigned run,
                                        const std::vector<SClientOpen>& opens) {
    CVideoSDKMgt* sdk = CVideoSDKMgt::GetInstance();
    for (const SClientOpen& o : opens) {
        {
            std::lock_guard<std::mutex> guard(link->lock);
            if (!link->owner || link->run != run) return;
            // Stopped or given another video by the host since the client videos were shown: that
            // change stands, and the window is not the worker's to play.
            if (!link->owner->WndWantsClientOpen(o.screen, o.wnd, o.starts)) continue;
            link->owner->SetWndStreamInfo(o.screen, o.wnd, o.nodeId, 0, MATRIX_WND_REQUESTED);
        }
        const auto window = reinterpret_cast<VmsWindowHandle>(o.surface);
        // The platform's address is waited for outside the locks.
        std::string url;
        int r = !sdk->IsLogin()
                    ? VMS_LOGIN_NOT_FOUND
                    : sdk->SDK_GetRealVideoURL(o.nodeId.c_str(), kLiveStreamType, false, 0, 0, url);
        // The window plays by its handle only: a close of this run's late stream must not meet a
        // later run's open of the same window.
        std::lock_guard<std::mutex> opening(link->opening);
        // An open of the window still inside the SDK elsewhere (a reconnect or a host's request that
        // was withdrawn) closes its stream by the window's handle when it comes back: it ends first.
        // The worker takes no ticket, so a host's request wanted now still plays after it.
        std::unique_lock<std::mutex> order;
        if (o.opening) order = std::unique_lock<std::mutex>(o.opening->order);
        {
            std::lock_guard<std::mutex> guard(link->lock);
            // Stopped while asking (closed, turned off, the dialog gone): nothing is opened.
            if (!link->owner || link->run != run) return;
            // The host stopped the window or put another video on it while the address was asked:
            // nothing is opened into it.
            if (!link->owner->WndWantsClientOpen(o.screen, o.wnd, o.starts)) {
                CLIENT_TRACE(1, ZV_A("客户端视频窗口已改变,不再打开,屏幕[%d],窗口[%d],设备UUID[%s]"),
                             o.screen, o.wnd, o.nodeId.c_str());
                continue;
            }
        }
        if (r == VMS_OK) r = ROZediv_SDK_PlayRealVideo(window, url.c_str(), nullptr, nullptr);
        std::unique_lock<std::mutex> guard(link->lock);
        CMatrixMainDlg* self = link->run == run ? link->owner : nullptr;
        if (!self || !self->WndWantsClientOpen(o.screen, o.wnd, o.starts)) {
            // Stopped, or the window changed, while opening: the stream it opened is closed, outside
            // the lock and before a later open of the window, and nothing of the window is touched (a
            // failed open there is the close's doing, not the host's to hear).
            guard.unlock();
            if (r == VMS_OK) ROZediv_SDK_CloseRealVideo(window);
            if (!self) return;
            CLIENT_TRACE(1, ZV_A("客户端视频窗口已改变,不再保留,屏幕[%d],窗口[%d],错误码[%d]"), o.screen, o.wnd, r);
            continue;
        }
        if (r == 0) {
            // The window was marked requested again: its first picture puts it back on the wall
            // (without the notice a window the worker reopened stayed "requested" while it played).
            self->RegisterFrameNotify(o.surface);
            CLIENT_TRACE(1, ZV_A("打开客户端视频成功,屏幕[%d],窗口[%d],设备UUID[%s],错误码[%d]"), o.screen, o.wnd,
                         o.nodeId.c_str(), r);
        } else {
            CLIENT_TRACE(1, ZV_A("打开客户端视频失败,屏幕[%d],窗口[%d],设备UUID[%s],错误码[%d]"), o.screen, o.wnd,
                         o.nodeId.c_str(), r);
            // A stop of the window closes its stream (which cuts this open) before it empties the
            // window or puts another video there, all on the GUI thread: the window is emptied
            // there, and only if it still shows this video by then.
            static_assert(sizeof(LPARAM) >= 8, "the window's count and the result share lParam");
            self->PostToSelf(WM_ZV_MATRIX_CLIENT_OPEN_FAILED, MAKEWPARAM(o.screen, o.wnd),
                             static_cast<LPARAM>(static_cast<uint64_t>(o.starts) << 32 | static_cast<uint32_t>(r)));
        }
    }
}

int CMatrixMainDlg::CloseClientVideo(int wnd, int screen) {
    const int state = GetWndOpenState(screen, wnd);
    const int kind = GetWndStreamKind(screen, wnd);
    if (state == MATRIX_WND_NONE || kind == kMatrixKindRecord || kind == kMatrixKindNone) return 0;
    const std::string nodeId = GetWndUUID(screen, wnd);
    const bool withdrawn = WithWnd(screen, wnd, true, [](CMatrixVidoWnd& w) {
        // A reconnect under way would open the stream again after this close.
        w.StopReconnect();
        // An open under way on a host thread is not waited for: it closes what it opens.
        return w.Opening()->Withdraw();
    });
    const int r =
        withdrawn ? ROZediv_SDK_CloseRealVideo(reinterpret_cast<VmsWindowHandle>(GetWndVideoHwnd(screen, wnd))) : 0;
    CLIENT_TRACE(1, r != 0 ? ZV_A("停止客户端视频失败,屏幕[%d],窗口[%d],设备UUID[%s]")
                           : ZV_A("停止客户端视频成功,屏幕[%d],窗口[%d],设备UUID[%s]"),
                 screen, wnd, nodeId.c_str());
    return r;
}

void CMatrixMainDlg::CloseAllClientVideo() {
    // The window list is read under the lock; the closes take it per window.
    std::vector<std::pair<int, int>> wnds;
    {
        CAutoRWMutex guard(&m_screensLock, 0);
        for (size_t i = 0; i < m_screens.size(); ++i)
            for (int j = 1; j <= m_screens[i]->GetCreatedCount(); ++j) wnds.emplace_back(static_cast<int>(i) + 1, j);
    }
    for (const auto& [s, w] : wnds) CloseClientVideo(w, s);
}

void CMatrixMainDlg::StartWndReconnect(int screen, int wnd) {
    CAutoRWMutex guard(&m_screensLock, 0);
    if (CMatrixScreen* s = ScreenAt(screen)) s->StartReconnect(wnd);
}

int CMatrixMainDlg::DealStreamException(HWND playHandle) {
    if (GetScreenCount() == 0 || !playHandle || !m_bShowClientVideo) return 1;
    CAutoRWMutex guard(&m_screensLock, 0);
    for (CMatrixScreen* screen : m_screens)
        for (int j = 1; j <= screen->GetCreatedCount(); ++j)
            if (screen->GetWndPlayHwnd(j) == playHandle) {
                // The window's next stream is still opening (a stop or another video closed the one
                // that failed): that open gives the window its stream, nothing is opened again. A fault
                // of that new stream itself is acted on once the window took it.
                CMatrixVidoWnd* w = screen->Wnd(j);
                if (w && w->Opening()->DeferFault()) {
                    CLIENT_TRACE(1, ZV_A("窗口的新码流正在打开,不重连,窗口[%d]"), j);
                    return 0;
                }
                screen->StartReconnect(j);
                return 0;
            }
    return 1;
}

// ---- records ----

unsigned CMatrixMainDlg::WndStarts(int screen, int wnd) {
    return WithWnd(screen, wnd, 0u, [](CMatrixVidoWnd& w) { return w.GetStarts(); });
}

// A later video counts by its start, not its camera: the same camera's live video or another of
// its recordings is a later change too.
bool CMatrixMainDlg::WndChangedSince(const SPlatformAsk& ask) {
    return GetWndOpenState(ask.pane, ask.subPane) == MATRIX_WND_NONE ||
           WndStarts(ask.pane, ask.subPane) != ask.paneStarts;
}

bool CMatrixMainDlg::WndTakenSince(const SPlatformAsk& ask) {
    return WndTakenSince(ask.pane, ask.subPane, ask.paneStarts);
}

bool CMatrixMainDlg::WndTakenSince(int screen, int wnd, unsigned starts) {
    return GetWndOpenState(screen, wnd) != MATRIX_WND_NONE && WndStarts(screen, wnd) != starts;
}

bool CMatrixMainDlg::SelectShownRecord(const std::string& nodeId, const std::string& fileId) {
    int foundScreen = 0, foundWnd = 0;
    {
        CAutoRWMutex guard(&m_screensLock, 0);
        for (size_t i = 0; i < m_screens.size() && !foundScreen; ++i)
            for (int j = 1; j <= m_screens[i]->GetCreatedCount(); ++j)
                if (m_screens[i]->GetWndNodeId(j) == nodeId && m_screens[i]->GetWndFileId(j) == fileId) {
                    foundScreen = static_cast<int>(i) + 1;
                    foundWnd = j;
                    break;
                }
    }
    if (!foundScreen) return false;
    OnStnClickDispView(foundScreen, foundWnd);
    CLIENT_TRACE(8, ZV_A("录像已经在屏幕[%d],窗口[%d]打开"), foundScreen, foundWnd);
    return true;
}

CMatrixRecordTool* CMatrixMainDlg::RecordToolAt(int screen, int wnd) {
    CMatrixVidoWnd* w = WndAt(screen, wnd);
    return w ? w->GetRecordTool() : nullptr;
}

int CMatrixMainDlg::OperRecordReq(int recordMode, int screen, int wnd, const std::string& fileId,
                                  const std::string& nodeId, const std::string& begin, const std::string& end,
                                  int recordValue, SPlatformAsk* ask) {
    if (ask && ask->elsewhere)
        return OperRecordStep(recordMode, screen, wnd, fileId, nodeId, begin, end, recordValue, *ask);
    if (screen > m_nScreenCount) return VMS_BAD_ARGUMENT;
    PickWnd(screen, wnd);
    const int service = CheckWndService(screen, wnd);
    if (service != 0) return service;
    // The recording already on some window is selected there.
    if (SelectShownRecord(nodeId, fileId)) return 0;
    if (GetWndOpenState(screen, wnd) != MATRIX_WND_NONE) {
        const int kind = GetWndStreamKind(screen, wnd);
        if (kind == kMatrixKindNone) return 0;
        bool taken = false;
        const int r = OnStopStreamToMatrix(wnd, screen, false, &taken);
        if (r != 0) return r;
        if (taken) return MD_PANE_TAKEN;
    }
    CAutoRWMutex guard(&m_screensLock, 0);
    CMatrixScreen* s = ScreenAt(screen);
    if (!s) return VMS_BAD_ARGUMENT;
    CMatrixVidoWnd* w = s->Wnd(wnd);
    if (!w) return 1;
    return w->PlayRecord(m_nVmsId, recordMode, nodeId, fileId, begin, end, recordValue);
}

int CMatrixMainDlg::OperRecordStep(int recordMode, int screen, int wnd, const std::string& fileId,
                                   const std::string& nodeId, const std::string& begin,
                                   const std::string& end, int recordValue, SPlatformAsk& ask) {
    if (ask.fetched && ask.windowSerial != m_nWallSerial) return MD_WND_NOT_FOUND;
    EndAskedCommand(ask);
    auto giveWay = [&] {
        ask.gaveWay = true;
        return MD_PANE_TAKEN;
    };
    // Plays the recording locally with the address (asked here for a local file) and leaves the
    // wall command in ask.fetch.
    auto playLocally = [&](const SPlatformAsk* address) -> int {
        CAutoRWMutex guard(&m_screensLock, 0);
        CMatrixVidoWnd* w = WndAt(ask.pane, ask.subPane);
        CMatrixRecordTool* tool = w ? w->GetRecordTool() : nullptr;
        if (!tool) return 2;
        if (tool->StartLocal(m_nVmsId, recordMode, ask.pane, ask.subPane, fileId.c_str(), nodeId.c_str(),
                             begin.c_str(), end.c_str(), recordValue, address) != 0)
            return 1;
        ask.stage = WALL_STAGE_RECORD_OPEN;
        ask.fetch = w->EndOpenAskedOnAnswer(tool->OpenOnWall());
        return MD_ASKS_PLATFORM;
    };
    // Marks the window as showing the recording and asks for its address; the asking thread opens
    // the recording's stream too (a relay may hold it for seconds) and the window takes it in the next
    // step. A stop, another start or the wall's close meanwhile does not wait for the open.
    auto claim = [&](int s, int w) -> int {
        {
            CAutoRWMutex guard(&m_screensLock, 0);
            CMatrixScreen* sc = ScreenAt(s);
            if (!sc) return VMS_BAD_ARGUMENT;
            CMatrixVidoWnd* v = sc->Wnd(w);
            if (!v) return 1;
            CMatrixRecordTool* tool = v->GetRecordTool();
            if (!tool || !tool->Opening() || !tool->m_hPlayWnd) return 2;
            v->ClaimRecord(nodeId, fileId);
            // The wall's notice of the stop of what the window showed may come behind this start:
            // the start stands.
            v->SetOpenAsked(true);
            ask.paneStarts = v->GetStarts();
            ask.opening = tool->Opening();
            ask.openWindow = tool->m_hPlayWnd;
        }
        ask.windowSerial = m_nWallSerial;
        ask.pane = s;
        ask.subPane = w;
        ask.node = nodeId;
        ask.settleUntaken = true;
        ask.recordMode = recordMode;
        ask.recordBegin = begin;
        ask.recordEnd = end;
        if (recordMode == kRecordModeLocalFile) return playLocally(nullptr);
        ask.stage = WALL_STAGE_RECORD_URL;
        ask.fetch = [&ask, fileId, nodeId, recordMode, begin, end, recordValue] {
            return CVideoSDKMgt::GetInstance()->SDK_GetRecordPlayURL(false, fileId.c_str(), nodeId.c_str(),
                                                                     recordMode, begin.c_str(), end.c_str(),
                                                                     begin.c_str(), recordValue, 0, ask.url);
        };
        ask.openTicket = ask.opening->NewTicket();
        ask.open = [&ask] {
            return OpenForPane(ask.opening, ask.openTicket, static_cast<VmsWindowHandle>(ask.openWindow), ask.url,
                               nullptr, nullptr, EPaneStream::Record);
        };
        // No step took the stream (the wall or the window went, the GUI thread was busy): it is closed
        // unless the window closed it or opened another since.
        ask.undo = [&ask] {
            CloseUntakenStream(ask.opening, ask.openTicket, ask.rc, static_cast<VmsWindowHandle>(ask.openWindow),
                               EPaneStream::Record);
        };
        return MD_ASKS_PLATFORM;
    };
    if (!ask.fetched) {
        if (screen > m_nScreenCount) return VMS_BAD_ARGUMENT;
        PickWnd(screen, wnd);
        const int service = CheckWndService(screen, wnd);
        if (service != 0) return service;
        if (SelectShownRecord(nodeId, fileId)) return 0;
        if (GetWndOpenState(screen, wnd) == MATRIX_WND_NONE) return claim(screen, wnd);
        const int kind = GetWndStreamKind(screen, wnd);
        if (kind == kMatrixKindNone) return 0;
        ask.windowSerial = m_nWallSerial;
        return AskStreamCommand(ask, WALL_STAGE_RECORD_STOP_FIRST, wnd, 0, screen, GetWndUUID(screen, wnd));
    }
    switch (ask.stage) {
        case WALL_STAGE_RECORD_STOP_FIRST: {
            if (WndTakenSince(ask)) return giveWay();
            // Emptied meanwhile by the wall's own notice of the stop, which may come before its answer.
            if (GetWndOpenState(ask.pane, ask.subPane) == MATRIX_WND_NONE) {
                if (ask.rc != 0) return ask.rc;
            } else if (const int r = FinishAskedStop(ask); r != 0) {
                return r;
            }
            return claim(ask.pane, ask.subPane);
        }
        case WALL_STAGE_RECORD_URL:
            ask.undo = nullptr;
            if (WndChangedSince(ask) || !ask.opening->Wants(ask.openTicket)) {
                // The window was stopped or given another video while the stream opened: that change
                // stands. A stream the window still waited for is closed here.
                CloseUntakenStream(ask.opening, ask.openTicket, ask.rc, static_cast<VmsWindowHandle>(ask.openWindow),
                                   EPaneStream::Record);
                return giveWay();
            }
            return playLocally(&ask);
        case WALL_STAGE_RECORD_OPEN:
            return FinishRecordOpen(ask);
        default:
            return ask.rc;
    }
}

int CMatrixMainDlg::FinishRecordOpen(SPlatformAsk& ask) {
    if (!WndChangedSince(ask)) SetWndOpenAsked(ask.pane, ask.subPane, false);
    CAutoRWMutex guard(&m_screensLock, 0);
    CMatrixRecordTool* tool = RecordToolAt(ask.pane, ask.subPane);
    if (WndChangedSince(ask) || !tool) {
        // A later request has the window; a start of this one's that still plays locally ends (not a
        // later start's stream that is opening elsewhere).
        if (tool && !tool->IsPlaying() && (ask.openTicket == 0 || ask.opening->Wants(ask.openTicket)))
            tool->DropStart();
        ask.gaveWay = true;
        return MD_PANE_TAKEN;
    }
    return tool->FinishOpen(ask.rc, ask.recordMode, ask.recordBegin.c_str(), ask.recordEnd.c_str());
}

int CMatrixMainDlg::RecordPlayCtrl(int code, int screen, int wnd, SPlatformAsk* ask) {
    if (screen < 1 || screen > m_nScreenCount) {
        screen = m_nSelScreen;
        wnd = m_nSelWnd;
    }
    // Only the stop asks the platform; the other controls are the local player's.
    if (ask && ask->elsewhere && code == kRecordStopControl) return RecordStopStep(screen, wnd, *ask);
    CAutoRWMutex guard(&m_screensLock, 0);
    CMatrixScreen* s = ScreenAt(screen);
    if (!s) return 1;
    return s->WndRecordPlayCtrl(wnd, code);
}

int CMatrixMainDlg::RecordStopStep(int screen, int wnd, SPlatformAsk& ask) {
    if (!ask.fetched) {
        CAutoRWMutex guard(&m_screensLock, 0);
        CMatrixScreen* s = ScreenAt(screen);
        if (!s) return 1;
        CMatrixRecordTool* tool = RecordToolAt(screen, wnd);
        // Nothing plays (or no window): answered as before, without the platform.
        if (!tool || !tool->IsPlaying()) return s->WndRecordPlayCtrl(wnd, kRecordStopControl);
        ask.stage = WALL_STAGE_RECORD_STOP;
        ask.windowSerial = m_nWallSerial;
        ask.pane = screen;
        ask.subPane = wnd;
        ask.node = GetWndUUID(screen, wnd);
        ask.paneStarts = WndStarts(screen, wnd);
        ask.url = tool->GetPlayUrl();
        ask.fetch = tool->StopOnWall();
        ask.settleUntaken = true;
        return MD_ASKS_PLATFORM;
    }
    if (ask.windowSerial != m_nWallSerial) return MD_WND_NOT_FOUND;
    CAutoRWMutex guard(&m_screensLock, 0);
    CMatrixRecordTool* tool = RecordToolAt(ask.pane, ask.subPane);
    // The wall has ended it; the local play and the bar follow.
    if (tool && tool->IsPlaying() && ask.url == tool->GetPlayUrl() && !WndTakenSince(ask))
        return tool->OnStopRecordToMatrix(true);
    // Stopped meanwhile (the wall's own notice of the stop may come before its answer), or the
    // window shows another video now, which stands.
    if (!WndTakenSince(ask)) return MD_OK;
    ask.gaveWay = true;
    return MD_PANE_TAKEN;
}

// ---- per-window services ----

int CMatrixMainDlg::GetMatrixWndInfoByIndex(int screen, int wnd, char** out) {
    if (!out) return VMS_BAD_ARGUMENT;
    DefaultIndexes(screen, wnd);
    Json::Value data(Json::objectValue);
    data["nIndex"] = screen;
    data["nWndID"] = wnd;
    data["szNodeID"] = GetWndUUID(screen, wnd);
    const int kind = GetWndStreamKind(screen, wnd);
    data["nVideoType"] = VideoType(kind);
    if (kind == kMatrixKindRecord) {
        if (screen >= 1 && screen <= m_nScreenCount) {
            CAutoRWMutex guard(&m_screensLock, 0);
            CMatrixScreen* s = ScreenAt(screen);
            data["dispStatus"] = s ? s->GetWndRecordStatus(wnd) : 2;
            data["nCurPlaySpeed"] = s ? s->GetWndRecordSpeed(wnd) : 2;
        }
    } else {
        data["dispStatus"] = GetWndOpenState(screen, wnd);
    }
    Json::Value root(Json::objectValue);
    root["data"] = data;
    root["action"] = "GetMatrixWndInfoByIndex";
    root["code"] = 0;
    CopyOut(WriteJsonText(root), out);
    return 0;
}

int CMatrixMainDlg::GetMatrixSpliteNum(char** out) {
    if (!out) return VMS_BAD_ARGUMENT;
    Json::Value numbers(Json::arrayValue);
    {
        CAutoRWMutex guard(&m_layoutLock, 0);
        for (const SplitScreenCfg& cfg : m_layout) numbers.append(cfg.nWndNum);
    }
    Json::Value data(Json::objectValue);
    data["ScreenNum"] = numbers;
    Json::Value root(Json::objectValue);
    root["data"] = data;
    root["action"] = "GetMatrixSpliteNum";
    root["code"] = 0;
    CopyOut(WriteJsonText(root), out);
    return 0;
}

int CMatrixMainDlg::GetColor(const char* nodeId, int region, int fromStore, int screen, int wnd) {
    DefaultIndexes(screen, wnd);
    char buffer[256] = {};
    int r = 0;
    if (fromStore == 0 || fromStore == 1)
        r = CVideoSDKMgt::GetInstance()->SDK_GetLocalDevColor(
            nodeId, reinterpret_cast<VmsWindowHandle>(GetWndVideoHwnd(screen, wnd)), region, buffer, fromStore);
    buffer[sizeof buffer - 1] = 0;
    Json::Value data(Json::objectValue);
    data["colorParam"] = buffer;
    data["nIndex"] = screen;
    data["nWndID"] = wnd;
    data["szNodeID"] = GetWndUUID(screen, wnd);
    SendHostJson("GetColor", r, data);
    return r;
}

int CMatrixMainDlg::SetColor(const char* nodeId, int region, int brightness, int contrast, int saturation, int hue,
                             int store, int screen, int wnd) {
    DefaultIndexes(screen, wnd);
    const int r = CVideoSDKMgt::GetInstance()->SDK_SetLocalDevColor(
        nodeId, reinterpret_cast<VmsWindowHandle>(GetWndVideoHwnd(screen, wnd)), region, brightness, contrast,
        saturation, hue, store ? 1 : 0);
    Json::Value data(Json::objectValue);
    data["colorParam"] = "";
    data["nIndex"] = screen;
    data["nWndID"] = wnd;
    data["szNodeID"] = GetWndUUID(screen, wnd);
    SendHostJson("SetColor", r, data);
    return r;
}

int CMatrixMainDlg::EnableVideoDecode(int enable) {
    CAutoRWMutex guard(&m_screensLock, 0);
    for (CMatrixScreen* screen : m_screens)
        for (int j = 1; j <= screen->GetCreatedCount(); ++j)
            if (screen->GetWndState(j) != MATRIX_WND_NONE)
                ROZediv_SDK_EnableVideoDecode(reinterpret_cast<VmsWindowHandle>(screen->GetWndPlayHwnd(j)), enable);
    return 0;
}

int CMatrixMainDlg::SetSysLock(int lock) {
    CAutoRWMutex guard(&m_screensLock, 0);
    for (CMatrixScreen* screen : m_screens)
        for (int j = 1; j <= screen->GetCreatedCount(); ++j)
            if (CMatrixStatic* pane = screen->Wnd(j)->GetPane())
                if (pane->m_hWnd) pane->m_nLock = lock;
    return 0;
}

}  // namespace ZV_Matrix_Moudle

void MatrixImageFrameNotify(int zero, void* user) {
    (void)zero;
    if (!user) return;
    ZV_Matrix_Moudle::MatrixLiveSet::WithFrameToken(
        user, [](ZV_Matrix_Moudle::CMatrixMainDlg* dlg, HWND surface) { dlg->OnImageFrame(surface); });
}
