#pragma once
// CRectWnd: the half-transparent coloured rectangle (the TV wall's rubber band). It keeps the
// rectangle it was last given, which the wall reads back.
#include <string>

#include "ZVAfx.h"

namespace ZV_Common_Ui {

class CRectWnd : public CWnd {
    DECLARE_DYNAMIC(CRectWnd)
public:
    // A topmost layered popup (alpha 140) at rect, owned by parent, then switched to a child
    // style. The result of the creation.
    using CWnd::Create;
    BOOL Create(const RECT& rect, CWnd* parent);
    void MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint = TRUE);
    void MoveWindow(LPCRECT lpRect, BOOL bRepaint = TRUE);
    CRect GetRect() const { return m_rect; }

    std::wstring m_strClassName;  // registered on the first Create
    CRect m_rect;

protected:
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);

    DECLARE_MESSAGE_MAP()
};

}  // namespace ZV_Common_Ui
