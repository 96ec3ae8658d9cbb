/*
 * Keeps check boxes in a tree consistent between parents and children and shows item texts as
 * tooltips. The check value is the item's state image index, so the tree control itself stores it.
 * A press on a box goes through SetCheckState, which first sets the item, then everything below
 * it, then its ancestors. The press also records its hit flags, which the later click notification
 * reads. For tips, OnToolHitTest names the item and OnToolTipText fetches its text on demand.
 */
#include "common_ui/TreeCtrlExt.h"

#include <algorithm>
#include <cstring>

#include "ZVWin32CodePage.h"

BEGIN_MESSAGE_MAP(CTreeCtrlExt, CTreeCtrl)
ON_WM_CREATE()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONDBLCLK()
ON_WM_RBUTTONDOWN()
ON_NOTIFY_REFLECT_EX(NM_CLICK, &CTreeCtrlExt::OnClick)
ON_NOTIFY_REFLECT_EX(TVN_KEYDOWN, &CTreeCtrlExt::OnKeyDownNotify)
ON_NOTIFY_EX_RANGE(TTN_NEEDTEXTW, 0, 0xFFFF, &CTreeCtrlExt::OnToolTipText)
ON_NOTIFY_EX_RANGE(TTN_NEEDTEXTA, 0, 0xFFFF, &CTreeCtrlExt::OnToolTipText)
END_MESSAGE_MAP()

// Attaching: a window made through Create is attached before it exists, so creation repeats it.
void CTreeCtrlExt::PreSubclassWindow() {
    CTreeCtrl::PreSubclassWindow();
    ApplyLook();
}

int CTreeCtrlExt::OnCreate(LPCREATESTRUCT lpCreateStruct) {
    const int result = CTreeCtrl::OnCreate(lpCreateStruct);
    // A result of -1 means creation failed, and it is passed on untouched.
    if (result != -1) ApplyLook();
    return result;
}

void CTreeCtrlExt::ApplyLook() {
    EnableToolTips(TRUE);
    SetItemHeight(20);
}

int CTreeCtrlExt::GetCheckState(HTREEITEM item) const {
    // The state image index sits in bits 12 to 15, so the shift gives 0 to 15.
    return static_cast<int>(GetItemState(item, TVIS_STATEIMAGEMASK) >> 12);
}

void CTreeCtrlExt::SetStateImage(HTREEITEM item, int state) {
    SetItemState(item, INDEXTOSTATEIMAGEMASK(state), TVIS_STATEIMAGEMASK);
}

void CTreeCtrlExt::SetCheckState(int state, HTREEITEM item) {
    if (!item) return;
    SetStateImage(item, state);
    // Taking the box away from an item leaves its children and parents as they are.
    if (state == kNoCheck) return;
    SetChildCheck(item, state);
    SetParentCheck(item, state);
}

void CTreeCtrlExt::SetChildCheck(HTREEITEM item, int state) {
    for (HTREEITEM child = GetChildItem(item); child; child = GetNextSiblingItem(child)) {
        // An item without a box gets none, but its children are still visited.
        if (GetCheckState(child) != kNoCheck) SetStateImage(child, state);
        SetChildCheck(child, state);
    }
}

void CTreeCtrlExt::SetParentCheck(HTREEITEM item, int state) {
    while (item) {
        HTREEITEM parent = GetParentItem(item);
        if (!parent) return;
        bool same = true;
        for (HTREEITEM sib = GetChildItem(parent); sib && same; sib = GetNextSiblingItem(sib)) {
            const int s = GetCheckState(sib);
            // Siblings without a box do not count. A mixed sibling differs from checked and from
            // unchecked, so it makes the parent mixed too.
            if (s != kNoCheck && s != state) same = false;
        }
        if (!same) {
            // One differing child is enough to make every ancestor with a box mixed, so no higher
            // level needs comparing.
            for (HTREEITEM a = parent; a; a = GetParentItem(a)) {
                if (GetCheckState(a) != kNoCheck) SetStateImage(a, kMixed);
            }
            return;
        }
        // A parent without a box is passed over, and the climb goes on above it.
        if (GetCheckState(parent) != kNoCheck) SetStateImage(parent, state);
        item = parent;
    }
}

void CTreeCtrlExt::OnLButtonDown(UINT nFlags, CPoint point) {
    UINT flags = 0;
    HTREEITEM item = HitTest(point, &flags);
    // Kept for OnClick, which gets no mouse position of its own.
    m_lastHitFlags = flags;
    if (item) {
        m_lastItem = item;
        SelectItem(item);
        if (flags & TVHT_ONITEMSTATEICON) {
            // Only a checked box is cleared; a mixed one becomes checked, along with the boxes
            // below it.
            SetCheckState(GetCheckState(item) == kChecked ? kUnchecked : kChecked, item);
        }
    }
    CTreeCtrl::OnLButtonDown(nFlags, point);
}

void CTreeCtrlExt::OnLButtonDblClk(UINT nFlags, CPoint point) {
    if (HTREEITEM item = HitTest(point)) m_lastItem = item;
    CTreeCtrl::OnLButtonDblClk(nFlags, point);
}

void CTreeCtrlExt::OnRButtonDown(UINT nFlags, CPoint point) {
    HTREEITEM item = HitTest(point);
    if (item) {
        SelectItem(item);
        m_lastItem = item;
    } else {
        // A right press on empty space clears the selection but leaves m_lastItem at the earlier
        // item.
        SelectItem(nullptr);
    }
    CTreeCtrl::OnRButtonDown(nFlags, point);
}

// A press on a check box was handled above: 1 keeps the tree from toggling it again.
BOOL CTreeCtrlExt::OnClick(NMHDR*, LRESULT* pResult) {
    *pResult = (m_lastHitFlags & TVHT_ONITEMSTATEICON) ? 1 : 0;
    // TRUE ends the reflected notification here, so the parent window does not receive it.
    return TRUE;
}

BOOL CTreeCtrlExt::OnKeyDownNotify(NMHDR*, LRESULT* pResult) {
    *pResult = 0;
    return TRUE;
}

INT_PTR CTreeCtrlExt::OnToolHitTest(CPoint point, TTTOOLINFOW* pTI) const {
    UINT flags = 0;
    HTREEITEM item = HitTest(point, &flags);
    if (item && (flags & TVHT_ONITEMLABEL)) {
        CRect r;
        GetItemRect(item, &r, TRUE);
        if (pTI) {
            pTI->hwnd = GetSafeHwnd();
            // The item handle serves as tool id, so moving to another item counts as a new tool
            // with its own tip.
            pTI->uId = reinterpret_cast<UINT_PTR>(item);
            // Makes the tip ask for its text when shown, which leads to OnToolTipText.
            pTI->lpszText = LPSTR_TEXTCALLBACKW;
            pTI->rect = r;
        }
        return static_cast<INT_PTR>(reinterpret_cast<UINT_PTR>(item));
    }
    return CTreeCtrl::OnToolHitTest(point, pTI);
}

BOOL CTreeCtrlExt::OnToolTipText(UINT, NMHDR* pNMHDR, LRESULT* pResult) {
    // Here the id is the tree window itself, not an item handle, so it must not be cast to one.
    if (pNMHDR->idFrom == reinterpret_cast<UINT_PTR>(GetSafeHwnd())) return FALSE;
    CStringW text;
    GetItemText(reinterpret_cast<HTREEITEM>(pNMHDR->idFrom), text);
    std::wstring wide(text.GetString());
    // szText holds 80 characters including the closing zero.
    if (wide.size() > 79) wide.resize(79);
    if (pNMHDR->code == TTN_NEEDTEXTA) {
        auto* info = reinterpret_cast<NMTTDISPINFOA*>(pNMHDR);
        std::string ansi = ZVWideToAnsi(wide);
        // Whole characters only: a double-byte character is never cut in two.
        while (ansi.size() > 79 && !wide.empty()) {
            // Shortened in wide characters and converted again, since one of them may take more
            // than one byte.
            wide.pop_back();
            ansi = ZVWideToAnsi(wide);
        }
        // At most 79 bytes plus the closing zero, which fills the buffer exactly.
        std::memcpy(info->szText, ansi.c_str(), ansi.size() + 1);
        info->lpszText = info->szText;
    } else {
        auto* info = reinterpret_cast<NMTTDISPINFOW*>(pNMHDR);
        std::copy(wide.begin(), wide.end(), info->szText);
        info->szText[wide.size()] = 0;
        info->lpszText = info->szText;
    }
    *pResult = 0;
    return TRUE;
}
