#include "common_ui/PaintedDialog.h"

#include "ZVAfxGdi.h"
#include "ZVGdiPlus.h"
#include "common_ui/GdipButton.h"
#include "common_ui/UiResource.h"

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

void PlacePaintedDialogButtons(CDialog* dlg, const PaintedDialogLayout& layout, CGdipButton& ok,
                               CGdipButton& cancel) {
    // The two pictures are plain faces: the captions say which button saves and which leaves.
    if (ok.SubclassDlgItem(IDOK, dlg)) {
        ok.SetImage(IDB_PNG_OK);
        ok.ShowCaption(RGB(255, 255, 255));
        ok.MoveWindow(&layout.ok, TRUE);
    }
    if (cancel.SubclassDlgItem(IDCANCEL, dlg)) {
        cancel.SetImage(IDB_PNG_CANCEL);
        cancel.ShowCaption(RGB(51, 51, 51));
        if (layout.cancel.IsRectNull()) {
            cancel.ShowWindow(SW_HIDE);
        } else {
            cancel.MoveWindow(&layout.cancel, TRUE);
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

void PaintPaintedDialog(CDialog* dlg, const PaintedDialogLayout& layout, const std::wstring& title,
                        const std::wstring* text) {
    using namespace Gdiplus;
    CPaintDC dc(dlg);
    CMemDC mem(dc, dlg);
    Graphics g(mem.GetDC().m_hDC);
    g.SetSmoothingMode(SmoothingModeAntiAlias);
    SolidBrush light(Color(243, 243, 243)), white(Color(255, 255, 255)), ink(Color(51, 51, 51));
    Pen separator(Color(199, 203, 212), 1.0f);
    auto rect = [](const CRect& r) { return Rect(r.left, r.top, r.Width(), r.Height()); };
    g.FillRectangle(&light, rect(layout.title));
    g.FillRectangle(&white, rect(layout.body));
    g.FillRectangle(&light, rect(layout.buttons));
    const CRect& c = layout.client;
    g.DrawLine(&separator, c.left, layout.title.bottom, c.right, layout.title.bottom);
    g.DrawLine(&separator, c.left, layout.buttons.top, c.right, layout.buttons.top);
    FontFamily yahei(L"微软雅黑"), roman(L"Times New Roman");
    const FontFamily* family = yahei.IsAvailable() ? &yahei : &roman;
    Font titleFont(family, 14.0f, FontStyleRegular, UnitPixel);
    g.DrawString(title.c_str(), -1, &titleFont,
                 PointF(static_cast<REAL>(c.left + 10), static_cast<REAL>(c.top + 7)), &ink);
    if (text) {
        Font bodyFont(family, 12.0f, FontStyleRegular, UnitPixel);
        StringFormat format;
        format.SetAlignment(StringAlignmentNear);
        format.SetLineAlignment(StringAlignmentCenter);
        format.SetTrimming(StringTrimmingEllipsisCharacter);
        const CRect& b = layout.body;
        g.DrawString(text->c_str(), -1, &bodyFont,
                     RectF(static_cast<REAL>(b.left + 20), static_cast<REAL>(b.top),
                           static_cast<REAL>(b.Width()), static_cast<REAL>(b.Height())),
                     &format, &ink);
    }
    g.DrawRectangle(&separator, c.left, c.top, c.Width() - 1, c.Height() - 1);
}

LRESULT PaintedDialogHitTest(LRESULT hit) {
    return hit == HTCLIENT ? HTCAPTION : hit;
}

}  // namespace ZV_Common_Ui
