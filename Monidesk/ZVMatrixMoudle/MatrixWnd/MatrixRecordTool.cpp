/*
 * Plays a platform recording in a local window and on a wall window, and keeps a track bar in step
 * with it. A start has three steps: StartLocal stores the URL, node and ids, OpenOnWall builds a
 * command from them, and FinishOpen takes the answer. OnPlayRecordToMatrix runs the three in a
 * row. FinishOpen starts the timer that drives OnProgressTimer, which moves the slider and stops
 * the recording at its end. A stop closes the local stream first and sends the wall command from a
 * worker thread. A table of stops still out, shared by the bars, makes a later open of the same
 * window wait for them.
 */
#include "ZVMatrixMoudle/MatrixWnd/MatrixRecordTool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "Common/Foundation/ZVLeftThreads.h"
#include "PlatformAsk.h"
#include "VideoSDKMgt/PaneOpening.h"
#include "VideoSDKMgt/VideoSDKMgt.h"
#include "ZVAfxGdi.h"
#include "ZVGuiDialog.h"
#include "ZVMatrixMoudle/MatrixWnd/MatrixVidoWnd.h"
#include "ZVRecordMoudle/LocalBarParts.h"
#include "ZVRecordMoudle/RecordPlaySubDlg.h"
#include "ZVWin32CodePage.h"
#include "MonideskBase/ClientTrace.h"
#include "common_ui/ShareFunc.h"
#include "common_ui/WndMessages.h"

namespace zvrec = ZV_Record_Moudle;

namespace {

constexpr COLORREF kRecordToolFill = RGB(10, 10, 10);

void RegisterRecordToolTemplate() {
    static std::once_flag once;
    // Each bar's constructor comes through here, but only the first registers. The static arrays
    // stay valid after the call, whatever the registration keeps of the pointer.
    std::call_once(once, [] {
        static const ZVDLGITEM items[] = {
            {L"msctls_trackbar32", L"", static_cast<int>(IDC_MATRIX_RECORD_SLIDER),
             WS_VISIBLE | WS_TABSTOP | TBS_BOTH | TBS_NOTICKS, 0, 0, 0, 272, 24},
        };
        static const ZVDLGTEMPLATE bar{DS_SETFONT | WS_CHILD, 0, 0,     0, 272, 24, L"",
                                       L"MS Shell Dlg",       9, items, 1};
        ZVGui_RegisterDialogTemplate(ZVGuiThisModule(), IDD_MATRIX_RECORD_TOOL, &bar);
    });
}

// The wall-control code of a wall control: the client SDK's play-control code.
int RecordControlCode(int control) {
    switch (control) {
        case 0:
            return zvrec::CTRL_PLAY;
        case 1:
            return zvrec::CTRL_PAUSE;
        case 2:
            return zvrec::CTRL_FAST;
        case 3:
            return zvrec::CTRL_SLOW;
        case 4:
            return zvrec::CTRL_STEP;
        case 7:
        case 8:
            return zvrec::CTRL_SEEK;
        case 10:
            return zvrec::CTRL_STEP_BACK;
        // Controls without a case, such as 5 and 6, go to the SDK unchanged. 9 does not get this
        // far, because OnRecordPlayCtrl turns it into a stop first.
        default:
            return control;
    }
}

// Sorts a speed around the normal 1: 2 and above is fast, 0 and below is slow.
int RecordSpeedState(int speed) {
    return speed == 1 ? zvrec::REPLAY_PLAYING : speed > 1 ? zvrec::REPLAY_FAST : zvrec::REPLAY_SLOW;
}

VmsWindowHandle RecordPlayHandle(HWND hwnd) {
    return reinterpret_cast<VmsWindowHandle>(hwnd);
}

// The record bars' stops still going out to the wall, by window. Kept for good (a worker may still
// end one at exit).
struct SRecordStopsOut {
    std::mutex lock;
    std::condition_variable ended;
    // An entry exists only while its count is above 0, so a missing key means that nothing is
    // pending for the window.
    std::map<std::pair<int, int>, int> out;  // (screen, window) -> stops still out
};

SRecordStopsOut& RecordStopsOut() {
    static auto* stops = new SRecordStopsOut;
    return *stops;
}

void EndRecordStopOut(int screen, int wnd) {
    SRecordStopsOut& p = RecordStopsOut();
    {
        std::lock_guard<std::mutex> guard(p.lock);
        // find rather than operator[], so that an unknown window does not gain an entry. With two
        // stops out, the first end lowers 2 to 1 and the second erases the key, which is what the
        // waiters look for.
        auto it = p.out.find({screen, wnd});
        if (it != p.out.end() && --it->second <= 0) p.out.erase(it);
    }
    // Notified after the lock is released, so that a woken thread can take it at once. All are
    // woken because each may be waiting for a different window.
    p.ended.notify_all();
}

}  // namespace

void WaitRecordStopsSent(int screen, int wnd) {
    SRecordStopsOut& p = RecordStopsOut();
    std::unique_lock<std::mutex> guard(p.lock);
    // Returns at once when the window has no entry. After a timeout the wait is only logged and
    // the caller goes on with its command.
    if (!p.ended.wait_for(guard, std::chrono::milliseconds(kRecordStopWaitMs),
                          [&] { return p.out.find({screen, wnd}) == p.out.end(); }))
        CLIENT_TRACE(1, ZV_A("等待录像下墙超时,屏幕[%d],窗口[%d]"), screen, wnd);
}

IMPLEMENT_DYNAMIC(CMatrixRecordTool, CDialog)

CMatrixRecordTool::CMatrixRecordTool() : CDialog(IDD_MATRIX_RECORD_TOOL) {
    RegisterRecordToolTemplate();
}

CMatrixRecordTool::~CMatrixRecordTool() {
    // The stop comes before DestroyWindow because it still uses the timer and the slider. It also
    // reaches through m_pOwner, so the owner must outlive a bar that is playing.
    if (m_bPlaying) OnStopRecordToMatrix(false);
    if (m_hWnd) DestroyWindow();
}

void CMatrixRecordTool::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_MATRIX_RECORD_SLIDER, m_slider);
}

BOOL CMatrixRecordTool::OnInitDialog() {
    CDialog::OnInitDialog();
    // The skin kit's track-bar look (type 210, style 115) has no counterpart here.
    m_slider.SetRange(0, 100);
    return TRUE;
}

void CMatrixRecordTool::PostOwner(UINT message, LPARAM lParam) {
    // Posted, so the owner handles the message after the current call has returned. Without an
    // owner window the message is dropped.
    if (m_pOwner && m_pOwner->m_hWnd) ::PostMessageW(m_pOwner->m_hWnd, message, 0, lParam);
}

void CMatrixRecordTool::SetSliderPos(int position) {
    // TBM_SETPOS does not make the track bar send WM_HSCROLL, so a position set here is not taken
    // for a drag by the user.
    if (m_slider.GetSafeHwnd()) m_slider.SendMessage(TBM_SETPOS, TRUE, position);
}

int CMatrixRecordTool::OnPlayRecordToMatrix(int vmsId, int recordMode, int screen, int wnd,
                                            const char* recordFileId, const char* nodeId,
                                            const char* beginTime, const char* endTime, int recordValue) {
    if (StartLocal(vmsId, recordMode, screen, wnd, recordFileId, nodeId, beginTime, endTime, recordValue,
                   nullptr) != 0)
        return 1;
    // The wall command runs on the calling thread, which is held until an earlier stop has gone
    // out and the platform has answered. It can only be built after StartLocal, whose members it
    // copies.
    return FinishOpen(OpenOnWall()(), recordMode, beginTime, endTime);
}

int CMatrixRecordTool::StartLocal(int vmsId, int recordMode, int screen, int wnd, const char* recordFileId,
                                  const char* nodeId, const char* beginTime, const char* endTime,
                                  int recordValue, const SPlatformAsk* answer) {
    const char* node = nodeId ? nodeId : "";
    m_nPlaySpeed = 1;
    std::memset(m_szPlayUrl, 0, sizeof m_szPlayUrl);
    int r;
    if (answer) {
        // The asking thread opened the stream too (rc: the address's answer, then the open's).
        r = answer->rc;
        // Copies at most 511 characters; a longer address is cut there and terminated below.
        if (r == 0) std::strncpy(m_szPlayUrl, answer->url.c_str(), sizeof m_szPlayUrl - 1);
    } else {
        // An open of the window under way elsewhere gives way and closes its stream first: the SDK
        // tells the two apart by the window handle only.
        std::unique_lock<std::mutex> here;
        // The lock is declared outside the if, so it is held through the SDK call and released
        // only at the end of this block.
        if (const std::shared_ptr<SPaneOpening> opening = Opening()) here = opening->OpenHere();
        r = CVideoSDKMgt::GetInstance()->SDK_PlayRecord(recordFileId ? recordFileId : "",
                                                        RecordPlayHandle(m_hPlayWnd), node, recordMode,
                                                        beginTime ? beginTime : "", endTime ? endTime : "",
                                                        recordValue, 0, nullptr, nullptr, m_szPlayUrl);
    }
    // Covers both branches, so the buffer ends in a null whatever was written to it.
    m_szPlayUrl[sizeof m_szPlayUrl - 1] = '\0';
    if (r != 0) {
        CLIENT_TRACE(1, ZV_A("打开客户端录像失败,错误码[%d]"), r);
        PostOwner(WM_ZV_MATRIX_RECORD_RESULT, r);
        return 1;
    }
    // The ids and the node are stored only after a successful open; a failed one leaves the
    // earlier values in place.
    m_nWnd = wnd;
    m_nVmsId = vmsId;
    m_nScreen = screen;
    m_strNodeId = node;
    return 0;
}

// Needs the members that StartLocal stores. The command holds copies of them, so it can run on
// another thread after the bar has changed or gone.
std::function<int()> CMatrixRecordTool::OpenOnWall() const {
    MatrixStreamCtrlInfo info;
    std::memset(&info, 0, sizeof info);
    info.iOperType = 1;
    info.SysID = m_nVmsId;
    info.streamtype = 1;
    // Reads as many bytes as info.url holds, so that field must not be larger than the 512 bytes
    // of m_szPlayUrl.
    std::memcpy(info.url, m_szPlayUrl, sizeof info.url);
    info.videotype = 1;  // a recording
    info.opentype = 2;
    info.videoopertype = 1;
    info.wallid = 0;
    info.screenid = m_nScreen;
    info.wndid = m_nWnd;
    return [info, node = m_strNodeId]() mutable {
        // A stop of the window's earlier recording still going out would end this one on the wall.
        WaitRecordStopsSent(info.screenid, info.wndid);
        return CVideoSDKMgt::GetInstance()->SDK_ReqStreamToMatrix(node.c_str(), &info);
    };
}

std::shared_ptr<SPaneOpening> CMatrixRecordTool::Opening() const {
    return m_pOwner ? m_pOwner->Opening() : nullptr;
}

int CMatrixRecordTool::StopLocal() {
    const std::shared_ptr<SPaneOpening> opening = Opening();
    // When Withdraw answers false, the opening thread closes the stream itself. Nothing is closed
    // here and the stop counts as successful.
    if (opening && !opening->Withdraw()) return 0;
    return ClosePaneStream(RecordPlayHandle(m_hPlayWnd), EPaneStream::Record);
}

// Undoes StartLocal only. It sends no wall command and leaves the timer and m_bPlaying alone,
// since those are set in FinishOpen once the wall has accepted.
void CMatrixRecordTool::DropStart() {
    const int stop = StopLocal();
    if (stop != 0) CLIENT_TRACE(1, ZV_A("录像停止失败(ROZediv_SDK_RecordPlayCtrl),错误代码[%d]"), stop);
    std::memset(m_szPlayUrl, 0, sizeof m_szPlayUrl);
    m_strNodeId.clear();
    m_nVmsId = m_nScreen = m_nWnd = -1;
}

int CMatrixRecordTool::FinishOpen(int f, int recordMode, const char* beginTime, const char* endTime) {
    if (f != 0) {
        // Logged before DropStart, which clears the node, the URL and the ids printed here.
        CLIENT_TRACE(1, ZV_A("录像上墙失败,设备URL[%s], 播放文件URL[%s],屏幕[%d],窗口[%d],错误码[%d]"),
                     m_strNodeId.c_str(), m_szPlayUrl, m_nScreen, m_nWnd, f);
        // What plays locally would otherwise play on with no bar to stop it.
        DropStart();
        PostOwner(WM_ZV_MATRIX_RECORD_RESULT, f);
        return 1;
    }
    m_nRecordMode = recordMode;
    // Kept as numbers because the progress and the seek calculate with them; a null time is
    // converted as an empty string.
    m_nBeginTime = ConvertStrToTime(beginTime ? beginTime : "");
    m_nEndTime = ConvertStrToTime(endTime ? endTime : "");
    m_nPlayState = zvrec::REPLAY_PLAYING;
    SetSliderPos(0);
    if (m_hWnd) SetTimer(kMatrixRecordTimer, kMatrixRecordTimerMs, nullptr);
    PostOwner(WM_ZV_MATRIX_WND_CLICK, 0);
    PostOwner(WM_ZV_MATRIX_RECORD_RESULT, 0);
    // Set only once both the local play and the wall have succeeded. From here on the play
    // controls work and the destructor stops the recording.
    m_bPlaying = true;
    return 0;
}

// Captures everything by value, because OnStopRecordToMatrix clears the members while the command
// may still be waiting to run. The URL is carried only for the log line.
std::function<int()> CMatrixRecordTool::StopOnWall() const {
    MatrixStreamCtrlInfo info;
    std::memset(&info, 0, sizeof info);
    info.iOperType = 0;
    info.vmscloseall = 0;
    info.wallid = 0;
    info.screenid = m_nScreen;
    info.wndid = m_nWnd;
    return [info, node = m_strNodeId, url = std::string(m_szPlayUrl), screen = m_nScreen,
            wnd = m_nWnd]() mutable {
        const int g = CVideoSDKMgt::GetInstance()->SDK_ReqStreamToMatrix(node.c_str(), &info);
        if (g != 0)
            CLIENT_TRACE(1, ZV_A("录像下墙失败,播放文件URL[%s],屏幕[%d],窗口[%d],错误码[%d]"), url.c_str(),
                         screen, wnd, g);
        return g;
    };
}

void CMatrixRecordTool::SendStopOnWall() {
    // The command waits for the platform on a thread of its own, never on the GUI thread, and goes
    // out even when the window or the wall dialog goes meanwhile; its answer is only logged. A later
    // command for the window waits for it (WaitRecordStopsSent).
    const int screen = m_nScreen, wnd = m_nWnd;
    {
        // The lock is held for this block only. EndRecordStopOut takes the same non-recursive
        // mutex, also from the catch below, and would deadlock if it were still held.
        SRecordStopsOut& p = RecordStopsOut();
        std::lock_guard<std::mutex> guard(p.lock);
        // Counted before the worker starts, so an open issued right after this call already finds
        // the stop. Counting inside the worker would let such an open slip past. A new key starts
        // at 0 and becomes 1.
        ++p.out[{screen, wnd}];
    }
    auto done = std::make_shared<std::atomic<bool>>(false);
    try {
        // StopOnWall is evaluated in the capture list, on this thread, so it reads the ids before
        // the caller clears them.
        std::thread worker([stop = StopOnWall(), done, screen, wnd] {
            stop();
            // Waiters are let go only after the platform has answered the stop. The done flag
            // comes last, since it reports the worker as finished.
            EndRecordStopOut(screen, wnd);
            done->store(true);
        });
        // The thread is handed over because destroying a std::thread that is still joinable ends
        // the process.
        ZVLeaveThread(std::move(worker), [done] { return done->load(); });
    } catch (const std::system_error&) {
        CLIENT_TRACE(1, ZV_A("录像下墙线程无法启动,屏幕[%d],窗口[%d]"), m_nScreen, m_nWnd);
        // No worker will lower the count now. Left in place, it would make the next open of this
        // window wait the full kRecordStopWaitMs.
        EndRecordStopOut(screen, wnd);
    }
}

int CMatrixRecordTool::OnStopRecordToMatrix(bool localOnly) {
    const int r = StopLocal();
    if (r != 0) CLIENT_TRACE(1, ZV_A("录像停止失败(ROZediv_SDK_RecordPlayCtrl),错误代码[%d]"), r);
    CLIENT_TRACE(1, "%s", ZV_A("停止录像播放成功"));
    // Must come before the members are cleared below, as the wall command is built from them.
    if (!localOnly) SendStopOnWall();
    std::memset(m_szPlayUrl, 0, sizeof m_szPlayUrl);
    m_strNodeId.clear();
    m_nVmsId = m_nScreen = m_nWnd = -1;
    SetSliderPos(0);
    if (m_hWnd) KillTimer(kMatrixRecordTimer);
    // Cleared before the owner is told, so a handler that calls back into the bar finds it stopped
    // and the destructor does not stop it again.
    m_bPlaying = false;
    // Sent, so the owner's handler has finished when this returns. The result of the local stop
    // travels in lParam, while the method itself returns 0.
    if (m_pOwner && m_pOwner->m_hWnd) ::SendMessageW(m_pOwner->m_hWnd, WM_ZV_MATRIX_RECORD_STOPPED, 0, r);
    return 0;
}

int CMatrixRecordTool::OnRecordPlayCtrl(int control) {
    if (!m_bPlaying) {
        CLIENT_TRACE(1, "%s", ZV_A("未播放录像,控制失败"));
        return 1;
    }
    if (control == 9) return OnStopRecordToMatrix(false);
    const int code = RecordControlCode(control);
    // Acts on the local play window. The state and speed below change only after the SDK has
    // accepted the control, so a refused one leaves them as they were.
    const int r = ROZediv_SDK_PlayRecordCtrl(RecordPlayHandle(m_hPlayWnd), code, 0, 0);
    if (r != 0) {
        CLIENT_TRACE(1, ZV_A("录像控制失败,错误码[%d]"), r);
        return r;
    }
    switch (code) {
        // Play works as a toggle: from paused or either step state it goes to playing, and from
        // playing, fast or slow it goes to paused.
        case zvrec::CTRL_PLAY:
            m_nPlayState = m_nPlayState == zvrec::REPLAY_PAUSED || m_nPlayState == zvrec::REPLAY_STEP ||
                                   m_nPlayState == zvrec::REPLAY_STEP_BACK
                               ? zvrec::REPLAY_PLAYING
                               : zvrec::REPLAY_PAUSED;
            break;
        case zvrec::CTRL_PAUSE:
            m_nPlayState = zvrec::REPLAY_PAUSED;
            break;
        case zvrec::CTRL_FAST:
            // The speed is changed first because the state follows from it: stepping back down to
            // 1 shows as playing again, not as fast.
            m_nPlaySpeed = zvrec::FasterSpeed(m_nPlaySpeed);
            m_nPlayState = RecordSpeedState(m_nPlaySpeed);
            break;
        case zvrec::CTRL_SLOW:
            m_nPlaySpeed = zvrec::SlowerSpeed(m_nPlaySpeed);
            m_nPlayState = RecordSpeedState(m_nPlaySpeed);
            break;
        case zvrec::CTRL_STEP:
            m_nPlayState = zvrec::REPLAY_STEP;
            break;
        case zvrec::CTRL_STEP_BACK:
            m_nPlayState = zvrec::REPLAY_STEP_BACK;
            break;
        // A seek, like an unmapped control, leaves the play state and the speed alone.
        default:
            break;
    }
    return 0;
}

void CMatrixRecordTool::OnProgressTimer() {
    // Starts at a value other than 100, so a query that fails without writing t is not taken for
    // the end mark tested below.
    int t = 10;
    const int ok = ROZediv_SDK_GetPlayRecordStamp(RecordPlayHandle(m_hPlayWnd), &t);
    if (ok != 0) KillTimer(kMatrixRecordTimer);
    // The client SDK reports the last picture's time, which stops at the recording's end rather
    // than turning 100 there: reaching the end time ends the recording too.
    const bool atEnd = ok == 0 && m_nEndTime > m_nBeginTime && t >= m_nEndTime;
    if (t == 100 || atEnd) {
        KillTimer(kMatrixRecordTimer);
        OnStopRecordToMatrix(false);
        // The owner has already handled the stop message by now, so the bar's members are not used
        // any more.
        return;
    }
    // While the user holds the thumb, the timer must not pull it away.
    if (ok != 0 || m_slider.dragging) return;
    // For a period from 1000 to 1200 and a stamp of 1050, the position is 50 * 100 / 200 = 25. The
    // 64-bit type keeps the multiplication by 100 from overflowing on long periods, and an empty
    // period gives 99 instead of a division by zero.
    const long long span = static_cast<long long>(m_nEndTime) - m_nBeginTime;
    // A stamp outside the period (no picture yet: 0) would wrap the position; it is held to 0..100.
    const long long position = span == 0 ? 99 : (static_cast<long long>(t) - m_nBeginTime) * 100 / span;
    SetSliderPos(static_cast<int>(std::clamp(position, 0LL, 100LL)));
}

void CMatrixRecordTool::OnReleasedSlider() {
    // A release without a preceding scroll message moved nothing, so there is nothing to seek.
    if (!m_bDragged) return;
    const long long p = m_slider.GetPos();
    // The reverse of the timer's calculation: thumb 25 in a period from 1000 to 1200 gives 1000 +
    // 200 * 25 / 100 = 1050. Multiplying first keeps the integer division from losing the
    // fraction.
    const long long value = m_nBeginTime + (static_cast<long long>(m_nEndTime) - m_nBeginTime) * p / 100;
    if (ROZediv_SDK_PlayRecordCtrl(RecordPlayHandle(m_hPlayWnd), zvrec::CTRL_SEEK, 0,
                                   static_cast<int>(value)) != 0)
        CLIENT_TRACE(2, "%s", ZV_A("录像回放进度条拖动失败"));
    // Cleared after a failed seek too, so the next release needs a new scroll before it seeks.
    m_bDragged = false;
}

BOOL CMatrixRecordTool::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    switch (message) {
        case WM_COMMAND:
            // IDOK and IDCANCEL do nothing.
            if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) return TRUE;
            break;
        case WM_PAINT: {
            // Creating the paint DC validates the window; without it WM_PAINT would keep coming,
            // as the base class is not called for this message.
            CPaintDC dc(this);
            CRect rc;
            GetClientRect(&rc);
            dc.FillSolidRect(&rc, kRecordToolFill);
            if (pResult) *pResult = 0;
            return TRUE;
        }
        case WM_SIZE:
            if (m_slider.GetSafeHwnd()) {
                CRect rc;
                GetClientRect(&rc);
                // The slider is larger than the bar: in a client area 24 high it runs from -1 to
                // 27, so its top and bottom edges are clipped.
                m_slider.MoveWindow(rc.left, -1, rc.Width(), rc.bottom + 4, TRUE);
            }
            break;
        case WM_HSCROLL:
            // Only notes that the thumb was moved; the seek waits for the release, so a drag
            // causes one seek and not one for each step.
            if (reinterpret_cast<HWND>(lParam) == m_slider.GetSafeHwnd()) m_bDragged = true;
            break;
        case WM_TIMER:
            if (wParam == kMatrixRecordTimer) OnProgressTimer();
            break;
        case WM_NOTIFY: {
            const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
            if (hdr && hdr->idFrom == IDC_MATRIX_RECORD_SLIDER && hdr->code == NM_RELEASEDCAPTURE) {
                OnReleasedSlider();
                if (pResult) *pResult = 0;
                return TRUE;
            }
            break;
        }
        default:
            break;
    }
    return CDialog::OnWndMsg(message, wParam, lParam, pResult);
}
