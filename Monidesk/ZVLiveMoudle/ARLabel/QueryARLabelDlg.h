#pragma once
// CQueryARLabelDlg: the labels of a pane's camera, filtered by a keyword; "跳转" asks the platform
// to turn the camera to the chosen label.
#include <string>
#include <vector>

#include "ZVAfx.h"
#include "ZVAfxCmn.h"
#include "ZVLiveMoudle/ARLabel/ARLabelConfig.h"
#include "MonideskBase/LockObject.h"

namespace ZV_Live_Moudle {

// The labels whose name holds keyword (ANSI bytes, case-sensitive), in order; all for an empty one.
std::vector<SARLabelQueryItem> FilterLabels(const std::vector<SARLabelQueryItem>& labels, const std::string& keyword);

class CQueryARLabelDlg : public CARDialogBase {
    DECLARE_DYNAMIC(CQueryARLabelDlg)
public:
    explicit CQueryARLabelDlg(CWnd* pParent = nullptr);
    ~CQueryARLabelDlg() override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

    std::vector<SARLabelQueryItem> m_labels;  // filled by the pane before the modal run
    CLockObject m_labelLock;
    std::string m_strNodeId;

    CListCtrl m_list;
    CComboBox m_combo;
    CGdipButton m_btnJump;
    CGdipButton m_btnClose;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    void Fill(const std::vector<SARLabelQueryItem>& labels);
    afx_msg void OnBnClickedSearch();
    afx_msg void OnBnClickedBtnGoToLabel();
    afx_msg void OnListClick(NMHDR* pNMHDR, LRESULT* pResult);
    DECLARE_MESSAGE_MAP()
};

}  // namespace ZV_Live_Moudle
