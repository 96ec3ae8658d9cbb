/*
 * Runs a separate window for an enlarged picture, with a small close button floating in its
 * corner. The window draws no video itself: it offers the handle of its picture control and posts
 * the chosen factor, and later the end of the zoom, to its owner. The corner button posts its
 * click to the zoom window, which treats it as a cancel. m_bShown ties the two together: showing
 * the window sets it, ending the zoom clears it, and PlaceCloseButton shows or hides the button by
 * it.
 */
#include "common_ui/DigitalZoom.h"

#include <mutex>

#include "ZVAfxGdi.h"
#include "ZVGdiPlus.h"
#include "ZVGuiCommCtrl.h"
#include "ZVGuiDialog.h"
#include "common_ui/CloseVideoDlg.h"
#include "common_ui/UiResource.h"
#include "common_ui/WndMessages.h"
#include "common_ui/ZoomSelection.h"

namespace ZV_Common_Ui {

namespace {

const ZVDLGITEM kZoomItems[] = {
    {L"BUTTON", L"关闭", IDOK, BS_DEFPUSHBUTTON, 0, 333, 210, 50, 14},
    {L"STATIC", L"静态", IDC_ZOOM_PICTURE, WS_VISIBLE | SS_LEFT, 0, 0, 0, 390, 231},
    {TRACKBAR_CLASSW, L"", IDC_ZOOM_FACTOR, TBS_BOTH | TBS_NOTICKS, 0, 7, 210, 100, 15},
    {L"STATIC", L"放大倍数：1X", IDC_ZOOM_FACTOR_LABEL, SS_LEFT, 0, 110, 212, 60, 10},
};

const ZVDLGITEM kCloseItems[] = {
    {L"BUTTON", L"关闭数字缩放", IDC_CLOSE_DIG_ZOOM, WS_VISIBLE | BS_PUSHBUTTON, 0, 0, 0, 252, 101},
};

void RegisterZoomTemplates() {
    // Both dialogs' constructors call this, so the templates are there before either window is
    // created, and registered once however many are made.
    static std::once_flag once;
    std::call_once(once, [] {
        const HINSTANCE module = ZVGuiThisModule();
        const ZVDLGTEMPLATE zoom{DS_SETFONT | WS_POPUP | WS_THICKFRAME | WS_SYSMENU,
                                 0,
                                 0,
                                 0,
                                 390,
                                 231,
                                 L"",
                                 L"MS Shell Dlg",
                                 8,
                                 kZoomItems,
                                 static_cast<int>(sizeof kZoomItems / sizeof kZoomItems[0])};
        const ZVDLGTEMPLATE close{DS_SETFONT | WS_POPUP, 0, 0, 0, 252, 101, L"", L"MS Shell Dlg", 8, kCloseItems,
                                  1};
        ZVGui_RegisterDialogTemplate(module, IDD_DIGITAL_ZOOM, &zoom);
        ZVGui_RegisterDialogTemplate(module, IDD_CLOSE_DIG_ZOOM, &close);
    });
}

void FillBlack(HWND hwnd, HDC dc) {
    RECT rc;
    ::GetClientRect(hwnd, &rc);
    // A stock brush belongs to the system, so it is not deleted here.
    HBRUSH black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    ::FillRect(dc, &rc, black);
}

}  // namespace

// ---- the corner button ----

CCloseDigZoomDlg::CCloseDigZoomDlg(CDigitalZoom* zoomWindow)
    : CDialog(IDD_CLOSE_DIG_ZOOM, zoomWindow), m_pZoomWindow(zoomWindow) {
    RegisterZoomTemplates();
}

CCloseDigZoomDlg::~CCloseDigZoomDlg() {
    if (m_hWnd) DestroyWindow();
    if (m_hImage) DeleteObject(m_hImage);
}

BOOL CCloseDigZoomDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    m_hImage = MakeLayeredCloseButton(this, IDC_CLOSE_DIG_ZOOM);
    if (CWnd* button = GetDlgItem(IDC_CLOSE_DIG_ZOOM)) {
        // The zoom window is seldom the active one: the tip shows over it anyway.
        m_tip.Create(this, TTS_ALWAYSTIP);
        m_tip.AddTool(button, L"关闭");
        m_tip.Activate(TRUE);
    }
    m_bInitialised = true;
    return TRUE;
}

BOOL CCloseDigZoomDlg::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    switch (message) {
        case WM_SIZE:
            if (m_bInitialised)
                if (CWnd* button = GetDlgItem(IDC_CLOSE_DIG_ZOOM))
                    button->MoveWindow(0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
            break;
        case WM_ERASEBKGND:
            FillBlack(m_hWnd, reinterpret_cast<HDC>(wParam));
            if (pResult) *pResult = TRUE;
            return TRUE;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = ::BeginPaint(m_hWnd, &ps);
            FillBlack(m_hWnd, dc);
            ::EndPaint(m_hWnd, &ps);
            if (pResult) *pResult = 0;
            return TRUE;
        }
        case WM_COMMAND:
            if (LOWORD(wParam) == IDC_CLOSE_DIG_ZOOM && HIWORD(wParam) == BN_CLICKED) {
                // The zoom window gets this after the click has been handled, not in the middle of
                // it.
                if (m_pZoomWindow && m_pZoomWindow->GetSafeHwnd())
                    m_pZoomWindow->PostMessage(WM_ZV_ZOOM_CLOSE, 0, 0);
                if (pResult) *pResult = 0;
                return TRUE;
            }
            break;
        default:
            break;
    }
    return CDialog::OnWndMsg(message, wParam, lParam, pResult);
}

// ---- the zoom window ----

CDigitalZoom::CDigitalZoom(CWnd* owner) : CDialog(IDD_DIGITAL_ZOOM, nullptr), m_pOwner(owner) {
    RegisterZoomTemplates();
}

CDigitalZoom::~CDigitalZoom() {
    // The button goes first: its window is a child of this one, and its destructor takes that
    // window down while its own object is still whole.
    delete m_pCloseButton;
    m_pCloseButton = nullptr;
    if (m_hWnd) DestroyWindow();
}

BOOL CDigitalZoom::CreateZoomWindow() {
    return Create(IDD_DIGITAL_ZOOM, nullptr);
}

HWND CDigitalZoom::PictureWindow() const {
    return m_hWnd ? ::GetDlgItem(m_hWnd, IDC_ZOOM_PICTURE) : nullptr;
}

BOOL CDigitalZoom::OnInitDialog() {
    CDialog::OnInitDialog();
    // The slider covers the same 1 to 5 that the wheel handler enforces.
    SendDlgItemMessage(IDC_ZOOM_FACTOR, TBM_SETRANGE, TRUE, MAKELPARAM(1, 5));
    SendDlgItemMessage(IDC_ZOOM_FACTOR, TBM_SETPOS, TRUE, 1);
    m_nFactor = 1;
    m_bShown = false;
    FitPicture();
    if (!m_pCloseButton) {
        m_pCloseButton = new CCloseDigZoomDlg(this);
        m_pCloseButton->Create(IDD_CLOSE_DIG_ZOOM, this);
    }
    m_bInitialised = true;
    return TRUE;
}

void CDigitalZoom::FitPicture() {
    CRect rc;
    GetClientRect(&rc);
    if (CWnd* picture = GetDlgItem(IDC_ZOOM_PICTURE)) picture->MoveWindow(&rc, TRUE);
}

// Sizes the window for the chosen region and the primary screen, then puts it in the top left
// corner. Showing it brings WM_SHOWWINDOW, which sets m_bShown and places the close button.
void CDigitalZoom::InitWndSize(const CRect& region) {
    const CSize size = ZoomWindowSize(region.Width(), region.Height(), ::GetSystemMetrics(SM_CXSCREEN),
                                      ::GetSystemMetrics(SM_CYSCREEN));
    MoveWindow(0, 0, size.cx, size.cy, TRUE);
    ShowWindow(SW_SHOWNORMAL);
}

void CDigitalZoom::PlaceCloseButton() {
    if (!m_pCloseButton || !m_pCloseButton->GetSafeHwnd()) return;
    if (!m_bShown) {
        m_pCloseButton->ShowWindow(SW_HIDE);
        return;
    }
    CRect rc;
    GetClientRect(&rc);
    // A 16 x 16 square, 10 pixels below the top and 14 in from the right edge: in a client area
    // 800 wide it runs from x = 770 to 786.
    CRect at(rc.right - 30, rc.top + 10, rc.right - 14, rc.top + 26);
    // The button is a child now: the client rectangle is its place in the zoom window.
    ::MapWindowPoints(m_hWnd, ::GetAncestor(m_pCloseButton->m_hWnd, GA_PARENT), reinterpret_cast<POINT*>(&at),
                      2);
    m_pCloseButton->SetWindowPos(&CWnd::wndTop, at.left, at.top, at.Width(), at.Height(),
                                 SWP_NOACTIVATE | SWP_SHOWWINDOW);
}

// Both ways of closing call this before the base does its part. With m_bShown already cleared, a
// position message that comes with the closing makes PlaceCloseButton hide the button, not bring
// it back.
void CDigitalZoom::EndZoom() {
    m_nFactor = 1;
    m_bShown = false;
    if (m_pOwner && m_pOwner->GetSafeHwnd()) m_pOwner->PostMessage(WM_ZV_ZOOM_END, 0, 0);
}

void CDigitalZoom::OnOK() {
    EndZoom();
    CDialog::OnOK();
}

void CDigitalZoom::OnCancel() {
    EndZoom();
    CDialog::OnCancel();
}

BOOL CDigitalZoom::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    switch (message) {
        case WM_MOUSEWHEEL: {
            // The high word is a signed distance, and each full 120 is one step: 240 takes factor
            // 2 to 4, and -360 takes it to -1, which becomes 1. A distance below 120 changes
            // nothing.
            m_nFactor += static_cast<short>(HIWORD(wParam)) / WHEEL_DELTA;
            if (m_nFactor > 5) m_nFactor = 5;
            if (m_nFactor <= 0) m_nFactor = 1;
            if (m_pOwner && m_pOwner->GetSafeHwnd()) m_pOwner->PostMessage(WM_ZV_ZOOM_FACTOR, m_nFactor, 0);
            if (pResult) *pResult = 0;
            return TRUE;
        }
        case WM_HSCROLL:
            // The factor is posted when the slider is let go, not at each position it passes on
            // the way.
            if (LOWORD(wParam) == TB_ENDTRACK) {
                const int pos = static_cast<int>(SendDlgItemMessage(IDC_ZOOM_FACTOR, TBM_GETPOS, 0, 0));
                CStringW label;
                label.Format(L"放大倍数：%dX", pos);
                SetDlgItemText(IDC_ZOOM_FACTOR_LABEL, label);
                if (m_pOwner && m_pOwner->GetSafeHwnd()) m_pOwner->PostMessage(WM_ZV_ZOOM_FACTOR, pos, 0);
            }
            break;
        case WM_NCHITTEST: {
            // The casts keep the sign: on a screen left of the primary one x can be negative, and
            // 0xFFF6 must be read as -10.
            CPoint pt(static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)));
            ScreenToClient(&pt);
            CRect rc;
            GetClientRect(&rc);
            // Calling the client area a caption lets the user drag the window by the picture, as a
            // static control without SS_NOTIFY passes the mouse through to its parent. Points on
            // the border go to the base, so resizing still works.
            if (rc.PtInRect(pt)) {
                if (pResult) *pResult = HTCAPTION;
                return TRUE;
            }
            break;
        }
        case WM_SIZE:
        case WM_SIZING:
            if (m_bInitialised) FitPicture();
            break;
        case WM_SHOWWINDOW:
            if (wParam) {
                m_bShown = true;
                PlaceCloseButton();
            }
            break;
        case WM_WINDOWPOSCHANGED:
            // This covers moves, sizes and changes of order, and puts the button back on top of
            // the picture. Placing the button sends its position messages to the button's window,
            // not here, so this does not loop.
            if (m_bInitialised) PlaceCloseButton();
            break;
        case WM_ZV_ZOOM_CLOSE:
            OnCancel();
            if (pResult) *pResult = 0;
            return TRUE;
        default:
            break;
    }
    return CDialog::OnWndMsg(message, wParam, lParam, pResult);
}

}  // namespace ZV_Common_Ui
