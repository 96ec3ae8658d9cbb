#pragma once
// CVideoToolBar: the common base by which a pane holds its tool bar. Each derived tool bar
// creates itself from its own template; the base only names the empty template 1024.
#include "ZVAfx.h"

namespace ZV_Common_Ui {

class CVideoToolBar : public CDialog {
    DECLARE_DYNAMIC(CVideoToolBar)
public:
    explicit CVideoToolBar(UINT nIDTemplate = 0, CWnd* pParent = nullptr);
};

// Pieces the tool bars share.
// WM_ERASEBKGND and WM_PAINT: the client area black; false for other messages.
bool PaintBlackBackground(CWnd* wnd, UINT message, WPARAM wParam, LRESULT* pResult);
// Whether the cursor left the window's rectangle.
bool CursorOutside(CWnd* wnd);

}  // namespace ZV_Common_Ui
