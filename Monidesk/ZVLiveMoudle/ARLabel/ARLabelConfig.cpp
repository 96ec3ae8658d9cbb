/*
 * Edits one AR label in a modal dialog and sends the result to the platform. Before the dialog
 * opens its members are filled, by RunAddLabelEditor for a new label or by FillFromLabel for a
 * change. OnInitDialog then unpacks the stored sub-content and link into the controls, and OK
 * reads the controls back, lets BuildRecord check and pack them into a SARLabelInfo, and sends
 * that record. A failed check or a refused request leaves the dialog open with its input. The
 * packing helpers work in pairs: what BuildSubContent writes, ParseSubContent reads.
 */
#include "ZVLiveMoudle/ARLabel/ARLabelConfig.h"

#include <cstring>
#include <vector>

#include "MonideskUtil.h"
#include "VideoSDKMgt/VideoSDKMgt.h"
#include "ZVAfxGdi.h"
#include "ZVCaptureAudio/LabelFont.h"
#include "ZVDataMgt/TreeDataMgt.h"
#include "ZVGdiPlus.h"
#include "ZVLiveMoudle/ARLabel/ARBaseViewDlg.h"
#include "ZVLiveMoudle/LiveMonitor/RealPlayDlg.h"
#include "ZVLiveMoudle/LiveMonitor/RealPlayStatic.h"
#include "ZVLiveMoudle/LiveMonitor/RealPlaySubDlg.h"
#include "MonideskBase/ClientTrace.h"
#include "ZVWin32CodePage.h"
#include "MonideskBase/StringTokenizer.h"
#include "common_ui/UiResource.h"
#include "common_ui/LibraryModal.h"

namespace ZV_Live_Moudle {

namespace {

constexpr UINT IDB_AR_DIALOG_BK = 1130;
constexpr UINT IDB_AR_OK = 1107;
constexpr const wchar_t* kNoLink = L"点击选择";
// The empty fields that precede NodeID= in a link that has no earlier prefix to keep.
constexpr const char* kNewLinkPrefix = "Ip=|WebUrl=|";

// Copies at most size - 1 bytes and always terminates. size must be at least 1, as size - 1 would
// wrap around at 0.
void CopyStringText(char* to, size_t size, const std::string& from) {
    const size_t n = std::min(from.size(), size - 1);
    std::memcpy(to, from.data(), n);
    to[n] = '\0';
}

}  // namespace

size_t Utf16Length(const std::wstring& text) {
    size_t n = 0;
    // Where wchar_t has 32 bits, a character above 0xFFFF is counted as the two units it takes in
    // UTF-16. Where it has 16 bits, such a character is already two elements, so both give the
    // same length.
    for (wchar_t c : text) n += static_cast<uint32_t>(c) > 0xFFFF ? 2 : 1;
    return n;
}

std::wstring CheckLabelInput(const std::wstring& name, const std::wstring& address, const std::wstring& phone,
                             const std::wstring& description) {
    // The first failing check decides the message. The limits are inclusive: a name of 20 units
    // passes and one of 21 fails.
    if (name.empty()) return L"标签名称不能为空！\t";
    if (Utf16Length(name) > 20) return L"标签名称不能超过20个字符！\t";
    if (Utf16Length(address) > 108) return L"地址内容不能超过108个字符！\t";
    if (Utf16Length(phone) > 11) return L"电话信息不能超过11个数字！\t";
    if (Utf16Length(description) > 108) return L"说明信息不能超过108个字符！\t";
    // The stored form separates the fields with these: one inside a field would move the next
    // field when the label is opened again.
    for (const std::wstring* field : {&address, &phone, &description}) {
        // The name is not tested, because it travels in its own field, szContent, and not in the
        // packed text.
        if (field->find_first_of(L"|=") != std::wstring::npos) return L"地址、电话和说明不能包含字符“|”或“=”！\t";
    }
    return L"";
}

// The order of the three fields matters, since ParseSubContent assigns them by position.
std::string BuildSubContent(const std::wstring& address, const std::wstring& phone, const std::wstring& description) {
    return "TagAddr=" + WideToAnsi(address) + "|Phone=" + WideToAnsi(phone) + "|Description=" +
           WideToAnsi(description);
}

// Looks at positions, not at the key names, and takes what follows the first equals sign.
// "TagAddr=Gate 3|Phone=110|Description=" gives "Gate 3", "110" and an empty text. All three
// pointers must be valid.
void ParseSubContent(const std::string& subContent, std::wstring* address, std::wstring* phone,
                     std::wstring* description) {
    std::vector<std::string> pieces;
    SplitString(subContent, "|", pieces);
    std::wstring* fields[] = {address, phone, description};
    for (size_t i = 0; i < 3; ++i) {
        // Cleared before any test, so a missing piece or one without an equals sign gives an empty
        // field and not the caller's old text.
        fields[i]->clear();
        if (i >= pieces.size()) continue;
        const size_t eq = pieces[i].find('=');
        if (eq != std::string::npos) *fields[i] = AnsiToWide(pieces[i].substr(eq + 1));
    }
}

IMPLEMENT_DYNAMIC(CARDialogBase, CDialog)

BEGIN_MESSAGE_MAP(CARDialogBase, CDialog)
ON_WM_ERASEBKGND()
ON_WM_PAINT()
ON_WM_NCHITTEST()
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CARDialogBase::CARDialogBase(UINT nIDTemplate, CWnd* pParent, const wchar_t* title)
    : CDialog(nIDTemplate, pParent), m_title(title) {
    // m_title keeps the pointer and not a copy, so the title has to outlive the dialog; a string
    // literal does.
    ZV_Common_Ui::RegisterARTemplates();
}

// Reports the background as erased without drawing: OnPaint covers the whole client area, and
// erasing first would flicker.
BOOL CARDialogBase::OnEraseBkgnd(CDC*) {
    return TRUE;
}

// Double-buffered: the background stretched over the client area, then the title.
void CARDialogBase::OnPaint() {
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    CDC mem;
    mem.CreateCompatibleDC(&dc);
    CBitmap bitmap;
    // Made to match the window DC, because a fresh memory DC holds a monochrome bitmap and would
    // yield another one.
    bitmap.CreateCompatibleBitmap(&dc, client.Width(), client.Height());
    CBitmap* old = mem.SelectObject(&bitmap);
    {
        // The inner block ends the life of the Graphics before BitBlt copies the bitmap, so its
        // drawing is complete.
        Gdiplus::Graphics g(mem.GetSafeHdc());
        g.SetSmoothingMode(Gdiplus::SmoothingModeNone);
        // The loaded picture belongs to this call and is freed after each paint. When it cannot be
        // loaded, a plain fill takes its place.
        if (Gdiplus::Bitmap* back = LoadPngResource(IDB_AR_DIALOG_BK)) {
            g.DrawImage(back, 0, 0, client.Width(), client.Height());
            delete back;
        } else {
            Gdiplus::SolidBrush fill(Gdiplus::Color(0xFFE8EEF6));
            g.FillRectangle(&fill, 0, 0, client.Width(), client.Height());
        }
        Gdiplus::Font* font = CreateLabelFont(18.0f);
        Gdiplus::SolidBrush black(Gdiplus::Color(0xFF000000));
        Gdiplus::StringFormat format;
        g.DrawString(m_title, -1, font,
                     Gdiplus::RectF(static_cast<float>(client.left + 2), static_cast<float>(client.top + 10),
                                    static_cast<float>(client.Width()), 20.0f),
                     &format, &black);
        delete font;
    }
    dc.BitBlt(0, 0, client.Width(), client.Height(), &mem, 0, 0, SRCCOPY);
    // The bitmap is destroyed before the memory DC, being declared after it, and must not be
    // selected at that moment.
    mem.SelectObject(old);
}

LRESULT CARDialogBase::OnNcHitTest(CPoint point) {
    const LRESULT hit = CDialog::OnNcHitTest(point);
    // Windows moves a window that is dragged by its caption, so reporting the body as caption
    // makes the whole background a handle. The child controls do their own hit tests and still get
    // their clicks.
    return hit == HTCLIENT ? HTCAPTION : hit;
}

HBRUSH CARDialogBase::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    if (nCtlColor != CTLCOLOR_STATIC) return CDialog::OnCtlColor(pDC, pWnd, nCtlColor);
    pDC->SetTextColor(RGB(0, 0, 0));
    pDC->SetBkMode(TRANSPARENT);
    return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
}

IMPLEMENT_DYNAMIC(CARLabelConfig, CARDialogBase)

BEGIN_MESSAGE_MAP(CARLabelConfig, CARDialogBase)
ON_BN_CLICKED(IDC_AR_OK, &CARLabelConfig::OnBnClickedButtonOK)
ON_BN_CLICKED(IDC_AR_CANCEL, &CARLabelConfig::OnBnClickedButtonCancel)
END_MESSAGE_MAP()

CARLabelConfig::CARLabelConfig(CWnd* pParent)
    : CARDialogBase(ZV_Common_Ui::IDD_AR_LABEL_CONFIG, pParent, L"增强现实标签配置") {
    Reset();
}

CARLabelConfig::~CARLabelConfig() {
    Reset();
}

// Leaves m_strNodeId, m_nDisplayMode and m_nARAbility alone: they describe the pane and not the
// label.
void CARLabelConfig::Reset() {
    std::fill(std::begin(m_pointX), std::end(m_pointX), 0);
    std::fill(std::begin(m_pointY), std::end(m_pointY), 0);
    m_nOperation = AR_LABEL_JUMP;
    m_nLabelId = -1;
    m_hVideoWindow = nullptr;
    m_nLabelType = 0;
    m_nPointCount = 0;
    m_strName.Empty();
    m_strAddress.Empty();
    m_strPhone.Empty();
    m_strDescription.Empty();
    m_strSubContent.clear();
    m_strLinkNode.clear();
    m_strLinkPrefix.clear();
    m_strLink.clear();
    m_strCmdLine.clear();
}

// Has to run before the dialog opens, because OnInitDialog derives the address, phone, description
// and link node from the texts stored here.
void CARLabelConfig::FillFromLabel(const SARLabelInfo& label, int operation) {
    auto text = [](const char* s, size_t size) { return std::string(s, strnlen(s, size)); };
    m_strName = AnsiToWide(text(label.szContent, sizeof label.szContent)).c_str();
    m_strSubContent = text(label.szSubContent, sizeof label.szSubContent);
    m_strLink = text(label.szLink, sizeof label.szLink);
    m_strCmdLine = text(label.szCmdLine, sizeof label.szCmdLine);
    m_nLabelType = label.enType;
    // The count comes from the record and indexes arrays of kMaxLabelPoints, so it is clamped at
    // both ends.
    m_nPointCount = std::max(0, std::min(label.iPosNum, kMaxLabelPoints));
    for (int i = 0; i < m_nPointCount; ++i) {
        m_pointX[i] = label.points[i].x;
        m_pointY[i] = label.points[i].y;
    }
    m_nLabelId = label.iLableID;
    m_nOperation = operation;
}

void CARLabelConfig::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_AR_OK, m_btnOK);
    DDX_Control(pDX, IDC_AR_CANCEL, m_btnCancel);
    DDX_Control(pDX, IDC_AR_LINK_PICKER, m_linkPicker);
    DDX_Text(pDX, IDC_AR_NAME, m_strName);
    DDX_Text(pDX, IDC_AR_ADDRESS, m_strAddress);
    DDX_Text(pDX, IDC_AR_PHONE, m_strPhone);
    DDX_Text(pDX, IDC_AR_DESCRIPTION, m_strDescription);
}

BOOL CARLabelConfig::OnInitDialog() {
    // The base call runs DoDataExchange, which attaches the buttons and the picker; they cannot be
    // used before that.
    CDialog::OnInitDialog();
    m_btnOK.SetImage(IDB_AR_OK);
    m_btnCancel.SetImage(IDB_AR_CLOSE);
    std::wstring address, phone, description;
    ParseSubContent(m_strSubContent, &address, &phone, &description);
    m_strAddress = address.c_str();
    m_strPhone = phone.c_str();
    m_strDescription = description.c_str();
    m_strLinkPrefix.clear();
    m_strLinkNode.clear();
    // Without NodeID= both parts stay empty, and BuildRecord falls back to the prefix of a new
    // link.
    if (m_strLink.find("NodeID=") != std::string::npos) SplitNodeIDText(m_strLink, m_strLinkNode, m_strLinkPrefix);
    m_linkPicker.m_selectedId = m_strLinkNode;
    std::string nodeName;
    if (!m_strLinkNode.empty()) nodeName = CTreeDataMgt::GetInstance()->GetNodeName(m_strLinkNode);
    // A node whose name is not found shows the prompt text, but its id stays selected and is sent
    // again on OK.
    m_linkPicker.SetWindowText(nodeName.empty() ? CStringW(kNoLink) : CStringW(AnsiToWide(nodeName).c_str()));
    // The exchange in the base call ran before the sub-content was parsed, so a second one brings
    // the parsed texts into the edits.
    UpdateData(FALSE);
    // In these two display modes the editor is made topmost and centred on the primary screen.
    // With a screen 1920 wide and a dialog 600 wide, left is 960 - 300 = 660.
    if (m_nDisplayMode == 2 || m_nDisplayMode == 3) {
        CRect rc;
        GetWindowRect(&rc);
        const int left = GetSystemMetrics(SM_CXSCREEN) / 2 - rc.Width() / 2;
        const int top = GetSystemMetrics(SM_CYSCREEN) / 2 - rc.Height() / 2;
        SetWindowPos(&CWnd::wndTopMost, left, top, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    }
    // Below ability 3 the dialog is for viewing: OK and all inputs are disabled, and cancel
    // remains usable.
    if (m_nARAbility < 3) {
        for (UINT id : {IDC_AR_OK, IDC_AR_LINK_PICKER, IDC_AR_NAME, IDC_AR_ADDRESS, IDC_AR_PHONE, IDC_AR_DESCRIPTION})
            if (CWnd* w = GetDlgItem(id)) w->EnableWindow(FALSE);
    }
    return TRUE;
}

BOOL CARLabelConfig::PreTranslateMessage(MSG* pMsg) {
    // Neither Ctrl+V nor the letter v reaches the edits.
    if (pMsg->message == WM_KEYDOWN && pMsg->wParam == 0x56) return TRUE;
    return CDialog::PreTranslateMessage(pMsg);
}

const wchar_t* CARLabelConfig::OperationCaption() const {
    return m_nOperation == AR_LABEL_ADD ? L"添加标签" : L"修改标签";
}

bool CARLabelConfig::BuildRecord(SARLabelInfo* record) {
    // Clears the whole record, so texts and points that are not set below go out as zeros.
    std::memset(record, 0, sizeof *record);
    const std::wstring name = m_strName.GetString(), address = m_strAddress.GetString(),
                       phone = m_strPhone.GetString(), description = m_strDescription.GetString();
    const std::wstring failed = CheckLabelInput(name, address, phone, description);
    if (!failed.empty()) {
        ZV_Common_Ui::LibraryMessageBox(m_hWnd, failed.c_str(), L"标签配置", MB_OK);
        return false;
    }
    // For the other operations the record stays all zero once the checks have passed.
    if (m_nOperation != AR_LABEL_ADD && m_nOperation != AR_LABEL_CHANGE) return true;
    record->enType = m_nLabelType;
    // A new label has no id yet and sends -1; a change names the label it replaces.
    record->iLableID = m_nOperation == AR_LABEL_ADD ? -1 : m_nLabelId;
    record->iLevel = m_nOperation == AR_LABEL_ADD ? 10 : 0;
    record->iPosNum = std::max(0, std::min(m_nPointCount, kMaxLabelPoints));
    for (int i = 0; i < record->iPosNum; ++i) record->points[i] = ARLabelPoint{m_pointX[i], m_pointY[i]};
    // The editor has no control for the command line, so a change carries the old one over instead
    // of wiping it.
    if (m_nOperation == AR_LABEL_CHANGE) CopyStringText(record->szCmdLine, sizeof record->szCmdLine, m_strCmdLine);
    CopyStringText(record->szContent, sizeof record->szContent, WideToAnsi(name));
    CopyStringText(record->szSubContent, sizeof record->szSubContent, BuildSubContent(address, phone, description));
    // The picker holds the current choice while its window exists; without a window the stored
    // node id is used.
    m_strLinkNode = m_linkPicker.GetSafeHwnd() ? m_linkPicker.m_selectedId : m_strLinkNode;
    if (!m_strLinkNode.empty()) {
        int platform = 0, domain = 0, device = 0, channel = 0, nodeType = 0;
        ParseNodeID(m_strLinkNode.c_str(), &platform, &domain, &device, &channel, &nodeType);
        // A node id without a device names a domain, which cannot be linked as a video. The record
        // is already partly filled here, so the caller must not send it after false.
        if (device <= 0) {
            ZV_Common_Ui::LibraryMessageBox(m_hWnd, L"关联视频不能选择域！请重新选择。", OperationCaption(),
                                            MB_OK);
            return false;
        }
    }
    std::string prefix = kNewLinkPrefix;
    // A change keeps the other link fields as they were. A new label without a linked video gets
    // "Ip=|WebUrl=|NodeID=".
    if (m_nOperation == AR_LABEL_CHANGE && !m_strLinkPrefix.empty()) prefix = m_strLinkPrefix;
    CopyStringText(record->szLink, sizeof record->szLink, prefix + "NodeID=" + m_strLinkNode);
    return true;
}

void CARLabelConfig::OnBnClickedButtonOK() {
    // BuildRecord reads the members and not the controls, so the edits have to be fetched first.
    UpdateData(TRUE);
    SARLabelInfo record;
    if (!BuildRecord(&record)) return;
    const int rc = CVideoSDKMgt::GetInstance()->SDK_OperARLabel(m_strNodeId.c_str(), m_nOperation, record);
    CLIENT_TRACE(1, ZV_A("标签操作结果:%d,节点ID:%s"), rc, m_strNodeId.c_str());
    if (rc != 0) {
        // The input stays for another try.
        ZV_Common_Ui::LibraryMessageBox(m_hWnd, L"设备延时应答,稍后再试！\t", OperationCaption(), MB_OK);
        return;
    }
    // EndDialog only marks the modal loop to finish, so the window is hidden at once.
    ShowWindow(SW_HIDE);
    EndDialog(IDOK);
}

void CARLabelConfig::OnBnClickedButtonCancel() {
    ShowWindow(SW_HIDE);
    EndDialog(IDCANCEL);
}

// Returns when the dialog is closed. The points are copied in and cut to kMaxLabelPoints; the last
// parameter is not used.
int RunAddLabelEditor(CRealPlaySubDlg* pane, int kind, const std::vector<CPoint>& points, void*) {
    if (!pane) return IDCANCEL;
    CARLabelConfig editor(pane);
    editor.m_nOperation = AR_LABEL_ADD;
    editor.m_nLabelType = kind;
    editor.m_nPointCount = static_cast<int>(std::min<size_t>(points.size(), kMaxLabelPoints));
    for (int i = 0; i < editor.m_nPointCount; ++i) {
        editor.m_pointX[i] = points[static_cast<size_t>(i)].x;
        editor.m_pointY[i] = points[static_cast<size_t>(i)].y;
    }
    editor.m_strNodeId = pane->GetNodeID();
    editor.m_hVideoWindow = pane->Surface() ? pane->Surface()->GetSafeHwnd() : nullptr;
    // Without a surface the default of 15 stays, which leaves all controls enabled.
    if (pane->Surface()) editor.m_nARAbility = pane->Surface()->m_nARAbility;
    if (CRealPlayDlg* container = pane->Container()) editor.m_nDisplayMode = container->m_nDispMode;
    return static_cast<int>(ZV_Common_Ui::RunLibraryModal(editor));
}

}  // namespace ZV_Live_Moudle
