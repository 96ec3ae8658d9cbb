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

// CButtonBar: a tool bar of buttons on a black ground. A click on one of its buttons runs
// OnButton; a new size lays it out once it is ready.
class CButtonBar : public CVideoToolBar {
public:
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
    // Tooltips, visibility and the placement of the controls.
    virtual void Layout() {}
    // A button's press, as its click runs it.
    virtual void OnButton(UINT) {}

protected:
    using CVideoToolBar::CVideoToolBar;
    // Whether the id is one of the bar's buttons.
    virtual bool IsBarButton(UINT) { return false; }
    // Whether a new size lays the bar out.
    virtual bool ReadyForLayout() const { return false; }
};

// Pieces the tool bars share.
// WM_ERASEBKGND and WM_PAINT: the client area black; false for other messages.
bool PaintBlackBackground(CWnd* wnd, UINT message, WPARAM wParam, LRESULT* pResult);
// Whether the cursor left the window's rectangle.
bool CursorOutside(CWnd* wnd);

}  // namespace ZV_Common_Ui
