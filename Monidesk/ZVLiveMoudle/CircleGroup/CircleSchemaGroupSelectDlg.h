#pragma once
// CCircleSchemaGroupSelectDlg: picks the groups of one tour scheme. The caller sets the scheme and
// a copy of the group table (SetSchemaInfo), runs it modally and reads m_result: the ticked
// GroupIDs on IDOK, the scheme's own GroupIDs otherwise.
#include <set>

#include "ZVLiveMoudle/CircleGroup/BaseDlg.h"
#include "ZVLiveMoudle/CircleGroup/CircleGroupData.h"
#include "common_ui/ListCtrlEx.h"

namespace ZV_Live_Moudle {

class CCircleSchemaGroupSelectDlg : public CBaseDlg {
public:
    explicit CCircleSchemaGroupSelectDlg(CWnd* pParent = nullptr);

    void SetSchemaInfo(SCircleSchema* schema, const CircleGroupTable& groups);
    BOOL OnInitDialog() override;
    void OnOK() override {}

    CListCtrlEx m_groupList;
    std::set<int> m_result;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    afx_msg void OnConfirm();
    afx_msg void OnCancelChoice();
    afx_msg void OnClose();
    DECLARE_MESSAGE_MAP()

private:
    SCircleSchema* m_pSchema = nullptr;
    CircleGroupTable m_groups;
    std::set<int> m_start;
};

}  // namespace ZV_Live_Moudle
