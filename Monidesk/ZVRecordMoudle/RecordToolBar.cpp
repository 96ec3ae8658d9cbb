#include "ZVRecordMoudle/RecordToolBar.h"

#include <mutex>

#include "VideoSDKMgt/VideoSDKMgt.h"
#include "ZVAfxGdi.h"
#include "ZVGuiDialog.h"
#include "ZVRecordMoudle/LocalBarParts.h"
#include "ZVLiveMoudle/LiveMonitor/LiveVideoToolBar.h"
#include "ZVRecordMoudle/RecordPlaybackDlg.h"
#include "ZVRecordMoudle/RecordStaticExt.h"
#include "ZVRecordMoudle/RecordWndMessages.h"
#include "common_ui/WndMessages.h"

namespace ZV_Record_Moudle {

namespace {

enum Shown { SHOWN_ALWAYS, SHOWN_NEVER, SHOWN_SPLIT_ONLY };

struct ButtonSpec {
    UINT id;
    const wchar_t* text;
    UINT image;
    UINT secondImage;
    const wchar_t* tip;
    Shown shown;
};

// The table's order is the layout order.
const ButtonSpec kButtons[] = {
    {IDC_RTB_CAPTURE, L"抓图", 1062, 0, L"抓图", SHOWN_ALWAYS},
    {IDC_RTB_RATIO, L"自适应", 1063, 0, L"原始比例", SHOWN_ALWAYS},
    {IDC_RTB_ZOOM, L"数字缩放", 1049, 0, L"开启数字缩放", SHOWN_SPLIT_ONLY},
    {IDC_RTB_SLICE, L"切片", 1053, 0, L"切片", SHOWN_NEVER},
    {IDC_RTB_DOWNLOAD, L"录像下载", 1052, 0, L"录像下载", SHOWN_NEVER},
    {IDC_RTB_ALARM_PUSH, L"警情推送", 1054, 0, L"警情推送", SHOWN_NEVER},
    {IDC_RTB_AR, L"开启增强现实", 1113, 0, L"开启增强现实", SHOWN_NEVER},
    {IDC_RTB_BURST, L"连续抓图", 1174, 1176, L"开启连续抓图", SHOWN_NEVER},
    {IDC_RTB_SOUND, L"打开声音", 1182, 1181, L"开启声音", SHOWN_ALWAYS},
};

std::vector<ZVDLGITEM> TemplateItems() {
    std::vector<ZVDLGITEM> items;
    short x = 4;
    for (const ButtonSpec& b : kButtons) {
        items.push_back({L"BUTTON", b.text, static_cast<int>(b.id), WS_VISIBLE | BS_PUSHBUTTON, 0, x, 8, 40, 14});
        x = static_cast<short>(x + 48);
    }
    return items;
}

void RegisterTemplate() {
    static std::once_flag once;
    std::call_once(once, [] {
        static const std::vector<ZVDLGITEM> items = TemplateItems();
        const ZVDLGTEMPLATE bar{DS_SETFONT | WS_POPUP, 0, 0, 0, 446, 33, L"", L"MS Shell Dlg", 8,
                                items.data(), static_cast<int>(items.size())};
        ZVGui_RegisterDialogTemplate(ZVGuiThisModule(), IDD_RECORD_TOOLBAR, &bar);
    });
}

}  // namespace

CRecordToolBar::CRecordToolBar(CRecordPlaySubDlg* owner)
    : CVideoToolBar(IDD_RECORD_TOOLBAR, owner), pane(owner) {
    RegisterTemplate();
    for (const ButtonSpec& b : kButtons) m_slots.push_back(new Slot{b.id, {}});
}

CRecordToolBar::~CRecordToolBar() {
    if (m_hWnd) DestroyWindow();
    for (Slot* s : m_slots) delete s;
}

BOOL CRecordToolBar::CreateBar() {
    return Create(IDD_RECORD_TOOLBAR, pane);
}

CImageButton* CRecordToolBar::Button(UINT id) {
    for (Slot* s : m_slots)
        if (s->id == id) return &s->button;
    return nullptr;
}

void CRecordToolBar::DoDataExchange(CDataExchange* pDX) {
    CVideoToolBar::DoDataExchange(pDX);
    for (Slot* s : m_slots) DDX_Control(pDX, static_cast<int>(s->id), s->button);
}

BOOL CRecordToolBar::OnInitDialog() {
    CVideoToolBar::OnInitDialog();
    ModifyStyle(WS_POPUP, WS_CHILD);
    ModifyStyleEx(0, WS_EX_LAYERED);
    ::SetLayeredWindowAttributes(m_hWnd, 0, kRecordToolBarAlpha, LWA_ALPHA);
    for (size_t i = 0; i < m_slots.size(); ++i) {
        CImageButton& button = m_slots[i]->button;
        button.SetImage(kButtons[i].image, kButtons[i].secondImage);
        button.SetToolTipText(kButtons[i].tip);
        buttonOrder.push_back(&button);
    }
    layoutReady = true;
    return TRUE;
}

void CRecordToolBar::Post(UINT message) {
    if (m_hWnd) PostMessage(message, 0, 0);
}

void CRecordToolBar::Layout() {
    if (!m_hWnd) return;
    if (CImageButton* b = Button(IDC_RTB_AR)) b->SetToolTipText(arOn ? L"关闭增强现实" : L"开启增强现实");
    if (CImageButton* b = Button(IDC_RTB_ZOOM)) b->SetToolTipText(zoomOn ? L"关闭数字缩放" : L"开启数字缩放");
    const CRecordPlaybackDlg* set = pane ? pane->m_pWindowSet : nullptr;
    const bool fullScreen = set && set->IsFullScreen();
    for (size_t i = 0; i < m_slots.size(); ++i) {
        const Shown shown = kButtons[i].shown;
        m_slots[i]->button.m_bShow = shown == SHOWN_ALWAYS || (shown == SHOWN_SPLIT_ONLY && !fullScreen);
    }
    std::vector<CWnd*> visible;
    for (CWnd* w : buttonOrder) {
        if (w->GetSafeHwnd()) w->ShowWindow(SW_HIDE);
        if (static_cast<CImageButton*>(w)->m_bShow) visible.push_back(w);
    }
    CRect rc;
    GetClientRect(&rc);
    const ZV_Live_Moudle::ToolBarPlacement p =
        ZV_Live_Moudle::LayoutToolBar(rc.Width(), static_cast<int>(visible.size()));
    for (int i = 0; i < p.count; ++i) {
        CWnd* b = visible[static_cast<size_t>(i)];
        if (!b->GetSafeHwnd()) continue;
        b->MoveWindow((p.gap + 20) * i + p.margin, 8, 20, 16, FALSE);
        b->ShowWindow(SW_SHOW);
    }
    Invalidate();
}

void CRecordToolBar::PostToPane(UINT message, LPARAM lParam) {
    if (pane && pane->GetSafeHwnd()) pane->PostMessage(message, 0, lParam);
}

void CRecordToolBar::ToggleSound() {
    CImageButton* button = Button(IDC_RTB_SOUND);
    HWND surface = pane ? pane->PlayHandle() : nullptr;
    const bool login = CVideoSDKMgt::GetInstance()->GetVODSvrHandle() != 0;
    if (!soundOn) {
        // 2: the platform playback streams.
        const int rc = surface && login ? ROZediv_SDK_VoiceListening(surface, 1, 2) : -1;
        soundOn = rc == 0;
    } else if (surface && login && ROZediv_SDK_VoiceListening(surface, 0, 2) == 0) {
        soundOn = false;
    }
    if (button) {
        button->SetPressed(soundOn ? TRUE : FALSE);
        button->SetToolTipText(soundOn ? L"关闭声音" : L"打开声音");
    }
}

void CRecordToolBar::OnButton(UINT id) {
    CImageButton* button = Button(id);
    switch (id) {
        case IDC_RTB_CAPTURE:
            PostToPane(WM_ZV_CAPTURE_REQ, 0);
            break;
        case IDC_RTB_RATIO:
            PostToPane(WM_ZV_VIDEO_RATIO, ratioOn ? 0 : 1);
            if (button) button->SetToolTipText(ratioOn ? L"原始比例" : L"自适应比例");
            ratioOn = !ratioOn;
            break;
        case IDC_RTB_ZOOM:
            PostToPane(WM_ZV_TOGGLE_ZOOM, zoomOn ? 0 : 1);
            if (button) button->SetToolTipText(zoomOn ? L"开启数字缩放" : L"关闭数字缩放");
            zoomOn = !zoomOn;
            break;
        case IDC_RTB_AR:
            if (arOn) {
                PostToPane(WM_ZV_AR_OFF, 0);
                if (button) button->SetToolTipText(L"开启增强现实");
                arOn = false;
            } else if (zoomOn) {
                MessageBox(L"请先关闭数字缩放", L"提示", MB_OK);
            } else {
                PostToPane(WM_ZV_AR_ON, 0);
                if (button) button->SetToolTipText(L"关闭增强现实");
                arOn = true;
            }
            break;
        case IDC_RTB_SLICE:
            if (pane) pane->NotifyPaneAction("RecordSlice");
            break;
        case IDC_RTB_DOWNLOAD:
            if (pane && button && button->IsWindowEnabled()) pane->NotifyPaneAction("DownLoad");
            break;
        case IDC_RTB_ALARM_PUSH:
            if (pane && button && button->IsWindowEnabled()) pane->NotifyPaneAction("CasesMessageSend");
            break;
        case IDC_RTB_BURST:
            if (!burstOn) {
                if (pane) pane->StartBurstCapture();
                if (button) {
                    button->SetPressed(TRUE);
                    button->SetToolTipText(L"关闭连续抓图");
                }
            } else {
                if (pane) pane->StopBurstCapture();
                if (button) {
                    button->SetPressed(FALSE);
                    button->SetToolTipText(L"开启连续抓图");
                }
            }
            burstOn = !burstOn;
            break;
        case IDC_RTB_SOUND:
            ToggleSound();
            break;
        default:
            break;
    }
}

void CRecordToolBar::OnMouseLeaveBar() {
    leaveTracked = false;
    if (CursorOutside(this)) {
        mouseOver = false;
        if (pane) pane->HideToolBarIfOutside(0);
    }
}

BOOL CRecordToolBar::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    switch (message) {
        case WM_COMMAND:
            if (HIWORD(wParam) == BN_CLICKED && Button(LOWORD(wParam))) {
                OnButton(LOWORD(wParam));
                if (pResult) *pResult = 0;
                return TRUE;
            }
            break;
        case WM_SIZE:
        case WM_WINDOWPOSCHANGED:
            if (layoutReady) Layout();
            break;
        case WM_ERASEBKGND:
        case WM_PAINT:
            return PaintBlackBackground(this, message, wParam, pResult) ? TRUE : FALSE;
        case WM_CTLCOLORSTATIC: {
            HDC dc = reinterpret_cast<HDC>(wParam);
            ::SetTextColor(dc, RGB(255, 255, 255));
            ::SetBkMode(dc, TRANSPARENT);
            if (pResult) *pResult = reinterpret_cast<LRESULT>(GetStockObject(HOLLOW_BRUSH));
            return TRUE;
        }
        case WM_MOUSEMOVE: {
            const BOOL handled = CVideoToolBar::OnWndMsg(message, wParam, lParam, pResult);
            mouseOver = true;
            if (!leaveTracked) {
                TRACKMOUSEEVENT tme{sizeof tme, TME_LEAVE | TME_HOVER, m_hWnd, 10};
                leaveTracked = ::TrackMouseEvent(&tme) != FALSE;
            }
            return handled;
        }
        case WM_MOUSEHOVER:
            leaveTracked = false;
            mouseOver = true;
            break;
        case WM_MOUSELEAVE:
        case WM_ZV_IMAGE_BUTTON_LEAVE: {
            const BOOL handled = CVideoToolBar::OnWndMsg(message, wParam, lParam, pResult);
            OnMouseLeaveBar();
            return handled;
        }
        default:
            break;
    }
    return CVideoToolBar::OnWndMsg(message, wParam, lParam, pResult);
}

}  // namespace ZV_Record_Moudle
