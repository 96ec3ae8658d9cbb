#pragma once
// CCircleChannelSelectDlg: the channel picker of the group editor: the organisation tree with
// check boxes. The caller sets m_channels (the group's channels) and runs it modally; on IDOK
// with m_nConfirmed set, m_channels holds the ticked video channels in tree order.
#include <string>
#include <vector>

#include "ZVDataMgt/TreeDataMgt.h"
#include "ZVLiveMoudle/CircleGroup/BaseDlg.h"
#include "common_ui/TreeCtrlExt.h"

namespace ZV_Live_Moudle {

class CCircleChannelSelectDlg : public CBaseDlg {
public:
    explicit CCircleChannelSelectDlg(CWnd* pParent = nullptr);
    ~CCircleChannelSelectDlg() override;

    BOOL OnInitDialog() override;
    void OnOK() override {}
    // Adds a node under its parent (slot: the node copy's tree-item slot of this dialog).
    void InsertTreeItem(const std::string& nodeId, const std::string& parentId, int slot);

    // The copy of the tree cache's nodes the dialog shows.
    TreeNodeMap& NodeCopy() { return m_nodes; }

    CTreeCtrlExt m_tree;
    std::vector<std::string> m_channels;
    int m_nConfirmed = 0;

    static constexpr int kTreeSlot = 1;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    afx_msg void OnConfirm();
    afx_msg void OnCancelButton();
    afx_msg LRESULT OnCheckChannels(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()

private:
    void AddChildren(const std::string& parentId);
    void Collect(HTREEITEM item);

    CImageList* m_pImages = nullptr;
    CImageList* m_pStateImages = nullptr;
    TreeNodeMap m_nodes;
    TreeOrderIndex m_order;
    TreeChildIndex m_children;
};

}  // namespace ZV_Live_Moudle
