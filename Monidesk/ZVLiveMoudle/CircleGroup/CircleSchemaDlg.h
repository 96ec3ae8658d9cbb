/*
 * Holds the editor's state in three layers: fixed choice lists, the working tables, and the
 * current selection. The selection is kept as ids plus a shared pointer to the chosen group, so it
 * does not depend on list rows that are deleted and refilled. Message handlers find their record
 * through that selection or a row's item data, change it, and leave writing to m_pData.
 */
#pragma once
// CCircleSchemaDlg: the tour scheme editor, run modally by ZV_SetCircleGroupInfo. It owns the tour
// data manager, works on copies of its two tables and saves them through it; every way of closing
// ends by writing the groups, and the schemes when their names are unique.
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ZVLiveMoudle/CircleGroup/BaseDlg.h"
#include "ZVLiveMoudle/CircleGroup/CircleGroupDataMgt.h"
#include "common_ui/ListCtrlEx.h"

namespace ZV_Live_Moudle {

struct SCircleSplitMode {
    std::string SplitName;  // UTF-8 in the table; ANSI in the records
    int XSplit;
    int YSplit;
    // Highest window number a group or channel may have in this split; larger ones are reset to -1
    // on display.
    int PaneCount;
};

class CCircleSchemaDlg : public CBaseDlg {
public:
    explicit CCircleSchemaDlg(CWnd* pParent = nullptr);
    ~CCircleSchemaDlg() override;

    BOOL OnInitDialog() override;
    // Left empty so that Enter, which MFC routes to OnOK, does not close the dialog; saving goes
    // through OnConfirm.
    void OnOK() override {}
    void ListSchemaInfo();

    // The accessors return references to the live tables, so their contents change with each edit.
    const CircleSchemaTable& Schemas() const { return m_schemas; }
    const CircleGroupTable& Groups() const { return m_groups; }
    const std::vector<CStringW>& WindowChoices() const { return m_windowChoices; }
    int Modified() const { return m_nModified; }

    CListCtrlEx m_schemaList;
    CListCtrlEx m_groupList;
    CListCtrlEx m_channelList;
    CButton m_groupRepeat;
    CButton m_channelRepeat;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    afx_msg void OnClickSchemaList(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg void OnDblClickSchemaList(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg void OnClickGroupList(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg LRESULT OnEditCommit(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnComboCommit(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnRowMoved(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnFillDrag(WPARAM wParam, LPARAM lParam);
    afx_msg void OnAddSchema();
    afx_msg void OnDeleteSchema();
    afx_msg void OnPickGroups();
    afx_msg void OnRemoveSchemaGroup();
    afx_msg void OnGroupUp();
    afx_msg void OnGroupDown();
    afx_msg void OnChannelUp();
    afx_msg void OnChannelDown();
    afx_msg void OnOpenGroupEditor();
    afx_msg void OnConfirm();
    afx_msg void OnDiscard();
    afx_msg void OnClose();
    afx_msg void OnDestroy();
    DECLARE_MESSAGE_MAP()

private:
    SCircleSchema* CurrentSchema();
    void SelectSchema(int row);
    void SelectSchemaGroup(int row);
    void SwapGroups(int a, int b);
    void SwapChannels(int a, int b);
    void ReloadSchemas();
    void Reconcile();
    void ClickRow(CListCtrl& list, int row);
    void RebuildWindowChoices(int paneCount);

    std::vector<SCircleSplitMode> m_splits;
    std::vector<CStringW> m_splitNames;
    std::vector<CStringW> m_modeNames;
    // Depends on the selected scheme's pane count and is rebuilt whenever that changes.
    std::vector<CStringW> m_windowChoices;
    CircleSchemaTable m_schemas;
    CircleGroupTable m_groups;
    // Ids taken by listed schemes; add and delete must update it together with m_schemas.
    std::set<int> m_usedSchemaIds;
    // Groups that have a row for the current scheme. OnPickGroups compares the picker's result
    // with this set.
    std::set<int> m_shownGroupIds;
    std::optional<int> m_curSchema;  // SchemaID
    std::optional<int> m_curGroup;   // GroupID
    // Points at a group inside the current scheme and must be reset when that group is removed.
    std::shared_ptr<SCircleSchemaGroup> m_curSchemaGroup;
    std::unique_ptr<CCircleGroupDataMgt> m_pData;
    int m_nModified = 0;
};

}  // namespace ZV_Live_Moudle
