#pragma once
// CToolBarControl: the viewer's floating tool bar, a pop-up window it owns. Icon buttons choose the
// tool, the display and undo/redo; a list picks the size; the swatch shows and picks the colour.
// Left clicks anywhere else drag the bar.
#include "ZVAfxCmn.h"
#include "ZVAfxCtrl.h"
#include "ZVAfxWnd.h"

class CDisplayImgWnd;

class CToolBarControl : public CWnd {
public:
    static constexpr int kHeight = 34;
    static constexpr int kFitWidth = 274;
    static constexpr int kActualWidth = 303;

    CToolBarControl() = default;
    ~CToolBarControl() override;

    BOOL CreateBar(CDisplayImgWnd* viewer);
    // The button of a tool shows its pressed or its normal icon (tools without a button: nothing).
    void ShowToolState(int tool, bool pressed);
    void ShowMoveButton(bool show);
    void SetColor(COLORREF color);
    COLORREF GetColor() const { return m_color; }

protected:
    afx_msg int OnCreate(LPCREATESTRUCT lpCreateStruct);
    afx_msg void OnDestroy();
    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
    afx_msg BOOL OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message);
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    afx_msg void OnText();
    afx_msg void OnEllipse();
    afx_msg void OnRect();
    afx_msg void OnActual();
    afx_msg void OnFit();
    afx_msg void OnUndo();
    afx_msg void OnRedo();
    afx_msg void OnMove();
    afx_msg void OnNoTool();
    afx_msg void OnSizeChange();
    DECLARE_MESSAGE_MAP()

private:
    struct Button {
        int id;
        int x;
        const char* tip;  // UTF-8
        int icon;
        int pressedIcon;  // 0: none
        int tool;         // -1: none
    };
    static const Button kButtons[];
    static const int kButtonCount;
    CButton* ButtonOf(int tool);
    const Button* EntryOf(int tool) const;

    CDisplayImgWnd* m_viewer = nullptr;
    COLORREF m_color = RGB(255, 0, 0);
    CButton m_buttons[8];
    HICON m_icons[8][2] = {};
    CComboBox m_sizeList;
    CEdit m_swatch;
    CBrush m_swatchBrush;
    CToolTipCtrl m_tips;
    CBitmap m_back;
};
