/*
 * Lets the user tick which groups belong to a scheme and returns the ticked ids in m_result. It
 * only reads the scheme: the caller passes it in before running the dialog, then applies the
 * difference itself after IDOK. The ids found at the start are kept in m_start, so cancelling can
 * hand back the original choice.
 */
#include "ZVLiveMoudle/CircleGroup/CircleSchemaGroupSelectDlg.h"

namespace ZV_Live_Moudle {

BEGIN_MESSAGE_MAP(CCircleSchemaGroupSelectDlg, CBaseDlg)
ON_BN_CLICKED(IDC_SG_OK, &CCircleSchemaGroupSelectDlg::OnConfirm)
ON_BN_CLICKED(IDC_SG_CANCEL, &CCircleSchemaGroupSelectDlg::OnCancelChoice)
ON_WM_CLOSE()
END_MESSAGE_MAP()

CCircleSchemaGroupSelectDlg::CCircleSchemaGroupSelectDlg(CWnd* pParent) : CBaseDlg(IDD_CIRCLE_SCHEMA_GROUPS, pParent) {
    m_bToolTip = false;
    SetPlaces({{IDC_SG_GROUP_LIST, 11, 24, 358, 466}, {IDC_SG_OK, 165, 495, 100, 32}, {IDC_SG_CANCEL, 270, 495, 100, 32}});
}

// Call this before the dialog runs, because OnInitDialog fills the list from these values. The
// scheme is held by pointer and must outlive the dialog; a null scheme simply leaves all boxes
// clear.
void CCircleSchemaGroupSelectDlg::SetSchemaInfo(SCircleSchema* schema, const CircleGroupTable& groups) {
    m_pSchema = schema;
    m_groups = groups;
}

void CCircleSchemaGroupSelectDlg::DoDataExchange(CDataExchange* pDX) {
    CBaseDlg::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_SG_GROUP_LIST, m_groupList);
}

BOOL CCircleSchemaGroupSelectDlg::OnInitDialog() {
    CBaseDlg::OnInitDialog();
    m_groupList.SetExtendedStyle(LVS_EX_FULLROWSELECT | LVS_EX_CHECKBOXES | LVS_EX_GRIDLINES);
    m_groupList.InsertColumn(0, L"分组名称", LVCFMT_LEFT, 295);
    m_result.clear();
    m_start.clear();
    if (m_pSchema) {
        // A negative GroupNum is clamped to 0 before the cast, so it selects nothing instead of
        // turning into a huge count.
        const size_t count = std::min(m_pSchema->Groups.size(), static_cast<size_t>(std::max(m_pSchema->GroupNum, 0)));
        for (size_t i = 0; i < count; ++i) m_start.insert(m_pSchema->Groups[i]->GroupID);
    }
    for (const auto& [id, group] : m_groups) {
        const int row = m_groupList.InsertItem(m_groupList.GetItemCount(), Wide(group->GroupName).GetString());
        m_groupList.SetItemData(row, static_cast<DWORD_PTR>(id));
        if (m_start.count(id)) m_groupList.SetCheck(row, TRUE);
    }
    SizeAndCentre(380, 533);
    return TRUE;
}

void CCircleSchemaGroupSelectDlg::OnConfirm() {
    // Rebuilt from the check boxes alone: with rows 3, 5, 8 and ticks on 3 and 8, the result is 3
    // and 8.
    m_result.clear();
    for (int row = 0; row < m_groupList.GetItemCount(); ++row) {
        if (m_groupList.GetCheck(row)) m_result.insert(static_cast<int>(m_groupList.GetItemData(row)));
    }
    EndDialog(IDOK);
}

void CCircleSchemaGroupSelectDlg::OnCancelChoice() {
    m_result = m_start;
    EndDialog(IDCANCEL);
}

void CCircleSchemaGroupSelectDlg::OnClose() {
    // Closing the window counts as cancelling, so m_result is restored here too.
    OnCancelChoice();
}

}  // namespace ZV_Live_Moudle
