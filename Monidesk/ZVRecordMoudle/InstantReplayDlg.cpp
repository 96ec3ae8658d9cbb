/*
 * Plays back the last seconds of a live stream in a popup window, driving the SDK's replay buffer
 * through one operator call. InitReplay must succeed before UnInitReplay has anything to release,
 * and PlayReplay needs the video surface that OnInitDialog creates. Tool bar commands come in as
 * window messages and OnWndMsg turns them into SDK operations. In the other direction the SDK's
 * callback posts progress, end and save results to the same window, so the flags and the tool bar
 * are touched on the GUI thread, while the buffer length and the post target are atomics shared by
 * both threads.
 */
#include "ZVRecordMoudle/InstantReplayDlg.h"

#include <mutex>

#include "Vmsclient/VmsclientError.h"
#include "VideoSDKMgt/VideoSDKMgt.h"
#include "ZVAfxGdi.h"
#include "ZVConfigFileMoudle/ZVConfigFile.h"
#include "ZVGuiDialog.h"
#include "ZVRecordMoudle/LocalBarParts.h"
#include "ZVRecordMoudle/RecordCtrlToolDlg.h"
#include "ZVRecordMoudle/RecordWndMessages.h"
#include "MonideskBase/ClientTrace.h"
#include "ZVWin32CodePage.h"
#include "common_ui/ShareFunc.h"
#include "common_ui/LibraryModal.h"

namespace ZV_Record_Moudle {

namespace {

// These codes go with REPLAY_OP_CTRL; the play, capture and save operations pass a plain 1 as
// their control.
constexpr int kCtrlPlay = 1, kCtrlStop = 2, kCtrlPause = 4, kCtrlStep = 32, kCtrlStepBack = 64, kCtrlSeek = 512;

// Each constructor calls this, and the once flag keeps the registration to a single run per
// process.
void RegisterTemplate() {
    static std::once_flag once;
    std::call_once(once, [] {
        // The style has no WS_VISIBLE, so the created popup stays hidden until Show(true).
        const ZVDLGTEMPLATE dlg{DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 0, 0, 270, 214, L"即时回放",
                                L"MS Shell Dlg", 8, nullptr, 0};
        ZVGui_RegisterDialogTemplate(ZVGuiThisModule(), IDD_INSTANT_REPLAY, &dlg);
    });
}

}  // namespace

// Integer division drops the started second: rate 0 becomes 25, so frame 60 of 250 gives length 10
// and second 2. The end is judged on frames, not seconds: frame 249 of 250 is already second 9 but
// not yet the end.
ReplayProgress ReplayProgressOf(int rate, int current, int total) {
    if (rate <= 0) rate = 25;
    return ReplayProgress{total / rate, current / rate, current == total};
}

CInstantReplayDlg::CInstantReplayDlg() : CDialog(IDD_INSTANT_REPLAY) {
    RegisterTemplate();
}

CInstantReplayDlg::~CInstantReplayDlg() {
    // The SDK's threads end in UnInit, so no callback reaches a freed window.
    UnInitReplay();
    m_hPostTarget.store(nullptr);
    // Destroying the window can still enter OnWndMsg, which reads both child pointers, so the
    // objects are deleted afterwards.
    if (m_hWnd) DestroyWindow();
    delete m_pToolBar;
    delete m_pSurface;
}

BOOL CInstantReplayDlg::CreateReplayWindow() {
    return Create(IDD_INSTANT_REPLAY, nullptr);
}

BOOL CInstantReplayDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    m_pToolBar = new CRecordCtrlToolDlg;
    m_pToolBar->CreateBar(this);
    m_pSurface = new CInstantStatic;
    m_pSurface->Create(L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, CRect(0, 0, 10, 10), this,
                       IDC_INSTANT_SURFACE);
    // Published once the tool bar and surface exist, so no callback message arrives before them.
    m_hPostTarget.store(m_hWnd);
    Layout();
    return TRUE;
}

// The tool bar takes the bottom strip and the video the rest. A client height of 300 gives 50 and
// 250; a height of 30 gives the bar all 30 and the surface 0, never a negative height. WM_SIZE may
// come before the children exist, hence the null checks.
void CInstantReplayDlg::Layout() {
    if (!m_hWnd) return;
    CRect rc;
    GetClientRect(&rc);
    const int bar = std::min(kReplayToolBarHeight, rc.Height());
    if (m_pToolBar && m_pToolBar->GetSafeHwnd()) {
        m_pToolBar->MoveWindow(0, rc.bottom - bar, rc.Width(), bar, TRUE);
        m_pToolBar->ShowWindow(SW_SHOW);
    }
    if (m_pSurface && m_pSurface->GetSafeHwnd()) m_pSurface->MoveWindow(0, 0, rc.Width(), rc.Height() - bar, TRUE);
}

void CInstantReplayDlg::Show(bool show) {
    if (!m_hWnd) return;
    if (show) CenterWindow();
    ShowWindow(show ? SW_SHOW : SW_HIDE);
}

int CInstantReplayDlg::Operate(int operation, int control, int parameter, const char* path, HWND window) {
    return ROZediv_SDK_InstantReplayOperator(m_hPlayHandle, operation, control, parameter, path, window);
}

// A repeated call returns 1 and keeps the first handle, node id and label. After an SDK error
// m_bInitialised stays false, so a later call may try again.
int CInstantReplayDlg::InitReplay(int seconds, const std::string& nodeId, const std::string& label,
                                  HWND playHandle) {
    if (m_bInitialised) return 1;
    m_hPlayHandle = playHandle;
    const int rc = ROZediv_SDK_InitInstantReplay(playHandle, seconds, InstantReplayCallBack, this);
    if (rc != 0) return rc;
    m_bInitialised = true;
    m_strNodeId = nodeId;
    m_strLabel = label;
    return 0;
}

int CInstantReplayDlg::PlayReplay() {
    if (!m_pSurface || !m_pSurface->GetSafeHwnd()) return VMS_BAD_ARGUMENT;
    // Makes the next progress message set the tool bar's range anew.
    m_bProgressStarted = false;
    if (m_pToolBar && m_pToolBar->GetSafeHwnd()) m_pToolBar->SendMessage(WM_ZV_LOCAL_PLAY_OPENED, 0, 0);
    const int rc = Operate(REPLAY_OP_PLAY, 1, 0, nullptr, m_pSurface->m_hWnd);
    if (rc == 0) m_bPlaying = true;
    return rc;
}

int CInstantReplayDlg::Stop() {
    const int rc = Operate(REPLAY_OP_CTRL, kCtrlStop, 0, nullptr, nullptr);
    if (rc != 0) return rc;
    m_bPlaying = false;
    m_bProgressStarted = false;
    m_bSaving = false;
    // The repaint goes through WM_PAINT, which fills the window black.
    if (m_hWnd) Invalidate();
    return 0;
}

// Does nothing when not initialised, so the destructor may call it after an explicit call. Stop's
// result is ignored: the buffer is released either way.
void CInstantReplayDlg::UnInitReplay() {
    if (!m_bInitialised) return;
    Stop();
    ROZediv_SDK_UnInitInstantReplay(m_hPlayHandle);
    m_bInitialised = false;
    // A save ends with the buffer.
    m_bSaving = false;
}

void CInstantReplayDlg::InstantReplayCallBack(int kind, int value, int current, int total, void* user) {
    auto* dlg = static_cast<CInstantReplayDlg*>(user);
    if (!dlg) return;
    // Loaded once, so the null check and the posts below use the same window even if the GUI
    // thread clears the target meanwhile.
    const HWND target = dlg->m_hPostTarget.load();
    if (!target) return;
    if (kind == 1) {
        const ReplayProgress p = ReplayProgressOf(value, current, total);
        // Stored before the post, so the progress handler finds a length when it sets the range.
        dlg->m_nLength.store(p.length);
        ::PostMessageW(target, WM_ZV_REPLAY_PROGRESS, static_cast<WPARAM>(p.second), 0);
        // Posted after the progress message, so the tool bar shows the last second before playback
        // pauses.
        if (p.atEnd) ::PostMessageW(target, WM_ZV_REPLAY_END, 0, 0);
    } else if (kind == 4) {
        ::PostMessageW(target, WM_ZV_REPLAY_SAVE_RESULT, static_cast<WPARAM>(value), 0);
    }
}

void CInstantReplayDlg::Inform(const wchar_t* text) {
    ZV_Common_Ui::LibraryMessageBox(m_hWnd, text, L"提示", MB_OK | MB_ICONINFORMATION);
}

void CInstantReplayDlg::Capture() {
    const std::string path = MakeMediaPath(CZVConfigFile::GetInstance()->GetCaptureSavePath(), m_strNodeId,
                                           LocalStamp(false), ".jpg");
    const int rc = Operate(REPLAY_OP_CAPTURE, 1, 0, path.c_str(), nullptr);
    if (rc != 0) CLIENT_TRACE(1, ZV_A("即时回放抓图失败,错误码[%d]"), rc);
    Inform(rc == 0 ? L"保存抓图成功" : L"保存抓图失败");
}

void CInstantReplayDlg::Save() {
    if (m_bSaving) {
        Inform(L"正在保存录像,稍后再试");
        return;
    }
    const std::string path =
        MakeMediaPath(CZVConfigFile::GetInstance()->GetSavePath(), m_strNodeId, LocalStamp(false), ".qrf");
    const int rc = Operate(REPLAY_OP_SAVE, 1, 0, path.c_str(), nullptr);
    if (rc == 0) {
        // Success here means the save has begun. The flag refuses a second save and changes the
        // closing question until the result message, Stop or UnInitReplay clears it.
        m_bSaving = true;
        return;
    }
    CLIENT_TRACE(1, ZV_A("即时回放保存录像失败,错误码[%d]"), rc);
    Inform(L"保存本地录像失败");
}

void CInstantReplayDlg::OnCancel() {
    const int answer =
        ZV_Common_Ui::LibraryMessageBox(m_hWnd, m_bSaving ? L"正在保存录像,确定退出?" : L"确定退出?", L"提示",
                                        MB_OKCANCEL | MB_ICONINFORMATION);
    if (answer != IDOK) return;
    Stop();
    // The window hides; the object stays with the live pane.
    CDialog::OnCancel();
}

// Messages handled here return TRUE; WM_SIZE and WM_DESTROY do their work and still go on to
// CDialog.
BOOL CInstantReplayDlg::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    switch (message) {
        case WM_ZV_PLAYER_PLAY:
            Operate(REPLAY_OP_CTRL, kCtrlPlay, 0, nullptr, nullptr);
            return TRUE;
        case WM_ZV_PLAYER_PAUSE:
            Operate(REPLAY_OP_CTRL, kCtrlPause, 0, nullptr, nullptr);
            return TRUE;
        case WM_ZV_PLAYER_STEP:
            Operate(REPLAY_OP_CTRL, kCtrlStep, 0, nullptr, nullptr);
            return TRUE;
        case WM_ZV_PLAYER_STEP_BACK:
            Operate(REPLAY_OP_CTRL, kCtrlStepBack, 0, nullptr, nullptr);
            return TRUE;
        case WM_ZV_PLAYER_STOP:
            Stop();
            return TRUE;
        case WM_ZV_PLAYER_SEEK:
            // wParam is a percentage of the length in seconds: 50 with length 90 seeks to 45.
            // Multiplying first matters, as 50 / 100 would be 0.
            Operate(REPLAY_OP_CTRL, kCtrlSeek, static_cast<int>(wParam) * m_nLength.load() / 100, nullptr, nullptr);
            return TRUE;
        case WM_ZV_REPLAY_END:
            // The end pauses rather than stops, so m_bPlaying stays true.
            Operate(REPLAY_OP_CTRL, kCtrlPause, 0, nullptr, nullptr);
            if (m_pToolBar && m_pToolBar->GetSafeHwnd()) m_pToolBar->SendMessage(WM_ZV_REPLAY_PAUSED, 0, 0);
            return TRUE;
        case WM_ZV_REPLAY_PROGRESS:
            if (!m_pToolBar) return TRUE;
            if (!m_bProgressStarted) {
                m_bProgressStarted = true;
                m_pToolBar->SetRange(0, static_cast<uint32_t>(m_nLength.load()));
            }
            m_pToolBar->ShowProgress(static_cast<uint32_t>(wParam));
            return TRUE;
        case WM_ZV_CAPTURE_REQ:
            Capture();
            return TRUE;
        case WM_ZV_SAVE_REQ:
            Save();
            return TRUE;
        case WM_ZV_REPLAY_SAVE_RESULT:
            Inform(wParam == 0 ? L"保存本地录像完成" : L"保存本地录像失败");
            m_bSaving = false;
            return TRUE;
        case WM_SIZE:
            Layout();
            break;
        case WM_ERASEBKGND:
        case WM_PAINT:
            return PaintBlackBackground(this, message, wParam, pResult) ? TRUE : FALSE;
        case WM_DESTROY:
            m_hPostTarget.store(nullptr);
            break;
        default:
            break;
    }
    return CDialog::OnWndMsg(message, wParam, lParam, pResult);
}

// Reads the current set, replaces makeReplay and writes it back, which keeps the other factories.
// If the window cannot be created the object is still returned, and its PlayReplay then gives
// VMS_BAD_ARGUMENT.
void RegisterInstantReplayFactory() {
    ZV_Live_Moudle::LiveAttachmentFactories f = ZV_Live_Moudle::GetLiveAttachmentFactories();
    f.makeReplay = [](ZV_Live_Moudle::CRealPlaySubDlg*) -> ZV_Live_Moudle::IInstantReplay* {
        auto* dlg = new CInstantReplayDlg;
        dlg->CreateReplayWindow();
        return dlg;
    };
    ZV_Live_Moudle::SetLiveAttachmentFactories(std::move(f));
}

}  // namespace ZV_Record_Moudle
