#include "ZVLiveMoudle/LiveMonitor/LiveVideoToolBar.h"

#include <mutex>

#include "VideoSDKMgt/VideoSDKMgt.h"
#include "ZVAfxGdi.h"
#include "ZVGuiDialog.h"
#include "ZVLiveMoudle/LiveMonitor/RealPlayDlg.h"
#include "ZVLiveMoudle/LiveMonitor/RealPlaySubDlg.h"
#include "common_ui/WndMessages.h"

namespace ZV_Live_Moudle {

namespace {

enum Shown { SHOWN_ALWAYS, SHOWN_NEVER, SHOWN_SPLIT_ONLY };

struct ButtonSpec {
    UINT id;
    const wchar_t* text;
    UINT image;
    UINT pressedImage;
    const wchar_t* tip;
    Shown shown;
};

// The table's order is the layout order.
const ButtonSpec kButtons[] = {
    {IDC_TB_CAPTURE, L"抓图", 1062, 0, L"抓图", SHOWN_ALWAYS},
    {IDC_TB_RECORD, L"开始录像", 1064, 0, L"本地录像", SHOWN_ALWAYS},
    {IDC_TB_RECORD_STOP, L"停止录像", 1064, 0, L"停止本地录像", SHOWN_NEVER},
    {IDC_TB_RATIO, L"原始", 1063, 0, L"原始比例", SHOWN_ALWAYS},
    {IDC_TB_ZOOM, L"数字", 1049, 0, L"开启数字缩放", SHOWN_SPLIT_ONLY},
    {IDC_TB_ALARM_PUSH, L"警情", 1054, 0, L"警情推送", SHOWN_NEVER},
    {IDC_TB_REPLAY, L"及时", 1057, 0, L"即时回放", SHOWN_NEVER},
    {IDC_TB_MAIN_STREAM, L"主", 1056, 0, L"主码流", SHOWN_NEVER},
    {IDC_TB_SUB_STREAM, L"辅", 1061, 0, L"辅码流", SHOWN_NEVER},
    {IDC_TB_AR, L"增强现实", 1113, 0, L"开启增强现实", SHOWN_NEVER},
    {IDC_TB_TO_LIVE, L"跳转实时监控", 1072, 0, L"跳转至视频巡逻", SHOWN_NEVER},
    {IDC_TB_TO_RECORD, L"跳转录像", 1073, 0, L"跳转至录像回放", SHOWN_NEVER},
    {IDC_TB_TO_WALL, L"上墙", 1131, 0, L"视频上墙", SHOWN_NEVER},
    {IDC_TB_BURST, L"连续抓拍", 1174, 1176, L"开启连续抓图", SHOWN_NEVER},
    {IDC_TB_SOUND, L"打开声音", 1182, 1181, L"打开声音", SHOWN_ALWAYS},
};
constexpr int kButtonCount = static_cast<int>(sizeof kButtons / sizeof kButtons[0]);

std::vector<ZVDLGITEM> TemplateItems() {
    std::vector<ZVDLGITEM> items;
    short x = 4;
    for (const ButtonSpec& b : kButtons) {
        items.push_back({L"BUTTON", b.text, static_cast<int>(b.id), WS_VISIBLE | BS_PUSHBUTTON, 0, x, 8, 14, 12});
        x = static_cast<short>(x + 36);
    }
    return items;
}

void RegisterToolBarTemplate() {
    static std::once_flag once;
    std::call_once(once, [] {
        static const std::vector<ZVDLGITEM> items = TemplateItems();
        const ZVDLGTEMPLATE bar{DS_SETFONT | WS_POPUP,
                                0,
                                0,
                                0,
                                566,
                                32,
                                L"",
                                L"MS Shell Dlg",
                                8,
                                items.data(),
                                static_cast<int>(items.size())};
        ZVGui_RegisterDialogTemplate(ZVGuiThisModule(), IDD_LIVE_TOOLBAR, &bar);
    });
}

}  // namespace

ToolBarPlacement LayoutToolBar(int width, int visible) {
    ToolBarPlacement p;
    if (visible <= 0) return p;
    auto margin = [&](int n) { return (width - 30 * n + 10) / 2; };
    int n = visible;
    while (n >= 1 && margin(n) < 10) --n;
    if (n < 1) n = 1;
    p.count = n;
    p.margin = margin(n);
    p.gap = 10;
    if (n == visible && visible >= 2) {
        p.margin = 10;
        p.gap = (width - 20 * visible - 20) / (visible - 1);
    }
    return p;
}

CLiveVideoToolBar::CLiveVideoToolBar(CRealPlaySubDlg* pane)
    : CVideoToolBar(IDD_LIVE_TOOLBAR, pane), m_pPane(pane) {
    RegisterToolBarTemplate();
    for (const ButtonSpec& b : kButtons) m_slots.push_back(new Slot{b.id, {}});
}

CLiveVideoToolBar::~CLiveVideoToolBar() {
    if (m_hWnd) DestroyWindow();
    for (Slot* s : m_slots) delete s;
}

BOOL CLiveVideoToolBar::CreateBar() {
    return Create(IDD_LIVE_TOOLBAR, m_pPane);
}

CImageButton* CLiveVideoToolBar::Button(UINT id) {
    for (Slot* s : m_slots)
        if (s->id == id) return &s->button;
    return nullptr;
}

void CLiveVideoToolBar::DoDataExchange(CDataExchange* pDX) {
    CVideoToolBar::DoDataExchange(pDX);
    for (Slot* s : m_slots) DDX_Control(pDX, static_cast<int>(s->id), s->button);
}

BOOL CLiveVideoToolBar::OnInitDialog() {
    CVideoToolBar::OnInitDialog();
    ModifyStyle(WS_POPUP, WS_CHILD);
    const CRealPlayDlg* container = m_pPane ? m_pPane->Container() : nullptr;
    for (int i = 0; i < kButtonCount; ++i) {
        const ButtonSpec& b = kButtons[i];
        CImageButton& button = m_slots[static_cast<size_t>(i)]->button;
        button.SetImage(b.image, b.pressedImage);
        button.SetToolTipText(b.tip);
        if (b.id == IDC_TB_ALARM_PUSH && container && container->m_nITSAlarmPushBtn != 0) continue;
        m_buttonOrder.push_back(&button);
    }
    if (CImageButton* record = Button(IDC_TB_RECORD)) record->ShowWindow(SW_SHOW);
    if (CImageButton* stop = Button(IDC_TB_RECORD_STOP)) stop->ShowWindow(SW_HIDE);
    if (CImageButton* sound = Button(IDC_TB_SOUND)) sound->SetPressed(FALSE);
    ModifyStyleEx(0, WS_EX_LAYERED);
    ::SetLayeredWindowAttributes(m_hWnd, 0, kToolBarAlpha, LWA_ALPHA);
    m_bLayoutReady = true;
    return TRUE;
}

void CLiveVideoToolBar::SetRecordTip(const wchar_t* tip) {
    if (CImageButton* b = Button(IDC_TB_RECORD)) b->SetToolTipText(tip);
}

void CLiveVideoToolBar::SetRatioTip(const wchar_t* tip) {
    if (CImageButton* b = Button(IDC_TB_RATIO)) b->SetToolTipText(tip);
}

void CLiveVideoToolBar::Layout() {
    if (!m_hWnd) return;
    if (!m_bRecording) SetRecordTip(L"开始本地录像");
    if (!m_bZoomOn)
        if (CImageButton* b = Button(IDC_TB_ZOOM)) b->SetToolTipText(L"开始数字缩放");
    if (CImageButton* b = Button(IDC_TB_AR)) b->SetToolTipText(m_bAROn ? L"关闭增强现实" : L"开启增强现实");
    const CRealPlayDlg* container = m_pPane ? m_pPane->Container() : nullptr;
    const bool fullScreen = container && container->IsFullScreen();
    for (int i = 0; i < kButtonCount; ++i) {
        const ButtonSpec& b = kButtons[i];
        m_slots[static_cast<size_t>(i)]->button.m_bShow =
            b.shown == SHOWN_ALWAYS || (b.shown == SHOWN_SPLIT_ONLY && !fullScreen);
    }
    std::vector<CImageButton*> visible;
    for (CImageButton* b : m_buttonOrder) {
        if (b->GetSafeHwnd()) b->ShowWindow(SW_HIDE);
        if (b->m_bShow) visible.push_back(b);
    }
    CRect rc;
    GetClientRect(&rc);
    const ToolBarPlacement p = LayoutToolBar(rc.Width(), static_cast<int>(visible.size()));
    for (int i = 0; i < p.count; ++i) {
        CImageButton* b = visible[static_cast<size_t>(i)];
        if (!b->GetSafeHwnd()) continue;
        b->MoveWindow((p.gap + 20) * i + p.margin, 8, 20, 16, FALSE);
        b->ShowWindow(SW_SHOW);
    }
    Invalidate();
}

void CLiveVideoToolBar::PostToPane(UINT message, LPARAM lParam) {
    if (m_pPane && m_pPane->GetSafeHwnd()) m_pPane->PostMessage(message, 0, lParam);
}

void CLiveVideoToolBar::ToggleSound() {
    CImageButton* button = Button(IDC_TB_SOUND);
    HWND surface = m_pPane ? m_pPane->PlayHandle() : nullptr;
    int rc = -1;
    if (surface && CVideoSDKMgt::GetInstance()->HasStreamSvrLogin())
        rc = ROZediv_SDK_VoiceListening(surface, m_bSoundOn ? 0 : 1, 1);
    if (rc == 0) m_bSoundOn = !m_bSoundOn;
    if (button) {
        button->SetPressed(m_bSoundOn ? TRUE : FALSE);
        button->SetToolTipText(m_bSoundOn ? L"关闭声音" : L"打开声音");
    }
}

void CLiveVideoToolBar::OnButton(UINT id) {
    switch (id) {
        case IDC_TB_CAPTURE:
            PostToPane(WM_ZV_CAPTURE_REQ, 0);
            break;
        case IDC_TB_RECORD:
            if (!m_bRecording) {
                PostToPane(WM_ZV_LIVE_RECORD_START, 0);
                SetRecordTip(L"停止本地录像");
                m_bRecording = true;
            } else {
                PostToPane(WM_ZV_LIVE_RECORD_STOP, 0);
                SetRecordTip(L"开始本地录像");
                m_bRecording = false;
            }
            break;
        case IDC_TB_RECORD_STOP:
            PostToPane(WM_ZV_LIVE_RECORD_STOP, 0);
            m_bRecording = false;
            if (CImageButton* b = Button(IDC_TB_RECORD)) b->ShowWindow(SW_SHOW);
            if (CImageButton* b = Button(IDC_TB_RECORD_STOP)) b->ShowWindow(SW_HIDE);
            Layout();
            break;
        case IDC_TB_RATIO:
            PostToPane(WM_ZV_VIDEO_RATIO, m_bNativeRatio ? 0 : 1);
            SetRatioTip(m_bNativeRatio ? L"原始比例" : L"自适应");
            m_bNativeRatio = !m_bNativeRatio;
            break;
        case IDC_TB_ZOOM:
            if (m_bZoomOn) {
                PostToPane(WM_ZV_TOGGLE_ZOOM, 0);
                if (CImageButton* b = Button(IDC_TB_ZOOM)) b->SetToolTipText(L"开启数字缩放");
                m_bZoomOn = false;
            } else if (m_bAROn) {
                MessageBox(L"请先关闭增强现实", L"提示", MB_OK);
            } else {
                PostToPane(WM_ZV_TOGGLE_ZOOM, 1);
                if (CImageButton* b = Button(IDC_TB_ZOOM)) b->SetToolTipText(L"关闭数字缩放");
                m_bZoomOn = true;
            }
            break;
        case IDC_TB_REPLAY:
            PostToPane(WM_ZV_LIVE_REPLAY_SHOW, 0);
            break;
        case IDC_TB_AR:
            PostToPane(m_bAROn ? WM_ZV_AR_OFF : WM_ZV_AR_ON, 0);
            m_bAROn = !m_bAROn;
            break;
        case IDC_TB_TO_WALL:
            if (m_pPane) m_pPane->PushToWall();
            break;
        case IDC_TB_BURST:
            m_bBurstOn = !m_bBurstOn;
            if (CImageButton* b = Button(IDC_TB_BURST)) {
                b->SetPressed(m_bBurstOn ? TRUE : FALSE);
                b->SetToolTipText(m_bBurstOn ? L"关闭连续抓图" : L"开启连续抓图");
            }
            if (m_pPane) {
                if (m_bBurstOn)
                    m_pPane->StartBurstCapture();
                else
                    m_pPane->StopBurstCapture();
            }
            break;
        case IDC_TB_SOUND:
            ToggleSound();
            break;
        default:
            break;
    }
}

void CLiveVideoToolBar::OnMouseLeaveBar() {
    m_bLeaveTracked = false;
    POINT pt{};
    ::GetCursorPos(&pt);
    CRect rc;
    GetWindowRect(&rc);
    if (!rc.PtInRect(pt)) {
        m_bMouseOver = false;
        if (m_pPane) m_pPane->HideToolBarIfOutside(0);
    }
}

BOOL CLiveVideoToolBar::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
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
            if (m_bLayoutReady) Layout();
            break;
        case WM_ERASEBKGND: {
            CRect rc;
            GetClientRect(&rc);
            ::FillRect(reinterpret_cast<HDC>(wParam), &rc, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
            if (pResult) *pResult = TRUE;
            return TRUE;
        }
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = ::BeginPaint(m_hWnd, &ps);
            CRect rc;
            GetClientRect(&rc);
            ::FillRect(dc, &rc, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
            ::EndPaint(m_hWnd, &ps);
            if (pResult) *pResult = 0;
            return TRUE;
        }
        case WM_MOUSEMOVE:
            m_bMouseOver = true;
            if (!m_bLeaveTracked) {
                TRACKMOUSEEVENT tme{sizeof tme, TME_LEAVE | TME_HOVER, m_hWnd, 10};
                ::TrackMouseEvent(&tme);
                m_bLeaveTracked = true;
            }
            break;
        case WM_MOUSEHOVER:
            m_bMouseOver = true;
            m_bLeaveTracked = false;
            break;
        case WM_MOUSELEAVE:
        case WM_ZV_IMAGE_BUTTON_LEAVE:
            OnMouseLeaveBar();
            break;
        default:
            break;
    }
    return CVideoToolBar::OnWndMsg(message, wParam, lParam, pResult);
}

}  // namespace ZV_Live_Moudle
