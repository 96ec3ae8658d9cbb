#pragma once
// CCheckComboBox: an owner-drawn button that looks like a drop-down list. Pressing it drops down
// CCustomTree, a popup tree of the device-tree cache (the first top-level node and everything
// under it); a double click on an item picks that node: the button keeps its id in m_selectedId
// and shows its name. At most one popup is open in the process. While one is open, the window
// procedure of the owning button's parent is replaced, so that moving the parent, clicking in it
// or a command in it closes the popup; each parent's own procedure is kept apart, so pickers in
// different dialogs never put back each other's.
#include <string>

#include "ZVAfx.h"
#include "ZVAfxCmn.h"
#include "ZVAfxCtrl.h"
#include "ZVDataMgt/TreeDataMgt.h"

class CCheckComboBox;

class CCustomTree : public CTreeCtrl {
public:
    // The record slot that keeps each node's item in the tree's own copy of the nodes.
    static constexpr int kItemSlot = 5;

    CCustomTree() = default;

    void SetupImageLists();
    // Copies the cache's indexes and fills the tree; an absent or empty cache leaves it empty.
    void LoadTree();
    // The id of the node whose item it is; empty when none.
    std::string FindNodeId(HTREEITEM item) const;

    CCheckComboBox* m_owner = nullptr;
    CStringW m_selectedText;

protected:
    afx_msg void OnLButtonDblClk(UINT nFlags, CPoint point);
    DECLARE_MESSAGE_MAP()

private:
    void AddChildren(const std::string& parentId);
    void InsertNode(const std::string& id, const std::string& parentId);

    CImageList m_images;
    CImageList m_stateImages;
    TreeNodeMap m_nodes;
    TreeChildIndex m_children;
    TreeOrderIndex m_order;
};

class CCheckComboBox : public CButton {
public:
    static constexpr UINT kPopupId = 1000;
    static constexpr int kPopupHeight = 220;
    static constexpr int kDropButtonWidth = 16;

    CCheckComboBox() = default;
    ~CCheckComboBox() override;

    void TogglePopup();
    void ShowPopup(bool show);
    CCustomTree* GetPopup() const { return m_popup; }
    // The popup that is open in the process, or NULL.
    static CCustomTree* OpenPopup();
    static void HideOpenPopup();

    std::string m_selectedId;  // the picked node's id; empty when none
    int m_popupWidth = -1;     // the button's width, taken at the first opening

    void DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct) override;

protected:
    void PreSubclassWindow() override;
    afx_msg void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags);
    afx_msg void OnSysKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags);
    afx_msg UINT OnGetDlgCode();
    afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
    afx_msg void OnLButtonDblClk(UINT nFlags, CPoint point);
    afx_msg void OnKillFocus(CWnd* pNewWnd);
    afx_msg void OnDestroy();
    DECLARE_MESSAGE_MAP()

private:
    bool HandleKey(UINT nChar, bool alt);
    void CreatePopup();
    void PlacePopup();
    void HookParent();
    void UnhookParent();
    static LRESULT CALLBACK PopupParentProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    static bool IsCommandFromOwner(LPARAM lParam);

    CCustomTree* m_popup = nullptr;
    HWND m_hookedParent = nullptr;
    bool m_brushesMade = false;
    CBrush m_windowBrush;
    CBrush m_faceBrush;
    CBrush m_shadowBrush;
    CPen m_blackPen;
    CPen m_shadowPen;
    CPen m_whitePen;
};
