/*
 * Shows the labels in m_labels as a list and a combo and sends a jump request for the one chosen.
 * The caller sets m_labels and m_strNodeId before the modal run; OnInitDialog then shows the full
 * set, and a search refills both controls from that same set. List row n and combo entry n stand
 * for the same label, which holds only while the combo keeps insertion order. The label id travels
 * as item data from Fill to the jump handler.
 */
#include "ZVLiveMoudle/ARLabel/QueryARLabelDlg.h"

#include <cstring>

#include "MonideskUtil.h"
#include "VideoSDKMgt/VideoSDKMgt.h"
#include "ZVAfxGdi.h"
#include "ZVLiveMoudle/ARLabel/ARBaseViewDlg.h"
#include "MonideskBase/ClientTrace.h"
#include "ZVWin32CodePage.h"
#include "common_ui/LibraryModal.h"

namespace ZV_Live_Moudle {

namespace {

constexpr UINT IDB_AR_JUMP = 1126;

// strnlen stops at the end of the array, so a name that fills szContent without a terminator is
// still read within bounds.
std::string Content(const SARLabelQueryItem& label) {
    return std::string(label.szContent, strnlen(label.szContent, sizeof label.szContent));
}

}  // namespace

std::vector<SARLabelQueryItem> FilterLabels(const std::vector<SARLabelQueryItem>& labels, const std::string& keyword) {
    if (keyword.empty()) return labels;
    std::vector<SARLabelQueryItem> kept;
    for (const SARLabelQueryItem& label : labels) {
        if (Content(label).find(keyword) != std::string::npos) kept.push_back(label);
    }
    return kept;
}

IMPLEMENT_DYNAMIC(CQueryARLabelDlg, CARDialogBase)

BEGIN_MESSAGE_MAP(CQueryARLabelDlg, CARDialogBase)
ON_BN_CLICKED(IDC_AR_SEARCH, &CQueryARLabelDlg::OnBnClickedSearch)
ON_BN_CLICKED(IDC_AR_JUMP, &CQueryARLabelDlg::OnBnClickedBtnGoToLabel)
ON_NOTIFY(NM_CLICK, IDC_AR_RESULT_LIST, &CQueryARLabelDlg::OnListClick)
END_MESSAGE_MAP()

CQueryARLabelDlg::CQueryARLabelDlg(CWnd* pParent)
    : CARDialogBase(ZV_Common_Ui::IDD_AR_LABEL_QUERY, pParent, L"增强现实标签列表") {}

CQueryARLabelDlg::~CQueryARLabelDlg() = default;

void CQueryARLabelDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_AR_RESULT_LIST, m_list);
    DDX_Control(pDX, IDC_AR_JUMP_COMBO, m_combo);
    DDX_Control(pDX, IDC_AR_JUMP, m_btnJump);
    DDX_Control(pDX, IDCANCEL, m_btnClose);
}

BOOL CQueryARLabelDlg::OnInitDialog() {
    // The base call runs DoDataExchange, which attaches m_list, m_combo and the buttons; they have
    // no window before it.
    CDialog::OnInitDialog();
    m_list.SetExtendedStyle(m_list.GetExtendedStyle() | LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
    m_list.InsertColumn(0, L"标签ID", LVCFMT_CENTER, 80);
    m_list.InsertColumn(1, L"标签内容", LVCFMT_LEFT, 368);
    m_btnClose.SetImage(IDB_AR_CLOSE);
    m_btnJump.SetImage(IDB_AR_JUMP);
    CRect rc;
    GetWindowRect(&rc);
    // Centres on the primary screen: on a 1920 pixel wide screen a 600 pixel wide dialog gets left
    // = 960 - 300 = 660.
    const int left = GetSystemMetrics(SM_CXSCREEN) / 2 - rc.Width() / 2;
    const int top = GetSystemMetrics(SM_CYSCREEN) / 2 - rc.Height() / 2;
    SetWindowPos(&CWnd::wndTopMost, left, top, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
    CAutoMutex guard(&m_labelLock);
    Fill(m_labels);
    return TRUE;
}

// Rebuilds both controls from scratch. Both callers hold m_labelLock across the call, since labels
// may be m_labels itself, passed by reference.
void CQueryARLabelDlg::Fill(const std::vector<SARLabelQueryItem>& labels) {
    m_list.DeleteAllItems();
    m_combo.ResetContent();
    int row = 0;
    for (const SARLabelQueryItem& label : labels) {
        const std::wstring name = AnsiToWide(Content(label));
        m_list.InsertItem(row, std::to_wstring(label.iLableID).c_str());
        // Going through uint32_t keeps a negative id from being sign-extended to a 64-bit
        // DWORD_PTR: -1 is stored as 0xFFFFFFFF, and the jump handler's casts turn it back into
        // -1.
        m_list.SetItemData(row, static_cast<DWORD_PTR>(static_cast<uint32_t>(label.iLableID)));
        m_list.SetItemText(row, 1, name.c_str());
        const int entry = m_combo.AddString(name.c_str());
        m_combo.SetItemData(entry, static_cast<DWORD_PTR>(static_cast<uint32_t>(label.iLableID)));
        ++row;
    }
    // With no labels this selects nothing, GetCurSel stays negative and the jump handler returns
    // early.
    m_combo.SetCurSel(0);
}

void CQueryARLabelDlg::OnBnClickedSearch() {
    CStringW keyword;
    if (CWnd* edit = GetDlgItem(IDC_AR_KEYWORD)) edit->GetWindowText(keyword);
    CAutoMutex guard(&m_labelLock);
    // The filter starts from the full m_labels, not from the rows on show, so a second search is
    // not narrowed by the first and an empty keyword brings back every label.
    Fill(FilterLabels(m_labels, WideToAnsi(keyword.GetString())));
}

void CQueryARLabelDlg::OnListClick(NMHDR*, LRESULT* pResult) {
    const int row = m_list.GetNextItem(-1, LVNI_SELECTED);
    // Uses the row number as the combo index. A click that leaves no row selected gives -1 and
    // keeps the combo's choice.
    if (row >= 0) m_combo.SetCurSel(row);
    if (pResult) *pResult = 0;
}

void CQueryARLabelDlg::OnBnClickedBtnGoToLabel() {
    const int entry = m_combo.GetCurSel();
    // Nothing to jump to: the combo is empty or has no choice.
    if (entry < 0) return;
    SARLabelInfo record;
    // The request carries nothing but the label id; every other field goes out as zero.
    std::memset(&record, 0, sizeof record);
    record.iLableID = static_cast<int32_t>(static_cast<uint32_t>(m_combo.GetItemData(entry)));
    const int rc = CVideoSDKMgt::GetInstance()->SDK_OperARLabel(m_strNodeId.c_str(), AR_LABEL_JUMP, record);
    // A failed jump is reported but does not keep the dialog open: it still ends with IDOK below.
    if (rc != 0) ZV_Common_Ui::LibraryMessageBox(m_hWnd, L"标签跳转失败！\t", L"标签跳转", MB_OK);
    CLIENT_TRACE(1, ZV_A("标签跳转ID:%d 结果:%d 节点ID:%s"), record.iLableID, rc, m_strNodeId.c_str());
    ShowWindow(SW_HIDE);
    EndDialog(IDOK);
}

void CQueryARLabelDlg::OnOK() {
    ShowWindow(SW_HIDE);
    CDialog::OnOK();
}

void CQueryARLabelDlg::OnCancel() {
    ShowWindow(SW_HIDE);
    CDialog::OnCancel();
}

}  // namespace ZV_Live_Moudle
