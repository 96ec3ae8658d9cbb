/*
 * Turns clicks on the button strip over a platform playback into requests to the pane, and keeps
 * the on/off state of the toggles. The constructor hands a fixed button table to the base class,
 * which builds the window and calls Layout when its position changes. OnButton posts to the pane
 * or calls it, then flips its own flag without waiting for an answer; sound is the exception, as
 * soundOn follows the SDK's result. zoomOn and arOn can also be cleared from outside, so Layout
 * writes their tips anew.
 */
#include "ZVRecordMoudle/RecordToolBar.h"

#include <iterator>

#include "VideoSDKMgt/VideoSDKMgt.h"
#include "ZVAfxGdi.h"
#include "ZVGuiDialog.h"
#include "ZVRecordMoudle/RecordPlaybackDlg.h"
#include "ZVRecordMoudle/RecordStaticExt.h"
#include "ZVRecordMoudle/RecordWndMessages.h"
#include "common_ui/WndMessages.h"
#include "common_ui/LibraryModal.h"

namespace ZV_Record_Moudle {

namespace {

using ZV_Common_Ui::SHOWN_ALWAYS;
using ZV_Common_Ui::SHOWN_NEVER;
using ZV_Common_Ui::SHOWN_SPLIT_ONLY;

// The table's order is the layout order.
const ZV_Common_Ui::StripButton kRecordButtons[] = {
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

// These sizes go into the dialog template only. Once the bar exists, PlaceButtons gives the shown
// buttons their own position and size.
constexpr ZV_Common_Ui::StripTemplate kRecordTemplate{446, 33, 40, 14, 48};

}  // namespace

CRecordToolBar::CRecordToolBar(CRecordPlaySubDlg* owner)
    : CButtonStripBar(IDD_RECORD_TOOLBAR, owner, kRecordButtons, std::size(kRecordButtons), kRecordTemplate,
                      kRecordToolBarAlpha),
      pane(owner) {}

CRecordToolBar::~CRecordToolBar() {
    // Done here as well as in the base destructor, so that the window goes while this class's
    // members and overrides still exist.
    if (m_hWnd) DestroyWindow();
}

void CRecordToolBar::Post(UINT message) {
    if (m_hWnd) PostMessage(message, 0, 0);
}

void CRecordToolBar::Layout() {
    if (!m_hWnd) return;
    // ClearZoomAndAR, ClearAR and the surface's OnZoomForcedOff change the flags without touching
    // the tips, so the texts are brought into line here.
    if (CImageButton* b = Button(IDC_RTB_AR)) b->SetToolTipText(arOn ? L"关闭增强现实" : L"开启增强现实");
    if (CImageButton* b = Button(IDC_RTB_ZOOM)) b->SetToolTipText(zoomOn ? L"关闭数字缩放" : L"开启数字缩放");
    const CRecordPlaybackDlg* set = pane ? pane->m_pWindowSet : nullptr;
    // With no pane or window set the bar is laid out as for split view, which keeps the zoom
    // button.
    PlaceButtons(set && set->IsFullScreen());
}

void CRecordToolBar::PostToPane(UINT message, LPARAM lParam) {
    // Posting returns at once; the pane acts on the request after the click handler is done.
    // Without a pane window the request is dropped.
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
        // Cleared only when the SDK confirms with 0. If switching off fails, soundOn stays true,
        // the button stays pressed and the next click tries again.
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
            // The message and the tip both read the old ratioOn, so the flag is flipped last. From
            // false, the first click posts 1, sets the tip to 自适应比例 and leaves ratioOn true; the
            // second posts 0 and restores 原始比例.
            PostToPane(WM_ZV_VIDEO_RATIO, ratioOn ? 0 : 1);
            if (button) button->SetToolTipText(ratioOn ? L"原始比例" : L"自适应比例");
            ratioOn = !ratioOn;
            break;
        case IDC_RTB_ZOOM:
            // Same order as for the ratio: lParam and tip are taken from the old zoomOn. The
            // surface sets the flag back to false when the zoom is forced off.
            PostToPane(WM_ZV_TOGGLE_ZOOM, zoomOn ? 0 : 1);
            if (button) button->SetToolTipText(zoomOn ? L"开启数字缩放" : L"关闭数字缩放");
            zoomOn = !zoomOn;
            break;
        case IDC_RTB_AR:
            // Switching off comes first and is not held up by the zoom. Switching on while zoomOn
            // is set only shows the message; nothing is posted and arOn stays false.
            if (arOn) {
                PostToPane(WM_ZV_AR_OFF, 0);
                if (button) button->SetToolTipText(L"开启增强现实");
                arOn = false;
            } else if (zoomOn) {
                ZV_Common_Ui::LibraryMessageBox(m_hWnd, L"请先关闭数字缩放", L"提示", MB_OK);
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
            // Sent only while the button exists and is enabled, so disabling it also blocks the
            // action when OnButton is called.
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
            // BurstCaptureRunning reports this flag to callers holding the bar as an
            // IReplayToolBar.
            burstOn = !burstOn;
            break;
        case IDC_RTB_SOUND:
            ToggleSound();
            break;
        default:
            break;
    }
}

BOOL CRecordToolBar::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    if (message == WM_CTLCOLORSTATIC) {
        HDC dc = reinterpret_cast<HDC>(wParam);
        ::SetTextColor(dc, RGB(255, 255, 255));
        ::SetBkMode(dc, TRANSPARENT);
        // The hollow brush and transparent text mode leave a static's background unpainted, so the
        // bar shows through behind the white text. It is a stock object and must not be deleted.
        if (pResult) *pResult = reinterpret_cast<LRESULT>(GetStockObject(HOLLOW_BRUSH));
        return TRUE;
    }
    return CButtonStripBar::OnWndMsg(message, wParam, lParam, pResult);
}

}  // namespace ZV_Record_Moudle
