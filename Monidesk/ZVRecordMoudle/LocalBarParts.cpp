/*
 * Gives the playback bars their common look and their handling of pausing and sliding. A derived
 * bar names its buttons with AddButton while it is constructed; DoDataExchange then ties them and
 * the slider to the controls of the dialog, and OnInitDialog prepares what needs a window. Layout
 * waits until m_bSetUp is true, which the derived bar sets. From then on OnWndMsg turns pause and
 * resume notices into m_bPaused and the play button's look, and passes slider messages on to
 * OnSliderMoved.
 */
#include "ZVRecordMoudle/LocalBarParts.h"

#include "MonideskError.h"
#include "ZVAfxGdi.h"
#include "ZVRecordMoudle/RecordWndMessages.h"
#include "ZVRecordMoudle/LocalPlaySlider.h"
#include "common_ui/PngButton.h"

namespace ZV_Record_Moudle {

void SetButtonImages(CPngButton& b, const std::wstring& stem, bool second) {
    const std::wstring normal = stem + L"_normal.png", hover = stem + L"_hover.png", down = stem + L"_down.png";
    if (second) {
        b.SetAltNormalImage(normal.c_str());
        b.SetAltHoverImage(hover.c_str());
        b.SetAltPressedImage(down.c_str());
    } else {
        b.SetNormalImage(normal.c_str());
        b.SetHoverImage(hover.c_str());
        b.SetPressedImage(down.c_str());
    }
}

void SetButtonLooks(const ButtonLook* looks, size_t count, CPngButton& play) {
    for (size_t i = 0; i < count; ++i) {
        SetButtonImages(*looks[i].button, looks[i].stem, false);
        looks[i].button->SetToolTipText(looks[i].tip);
    }
    SetButtonImages(play, L"Skin\\local_slider_pause", true);
    // The second set stands for "press to pause", so a bar starts out looking as if it plays, in
    // step with m_bPaused being false at first.
    play.m_useAltImages = TRUE;
}

void PrepareLocalSlider(CLocalPlaySlider& slider) {
    slider.SetChannelBitmaps(LoadSliderBitmap(IDB_SLIDER_CHANNEL), LoadSliderBitmap(IDB_SLIDER_PLAYED));
    // The thumb is loaded twice, one handle for each state. The slider copies both and deletes the
    // originals, so nothing is left to free here.
    slider.SetThumbBitmaps(LoadSliderBitmap(IDB_SLIDER_THUMB), LoadSliderBitmap(IDB_SLIDER_THUMB));
    slider.DrawFocusRect(false);
    // The range goes in before the position, because SetPos clamps against it.
    slider.SetRangeMax(100);
    slider.SetRangeMin(0);
    slider.SetPos(0);
    slider.ShowWindow(SW_HIDE);
}

void SetTextShown(CWnd* parent, UINT id, const wchar_t* text) {
    CWnd* w = parent->GetDlgItem(static_cast<int>(id));
    if (!w) return;
    w->SetWindowText(text);
    w->ShowWindow(SW_HIDE);
    w->ShowWindow(SW_SHOW);
}

void WhiteOnBlackText(HDC dc, HBRUSH black, LRESULT* pResult) {
    ::SetTextColor(dc, RGB(255, 255, 255));
    ::SetBkColor(dc, RGB(0, 0, 0));
    ::SetBkMode(dc, OPAQUE);
    // The stock brush stands in until OnInitDialog has created the bar's own; a stock object needs
    // no deletion.
    if (pResult) *pResult = reinterpret_cast<LRESULT>(black ? black : GetStockObject(BLACK_BRUSH));
}

void PlaceShown(CWnd* c, int x, int y, int cx, int cy) {
    // Callers pass GetDlgItem results straight in, so a control that is absent or has no window is
    // skipped.
    if (!c || !c->GetSafeHwnd()) return;
    c->MoveWindow(x, y, cx, cy, FALSE);
    c->ShowWindow(SW_SHOW);
}

// Negative values are the slow speeds, so halving one brings it nearer to normal: -8 / 2 = -4.
// From -2 the step goes straight to 1, as -1 and 0 are no rungs of the ladder.
int FasterSpeed(int speed) {
    if (speed >= 16) return 16;
    if (speed >= 1) return speed * 2;
    if (speed >= -2) return 1;
    return speed / 2;
}

int SlowerSpeed(int speed) {
    if (speed <= -16) return -16;
    // Tested before the doubling below, which starts under 1: normal speed crosses to -2, and from
    // there -2 * 2 = -4.
    if (speed == 1) return -2;
    if (speed < 1) return speed * 2;
    if (speed <= 2) return 1;
    return speed / 2;
}

CPlayerButtonBar::CPlayerButtonBar(UINT templateId, CWnd* parent, BYTE alpha, BarIds ids)
    : CButtonBar(templateId, parent), m_nAlpha(alpha), m_ids(ids) {}

// The brush goes after the window, since the window's texts are painted with it until the end.
CPlayerButtonBar::~CPlayerButtonBar() {
    m_bSetUp = false;
    if (m_hWnd) DestroyWindow();
    if (m_hBlack) DeleteObject(m_hBlack);
}

void CPlayerButtonBar::AddButton(UINT id, CPngButton& button) {
    // A borrowed pointer: the button must live as long as the bar, as a member of the derived
    // class does.
    m_buttons.emplace_back(id, &button);
}

void CPlayerButtonBar::DoDataExchange(CDataExchange* pDX) {
    CButtonBar::DoDataExchange(pDX);
    // Attaches the member objects to the controls the template made. A button added after this
    // exchange would stay without a window until the next one.
    DDX_Control(pDX, static_cast<int>(m_ids.slider), m_slider);
    for (auto& [id, button] : m_buttons) DDX_Control(pDX, static_cast<int>(id), *button);
}

// Null for an id that was not added; IsBarButton relies on that to tell the bar's own buttons from
// other controls.
CPngButton* CPlayerButtonBar::Button(UINT id) {
    for (auto& [buttonId, button] : m_buttons)
        if (buttonId == id) return button;
    return nullptr;
}

CStringW CPlayerButtonBar::Text(UINT id) {
    CStringW text;
    if (CWnd* w = GetDlgItem(static_cast<int>(id))) w->GetWindowText(text);
    return text;
}

BOOL CPlayerButtonBar::OnInitDialog() {
    CButtonBar::OnInitDialog();
    // The layered style has to be there first: setting the alpha fails on a window without it.
    ModifyStyleEx(0, WS_EX_LAYERED);
    ::SetLayeredWindowAttributes(m_hWnd, 0, m_nAlpha, LWA_ALPHA);
    m_hBlack = CreateSolidBrush(RGB(0, 0, 0));
    PrepareLocalSlider(m_slider);
    SetDlgItemText(m_ids.startText, L"");
    SetDlgItemText(m_ids.endText, L"");
    return TRUE;
}

// With a client width of 600 the play button starts at 300 - 17 = 283 and, being 34 wide, sits in
// the middle; one frame back starts at 257, leaving a gap of 10. The returned left edge lets a
// derived bar line up its other buttons.
int CPlayerButtonBar::PlaceSliderAndPlay(int textTop) {
    CRect rc;
    GetClientRect(&rc);
    const int w = rc.Width(), l = rc.left, t = rc.top, r = rc.right;
    const int x0 = static_cast<int>(w * 0.5 - 17);
    PlaceShown(&m_slider, l + 4, t + 2, w - 8, 15);
    PlaceShown(GetDlgItem(m_ids.startText), l + 10, t + textTop, 50, 15);
    PlaceShown(GetDlgItem(m_ids.endText), r - 58, t + textTop, 50, 15);
    PlaceShown(&m_play, x0, t + 14, 34, 34);
    PlaceShown(&m_stepBack, x0 - 26, t + 23, 16, 16);
    return x0;
}

void CPlayerButtonBar::UpdatePlayButton() {
    m_play.m_useAltImages = m_bPaused ? FALSE : TRUE;
    m_play.SetToolTipText(m_bPaused ? L"播放" : L"暂停");
    m_play.Invalidate();
}

BOOL CPlayerButtonBar::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    switch (message) {
        case WM_CTLCOLORSTATIC:
            WhiteOnBlackText(reinterpret_cast<HDC>(wParam), m_hBlack, pResult);
            return TRUE;
        case WM_ZV_REPLAY_PAUSED:
        case WM_ZV_REPLAY_RESUMED:
            // Leaves the switch with break, so the base class sees the notice too, unlike the
            // slider messages, which end here.
            m_bPaused = message == WM_ZV_REPLAY_PAUSED;
            UpdatePlayButton();
            break;
        case WM_ZV_SLIDER_DRAGGING:
        case WM_ZV_SLIDER_RELEASED:
            if (!GetParent()) {
                if (pResult) *pResult = MD_NO_PARENT_WINDOW;
                return TRUE;
            }
            OnSliderMoved(message == WM_ZV_SLIDER_RELEASED);
            if (pResult) *pResult = 0;
            return TRUE;
        default:
            break;
    }
    return CButtonBar::OnWndMsg(message, wParam, lParam, pResult);
}

}  // namespace ZV_Record_Moudle
