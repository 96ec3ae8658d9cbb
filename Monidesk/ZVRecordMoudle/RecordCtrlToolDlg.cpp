#include "ZVRecordMoudle/RecordCtrlToolDlg.h"

#include <cstdio>
#include <ctime>
#include <mutex>

#include "MonideskError.h"
#include "ZVAfxGdi.h"
#include "ZVGuiDialog.h"
#include "ZVRecordMoudle/LocalBarParts.h"
#include "ZVRecordMoudle/LocalPlayerToolBar.h"
#include "ZVRecordMoudle/RecordWndMessages.h"

namespace ZV_Record_Moudle {

std::wstring ReplaySecondText(uint32_t seconds) {
    if (seconds >= kLastDurationSecond + 1) return LocalTimeText(seconds, true);
    wchar_t text[32];
    std::swprintf(text, 32, L"%02d:%02d", static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
    return text;
}

namespace {

constexpr DWORD kReplayButton = WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON | BS_OWNERDRAW;
constexpr DWORD kReplayText = WS_VISIBLE | SS_LEFT;

const ZVDLGITEM kReplayItems[] = {
    {L"msctls_trackbar32", L"", IDC_RCT_SLIDER, WS_VISIBLE | WS_TABSTOP, 0, 2, 1, 370, 10},
    {L"STATIC", L"START", IDC_RCT_START, kReplayText, 0, 6, 13, 32, 10},
    {L"STATIC", L"END", IDC_RCT_END, kReplayText, 0, 336, 13, 32, 10},
    {L"BUTTON", L"stepback", IDC_RCT_STEP_BACK, kReplayButton, 0, 150, 16, 10, 10},
    {L"BUTTON", L"play", IDC_RCT_PLAY, kReplayButton, 0, 168, 10, 22, 22},
    {L"BUTTON", L"STEPF", IDC_RCT_STEP, kReplayButton, 0, 198, 16, 10, 10},
    {L"BUTTON", L"capture", IDC_RCT_CAPTURE, kReplayButton, 0, 214, 16, 10, 10},
    {L"BUTTON", L"save", IDC_RCT_SAVE, kReplayButton, 0, 230, 16, 10, 10},
};

void RegisterReplayBarTemplate() {
    static std::once_flag once;
    std::call_once(once, [] {
        const ZVDLGTEMPLATE bar{DS_SETFONT | WS_CHILD, 0, 0, 0, 374, 40, L"", L"MS Shell Dlg", 8,
                                kReplayItems, static_cast<int>(sizeof kReplayItems / sizeof kReplayItems[0])};
        ZVGui_RegisterDialogTemplate(ZVGuiThisModule(), IDD_RECORD_CTRL_TOOL, &bar);
    });
}

}  // namespace

CRecordCtrlToolDlg::CRecordCtrlToolDlg()
    : CPlayerButtonBar(IDD_RECORD_CTRL_TOOL, nullptr, kReplayToolBarAlpha,
                       {IDC_RCT_SLIDER, IDC_RCT_START, IDC_RCT_END}) {
    RegisterReplayBarTemplate();
    AddButton(IDC_RCT_STEP_BACK, m_stepBack);
    AddButton(IDC_RCT_PLAY, m_play);
    AddButton(IDC_RCT_STEP, m_step);
    AddButton(IDC_RCT_CAPTURE, m_capture);
    AddButton(IDC_RCT_SAVE, m_save);
}

CRecordCtrlToolDlg::~CRecordCtrlToolDlg() {
    if (m_hWnd) DestroyWindow();
}

BOOL CRecordCtrlToolDlg::CreateBar(CWnd* parent) {
    return Create(IDD_RECORD_CTRL_TOOL, parent);
}

BOOL CRecordCtrlToolDlg::OnInitDialog() {
    CPlayerButtonBar::OnInitDialog();
    m_slider.SetBackgroundBrush(m_hBlack);
    const ButtonLook looks[] = {
        {&m_play, L"Skin\\local_slider_play", L"播放"},
        {&m_step, L"Skin\\local_slider_next_step", L"下一帧"},
        {&m_stepBack, L"Skin\\local_slider_back_step", L"上一帧"},
        {&m_capture, L"Skin\\local_capture", L"抓图"},
        {&m_save, L"Skin\\local_save", L"保存"},
    };
    SetButtonLooks(looks, sizeof looks / sizeof looks[0], m_play);
    m_bSetUp = true;
    return TRUE;
}

void CRecordCtrlToolDlg::PostParent(UINT message, WPARAM wParam) {
    CWnd* parent = GetParent();
    if (parent && parent->GetSafeHwnd()) parent->PostMessage(message, wParam, 0);
}

void CRecordCtrlToolDlg::Layout() {
    if (!m_bSetUp) return;
    int x = PlaceSliderAndPlay(20) + 34 + 10;
    for (CWnd* c : {static_cast<CWnd*>(&m_step), static_cast<CWnd*>(&m_capture), static_cast<CWnd*>(&m_save)}) {
        PlaceShown(c, x, 23, 16, 16);
        x += 16 + 10;
    }
    Invalidate();
}

void CRecordCtrlToolDlg::SetRange(uint32_t start, uint32_t end) {
    m_nStart = start;
    m_nEnd = end;
    SetTextShown(this, IDC_RCT_START, L"00:00");
    wchar_t text[32];
    std::swprintf(text, 32, L"%02d:%02d", static_cast<int>(end / 60 % 60), static_cast<int>(end % 60));
    SetTextShown(this, IDC_RCT_END, text);
}

void CRecordCtrlToolDlg::ShowProgress(uint32_t s) {
    if (static_cast<int64_t>(s) != m_nLastShown) {
        m_nLastShown = s;
        SetTextShown(this, IDC_RCT_START, ReplaySecondText(s).c_str());
    }
    if (s < m_nStart || s > m_nEnd) return;
    const int percent =
        m_nEnd > m_nStart ? static_cast<int>(static_cast<uint64_t>(s - m_nStart) * 100 / (m_nEnd - m_nStart)) : 0;
    if (m_bDragging) return;
    if (m_bSeekPending && percent < m_nSeekTarget) return;
    m_bSeekPending = false;
    if (percent <= 100) m_slider.SetPos(percent);
}

void CRecordCtrlToolDlg::OnButton(UINT id) {
    switch (id) {
        case IDC_RCT_PLAY:
            PostParent(m_bPaused ? WM_ZV_PLAYER_PLAY : WM_ZV_PLAYER_PAUSE);
            m_bSeekPending = false;
            m_bPaused = !m_bPaused;
            UpdatePlayButton();
            break;
        case IDC_RCT_STEP:
        case IDC_RCT_STEP_BACK:
            m_bPaused = true;
            m_bSeekPending = false;
            PostParent(id == IDC_RCT_STEP ? WM_ZV_PLAYER_STEP : WM_ZV_PLAYER_STEP_BACK);
            UpdatePlayButton();
            break;
        case IDC_RCT_CAPTURE:
            PostParent(WM_ZV_CAPTURE_REQ);
            break;
        case IDC_RCT_SAVE:
            PostParent(WM_ZV_SAVE_REQ);
            break;
        default:
            break;
    }
}

void CRecordCtrlToolDlg::OnSliderMoved(bool released) {
    if (!released) {
        m_bDragging = true;
        return;
    }
    m_bDragging = false;
    m_nSeekTarget = m_slider.GetPos();
    m_bSeekPending = true;
    PostParent(WM_ZV_PLAYER_SEEK, static_cast<WPARAM>(m_nSeekTarget));
    m_bPaused = false;
    UpdatePlayButton();
}

BOOL CRecordCtrlToolDlg::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    if (message == WM_ZV_LOCAL_PLAY_OPENED) {
        m_bPaused = false;
        m_bSeekPending = false;
        m_slider.SetPos(0);
        UpdatePlayButton();
    }
    return CPlayerButtonBar::OnWndMsg(message, wParam, lParam, pResult);
}

}  // namespace ZV_Record_Moudle
