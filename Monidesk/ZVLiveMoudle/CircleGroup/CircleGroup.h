#pragma once
// CCircleGroup: the tour group editor. It works on the scheme editor's group table in place: the
// caller sets the table (SetGroupTable), runs it modally and reads m_nSaved afterwards.
#include <optional>
#include <set>

#include "ZVLiveMoudle/CircleGroup/BaseDlg.h"
#include "ZVLiveMoudle/CircleGroup/CircleGroupData.h"
#include "common_ui/ListCtrlEx.h"

namespace ZV_Live_Moudle {

class CCircleGroup : public CBaseDlg {
public:
    explicit CCircleGroup(CWnd* pParent = nullptr);

    // The table edited; its GroupIDs become the used ids.
    void SetGroupTable(CircleGroupTable* table);
    BOOL OnInitDialog() override;
    void OnOK() override {}

    int m_nSaved = 0;
    CListCtrlEx m_groupList;
    CListCtrlEx m_channelList;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    afx_msg void OnClickGroupList(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg void OnDblClickGroupList(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg LRESULT OnEditCommit(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnRowMoved(WPARAM wParam, LPARAM lParam);
    afx_msg void OnAddGroup();
    afx_msg void OnDeleteGroups();
    afx_msg void OnPickChannels();
    afx_msg void OnRemoveChannels();
    afx_msg void OnUp();
    afx_msg void OnDown();
    afx_msg void OnCheckAll();
    afx_msg void OnSave();
    afx_msg void OnCancelEdit();
    DECLARE_MESSAGE_MAP()

private:
    SCircleGroup* Current();
    void ShowChannels(int row);
    void SwapChannels(int a, int b);

    CircleGroupTable* m_pGroups = nullptr;
    std::set<int> m_usedIds;
    std::optional<int> m_current;  // GroupID of the current group
};

}  // namespace ZV_Live_Moudle
