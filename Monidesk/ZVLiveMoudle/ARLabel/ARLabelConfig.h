#pragma once
// CARLabelConfig: the modal editor that adds an AR label (after the user marked it on the live
// surface) or changes one (from the live AR overlay), and sends it to the platform.
// CQueryARLabelDlg is in QueryARLabelDlg.h.
#include <string>
#include <vector>

#include "ZVAfx.h"
#include "ZVAfxCmn.h"
#include "ZVLiveMoudle/ARLabel/ARLabelModel.h"
#include "common_ui/CheckComboBox.h"
#include "common_ui/GdipButton.h"

namespace ZV_Live_Moudle {

enum ARLabelOperation { AR_LABEL_ADD = 0, AR_LABEL_DELETE = 1, AR_LABEL_CHANGE = 2, AR_LABEL_JUMP = 3 };

enum ARLabelControlId : UINT {
    IDC_AR_OK = 1031,
    IDC_AR_CANCEL = 1032,
    IDC_AR_NAME = 1027,
    IDC_AR_ADDRESS = 1028,
    IDC_AR_PHONE = 1033,
    IDC_AR_DESCRIPTION = 1034,
    IDC_AR_LINK_PICKER = 1267,
    IDC_AR_KEYWORD = 1027,
    IDC_AR_SEARCH = 1268,
    IDC_AR_RESULT_LIST = 1010,
    IDC_AR_JUMP_COMBO = 1034,
    IDC_AR_JUMP = 1267,
};

// Text length in UTF-16 units, as the limits of the editor count.
size_t Utf16Length(const std::wstring& text);
// The editor's checks in order; empty when the input may be sent, else the message to show.
std::wstring CheckLabelInput(const std::wstring& name, const std::wstring& address, const std::wstring& phone,
                             const std::wstring& description);
// "TagAddr=" address "|Phone=" phone "|Description=" description, ANSI.
std::string BuildSubContent(const std::wstring& address, const std::wstring& phone, const std::wstring& description);
// The three fields of a stored sub-content; missing pieces stay empty.
void ParseSubContent(const std::string& subContent, std::wstring* address, std::wstring* phone,
                     std::wstring* description);

// The skin of both AR dialogs: the background with the title, black static texts, dragged by
// their body.
class CARDialogBase : public CDialog {
    DECLARE_DYNAMIC(CARDialogBase)
public:
    CARDialogBase(UINT nIDTemplate, CWnd* pParent, const wchar_t* title);

protected:
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    afx_msg void OnPaint();
    afx_msg LRESULT OnNcHitTest(CPoint point);
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    DECLARE_MESSAGE_MAP()
    const wchar_t* m_title;
};

class CARLabelConfig : public CARDialogBase {
    DECLARE_DYNAMIC(CARLabelConfig)
public:
    explicit CARLabelConfig(CWnd* pParent = nullptr);
    ~CARLabelConfig() override;
    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* pMsg) override;

    // The state of a change from a label of the overlay (texts, type, points).
    void FillFromLabel(const SARLabelInfo& label, int operation);
    void Reset();
    // Builds the record of the pending operation from the edits; false with the message shown
    // when a check fails.
    bool BuildRecord(SARLabelInfo* record);

    CStringW m_strName, m_strAddress, m_strPhone, m_strDescription;
    int m_nOperation = AR_LABEL_JUMP;
    int m_nLabelType = 0;
    int m_nPointCount = 0;
    int m_pointX[kMaxLabelPoints] = {};
    int m_pointY[kMaxLabelPoints] = {};
    int m_nLabelId = -1;
    HWND m_hVideoWindow = nullptr;
    std::string m_strNodeId;
    int m_nDisplayMode = 0;
    int m_nARAbility = 15;
    std::string m_strSubContent, m_strLink, m_strCmdLine;
    std::string m_strLinkPrefix, m_strLinkNode;

    CGdipButton m_btnOK;
    CGdipButton m_btnCancel;
    CCheckComboBox m_linkPicker;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    afx_msg void OnBnClickedButtonOK();
    afx_msg void OnBnClickedButtonCancel();
    DECLARE_MESSAGE_MAP()

private:
    const wchar_t* OperationCaption() const;
};

class CRealPlaySubDlg;
// The editor of a label the user marked on a live pane's surface (kind 0 point, 1 vector, 2
// region; points in label space): IDOK or IDCANCEL.
int RunAddLabelEditor(CRealPlaySubDlg* pane, int kind, const std::vector<CPoint>& points, void* user);


}  // namespace ZV_Live_Moudle
