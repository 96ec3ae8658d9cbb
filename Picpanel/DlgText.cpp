// The text dialog: its template, its font (the system font dialog) and its coloured edit.
#include "DlgText.h"

#include "PicpanelApp.h"
#include "PicpanelResource.h"

#include "ZVAfxDlgs.h"
#include "ZVWin32Base.h"
#include "ZVWin32CodePage.h"

#include <mutex>

namespace {

constexpr BYTE kGb2312Charset = 134;
constexpr int kDefaultHeight = 30;  // pixels

}  // namespace

BEGIN_MESSAGE_MAP(CDlgText, CDialog)
ON_BN_CLICKED(IDC_TEXT_FONT, &CDlgText::OnFont)
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

void CDlgText::RegisterTemplate() {
    static std::once_flag once;
    std::call_once(once, [] {
        static const ZVDLGITEM items[] = {
            {L"STATIC", L"显示的文字内容", -1, WS_VISIBLE, 0, 7, 7, 120, 10},
            {L"EDIT", L"", IDC_TEXT_EDIT,
             WS_VISIBLE | WS_TABSTOP | WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL,
             0, 7, 20, 216, 80},
            {L"BUTTON", L"字体", IDC_TEXT_FONT, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 7, 106, 50, 14},
            {L"BUTTON", L"是否显示背景色", IDC_TEXT_BACKGROUND, WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 0,
             66, 108, 100, 10},
            {L"BUTTON", L"确定", IDOK, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 118, 128, 50, 14},
            {L"BUTTON", L"取消", IDCANCEL, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 173, 128, 50, 14},
        };
        static const ZVDLGTEMPLATE tmpl{WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
                                        0,
                                        0,
                                        0,
                                        230,
                                        150,
                                        L"文字设置",
                                        L"宋体",
                                        9,
                                        items,
                                        static_cast<int>(sizeof(items) / sizeof(items[0]))};
        AfxRegisterDialogTemplate(IDD_TEXT, tmpl);
    });
}

CDlgText::CDlgText(CWnd* pParent) : CDialog(IDD_TEXT, pParent) {
    RegisterTemplate();
    m_font.lfHeight = kDefaultHeight;
    m_font.lfWeight = FW_NORMAL;
    m_font.lfCharSet = kGb2312Charset;
    CopyAnsiBounded(m_font.lfFaceName, sizeof(m_font.lfFaceName), ZV_A("宋体"), sizeof(m_font.lfFaceName));
    m_pointSize = MulDiv(kDefaultHeight, 720, 96);
}

void CDlgText::ApplyFont() {
    auto font = std::make_unique<CFont>();
    if (!font->CreateFontIndirect(&m_font)) return;
    if (CWnd* edit = GetDlgItem(IDC_TEXT_EDIT)) {
        edit->SetFont(font.get());
        edit->Invalidate();
    }
    m_editFont = std::move(font);
}

BOOL CDlgText::OnInitDialog() {
    CDialog::OnInitDialog();
    m_white.CreateSolidBrush(RGB(255, 255, 255));
    ApplyFont();
    SetDlgItemText(IDC_TEXT_EDIT, m_text.GetString());
    CheckDlgButton(IDC_TEXT_BACKGROUND, m_background ? BST_CHECKED : BST_UNCHECKED);
    return TRUE;
}

void CDlgText::OnFont() {
    CFontDialog dlg(&m_font, CF_SCREENFONTS | CF_EFFECTS | CF_INITTOLOGFONTSTRUCT, nullptr, this);
    dlg.m_cf.rgbColors = m_color;
    if (dlg.DoModal() != IDOK) return;
    dlg.GetCurrentFont(&m_font);
    m_color = dlg.GetColor();
    if (dlg.GetSize() > 0) m_pointSize = dlg.GetSize();
    ApplyFont();
}

HBRUSH CDlgText::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    if (pWnd && pWnd->GetDlgCtrlID() == IDC_TEXT_EDIT && m_white.m_hObject) {
        pDC->SetTextColor(m_color);
        pDC->SetBkColor(RGB(255, 255, 255));
        return static_cast<HBRUSH>(m_white.m_hObject);
    }
    return CDialog::OnCtlColor(pDC, pWnd, nCtlColor);
}

void CDlgText::OnOK() {
    CString text;
    GetDlgItemText(IDC_TEXT_EDIT, text);
    char bounded[ZVIMG_TEXT_MAX];
    CopyAnsiBounded(bounded, sizeof(bounded), text.GetString(), static_cast<size_t>(text.GetLength()));
    m_text = bounded;
    m_background = IsDlgButtonChecked(IDC_TEXT_BACKGROUND) == BST_CHECKED;
    CDialog::OnOK();
}
