/*
 * Builds a layered strip of image buttons from a static table and spreads the visible ones across
 * its width. The constructor registers the dialog template and makes one slot per table entry;
 * CreateBar then creates the window, and OnInitDialog loads the images and allows layout. From
 * then on each position change calls the derived class's Layout, which can call PlaceButtons.
 * Slots and table entries are matched by index, so their order must stay the same. Mouse tracking
 * tells the pane when the cursor has left the bar.
 */
#include "common_ui/ButtonStripBar.h"

#include <mutex>
#include <set>

#include "ZVAfxGdi.h"
#include "ZVGuiDialog.h"
#include "common_ui/VideoPlaySubBaseDlg.h"
#include "common_ui/WndMessages.h"

namespace ZV_Common_Ui {

namespace {

// One push button per table entry, left to right; each template once.
void RegisterStripTemplate(UINT templateId, const StripButton* buttons, size_t count, const StripTemplate& look) {
    static std::mutex mu;
    static std::set<UINT> registered;
    std::lock_guard<std::mutex> lock(mu);
    // Further bars with the same id reuse the first registration, so one template id must always
    // come with the same table and sizes.
    if (!registered.insert(templateId).second) return;
    std::vector<ZVDLGITEM> items;
    short x = 4;
    for (size_t i = 0; i < count; ++i) {
        const StripButton& b = buttons[i];
        items.push_back({L"BUTTON", b.text, static_cast<int>(b.id), WS_VISIBLE | BS_PUSHBUTTON, 0, x, 8,
                         look.buttonWidth, look.buttonHeight});
        // With a step of 48 the buttons start at 4, 52, 100 and so on, in dialog units.
        x = static_cast<short>(x + look.step);
    }
    const ZVDLGTEMPLATE bar{DS_SETFONT | WS_POPUP, 0, 0, 0, look.width, look.height, L"", L"MS Shell Dlg", 8,
                            items.data(), static_cast<int>(items.size())};
    ZVGui_RegisterDialogTemplate(ZVGuiThisModule(), templateId, &bar);
}

}  // namespace

ToolBarPlacement LayoutToolBar(int width, int visible) {
    ToolBarPlacement p;
    if (visible <= 0) return p;
    // n buttons of 20 pixels with gaps of 10 take 30n - 10 pixels; half of what is left is the
    // side margin. Buttons are dropped until it is at least 10. Width 100 with 4 buttons gives -5,
    // so 3 are kept with margin 10.
    auto margin = [&](int n) { return (width - 30 * n + 10) / 2; };
    int n = visible;
    while (n >= 1 && margin(n) < 10) --n;
    // One button is kept even on a bar too narrow for it: width 30 gives margin 5.
    if (n < 1) n = 1;
    p.count = n;
    p.margin = margin(n);
    p.gap = 10;
    // When all fit, the gaps take up the spare width. Width 200 with 4 buttons gives gap (200 - 80
    // - 20) / 3 = 33, so they start at 10, 63, 116 and 169. A single button stays centred, which
    // also avoids dividing by zero.
    if (n == visible && visible >= 2) {
        p.margin = 10;
        p.gap = (width - 20 * visible - 20) / (visible - 1);
    }
    return p;
}

CButtonStripBar::CButtonStripBar(UINT templateId, CVideoPlaySubBaseDlg* pane, const StripButton* buttons,
                                 size_t count, const StripTemplate& look, BYTE alpha)
    : CButtonBar(templateId, pane),
      m_nTemplate(templateId),
      m_pStripPane(pane),
      m_pButtons(buttons),
      m_nButtons(count),
      m_nAlpha(alpha) {
    RegisterStripTemplate(templateId, buttons, count, look);
    // Each slot is allocated on its own so that its button keeps its address; m_buttonOrder and
    // the attached controls rely on that.
    for (size_t i = 0; i < count; ++i) m_slots.push_back(new Slot{buttons[i].id, {}});
}

CButtonStripBar::~CButtonStripBar() {
    // Cleared first, because position messages during destruction would otherwise call Layout
    // after the derived part is gone. The slots are freed only once the window that uses their
    // buttons has been destroyed.
    m_bLayoutReady = false;
    if (m_hWnd) DestroyWindow();
    for (Slot* s : m_slots) delete s;
}

BOOL CButtonStripBar::CreateBar() {
    return Create(m_nTemplate, m_pStripPane);
}

CImageButton* CButtonStripBar::Button(UINT id) {
    for (Slot* s : m_slots)
        if (s->id == id) return &s->button;
    return nullptr;
}

void CButtonStripBar::DoDataExchange(CDataExchange* pDX) {
    CButtonBar::DoDataExchange(pDX);
    for (Slot* s : m_slots) DDX_Control(pDX, static_cast<int>(s->id), s->button);
}

BOOL CButtonStripBar::OnInitDialog() {
    CButtonBar::OnInitDialog();
    // The template is registered as a popup; here the bar becomes a child window.
    ModifyStyle(WS_POPUP, WS_CHILD);
    for (size_t i = 0; i < m_slots.size(); ++i) {
        CImageButton& button = m_slots[i]->button;
        button.SetImage(m_pButtons[i].image, m_pButtons[i].secondImage);
        button.SetToolTipText(m_pButtons[i].tip);
        m_buttonOrder.push_back(&button);
    }
    ModifyStyleEx(0, WS_EX_LAYERED);
    ::SetLayeredWindowAttributes(m_hWnd, 0, m_nAlpha, LWA_ALPHA);
    // Set last, so position changes during setup do not start a layout before the button list is
    // complete.
    m_bLayoutReady = true;
    return TRUE;
}

void CButtonStripBar::PlaceButtons(bool fullScreen) {
    for (size_t i = 0; i < m_slots.size(); ++i) {
        const StripShown shown = m_pButtons[i].shown;
        m_slots[i]->button.m_bShow = shown == SHOWN_ALWAYS || (shown == SHOWN_SPLIT_ONLY && !fullScreen);
    }
    std::vector<CImageButton*> visible;
    for (CImageButton* b : m_buttonOrder) {
        // All buttons are hidden first, so those that LayoutToolBar finds no room for stay hidden.
        if (b->GetSafeHwnd()) b->ShowWindow(SW_HIDE);
        if (b->m_bShow) visible.push_back(b);
    }
    CRect rc;
    GetClientRect(&rc);
    const ToolBarPlacement p = LayoutToolBar(rc.Width(), static_cast<int>(visible.size()));
    for (int i = 0; i < p.count; ++i) {
        CImageButton* b = visible[static_cast<size_t>(i)];
        if (!b->GetSafeHwnd()) continue;
        // Moved without repainting; the Invalidate below redraws the bar once for all buttons.
        b->MoveWindow((p.gap + 20) * i + p.margin, 8, 20, 16, FALSE);
        b->ShowWindow(SW_SHOW);
    }
    Invalidate();
}

void CButtonStripBar::OnMouseLeaveBar() {
    m_bLeaveTracked = false;
    // Moving onto one of the bar's own buttons also ends in a leave message, so the cursor
    // position decides. The buttons report their own leave, which covers going straight from a
    // button to the outside.
    if (CursorOutside(this)) {
        m_bMouseOver = false;
        if (m_pStripPane) m_pStripPane->HideToolBarIfOutside(0);
    }
}

BOOL CButtonStripBar::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    switch (message) {
        case WM_WINDOWPOSCHANGED:
            if (m_bLayoutReady) Layout();
            break;
        case WM_MOUSEMOVE:
            m_bMouseOver = true;
            if (!m_bLeaveTracked) {
                TRACKMOUSEEVENT tme{sizeof tme, TME_LEAVE | TME_HOVER, m_hWnd, 10};
                m_bLeaveTracked = ::TrackMouseEvent(&tme) != FALSE;
            }
            break;
        case WM_MOUSEHOVER:
            m_bMouseOver = true;
            // The hover request is used up when this message arrives, so the next move has to ask
            // for tracking again.
            m_bLeaveTracked = false;
            break;
        case WM_MOUSELEAVE:
        case WM_ZV_IMAGE_BUTTON_LEAVE:
            OnMouseLeaveBar();
            break;
        default:
            break;
    }
    return CButtonBar::OnWndMsg(message, wParam, lParam, pResult);
}

}  // namespace ZV_Common_Ui
