#pragma once
// CTreeCtrlExt: a tree whose items show their text as a tooltip, whose check boxes (state images
// 1 unchecked, 2 mixed, 3 checked; 0 none) spread down to every descendant and up to the
// ancestors, and which remembers the item last pressed.
#include "ZVAfx.h"
#include "ZVAfxCmn.h"

class CTreeCtrlExt : public CTreeCtrl {
public:
    enum CheckState { kNoCheck = 0, kUnchecked = 1, kMixed = 2, kChecked = 3 };

    CTreeCtrlExt() = default;

    // The item's state image; unless the state is 0, its descendants and ancestors follow.
    void SetCheckState(int state, HTREEITEM item);
    // Every descendant that has a check box takes the state.
    void SetChildCheck(HTREEITEM item, int state);
    // Walks up: a parent whose children with check boxes all have the state takes it too; at the
    // first level where they differ every ancestor with a check box becomes mixed.
    void SetParentCheck(HTREEITEM item, int state);
    int GetCheckState(HTREEITEM item) const;

    INT_PTR OnToolHitTest(CPoint point, TTTOOLINFOW* pTI) const override;

    HTREEITEM m_lastItem = nullptr;  // the item of the last left, right or double press on an item
    UINT m_lastHitFlags = 0;         // the hit-test flags of the last left press

protected:
    void PreSubclassWindow() override;
    afx_msg int OnCreate(LPCREATESTRUCT lpCreateStruct);
    afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
    afx_msg void OnLButtonDblClk(UINT nFlags, CPoint point);
    afx_msg void OnRButtonDown(UINT nFlags, CPoint point);
    afx_msg BOOL OnClick(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg BOOL OnKeyDownNotify(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg BOOL OnToolTipText(UINT id, NMHDR* pNMHDR, LRESULT* pResult);
    DECLARE_MESSAGE_MAP()

private:
    void ApplyLook();
    void SetStateImage(HTREEITEM item, int state);
};
