/*
 * Runs a small see-through window whose one button, stretched over the whole client area, asks the
 * owner to close something. MakeLayeredCloseButton turns the created popup into a layered child
 * and gives the button its picture; it takes any dialog, so other close buttons can share it. The
 * dialog keeps the returned bitmap, because the button only borrows it, and deletes it after its
 * window is gone.
 */
#include "common_ui/CloseVideoDlg.h"

#include "ZVAfxGdi.h"
#include "ZVGdiPlus.h"
#include "common_ui/UiResource.h"
#include "common_ui/WndMessages.h"

namespace ZV_Common_Ui {

IMPLEMENT_DYNAMIC(CCloseVideoDlg, CDialog)

BEGIN_MESSAGE_MAP(CCloseVideoDlg, CDialog)
ON_BN_CLICKED(IDC_CLOSE_VIDEO_BTN, &CCloseVideoDlg::OnClickClose)
ON_WM_SIZE()
ON_WM_ERASEBKGND()
ON_WM_PAINT()
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CCloseVideoDlg::CCloseVideoDlg(CWnd* pOwner, UINT nMessageId)
    : CDialog(IDD_CLOSE_VIDEO, pOwner), m_pOwnerPane(pOwner), m_nMessageId(nMessageId) {
    RegisterUiTemplates();
}

CCloseVideoDlg::~CCloseVideoDlg() {
    // The button goes before its picture.
    if (m_hWnd) DestroyWindow();
    if (m_hImage) DeleteObject(m_hImage);
}

HBITMAP MakeLayeredCloseButton(CDialog* dialog, int buttonId) {
    dialog->ModifyStyle(WS_POPUP, WS_CHILD);
    // The layered style must be on before the alpha is set, or that call fails.
    dialog->ModifyStyleEx(0, WS_EX_LAYERED);
    ::SetLayeredWindowAttributes(dialog->m_hWnd, 0, 140, LWA_ALPHA);
    CWnd* button = dialog->GetDlgItem(buttonId);
    if (!button) return nullptr;
    HBITMAP image = nullptr;
    if (Gdiplus::Bitmap* png = LoadPngResource(IDB_PNG_CLOSE_VIDEO)) {
        // The picture's transparent parts are blended onto black, the colour the dialog paints
        // behind the button.
        png->GetHBITMAP(Gdiplus::Color(0, 0, 0), &image);
        delete png;
    }
    if (image) {
        button->ModifyStyle(0, BS_BITMAP);
        button->SendMessage(BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(image));
    }
    return image;
}

BOOL CCloseVideoDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    m_hImage = MakeLayeredCloseButton(this, IDC_CLOSE_VIDEO_BTN);
    if (CWnd* button = GetDlgItem(IDC_CLOSE_VIDEO_BTN)) {
        m_tip.Create(this);
        m_tip.AddTool(button, L"关闭视频");
        m_tip.Activate(TRUE);
    }
    m_bInitialised = true;
    return TRUE;
}

void CCloseVideoDlg::OnClickClose() {
    // Posted, not sent, so this handler has returned before the pane acts on the message.
    if (m_pOwnerPane && m_pOwnerPane->GetSafeHwnd()) m_pOwnerPane->PostMessage(m_nMessageId, 0, 1);
}

void CCloseVideoDlg::OnSize(UINT nType, int cx, int cy) {
    CDialog::OnSize(nType, cx, cy);
    // Sizes that arrive while the dialog is still being set up are passed over.
    if (!m_bInitialised) return;
    if (CWnd* button = GetDlgItem(IDC_CLOSE_VIDEO_BTN)) button->MoveWindow(0, 0, cx, cy, TRUE);
}

BOOL CCloseVideoDlg::OnEraseBkgnd(CDC* pDC) {
    CRect rc;
    GetClientRect(&rc);
    pDC->FillSolidRect(&rc, RGB(0, 0, 0));
    return TRUE;
}

void CCloseVideoDlg::OnPaint() {
    CPaintDC dc(this);
    CRect rc;
    GetClientRect(&rc);
    dc.FillSolidRect(&rc, RGB(0, 0, 0));
}

HBRUSH CCloseVideoDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    if (nCtlColor != CTLCOLOR_STATIC) return CDialog::OnCtlColor(pDC, pWnd, nCtlColor);
    pDC->SetTextColor(RGB(255, 255, 255));
    pDC->SetBkMode(TRANSPARENT);
    return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
}

}  // namespace ZV_Common_Ui
