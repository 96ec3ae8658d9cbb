#include "ZVRecordMoudle/RecordPlaySubDlg.h"

#include "ZVRecordMoudle/LocalBarParts.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

#include "HostNotify.h"
#include "VideoSDKMgt/VideoSDKMgt.h"
#include "ZVConfigFileMoudle/ZVConfigFile.h"
#include "ZVJson.h"
#include "ZVRecordMoudle/RecordARViewDlg.h"
#include "ZVRecordMoudle/LocalPlayerToolBar.h"
#include "ZVRecordMoudle/RecordPlaybackDlg.h"
#include "ZVRecordMoudle/RecordToolBar.h"
#include "ZVRecordMoudle/RecordWndMessages.h"
#include "ZVWin32CodePage.h"
#include "MonideskBase/ClientTrace.h"
#include "common_ui/ShareFunc.h"

namespace ZV_Record_Moudle {

using ZV_Common_Ui::SURFACE_CONNECTING;
using ZV_Common_Ui::SURFACE_IDLE;
using ZV_Common_Ui::SURFACE_PLAYING;

namespace {

constexpr int kSliderBand = 13;    // the surface leaves this much for the slider
constexpr int kSliderTop = 15;     // the slider's top above the bottom edge
constexpr int kSliderHeight = 20;  // the slider's height (it runs past the bottom edge)

// Seconds of a host time text; 0 when it cannot be read (as an unset time).
int Seconds(const std::string& text) {
    const int s = ConvertStrToTime(text.c_str());
    return s < 0 ? 0 : s;
}

}  // namespace

namespace {

// The panes alive: the client SDK keeps a window's first-picture notice (the pane is its user value)
// for the window's next streams too, and a stream opened off the GUI thread may give its first
// picture after the pane went. The notice reaches only a pane on this list, under its lock.
std::mutex g_panesLock;
std::set<CRecordPlaySubDlg*> g_panes;

}  // namespace

CRecordPlaySubDlg::CRecordPlaySubDlg(int index) : CVideoPlaySubBaseDlg(IDD_RECORDPLAY_SUB) {
    m_nPaneIndex = index;
    std::lock_guard<std::mutex> guard(g_panesLock);
    g_panes.insert(this);
}

CRecordPlaySubDlg::~CRecordPlaySubDlg() {
    // Off the list before the surface goes (the base's destructor): a notice under way ends first.
    std::lock_guard<std::mutex> guard(g_panesLock);
    g_panes.erase(this);
}

void CRecordPlaySubDlg::FirstImageFrameOf(void* pane) {
    std::lock_guard<std::mutex> guard(g_panesLock);
    auto* self = static_cast<CRecordPlaySubDlg*>(pane);
    if (g_panes.count(self)) self->FirstImageFrame();
}

void CRecordPlaySubDlg::CreateVideoStatic() {
    m_hPaneForThreads.store(m_hWnd);
    auto* surface = new CRecordStaticExt;
    surface->Create(L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | SS_NOTIFY, CRect(0, 0, 10, 10), this,
                    IDC_STATIC_VIDEO);
    m_pSurface = surface;
    m_slider.Create(WS_CHILD | TBS_BOTH | TBS_NOTICKS, CRect(0, 0, 10, kSliderHeight), this, IDC_SLIDER_PROGRESS);
    m_slider.SetRange(0, 100);
    m_slider.EnableWindow(FALSE);
}

void CRecordPlaySubDlg::SetDispStatus(int status) {
    if (m_pSurface) m_pSurface->SetState(status);
    CAutoMutex guard(&m_info.m_lock);
    m_info.playState = status;
}

int CRecordPlaySubDlg::DispStatus() const {
    return m_pSurface ? m_pSurface->GetState() : SURFACE_IDLE;
}

void CRecordPlaySubDlg::ResetPlayInfo() {
    m_nReplayState = REPLAY_IDLE;
    m_strFileId.clear();
    {
        CAutoMutex guard(&m_info.m_lock);
        m_info.nodeId.clear();
    }
    m_nPlaySpeed = 1;
}

void CRecordPlaySubDlg::EnableProgressSlider(int enable) {
    if (m_slider.GetSafeHwnd()) m_slider.EnableWindow(enable ? TRUE : FALSE);
}

std::string CRecordPlaySubDlg::OcxId() const {
    return m_pWindowSet ? m_pWindowSet->OcxId() : std::string();
}

// ---- layout ----

void CRecordPlaySubDlg::Layout() {
    if (!m_hWnd || !m_pSurface || !m_pSurface->GetSafeHwnd()) return;
    CRect rc;
    GetClientRect(&rc);
    const int W = rc.Width(), H = rc.Height();
    const bool withSlider = !m_bCompact && m_nReplayState != REPLAY_IDLE;
    int x = 0, y = 0, w = W, h = H;
    if (m_bKeepRatio && W > 0 && m_nPicWidth > 0 && m_nPicHeight > 0) {
        const float rcRatio = static_cast<float>(H) / static_cast<float>(W);
        const float rpRatio = static_cast<float>(m_nPicHeight) / static_cast<float>(m_nPicWidth);
        if (rpRatio < rcRatio) {
            w = W;
            h = static_cast<int>(static_cast<long long>(m_nPicHeight) * W / m_nPicWidth);
        } else {
            h = H;
            w = static_cast<int>(static_cast<long long>(m_nPicWidth) * H / m_nPicHeight);
        }
        x = (W - w) / 2;
        y = (H - h) / 2;
    }
    m_nMarginX = x;
    m_nMarginY = y;
    m_pSurface->MoveWindow(x, y, w, withSlider ? h - kSliderBand : h, TRUE);
    if (m_slider.GetSafeHwnd()) {
        if (withSlider) {
            m_slider.MoveWindow(0, H - kSliderTop, W, kSliderHeight, TRUE);
            m_slider.ShowWindow(SW_SHOW);
        } else {
            m_slider.ShowWindow(SW_HIDE);
        }
    }
    m_nVideoX = x;
    m_nVideoY = y;
    m_nVideoW = w;
    m_nVideoH = h;
    if (m_bHoverShown) HideToolBarIfOutside(1);
    m_pSurface->Invalidate(TRUE);
}

void CRecordPlaySubDlg::SetCompactStyle(bool compact) {
    m_bCompact = compact;
    Layout();
}

int CRecordPlaySubDlg::SetReplayVideoSize(int mode) {
    if (mode == 0) {
        m_nPicWidth = 1;
        m_nPicHeight = 1;
        m_bKeepRatio = false;
        m_bRatioReported = false;
    } else if (mode == 1) {
        int w = 0, h = 0;
        // The player answers non-zero when it filled the size.
        if (ROZediv_SDK_GetPictureResolution(PlayHandle(), &w, &h) != 0 && w > 0 && h > 0) {
            m_nPicWidth = w;
            m_nPicHeight = h;
        } else {
            m_nPicWidth = 1;
            m_nPicHeight = 1;
        }
        m_bKeepRatio = true;
        m_bRatioReported = true;
    }
    Layout();
    return 0;
}

// ---- starts ----

void CRecordPlaySubDlg::CreateToolBar(int kind) {
    // A pane keeps the first tool bar it gets; the base owns and places it.
    if (m_pReplayBar || m_pToolBar) return;
    if (kind == 1) {
        auto* bar = new CRecordToolBar(this);
        bar->CreateBar();
        m_pToolBar = bar;
        m_pReplayBar = bar;
    } else {
        auto* bar = new CLocalPlayerToolBar(this);
        bar->CreateBar();
        m_pToolBar = bar;
        m_pReplayBar = bar;
        m_bFullWidthToolBar = true;
    }
}

void CRecordPlaySubDlg::PostToToolBar(UINT message) {
    if (m_pReplayBar) m_pReplayBar->Post(message);
}

void CRecordPlaySubDlg::AfterStart() {
    if (!m_bCompact) {
        m_slider.SetPos(0);
        m_nSeekTarget = -1;
        EnableProgressSlider(1);
    }
    Layout();
}

void CRecordPlaySubDlg::BeginStart(bool platform, bool counted) {
    if (counted) ++m_nStartSerial;
    // A first picture still on its way is the last video's.
    ++m_nVideoSerial;
    m_nEarlyPicture = 0;
    // What the last file said of its end is its own: the notice still due, the player's progress
    // and the bar's stop at the end still queued, and its last play time (which the bar's first
    // second would read against the new file's range) would speak of the new file.
    KillTimer(kFinishNoticeTimer);
    MSG stale;
    for (UINT message : {WM_ZV_LOCAL_PROGRESS, WM_ZV_PLAYER_STOP})
        while (::PeekMessageW(&stale, m_hWnd, message, message, PM_REMOVE)) {
        }
    m_strCurrentTime.clear();
    m_nPlaySpeed = 1;
    m_bEndReported = false;
    m_bSoughtToEnd = false;
    memset(m_szUrl, 0, sizeof m_szUrl);
    SetDispStatus(SURFACE_CONNECTING);
    if (platform) PostMessage(WM_ZV_PANE_REFRESH, m_nPaneIndex, 0);
}

int CRecordPlaySubDlg::FinishPlatformStart(int rc, const SPlatformStart& s) {
    if (rc != 0) {
        SetDispStatus(SURFACE_IDLE);
        PostMessage(WM_ZV_PANE_REFRESH, m_nPaneIndex, 0);
        return rc;
    }
    m_strCurrentTime = s.currentTime;
    const HWND handle = PlayHandle();
    ROZediv_SDK_SetImageFrameNotify(handle, RecordImageFrameNotify, this);
    ROZediv_SDK_SetARLableCallBack(handle, RecordARLabelCallBack, this);
    ROZediv_SDK_SetARParamCallBack(handle, RecordARParamCallBack, this);
    m_nReplayState = REPLAY_PLAYING;
    m_strFileId = s.fileId;
    {
        CAutoMutex guard(&m_info.m_lock);
        m_info.nodeId = s.nodeId;
    }
    m_nReplayType = s.replayType;
    m_nStorageType = s.storageType;
    m_strStartTime = s.startTime;
    m_strEndTime = s.endTime;
    m_nPlatId = s.platId;
    m_nRecordType = s.recordType;
    SendMessage(WM_ZV_CREATE_REPLAY_TOOLBAR, 0, 0);
    m_nStartSeconds = Seconds(s.startTime);
    m_nEndSeconds = Seconds(s.endTime);
    if (!m_bCompact && (s.storageType == 0 || s.storageType == 1)) SetTimer(kProgressTimer, 100, nullptr);
    AfterStart();
    PostMessage(WM_ZV_PANE_REFRESH, m_nPaneIndex, 0);
    TellEarlyPicture();
    return 0;
}

void CRecordPlaySubDlg::TellEarlyPicture() {
    // After the start's notice, which the caller sends once this returns.
    if (m_nEarlyPicture != 0 && m_nEarlyPicture == m_nVideoSerial.load())
        PostMessage(WM_ZV_FIRST_FRAME, m_nEarlyPicture, 0);
    m_nEarlyPicture = 0;
}

int CRecordPlaySubDlg::PlayByFile(const std::string& fileId, const std::string& nodeId, int storageType,
                                  const std::string& startTime, const std::string& endTime, int recordType,
                                  int platId) {
    BeginStart(true);
    int rc;
    {
        const std::unique_lock<std::mutex> order = m_opening->OpenHere();
        rc = CVideoSDKMgt::GetInstance()->SDK_PlayRecord(fileId.c_str(), PlayHandle(), nodeId.c_str(), storageType,
                                                         startTime.c_str(), endTime.c_str(), recordType, platId,
                                                         PlayDrawCallBack, m_pSurface, m_szUrl);
    }
    return FinishFileStart(rc, fileId, nodeId, storageType, startTime, endTime, recordType, platId);
}

int CRecordPlaySubDlg::FinishFileStart(int rc, const std::string& fileId, const std::string& nodeId,
                                       int storageType, const std::string& startTime, const std::string& endTime,
                                       int recordType, int platId) {
    return FinishPlatformStart(rc, {fileId, nodeId, 2, storageType, startTime, endTime, platId,
                                    storageType == 2 ? kLocalRecordType : recordType, ""});
}

int CRecordPlaySubDlg::PlayByTime(const std::string& nodeId, const std::string& startTime,
                                  const std::string& endTime, const std::string& playTime, int storageType,
                                  int recordType, int platId) {
    BeginStart(true);
    int rc;
    {
        const std::unique_lock<std::mutex> order = m_opening->OpenHere();
        rc = CVideoSDKMgt::GetInstance()->SDK_PlayRecordByTime(
            nodeId.c_str(), PlayHandle(), startTime.c_str(), endTime.c_str(), playTime.c_str(), storageType,
            recordType, platId, PlayDrawCallBack, m_pSurface, m_szUrl);
    }
    return FinishTimeStart(rc, nodeId, startTime, endTime, playTime, storageType, recordType, platId);
}

int CRecordPlaySubDlg::FinishTimeStart(int rc, const std::string& nodeId, const std::string& startTime,
                                       const std::string& endTime, const std::string& playTime, int storageType,
                                       int recordType, int platId) {
    return FinishPlatformStart(
        rc, {nodeId, nodeId, 3, storageType, startTime, endTime, platId, recordType, playTime});
}

void CRecordPlaySubDlg::OpenElsewhere(bool platform, SPlatformAsk& ask) {
    BeginStart(platform, false);
    snprintf(m_szUrl, sizeof m_szUrl, "%s", ask.url.c_str());
    m_nOpenTicket = m_opening->NewTicket();
    ask.opening = m_opening;
    ask.openTicket = m_nOpenTicket;
    ask.openWindow = PlayHandle();
    // Nothing of the pane but the surface's draw callback, which checks that the surface still lives.
    const DrawCallback draw = platform ? PlayDrawCallBack : nullptr;
    void* const surface = platform ? m_pSurface : nullptr;
    ask.open = [&ask, url = std::string(m_szUrl), draw, surface] {
        return OpenForPane(ask.opening, ask.openTicket, static_cast<VmsWindowHandle>(ask.openWindow), url, draw,
                           surface, EPaneStream::Record);
    };
}

bool CRecordPlaySubDlg::TakeOpened(unsigned ticket) {
    if (ticket == 0 || m_nOpenTicket != ticket || !m_opening->Wants(ticket)) return false;
    m_nOpenTicket = 0;
    ++m_nStartSerial;
    return true;
}

int CRecordPlaySubDlg::PlayLocalFile(const std::string& path) {
    BeginStart(false);
    const HWND handle = PlayHandle();
    int times[3] = {0, 0, 0};
    const int rc = ROZediv_SDK_PlayLocalRecord(handle, path.c_str(), times);
    if (rc != 0) {
        SetDispStatus(SURFACE_IDLE);
        return rc;
    }
    m_strStartTime = std::to_string(times[0]);
    m_strEndTime = std::to_string(times[1]);
    PostToToolBar(WM_ZV_LOCAL_PLAY_OPENED);
    ROZediv_SDK_SetImageFrameNotify(handle, RecordImageFrameNotify, this);
    SendMessage(WM_ZV_CREATE_LOCAL_TOOLBAR, 0, 0);
    PostToToolBar(WM_ZV_LOCAL_PLAY_STARTED);
    m_nReplayState = REPLAY_PLAYING;
    {
        CAutoMutex guard(&m_info.m_lock);
        m_info.nodeId.clear();
    }
    m_strFileId = path;
    m_nReplayType = 2;
    m_nStorageType = 0;
    m_nRecordType = kLocalRecordType;
    AfterStart();
    return 0;
}

int CRecordPlaySubDlg::PlayVideoByUrl(const std::string& fileName, const std::string& startTime,
                                      const std::string& endTime) {
    BeginStart(false);
    const int rc = CVideoSDKMgt::GetInstance()->SDK_GetRecordURLByVODSvr(fileName.c_str(), startTime.c_str(),
                                                                        endTime.c_str(), m_szUrl);
    if (rc != 0) {
        CLIENT_TRACE(1, ZV_A("客户端请求录像url失败。错误代码:%d。客户端操作命令:%d"), rc, CTRL_PLAY);
        SetDispStatus(SURFACE_IDLE);
        return rc;
    }
    m_szUrl[sizeof m_szUrl - 1] = '\0';
    int opened;
    {
        const std::unique_lock<std::mutex> order = m_opening->OpenHere();
        opened = ROZediv_SDK_PlayRecord(PlayHandle(), m_szUrl, nullptr, nullptr);
    }
    return FinishVodStart(opened, fileName, startTime, endTime);
}

int CRecordPlaySubDlg::FinishVodStart(int rc, const std::string& fileName, const std::string& startTime,
                                      const std::string& endTime) {
    if (rc != 0) {
        CLIENT_TRACE(1, ZV_A("客户端请求录像播放控制失败。错误代码:%d。客户端操作命令:%d"), rc, CTRL_PLAY);
        SetDispStatus(SURFACE_IDLE);
        return rc;
    }
    SetDispStatus(SURFACE_PLAYING);
    m_nReplayState = REPLAY_PLAYING;
    {
        CAutoMutex guard(&m_info.m_lock);
        m_info.nodeId.clear();
    }
    m_strFileId = fileName;
    m_nReplayType = 2;
    m_nStorageType = 0;
    m_nRecordType = kVodRecordType;
    m_nStartSeconds = Seconds(startTime);
    m_nEndSeconds = Seconds(endTime);
    if (!m_bCompact) SetTimer(kProgressTimer, 100, nullptr);
    AfterStart();
    TellEarlyPicture();
    return 0;
}

// ---- player commands ----

int CRecordPlaySubDlg::SendCtrl(int code, int value1, int value2) {
    if (m_nRecordType == kLocalRecordType) return ROZediv_SDK_PlayLocalRecordCtrl(PlayHandle(), code, value1, value2);
    return ROZediv_SDK_PlayRecordCtrl(PlayHandle(), code, value1, value2);
}

void CRecordPlaySubDlg::LogCtrlFailure(int code, int rc) {
    if (code == CTRL_STOP)
        CLIENT_TRACE(1, ZV_A("停止录像播放控制失败。错误代码:%d。客户端操作命令:%d"), rc, code);
    else if (code == CTRL_STEP_BACK && m_nRecordType == kLocalRecordType)
        CLIENT_TRACE(1, ZV_A("本地播放控制失败。错误代码:%d。客户端操作命令:%d"), rc, code);
    else
        CLIENT_TRACE(1, ZV_A("客户端录像播放控制失败。错误代码:%d。客户端操作命令:%d"), rc, code);
}

int CRecordPlaySubDlg::RecordPlay() {
    const bool resume =
        m_nReplayState == REPLAY_PAUSED || m_nReplayState == REPLAY_STEP || m_nReplayState == REPLAY_STEP_BACK;
    const int code = resume ? CTRL_PLAY : CTRL_PAUSE;
    const int rc = SendCtrl(code, 0, 0);
    if (rc != 0) {
        LogCtrlFailure(code, rc);
        return rc;
    }
    if (resume) {
        m_nReplayState = REPLAY_PLAYING;
        if (!m_bMuteResumeNote) PostToToolBar(WM_ZV_REPLAY_RESUMED);
        m_bMuteResumeNote = false;
    } else {
        m_nReplayState = REPLAY_PAUSED;
    }
    return 0;
}

int CRecordPlaySubDlg::RecordPause() {
    const int rc = SendCtrl(CTRL_PAUSE, 0, 0);
    if (rc != 0) return rc;
    m_nReplayState = REPLAY_PAUSED;
    PostToToolBar(WM_ZV_REPLAY_PAUSED);
    return 0;
}

int CRecordPlaySubDlg::RecordStep() {
    const int rc = SendCtrl(CTRL_STEP, 0, 0);
    if (rc != 0) {
        LogCtrlFailure(CTRL_STEP, rc);
        return rc;
    }
    m_nReplayState = REPLAY_STEP;
    return 0;
}

int CRecordPlaySubDlg::RecordStepBackWard() {
    const int rc = SendCtrl(CTRL_STEP_BACK, 0, 0);
    if (rc != 0) {
        LogCtrlFailure(CTRL_STEP_BACK, rc);
        return rc;
    }
    m_nReplayState = REPLAY_STEP_BACK;
    return 0;
}

int CRecordPlaySubDlg::ApplySpeed(int code, int speed) {
    const int rc = SendCtrl(code, 0, 0);
    if (rc != 0) {
        LogCtrlFailure(code, rc);
        return rc;
    }
    m_nPlaySpeed = speed;
    // A paused or stepped player takes the speed and stays held: the pane says so, and the next
    // play resumes (a state of fast or slow would make it pause instead).
    if (m_nReplayState == REPLAY_PAUSED || m_nReplayState == REPLAY_STEP || m_nReplayState == REPLAY_STEP_BACK)
        return 0;
    m_nReplayState = speed == 1 ? REPLAY_PLAYING : speed > 0 ? REPLAY_FAST : REPLAY_SLOW;
    return 0;
}

int CRecordPlaySubDlg::RecordFast() {
    return ApplySpeed(CTRL_FAST, FasterSpeed(m_nPlaySpeed));
}

int CRecordPlaySubDlg::RecordSlow() {
    return ApplySpeed(CTRL_SLOW, SlowerSpeed(m_nPlaySpeed));
}

int CRecordPlaySubDlg::RecordSeek(int position) {
    if (position < 0) position = 0;
    if (position > 100) position = 100;
    if (m_nRecordType == kLocalRecordType) {
        const int rc = SendCtrl(CTRL_SEEK, position, 0);
        // The player plays on from where it is sought: a paused pane stays paused there, as it says.
        if (rc == 0 && m_nReplayState == REPLAY_PAUSED) SendCtrl(CTRL_PAUSE, 0, 0);
        else if (rc == 0 && position == 100) m_bSoughtToEnd = true;
        return rc;
    }
    const int t = static_cast<int>(m_nStartSeconds +
                                   static_cast<long long>(m_nEndSeconds - m_nStartSeconds) * position / 100);
    return ROZediv_SDK_PlayRecordCtrl(PlayHandle(), CTRL_SEEK, 0, t);
}

int CRecordPlaySubDlg::LocalBarSeek(int position) {
    const int rc = ROZediv_SDK_PlayLocalRecordCtrl(PlayHandle(), CTRL_SEEK, position, 0);
    if (rc != 0) return rc;
    // The player plays on from where it is sought, at its speed, whatever held it.
    if (m_nReplayState == REPLAY_PAUSED || m_nReplayState == REPLAY_STEP ||
        m_nReplayState == REPLAY_STEP_BACK)
        m_nReplayState = m_nPlaySpeed == 1 ? REPLAY_PLAYING : m_nPlaySpeed > 0 ? REPLAY_FAST : REPLAY_SLOW;
    return 0;
}

int CRecordPlaySubDlg::RecordStop() {
    ++m_nStopSerial;
    // Before the player goes: a first picture it gives from here on is not told.
    ++m_nVideoSerial;
    m_nEarlyPicture = 0;
    if (m_nRecordType == kLocalRecordType) KillTimer(kProgressTimer);
    int rc = 0;
    if (m_nOpenTicket != 0) {
        // A stream opening elsewhere for the pane is not waited for: an open under way closes what it
        // opens, one that ended before anything took it is closed here.
        m_nOpenTicket = 0;
        if (m_opening->Withdraw()) ClosePaneStream(PlayHandle(), EPaneStream::Record);
    } else {
        rc = SendCtrl(CTRL_STOP, 0, 0);
    }
    if (rc != 0) {
        LogCtrlFailure(CTRL_STOP, rc);
        return rc;
    }
    if (m_pToolBar) HideToolBarIfOutside(1);
    SetDispStatus(SURFACE_IDLE);
    ResetPlayInfo();
    if (m_pReplayBar) m_pReplayBar->ClearZoomAndAR();
    // The zoom goes with the video: window, selection and mode, or the button works inverted.
    if (CRecordStaticExt* surface = Surface()) surface->Zoom().Reset();
    DisableAR();
    m_bAROn = false;
    if (m_bKeepRatio) {
        m_bKeepRatio = false;
        m_bRatioReported = false;
        m_nPicWidth = 1;
        m_nPicHeight = 1;
        Layout();
    }
    // An end notice still due stays: it is the host's only word that a local file ended (a new
    // start in the pane drops it).
    if (!m_bCompact) {
        EnableProgressSlider(0);
        m_slider.SetPos(0);
        m_nSeekTarget = -1;
    }
    // Every start that set the progress timer ends here, whatever its storage type.
    KillTimer(kProgressTimer);
    if (HWND set = m_pWindowSet ? m_pWindowSet->GetSafeHwnd() : nullptr)
        ::SendMessageW(set, WM_ZV_REPLAY_STOPPED, 1, m_nPaneIndex);
    Layout();
    return 0;
}

void CRecordPlaySubDlg::EnableAR() {
    EnableRecordAR(this);
    ROZediv_SDK_AREnabel(PlayHandle(), 1);
}

void CRecordPlaySubDlg::DisableAR() {
    if (!RecordAROverlay(this) || !m_pReplayBar) return;
    // Not under the AR lock: the player may call the AR callbacks, which take it, under its own.
    ROZediv_SDK_AREnabel(PlayHandle(), 0);
    if (m_pSurface) m_pSurface->m_bModeFlag = false;
    m_pReplayBar->ClearAR();
    DisableRecordAR(this);
}

// ---- progress ----

int CRecordPlaySubDlg::ProgressOf(int stamp) const {
    if (m_nStartSeconds == m_nEndSeconds) return 99;
    return static_cast<int>(static_cast<long long>(stamp - static_cast<long long>(m_nStartSeconds)) * 100 /
                            (static_cast<long long>(m_nEndSeconds) - m_nStartSeconds));
}

void CRecordPlaySubDlg::OnProgressTimer() {
    int stamp = 10;
    int err = 0;
    if (m_nRecordType != kLocalRecordType) err = ROZediv_SDK_GetPlayRecordStamp(PlayHandle(), &stamp);
    const bool atEnd =
        err == 0 && (static_cast<unsigned>(stamp) >= static_cast<unsigned>(m_nEndSeconds) || stamp == 100);
    if (atEnd) {
        KillTimer(kProgressTimer);
        const unsigned serial = m_nStartSerial;
        if (!m_bCompact && !Quiet()) {
            // The end notice carries no "data".
            Json::Value message = MakeHostMessage(0, OcxId().c_str(), "RecordPlayFinsh", Json::Value());
            message.removeMember("data");
            SendHostText(WriteJsonText(message));
        }
        // A host that started the next file here from inside the notice keeps it playing.
        if (m_nStartSerial == serial) RecordStop();
        return;
    }
    if (err != 0) {
        KillTimer(kProgressTimer);
        return;
    }
    ShowProgress(ProgressOf(stamp));
}

void CRecordPlaySubDlg::ShowProgress(int position) {
    // The thumb the user holds stays in the hand.
    if (m_bSliderDragging || m_slider.dragging) return;
    // After a seek the player still reports the pictures from before it for a while: the thumb
    // waits where it was let go until a position near it comes, for a few seconds at most.
    constexpr int kSeekNear = 5;
    constexpr ULONGLONG kSeekHoldMs = 3000;
    if (m_nSeekTarget >= 0) {
        if (std::abs(position - m_nSeekTarget) > kSeekNear && GetTickCount64() - m_nSeekAt < kSeekHoldMs)
            return;
        m_nSeekTarget = -1;
    }
    m_slider.SetPos(position);
}

void CRecordPlaySubDlg::ArmEndNotice() {
    SetTimer(kFinishNoticeTimer, m_nPlaySpeed > 2 ? 4000 : 2000, nullptr);
}

void CRecordPlaySubDlg::OnLocalProgress(int position) {
    if (m_bCompact) return;
    // A report the player's thread posted before a stop speaks of a playback that is over.
    if (m_nReplayState == REPLAY_IDLE) return;
    if (position == 100) {
        m_bEndReported = true;
        ArmEndNotice();
        m_slider.SetPos(100);
    } else if (position >= 0) {
        ShowProgress(position);
    } else {
        CLIENT_TRACE(1, ZV_A("客户端与存储服务断开连接"));
        RecordStop();
    }
}

void CRecordPlaySubDlg::OnNMReleasedcaptureSliderProgress() {
    if (!m_bSliderMoved) return;
    const int p = m_slider.GetPos();
    int rc = 0;
    // Local files (a file played in the pane, or one of storage type 2) seek through the local
    // player, to the percent as the local bar's slider does.
    const bool localSeek = m_nRecordType == kLocalRecordType;
    if (localSeek) {
        rc = ROZediv_SDK_PlayLocalRecordCtrl(PlayHandle(), CTRL_SEEK, p, 0);
    } else {
        const int t = static_cast<int>(m_nStartSeconds +
                                       static_cast<long long>(m_nEndSeconds - m_nStartSeconds) * p / 100);
        rc = ROZediv_SDK_PlayRecordCtrl(PlayHandle(), CTRL_SEEK, 0, t);
    }
    if (rc != 0) CLIENT_TRACE(2, ZV_A("录像回放进度条拖动失败"));
    m_bSliderMoved = false;
    m_nSeekTarget = rc == 0 ? p : -1;
    m_nSeekAt = GetTickCount64();
    Json::Value data(Json::objectValue);
    data["nCtrlType"] = 7;
    SendPaneJson(rc, "ReplayCtrl", data);
    if (localSeek && m_nStorageType == 2) {
        data["nCtrlType"] = 0;
        SendPaneJson(rc, "ReplayCtrl", data);
    }
}

void CRecordPlaySubDlg::FirstImageFrame() {
    SetDispStatus(SURFACE_PLAYING);
    if (HWND self = m_hPaneForThreads.load())
        ::PostMessageW(self, WM_ZV_FIRST_FRAME, m_nVideoSerial.load(), 0);
}

void CRecordPlaySubDlg::OnFirstPicture(unsigned video) {
    if (m_nReplayState == REPLAY_IDLE && !OpensElsewhere()) {
        // A stream the pane no longer plays drew it: the pane shows nothing.
        if (DispStatus() == SURFACE_PLAYING) SetDispStatus(SURFACE_IDLE);
        return;
    }
    if (video != m_nVideoSerial.load()) return;
    if (m_nReplayState == REPLAY_IDLE) {
        m_nEarlyPicture = video;
        return;
    }
    // The window tells the host at once, from what the pane plays now.
    if (HWND set = m_pWindowSet ? m_pWindowSet->GetSafeHwnd() : nullptr)
        ::SendMessageW(set, WM_ZV_FIRST_FRAME, m_nPaneIndex, 0);
}

// ---- captures ----

std::string CRecordPlaySubDlg::LocalFileName() {
    std::string name = m_strFileId;
    const size_t slash = name.find_last_of("\\/");
    if (slash != std::string::npos) name = name.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos) name = name.substr(0, dot);
    if (m_strFileId.empty()) name = ZV_A("本地录像");
    return CleanFileNamePart(name);
}

std::string CRecordPlaySubDlg::LocalCapturePath() {
    return CZVConfigFile::GetInstance()->GetCaptureSavePath() + "/#_#_#_#_#_" + LocalStamp(false) + "_" +
           LocalFileName() + ".jpg";
}

std::string CRecordPlaySubDlg::BurstCapturePath() {
    const std::string folder =
        CZVConfigFile::GetInstance()->GetCaptureSavePath() + "/" + CleanFileNamePart(m_strBurstName);
    if (m_nRecordType == kLocalRecordType)
        return folder + "/#_#_#_#_#_" + LocalStamp(true) + "_" + LocalFileName() + ".jpg";
    return MakeMediaPath(folder, GetNodeID(), LocalStamp(true), ".jpg");
}

int CRecordPlaySubDlg::CapturePicture(const char* path) {
    std::string target = path && *path ? std::string(path) : MakeCapturePath(GetNodeID());
    if (m_nRecordType == kLocalRecordType) target = LocalCapturePath();
    return CaptureTo(target);
}

int CRecordPlaySubDlg::CaptureTo(const std::string& target) {
    const int rc = ROZediv_SDK_StreamCapture(PlayHandle(), target.c_str());
    if (!m_pWindowSet) return 0;
    const bool quiet = (m_pWindowSet->IsFullScreen() && m_pWindowSet->m_nPscpFlag == 0) ||
                       (m_pReplayBar && m_pReplayBar->BurstCaptureRunning());
    if (!quiet) {
        Json::Value data(Json::objectValue);
        data["picPath"] = target;
        SendPaneJson(rc, "CapturePicture", data);
    }
    return rc;
}

// ---- notifications ----

bool CRecordPlaySubDlg::Quiet() const {
    return m_pWindowSet && m_pWindowSet->Released();
}

void CRecordPlaySubDlg::SendPaneJson(int code, const char* action, Json::Value data) {
    if (Quiet()) return;
    if (data.isObject()) {
        data["nIndex"] = m_nPaneIndex;
        data["szNodeID"] = GetNodeID();
    }
    SendHostMessage(code, OcxId().c_str(), action, data);
}

void CRecordPlaySubDlg::NotifyPaneAction(const char* action) {
    SendPaneJson(0, action, Json::Value(Json::objectValue));
}

void CRecordPlaySubDlg::NotifyOcxMessage(const std::string& description, const char* action, int code) {
    if (Quiet()) return;
    Json::Value data(Json::objectValue);
    data["description"] = ZV_A(description.c_str());
    SendHostMessage(code, OcxId().c_str(), action, data);
}

Json::Value CRecordPlaySubDlg::Describe() {
    Json::Value d(Json::objectValue);
    d["nIndex"] = m_nPaneIndex;
    d["dispStatus"] = m_nReplayState;
    d["szNodeID"] = GetNodeID();
    d["nCurPlaySpeed"] = m_nPlaySpeed;
    d["szFileID"] = m_strFileId;
    d["nStorageType"] = m_nStorageType;
    d["nReplayType"] = m_nStorageType == 2 ? 1 : m_nReplayType;
    d["szStartTime"] = m_strStartTime;
    d["szEndTime"] = m_strEndTime;
    d["szCurrentTime"] = m_strCurrentTime;
    d["nPlatID"] = m_nPlatId;
    d["nRecordType"] = m_nRecordType;
    d["isRationPlay"] = m_bRatioReported;
    d["szWndAttribute"] = GetWndAttribute();
    return d;
}

// ---- messages ----

BOOL CRecordPlaySubDlg::PreTranslateMessage(MSG* pMsg) {
    if (pMsg->message == WM_KEYDOWN) {
        if (pMsg->wParam == VK_ESCAPE) {
            if (m_pWindowSet) m_pWindowSet->ExitFullScreen();
            return TRUE;
        }
        if (pMsg->wParam == VK_RETURN || pMsg->wParam == VK_SPACE) return TRUE;
    }
    return CVideoPlaySubBaseDlg::PreTranslateMessage(pMsg);
}

BOOL CRecordPlaySubDlg::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    switch (message) {
        case WM_ZV_LOCAL_PROGRESS:
            OnLocalProgress(static_cast<int>(lParam));
            break;
        case WM_ZV_AR_ON:
            EnableAR();
            break;
        case WM_ZV_AR_OFF:
            DisableAR();
            break;
        case WM_ZV_FIRST_FRAME:  // from a player thread: wParam the video it came in
            OnFirstPicture(static_cast<unsigned>(wParam));
            break;
        case WM_ZV_PANE_REFRESH:
            if (m_pSurface && m_pSurface->m_hWnd) m_pSurface->Invalidate(TRUE);
            break;
        case WM_ZV_CAPTURE_REQ:
            CapturePicture(nullptr);
            break;
        case WM_ZV_VIDEO_RATIO:
            SetReplayVideoSize(static_cast<int>(lParam));
            break;
        case WM_ZV_TOGGLE_ZOOM:
            // The surface's switch decides; the lParam is not read.
            if (CRecordStaticExt* surface = Surface()) surface->ToggleZoom();
            break;
        case WM_ZV_CREATE_REPLAY_TOOLBAR:
            CreateToolBar(1);
            break;
        case WM_ZV_CREATE_LOCAL_TOOLBAR:
            CreateToolBar(2);
            break;
        case WM_ZV_CLOSE_VIDEO:
        case WM_ZV_CLOSE_PANE_VIDEO:
            RecordStop();
            break;
        case WM_ZV_LOCAL_TIME_START:
            SetTimer(kLocalTimeTimer, 1000, nullptr);
            break;
        case WM_ZV_LOCAL_TIME_STOP:
            KillTimer(kLocalTimeTimer);
            break;
        case WM_ZV_PLAYER_PLAY:
            RecordPlay();
            break;
        case WM_ZV_PLAYER_PAUSE:
            RecordPause();
            break;
        case WM_ZV_PLAYER_STOP:
            // The bar's time at the file's end: an end the player may not report itself (its last
            // key frame is before the end of the file).
            if (wParam == kPlayerStopAtEnd && !m_bCompact && m_nReplayState != REPLAY_IDLE && !m_bEndReported)
                ArmEndNotice();
            m_strStartTime.clear();
            m_strEndTime.clear();
            m_strCurrentTime.clear();
            RecordStop();
            break;
        case WM_ZV_PLAYER_FAST:
            RecordFast();
            break;
        case WM_ZV_PLAYER_SLOW:
            RecordSlow();
            break;
        case WM_ZV_PLAYER_STEP:
            RecordStep();
            break;
        case WM_ZV_PLAYER_STEP_BACK:
            RecordStepBackWard();
            break;
        case WM_ZV_PLAYER_MUTE_RESUME_NOTE:
            m_bMuteResumeNote = true;
            break;
        case WM_ZV_PLAYER_TIME_RANGE:
            if (m_pReplayBar)
                m_pReplayBar->SetTimeRange(atoi(m_strStartTime.c_str()), atoi(m_strEndTime.c_str()));
            break;
        case WM_ZV_PLAYER_HIDE_TOOLBAR:
            HideToolBarIfOutside(0);
            break;
        case WM_ZV_PLAYER_SEEK:
            if (pResult) *pResult = LocalBarSeek(static_cast<int>(wParam));
            return TRUE;
        case WM_ZV_PLAYER_CUR_TIME:
            if (m_pReplayBar) m_pReplayBar->SetCurrentSeconds(atoi(m_strCurrentTime.c_str()));
            break;
        case WM_TIMER:
            if (wParam == kProgressTimer) {
                OnProgressTimer();
            } else if (wParam == kFinishNoticeTimer) {
                KillTimer(kFinishNoticeTimer);
                NotifyOcxMessage("录像播放完成", "OcxMessage", 0);
            } else if (wParam == kLocalTimeTimer) {
                int seconds = 0;
                if (ROZediv_SDK_GetPlayLocalRecordStamp(PlayHandle(), &seconds) == 0)
                    m_strCurrentTime = std::to_string(seconds);
            } else if (wParam == ZV_Common_Ui::kBurstCaptureTimer) {
                CaptureTo(BurstCapturePath());
            }
            break;
        case WM_SIZE:
            if (m_pWindowSet) Layout();
            break;
        case WM_HSCROLL:
            if (reinterpret_cast<HWND>(lParam) == m_slider.GetSafeHwnd()) m_bSliderMoved = true;
            break;
        case WM_NOTIFY: {
            const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
            if (hdr && hdr->idFrom == IDC_SLIDER_PROGRESS && hdr->code == NM_RELEASEDCAPTURE)
                OnNMReleasedcaptureSliderProgress();
            break;
        }
        case WM_COMMAND:
            if (LOWORD(wParam) == IDC_STATIC_VIDEO && HIWORD(wParam) == STN_DBLCLK && m_pWindowSet &&
                m_pWindowSet->m_nSysLock == 0) {
                m_pWindowSet->PostMessage(WM_ZV_PANE_DBLCLK, 0, m_nPaneIndex);
                if (CRecordStaticExt* surface = Surface()) surface->Zoom().DoubleClick();
            }
            break;
        default:
            break;
    }
    return CVideoPlaySubBaseDlg::OnWndMsg(message, wParam, lParam, pResult);
}

}  // namespace ZV_Record_Moudle

// ---- client SDK callbacks (the pane is the user value) ----

void RecordImageFrameNotify(int, void* user) {
    if (user) ZV_Record_Moudle::CRecordPlaySubDlg::FirstImageFrameOf(user);
}

// The labels and parameters go to the pane's AR overlay, when it has one.
void RecordARLabelCallBack(intptr_t, intptr_t count, intptr_t, const void* labels, void* user) {
    auto* pane = static_cast<ZV_Record_Moudle::CRecordPlaySubDlg*>(user);
    if (!pane) return;
    CAutoMutex guard(&pane->m_arLock);
    if (auto* overlay = ZV_Record_Moudle::RecordAROverlay(pane)) overlay->SetARLabel(labels, static_cast<int>(count));
}

void RecordARParamCallBack(intptr_t, const char* param, void* user) {
    auto* pane = static_cast<ZV_Record_Moudle::CRecordPlaySubDlg*>(user);
    if (!pane) return;
    CAutoMutex guard(&pane->m_arLock);
    if (auto* overlay = ZV_Record_Moudle::RecordAROverlay(pane)) overlay->SetARParam(param);
}
