/*
 * Runs the local player's control bar: presses become messages to the owner window, and a
 * one-second timer fetches the play time and moves the slider. WM_ZV_LOCAL_PLAY_OPENED resets
 * speed and position; WM_ZV_LOCAL_PLAY_STARTED fetches the time range and starts the timer, which
 * runs until stop or the end of the file. Speed is held in sixteenths, so 16 is normal, 128 is
 * eightfold and 2 is one eighth. m_bPaused and m_nLastAction together decide what the next press
 * of play means, so the order in which handlers write them matters.
 */
#include "ZVRecordMoudle/LocalPlayerToolBar.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <vector>

#include "MonideskError.h"
#include "ZVAfxGdi.h"
#include "ZVGuiDialog.h"
#include "ZVRecordMoudle/LocalBarParts.h"
#include "ZVRecordMoudle/RecordWndMessages.h"
#include "common_ui/WndMessages.h"

namespace ZV_Record_Moudle {

// In sixteenths: 8 gives 1/2, 2 gives 1/8, 16 gives 1 and 32 gives 2. The inner test keeps a speed
// of zero from dividing.
std::wstring LocalSpeedText(int speed) {
    wchar_t text[32];
    if (speed < 16)
        std::swprintf(text, 32, L"× 1/%d", speed > 0 ? 16 / speed : 0);
    else
        std::swprintf(text, 32, L"× %d", speed / 16);
    return text;
}

// From 100 to 300 with current 150 this is 50 * 100 / 200 = 25; current 0 gives -50, which the
// timer takes as "leave the thumb alone". Equal ends mean no known length and give 0.
int32_t LocalProgressPercent(uint32_t start, uint32_t end, uint32_t current) {
    if (end == start) return 0;
    // Signed 64-bit: in 32-bit unsigned arithmetic a current second before the start (0 before
    // the owner first answers) could wrap to 100 or more and stop the player.
    const int64_t p = (static_cast<int64_t>(current) - start) * 100 / (static_cast<int64_t>(end) - start);
    // A short range with a far-off current second can exceed 32 bits: range 0 to 1 and second
    // 4000000000 make 400000000000 percent.
    return static_cast<int32_t>(std::clamp<int64_t>(p, INT32_MIN, INT32_MAX));
}

// As a length, 3725 seconds become 01:02:05, and the hours run on past 23. As a time of day the
// value counts seconds since 1970 and is shown in the local time zone; a failed conversion shows
// -1 in each field.
std::wstring LocalTimeText(uint32_t seconds, bool timeOfDay) {
    int h, m, s;
    if (!timeOfDay) {
        h = static_cast<int>(seconds / 3600);
        m = static_cast<int>(seconds / 60 % 60);
        s = static_cast<int>(seconds % 60);
    } else {
        const time_t t = static_cast<time_t>(seconds);
        struct tm lt {};
        if (localtime_r(&t, &lt)) {
            h = lt.tm_hour;
            m = lt.tm_min;
            s = lt.tm_sec;
        } else {
            h = m = s = -1;
        }
    }
    wchar_t text[48];
    std::swprintf(text, 48, L"%02d:%02d:%02d", h, m, s);
    return text;
}

namespace {

constexpr DWORD kLocalButton = WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON | BS_OWNERDRAW;
constexpr DWORD kLocalText = WS_VISIBLE | SS_LEFT;

// Places in dialog units; the layout moves all but the save button.
const ZVDLGITEM kLocalItems[] = {
    {L"BUTTON", L"Play", IDC_LTB_PLAY, kLocalButton, 0, 186, 14, 22, 22},
    {L"BUTTON", L"Stop", IDC_LTB_STOP, kLocalButton, 0, 130, 20, 10, 10},
    {L"BUTTON", L"Slow", IDC_LTB_SLOW, kLocalButton, 0, 146, 20, 10, 10},
    {L"BUTTON", L"Fast", IDC_LTB_FAST, kLocalButton, 0, 244, 20, 10, 10},
    {L"BUTTON", L"StepBackword", IDC_LTB_STEP_BACK, kLocalButton, 0, 162, 20, 10, 10},
    {L"BUTTON", L"StepForword", IDC_LTB_STEP, kLocalButton, 0, 228, 20, 10, 10},
    {L"BUTTON", L"Capture", IDC_LTB_CAPTURE, kLocalButton, 0, 260, 20, 10, 10},
    {L"BUTTON", L"save", IDC_LTB_SAVE, kLocalButton, 0, 310, 50, 32, 14},
    {L"msctls_trackbar32", L"", IDC_LTB_SLIDER, WS_VISIBLE | WS_TABSTOP, 0, 2, 1, 400, 10},
    {L"STATIC", L"静态", IDC_LTB_CUR_TIME, kLocalText, 0, 6, 12, 32, 10},
    {L"STATIC", L"静态", IDC_LTB_END_TIME, kLocalText, 0, 370, 12, 32, 10},
    {L"STATIC", L"", IDC_LTB_SPEED, kLocalText, 0, 280, 20, 32, 10},
    {L"STATIC", L"提示", IDC_LTB_NOTE, kLocalText, 0, 316, 20, 64, 10},
};

// Each bar's constructor calls this; call_once lets the first one register the template and turns
// later calls into nothing.
void RegisterLocalBarTemplate() {
    static std::once_flag once;
    std::call_once(once, [] {
        const ZVDLGTEMPLATE bar{DS_SETFONT | WS_POPUP, 0, 0, 0, 407, 71, L"", L"MS Shell Dlg", 8,
                                kLocalItems, static_cast<int>(sizeof kLocalItems / sizeof kLocalItems[0])};
        ZVGui_RegisterDialogTemplate(ZVGuiThisModule(), IDD_LOCAL_PLAYER_TOOLBAR, &bar);
    });
}

}  // namespace

CLocalPlayerToolBar::CLocalPlayerToolBar(CWnd* owner)
    : CPlayerButtonBar(IDD_LOCAL_PLAYER_TOOLBAR, owner, kLocalToolBarAlpha,
                       {IDC_LTB_SLIDER, IDC_LTB_CUR_TIME, IDC_LTB_END_TIME}),
      m_pOwner(owner) {
    // The template must be registered before CreateBar asks for it by its id.
    RegisterLocalBarTemplate();
    AddButton(IDC_LTB_PLAY, m_play);
    AddButton(IDC_LTB_STOP, m_stop);
    AddButton(IDC_LTB_SLOW, m_slow);
    AddButton(IDC_LTB_FAST, m_fast);
    AddButton(IDC_LTB_STEP_BACK, m_stepBack);
    AddButton(IDC_LTB_STEP, m_step);
    AddButton(IDC_LTB_CAPTURE, m_capture);
    AddButton(IDC_LTB_SAVE, m_save);
}

CLocalPlayerToolBar::~CLocalPlayerToolBar() {
    // The window goes before the font, because the speed and note texts use the font without
    // owning it.
    if (m_hWnd) DestroyWindow();
    if (m_hFont) DeleteObject(m_hFont);
}

BOOL CLocalPlayerToolBar::CreateBar() {
    return Create(IDD_LOCAL_PLAYER_TOOLBAR, m_pOwner);
}

BOOL CLocalPlayerToolBar::OnInitDialog() {
    CPlayerButtonBar::OnInitDialog();
    ModifyStyle(WS_POPUP, WS_CHILD);
    const ButtonLook looks[] = {
        {&m_play, L"Skin\\local_slider_play", L"播放"},
        {&m_stop, L"Skin\\local_slider_stop", L"停止"},
        {&m_fast, L"Skin\\local_slider_fast", L"快放"},
        {&m_slow, L"Skin\\local_slider_slow", L"慢放"},
        {&m_step, L"Skin\\local_slider_next_step", L"下一帧"},
        {&m_stepBack, L"Skin\\local_slider_back_step", L"上一帧"},
        {&m_capture, L"Skin\\local_capture", L"抓图"},
        {&m_save, L"Skin\\local_save", L"保存"},
    };
    SetButtonLooks(looks, sizeof looks / sizeof looks[0], m_play);
    m_hFont = CreateFontW(12, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                          CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FF_SWISS, L"黑体");
    for (UINT id : {IDC_LTB_SPEED, IDC_LTB_NOTE})
        if (CWnd* w = GetDlgItem(static_cast<int>(id))) w->SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(m_hFont), TRUE);
    // The template's sample texts must go: Capture takes a note that is not empty for one still on
    // show and would leave it there.
    for (UINT id : {IDC_LTB_CUR_TIME, IDC_LTB_END_TIME, IDC_LTB_SPEED, IDC_LTB_NOTE}) SetDlgItemText(id, L"");
    // Last on purpose: position changes arrive while the window is being created, and Layout must
    // ignore them until the controls are ready.
    m_bSetUp = true;
    return TRUE;
}

void CLocalPlayerToolBar::Post(UINT message) {
    if (m_hWnd) PostMessage(message, 0, 0);
}

// Messages posted to the owner are taken in the order they were posted; the button handlers count
// on that when they post several. Without an owner window the message is dropped.
void CLocalPlayerToolBar::PostOwner(UINT message, WPARAM wParam) {
    if (m_pOwner && m_pOwner->GetSafeHwnd()) m_pOwner->PostMessage(message, wParam, 0);
}

// Sent, not posted, because callers read the fields that the owner fills in, such as m_nCurrent,
// right after the call.
void CLocalPlayerToolBar::SendOwner(UINT message) {
    if (m_pOwner && m_pOwner->GetSafeHwnd()) m_pOwner->SendMessage(message, 0, 0);
}

// Waits for the player's verdict: 0 means the seek was taken, and anything else makes
// OnSliderMoved put the thumb back.
int CLocalPlayerToolBar::SendOwnerSeek(int position) {
    if (!m_pOwner || !m_pOwner->GetSafeHwnd()) return MD_NO_PARENT_WINDOW;
    return static_cast<int>(m_pOwner->SendMessage(WM_ZV_PLAYER_SEEK, static_cast<WPARAM>(position), 0));
}

// Arranges everything around the play button's left edge x0. The small buttons are 16 wide at a
// pitch of 26, so gaps are 10: on the left at x0 - 26, - 52 and - 78, on the right from x0 + 44,
// which is the play button's 34 plus 10. Top 23 with height 16 centres them at 31, as 14 with 34
// does for the play button.
void CLocalPlayerToolBar::Layout() {
    if (!m_bSetUp) return;
    const int x0 = PlaceSliderAndPlay(16);
    const auto place = PlaceShown;
    place(&m_slow, x0 - 52, 23, 16, 16);
    place(&m_stop, x0 - 78, 23, 16, 16);
    place(&m_step, x0 + 44, 23, 16, 16);
    place(&m_fast, x0 + 70, 23, 16, 16);
    place(&m_capture, x0 + 96, 23, 16, 16);
    place(GetDlgItem(IDC_LTB_SPEED), x0 + 127, 27, 50, 16);
    place(GetDlgItem(IDC_LTB_NOTE), x0 + 182, 27, 100, 16);
    Invalidate();
}

void CLocalPlayerToolBar::UpdatePlayButton() {
    CPlayerButtonBar::UpdatePlayButton();
    // Overwrites the last action. A handler that wants LOCAL_STEP or LOCAL_STEP_BACK to remain
    // must set it after this call, or not make the call.
    m_nLastAction = m_bPaused ? LOCAL_PAUSED : LOCAL_PLAYING;
    Invalidate();
}

void CLocalPlayerToolBar::ShowSpeed() {
    m_nLastAction = m_nSpeed < 16 ? LOCAL_SPEED_DOWN : LOCAL_SPEED_UP;
    SetTextShown(this, IDC_LTB_SPEED, LocalSpeedText(m_nSpeed).c_str());
}

// Doubles up to 128: 16, 32, 64, then 2 * 64 = 128 fails the test, which pins the speed there and
// turns off m_passClicks on the fast button. The step button has it on at 16 alone. The owner is
// told of the press at the limit as well.
void CLocalPlayerToolBar::Faster() {
    const int a = m_nSpeed * 2;
    if (a < 127) {
        m_nSpeed = a;
        m_slow.m_passClicks = TRUE;
        m_step.m_passClicks = a == 16 ? TRUE : FALSE;
    } else {
        m_fast.m_passClicks = FALSE;
        m_nSpeed = 128;
    }
    ShowSpeed();
    PostOwner(WM_ZV_PLAYER_FAST);
}

// The mirror of Faster: 16, 8, 4, then 4 / 2 = 2 fails the test, so the speed rests at 2 and the
// slow button's m_passClicks goes off.
void CLocalPlayerToolBar::Slower() {
    const int a = m_nSpeed / 2;
    if (a > 2) {
        m_nSpeed = a;
        m_fast.m_passClicks = TRUE;
        m_step.m_passClicks = a == 16 ? TRUE : FALSE;
    } else {
        m_slow.m_passClicks = FALSE;
        m_nSpeed = 2;
    }
    ShowSpeed();
    PostOwner(WM_ZV_PLAYER_SLOW);
}

// After a single step the picture stands still although m_bPaused may be false, so LOCAL_STEP
// counts as paused. Step during play, then press: m_bPaused is made true, the play message is
// posted, the flip makes it false, and the button shows the pause picture. Fast and slow get
// m_passClicks when playing resumes and lose it on a pause.
void CLocalPlayerToolBar::PlayPause() {
    const bool paused = m_nLastAction == LOCAL_STEP || m_bPaused;
    if (m_nLastAction == LOCAL_STEP) m_bPaused = true;
    m_fast.m_passClicks = paused ? TRUE : FALSE;
    m_slow.m_passClicks = paused ? TRUE : FALSE;
    PostOwner(paused ? WM_ZV_PLAYER_PLAY : WM_ZV_PLAYER_PAUSE);
    m_bPaused = !m_bPaused;
    UpdatePlayButton();
}

void CLocalPlayerToolBar::Capture() {
    PostOwner(WM_ZV_CAPTURE_REQ);
    // While a note is still up, a further capture is requested but neither rewrites the note nor
    // extends its two seconds.
    if (!Text(IDC_LTB_NOTE).IsEmpty()) return;
    SetDlgItemText(IDC_LTB_NOTE, L"抓图成功！");
    // A GUI timer clears the note: no worker sleeps on it.
    KillTimer(kCaptureNoteTimer);
    SetTimer(kCaptureNoteTimer, 2000, nullptr);
}

void CLocalPlayerToolBar::OnButton(UINT id) {
    switch (id) {
        case IDC_LTB_PLAY:
            PlayPause();
            break;
        case IDC_LTB_STOP:
            m_nLastAction = LOCAL_STOPPED;
            PostOwner(WM_ZV_LOCAL_TIME_STOP);
            PostOwner(WM_ZV_PLAYER_STOP);
            // With the timer gone no later tick can move the slider or post a second stop.
            KillTimer(kLocalProgressTimer);
            break;
        case IDC_LTB_FAST:
            Faster();
            break;
        case IDC_LTB_SLOW:
            Slower();
            break;
        case IDC_LTB_STEP:
            m_nLastAction = LOCAL_STEP;
            // A paused player is set playing before the step is asked for, and the message about
            // the resume note goes ahead of the play message so that the owner has it first.
            if (m_bPaused) {
                PostOwner(WM_ZV_PLAYER_MUTE_RESUME_NOTE);
                PostOwner(WM_ZV_PLAYER_PLAY);
            }
            m_fast.m_passClicks = FALSE;
            m_slow.m_passClicks = FALSE;
            PostOwner(WM_ZV_PLAYER_STEP);
            // Sets the look by hand: UpdatePlayButton would replace LOCAL_STEP, by which PlayPause
            // knows that the next press means play.
            m_play.m_useAltImages = FALSE;
            m_play.SetToolTipText(L"播放");
            m_play.Invalidate();
            break;
        case IDC_LTB_STEP_BACK:
            m_fast.m_passClicks = FALSE;
            m_slow.m_passClicks = FALSE;
            if (!m_bPaused) PlayPause();
            // Written after PlayPause, which ends by storing its own last action.
            m_nLastAction = LOCAL_STEP_BACK;
            PostOwner(WM_ZV_PLAYER_STEP_BACK);
            break;
        case IDC_LTB_CAPTURE:
            Capture();
            break;
        case IDC_LTB_SAVE:
            PostOwner(WM_ZV_SAVE_REQ);
            break;
        default:
            break;
    }
}

// Each tick asks the owner for the current second, then brings the thumb and both time texts up to
// date. While start and end are equal there is no length to measure against and the bar stays as
// it is.
void CLocalPlayerToolBar::OnProgressTimer() {
    SendOwner(WM_ZV_PLAYER_CUR_TIME);
    if (m_nStart == m_nEnd) return;
    const int32_t percent = LocalProgressPercent(m_nStart, m_nEnd, m_nCurrent);
    if (percent >= 100) {
        PostOwner(WM_ZV_LOCAL_TIME_STOP);
        // The wParam lets the owner tell a file that ran out from a press of the stop button.
        PostOwner(WM_ZV_PLAYER_STOP, kPlayerStopAtEnd);
        // Without this the next tick would find 100 percent again and post another stop.
        KillTimer(kLocalProgressTimer);
        return;
    }
    // The thumb the user holds stays in the hand until the release seeks.
    if (percent >= 0 && !m_slider.m_bDragging) m_slider.SetPos(percent);
    // An end beyond kLastDurationSecond is too large for a length and is read as a point in time,
    // so both texts then show the clock.
    const bool timeOfDay = m_nEnd == 0 || m_nEnd > kLastDurationSecond;
    SetTextShown(this, IDC_LTB_CUR_TIME, LocalTimeText(m_nCurrent, timeOfDay).c_str());
    SetTextShown(this, IDC_LTB_END_TIME, LocalTimeText(m_nEnd, timeOfDay).c_str());
}

void CLocalPlayerToolBar::OnSliderMoved(bool released) {
    // Drag notices are dropped, so the player seeks once, when the thumb is let go or a key has
    // moved it.
    if (!released) return;
    // The player answers the seek: one it refuses (its file has ended meanwhile) leaves the bar as
    // it was, the thumb back at the player's place.
    if (SendOwnerSeek(m_slider.GetPos()) != 0) {
        // The raw percentage may lie outside 0..100, for instance when the current second is
        // before the start.
        m_slider.SetPos(std::clamp<int32_t>(LocalProgressPercent(m_nStart, m_nEnd, m_nCurrent), 0, 100));
        return;
    }
    // An accepted seek counts as playing, so a bar that was paused goes back to the pause picture.
    m_bPaused = false;
    UpdatePlayButton();
}

void CLocalPlayerToolBar::OnLeave() {
    m_bTracking = false;
    // A leave also comes when the pointer passes from the bar onto one of its own buttons; the
    // hide request goes out when the cursor is really outside.
    if (CursorOutside(this)) PostOwner(WM_ZV_PLAYER_HIDE_TOOLBAR);
}

BOOL CLocalPlayerToolBar::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    switch (message) {
        case WM_WINDOWPOSCHANGED:
            Layout();
            break;
        case WM_ERASEBKGND:
            if (!m_bBrushLent) {
                // The slider borrows the brush. The bar keeps ownership and deletes it after its
                // window is gone.
                m_slider.SetBackgroundBrush(m_hBlack);
                m_bBrushLent = true;
            }
            break;
        case WM_CTLCOLORBTN: {
            const int id = ::GetDlgCtrlID(reinterpret_cast<HWND>(lParam));
            if (id == IDC_LTB_CUR_TIME || id == IDC_LTB_END_TIME) {
                WhiteOnBlackText(reinterpret_cast<HDC>(wParam), m_hBlack, pResult);
                return TRUE;
            }
            break;
        }
        case WM_TIMER:
            if (wParam == kLocalProgressTimer) {
                OnProgressTimer();
                return TRUE;
            }
            if (wParam == kCaptureNoteTimer) {
                KillTimer(kCaptureNoteTimer);
                // The empty note is also what allows the next capture to show its message.
                SetDlgItemText(IDC_LTB_NOTE, L"");
                if (CWnd* note = GetDlgItem(IDC_LTB_NOTE)) {
                    CRect rc;
                    note->GetWindowRect(&rc);
                    // GetWindowRect answers in screen coordinates, while InvalidateRect wants the
                    // bar's own.
                    ScreenToClient(&rc);
                    InvalidateRect(&rc, FALSE);
                }
                return TRUE;
            }
            break;
        case WM_ZV_LOCAL_PLAY_STARTED:
            if (m_bPaused) {
                m_bPaused = false;
                m_play.m_useAltImages = TRUE;
            }
            // Sent, so that start and end are filled in before the first tick of the timer started
            // below needs them.
            SendOwner(WM_ZV_PLAYER_TIME_RANGE);
            PostOwner(WM_ZV_LOCAL_TIME_START);
            m_slider.Invalidate(FALSE);
            SetTimer(kLocalProgressTimer, 1000, nullptr);
            break;
        case WM_ZV_LOCAL_PLAY_OPENED:
            // Back to normal speed, with fast and slow both usable again; the speed text stays
            // empty until ShowSpeed writes it.
            m_nSpeed = 16;
            SetDlgItemText(IDC_LTB_SPEED, L"");
            m_bPaused = false;
            UpdatePlayButton();
            m_slow.m_passClicks = TRUE;
            m_fast.m_passClicks = TRUE;
            m_slider.SetPos(0);
            if (CWnd* w = GetDlgItem(IDC_LTB_SPEED)) w->ShowWindow(SW_HIDE);
            break;
        case WM_MOUSEMOVE:
            if (!m_bTracking) {
                TRACKMOUSEEVENT tme{sizeof tme, TME_LEAVE | TME_HOVER, m_hWnd, 10};
                m_bTracking = ::TrackMouseEvent(&tme) != FALSE;
            }
            break;
        case WM_MOUSEHOVER:
            // Cleared at the hover, so the next move asks for tracking again; the slider, by
            // contrast, keeps its flag until the pointer leaves.
            m_bTracking = false;
            break;
        case WM_MOUSELEAVE:
        case WM_ZV_IMAGE_BUTTON_LEAVE:
            OnLeave();
            break;
        default:
            break;
    }
    // Messages that left the switch go on to the shared bar, which handles pause notices, text
    // colours and the slider.
    return CPlayerButtonBar::OnWndMsg(message, wParam, lParam, pResult);
}

}  // namespace ZV_Record_Moudle
