#include "common_ui/PaintedDialog.h"

namespace ZV_Common_Ui {

PaintedDialogLayout LayoutPaintedDialog(const CRect& client, bool twoButtons) {
    PaintedDialogLayout l;
    const int L = client.left, T = client.top, R = client.right, B = client.bottom;
    const int c = (R - L) / 2;
    l.client = client;
    l.title = CRect(L, T, R, T + 35);
    l.body = CRect(L, T + 35, R, B - 45);
    l.buttons = CRect(L, B - 45, R, B);
    if (twoButtons) {
        l.ok = CRect(c - 100, B - 36, c - 20, B - 10);
        l.cancel = CRect(c + 20, B - 36, c + 100, B - 10);
    } else {
        const int x = (R - L - 80) / 2;
        l.ok = CRect(x, B - 36, x + 80, B - 10);
    }
    return l;
}

void PlacePaintedDialogButtons(CDialog* dlg, const PaintedDialogLayout& layout) {
    if (CWnd* ok = dlg->GetDlgItem(IDOK)) ok->MoveWindow(&layout.ok, TRUE);
    if (CWnd* cancel = dlg->GetDlgItem(IDCANCEL)) {
        if (layout.cancel.IsRectNull()) {
            cancel->ShowWindow(SW_HIDE);
        } else {
            cancel->MoveWindow(&layout.cancel, TRUE);
        }
    }
}

BOOL PaintedDialogKeys(CDialog* dlg, MSG* pMsg) {
    if (pMsg->message != WM_KEYDOWN) return FALSE;
    if (pMsg->wParam == VK_RETURN) {
        dlg->OnOK();
        return TRUE;
    }
    if (pMsg->wParam == VK_ESCAPE) {
        dlg->OnCancel();
        return TRUE;
    }
    return FALSE;
}

}  // namespace ZV_Common_Ui
