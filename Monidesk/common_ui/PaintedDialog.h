#pragma once
// The look shared by the two painted dialogs (the burst-interval dialog and the message box): a
// light title band, a white body, a light button band with two image buttons, grey separators and
// a grey border. Both can be dragged by their client area.
#include <string>

#include "ZVAfx.h"

class CGdipButton;

namespace ZV_Common_Ui {

struct PaintedDialogLayout {
    CRect client;
    CRect title;  // top 35 px
    CRect body;
    CRect buttons;  // bottom 45 px
    CRect ok;       // 80 x 26 at y = bottom - 36
    CRect cancel;   // empty with one button
};

PaintedDialogLayout LayoutPaintedDialog(const CRect& client, bool twoButtons);
// Makes the dialog's IDOK and IDCANCEL image buttons (PNG 1179 and 1178) and moves them to their
// rectangles; Cancel is hidden when the layout has one button.
void PlacePaintedDialogButtons(CDialog* dlg, const PaintedDialogLayout& layout, CGdipButton& ok,
                               CGdipButton& cancel);
// The dialog's Enter (OnOK) and Esc (OnCancel) keys; TRUE when the message was one of them.
BOOL PaintedDialogKeys(CDialog* dlg, MSG* pMsg);
// WM_PAINT: the bands, separators, the title (14 px), the text (12 px, message box only: text
// not null) and the border, drawn with GDI+ into a memory bitmap and copied in one step.
void PaintPaintedDialog(CDialog* dlg, const PaintedDialogLayout& layout, const std::wstring& title,
                        const std::wstring* text);
// A click on the client area drags the dialog.
LRESULT PaintedDialogHitTest(LRESULT hit);

}  // namespace ZV_Common_Ui
