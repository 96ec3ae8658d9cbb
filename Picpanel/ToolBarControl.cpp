// The tool bar: its controls, their commands to the viewer, the colour swatch and the drag.
#include "ToolBarControl.h"

#include "DisplayImgWnd.h"
#include "PicpanelResource.h"

#include "ZVAfxDlgs.h"
#include "ZVWin32CodePage.h"

namespace {

constexpr int kButtonSize = 25;
constexpr int kButtonTop = 4;
// Where a click opens the colour dialog (the swatch and its rim).
const CRect kSwatchHit(253, 9, 270, 25);
const CRect kSwatchRect(248, 7, 267, 26);
constexpr int kBackWidth = 539;
constexpr int kBackHeight = 485;
constexpr int kSizeChoices = 5;
constexpr int kListItems = 30;  // the drop-down list is tall enough for this many

}  // namespace

const CToolBarControl::Button CToolBarControl::kButtons[] = {
    {IDC_TB_TEXT, 4, "文字工具", IDI_TEXT, IDI_TEXT_DOWN, TOOL_TEXT},
    {IDC_TB_ELLIPSE, 33, "椭圆工具", IDI_ELLIPSE, IDI_ELLIPSE_DOWN, TOOL_ELLIPSE},
    {IDC_TB_RECT, 62, "矩形工具", IDI_RECT, IDI_RECT_DOWN, TOOL_RECT},
    {IDC_TB_ACTUAL, 91, "原图显示", IDI_ACTUAL, IDI_ACTUAL_DOWN, -1},
    {IDC_TB_FIT, 120, "全图显示", IDI_FIT, IDI_FIT_DOWN, TOOL_FIT},
    {IDC_TB_UNDO, 149, "撤销", IDI_UNDO, 0, -1},
    {IDC_TB_REDO, 178, "重做", IDI_REDO, 0, -1},
    {IDC_TB_MOVE, 270, "移动", IDI_MOVE, IDI_MOVE_DOWN, TOOL_MOVE},
};
const int CToolBarControl::kButtonCount = static_cast<int>(sizeof(kButtons) / sizeof(kButtons[0]));

BEGIN_MESSAGE_MAP(CToolBarControl, CWnd)
ON_WM_CREATE()
ON_WM_DESTROY()
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_LBUTTONDOWN()
ON_WM_SETCURSOR()
ON_WM_CTLCOLOR()
ON_BN_CLICKED(IDC_TB_TEXT, &CToolBarControl::OnText)
ON_BN_CLICKED(IDC_TB_ELLIPSE, &CToolBarControl::OnEllipse)
ON_BN_CLICKED(IDC_TB_RECT, &CToolBarControl::OnRect)
ON_BN_CLICKED(IDC_TB_ACTUAL, &CToolBarControl::OnActual)
ON_BN_CLICKED(IDC_TB_FIT, &CToolBarControl::OnFit)
ON_BN_CLICKED(IDC_TB_UNDO, &CToolBarControl::OnUndo)
ON_BN_CLICKED(IDC_TB_REDO, &CToolBarControl::OnRedo)
ON_BN_CLICKED(IDC_TB_MOVE, &CToolBarControl::OnMove)
ON_COMMAND(ID_TB_NONE, &CToolBarControl::OnNoTool)
ON_CBN_SELCHANGE(IDC_TB_SIZE, &CToolBarControl::OnSizeChange)
END_MESSAGE_MAP()

CToolBarControl::~CToolBarControl() {
    if (m_hWnd) DestroyWindow();
}

BOOL CToolBarControl::CreateBar(CDisplayImgWnd* viewer) {
    m_viewer = viewer;
    m_color = viewer->GetColor();
    return CreateEx(0, "MyWnd", "", WS_POPUP | WS_CLIPCHILDREN, 0, 0, 245, kHeight, viewer->GetSafeHwnd(),
                    nullptr);
}

int CToolBarControl::OnCreate(LPCREATESTRUCT lpCreateStruct) {
    if (CWnd::OnCreate(lpCreateStruct) == -1) return -1;
    const HINSTANCE module = AfxGetInstanceHandle();
    m_tips.Create(this);
    for (int i = 0; i < kButtonCount; ++i) {
        const Button& b = kButtons[i];
        m_icons[i][0] = ::LoadIconW(module, MAKEINTRESOURCEW(b.icon));
        m_icons[i][1] = b.pressedIcon ? ::LoadIconW(module, MAKEINTRESOURCEW(b.pressedIcon)) : nullptr;
        const DWORD visible = b.id == IDC_TB_MOVE ? 0 : WS_VISIBLE;
        if (!m_buttons[i].Create("", WS_CHILD | visible | BS_PUSHBUTTON | BS_ICON,
                                 CRect(b.x, kButtonTop, b.x + kButtonSize, kButtonTop + kButtonSize), this,
                                 static_cast<UINT>(b.id)))
            return -1;
        m_buttons[i].SetIcon(m_icons[i][0]);
        if (m_tips.m_hWnd) m_tips.AddTool(&m_buttons[i], ZV_A(b.tip));
    }
    if (!m_sizeList.Create(WS_CHILD | WS_VISIBLE | WS_VSCROLL | CBS_DROPDOWNLIST,
                           CRect(207, 6, 245, 6 + 16 * kListItems), this, IDC_TB_SIZE))
        return -1;
    for (int i = 1; i <= kSizeChoices; ++i) {
        char text[4];
        snprintf(text, sizeof(text), "%d", i);
        m_sizeList.AddString(text);
    }
    m_sizeList.SetCurSel(0);
    if (!m_swatch.Create(WS_CHILD | WS_VISIBLE | WS_DISABLED | WS_BORDER, kSwatchRect, this, IDC_TB_COLOR))
        return -1;
    m_swatchBrush.CreateSolidBrush(m_color);
    m_back.LoadBitmap(IDB_TOOLBAR_BACK, module);
    if (m_tips.m_hWnd) m_tips.Activate(TRUE);
    return 0;
}

void CToolBarControl::OnDestroy() {
    for (auto& pair : m_icons) {
        for (HICON& icon : pair) {
            if (icon) ::DestroyIcon(icon);
            icon = nullptr;
        }
    }
    CWnd::OnDestroy();
}

BOOL CToolBarControl::OnEraseBkgnd(CDC*) {
    return TRUE;
}

void CToolBarControl::OnPaint() {
    CPaintDC dc(this);
    CRect rc;
    GetClientRect(&rc);
    if (m_back.m_hObject) {
        CDC mem;
        mem.CreateCompatibleDC(&dc);
        HGDIOBJ old = mem.SelectObject(m_back.m_hObject);
        dc.BitBlt(0, 0, kBackWidth, kBackHeight, &mem, 0, 0, SRCCOPY);
        mem.SelectObject(old);
    } else {
        dc.FillSolidRect(&rc, ::GetSysColor(COLOR_BTNFACE));
    }
    dc.FillSolidRect(&kSwatchRect, m_color);
}

HBRUSH CToolBarControl::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    if (pWnd && pWnd->GetDlgCtrlID() == IDC_TB_COLOR) {
        pDC->SetBkColor(m_color);
        return static_cast<HBRUSH>(m_swatchBrush.m_hObject);
    }
    return CWnd::OnCtlColor(pDC, pWnd, nCtlColor);
}

void CToolBarControl::SetColor(COLORREF color) {
    m_color = color;
    m_swatchBrush.DeleteObject();
    m_swatchBrush.CreateSolidBrush(color);
    if (m_swatch.m_hWnd) m_swatch.Invalidate();
    Invalidate(FALSE);
}

void CToolBarControl::OnLButtonDown(UINT nFlags, CPoint point) {
    if (kSwatchHit.PtInRect(point)) {
        CColorDialog dlg(m_color, CC_FULLOPEN, this);
        if (dlg.DoModal() == IDOK) {
            SetColor(dlg.GetColor());
            m_viewer->SetColor(m_color);
        }
    }
    // Every click drags the bar, as its title bar would.
    CPoint screen = point;
    ClientToScreen(&screen);
    SendMessage(WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(screen.x, screen.y));
}

BOOL CToolBarControl::OnSetCursor(CWnd*, UINT, UINT) {
    CPoint pt;
    ::GetCursorPos(&pt);
    ScreenToClient(&pt);
    ::SetCursor(::LoadCursorW(nullptr, kSwatchHit.PtInRect(pt) ? IDC_ARROW : IDC_SIZEALL));
    return TRUE;
}

const CToolBarControl::Button* CToolBarControl::EntryOf(int tool) const {
    for (int i = 0; i < kButtonCount; ++i) {
        if (kButtons[i].tool == tool) return &kButtons[i];
    }
    return nullptr;
}

CButton* CToolBarControl::ButtonOf(int tool) {
    const Button* b = EntryOf(tool);
    return b ? &m_buttons[b - kButtons] : nullptr;
}

void CToolBarControl::ShowToolState(int tool, bool pressed) {
    CButton* button = ButtonOf(tool);
    if (!button || !button->m_hWnd) return;
    const auto i = static_cast<size_t>(button - m_buttons);
    button->SetIcon(m_icons[i][pressed ? 1 : 0] ? m_icons[i][pressed ? 1 : 0] : m_icons[i][0]);
}

void CToolBarControl::ShowMoveButton(bool show) {
    CButton* button = ButtonOf(TOOL_MOVE);
    if (button && button->m_hWnd) button->ShowWindow(show ? SW_SHOW : SW_HIDE);
}

void CToolBarControl::OnText() {
    m_viewer->SetTool(TOOL_TEXT);
}

void CToolBarControl::OnEllipse() {
    m_viewer->SetTool(TOOL_ELLIPSE);
}

void CToolBarControl::OnRect() {
    m_viewer->SetTool(TOOL_RECT);
}

void CToolBarControl::OnActual() {
    m_viewer->DisplayOriginalSize();
}

void CToolBarControl::OnFit() {
    m_viewer->DisplayAllSize();
}

void CToolBarControl::OnUndo() {
    m_viewer->Undo();
}

void CToolBarControl::OnRedo() {
    m_viewer->Redo();
}

void CToolBarControl::OnMove() {
    m_viewer->SetTool(TOOL_MOVE);
}

void CToolBarControl::OnNoTool() {
    m_viewer->SetTool(TOOL_NONE);
}

void CToolBarControl::OnSizeChange() {
    const int sel = m_sizeList.GetCurSel();
    if (sel >= 0) m_viewer->SetPenSize(sel + 1);
}
