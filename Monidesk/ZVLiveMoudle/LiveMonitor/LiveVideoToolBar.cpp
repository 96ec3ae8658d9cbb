/*
 * Runs the button strip over a live pane's video: a table describes the buttons, the base strip
 * places them, and OnButton turns a click into work for the pane. Capture, recording, ratio, zoom,
 * replay and AR go out as posted messages, the wall push and burst capture are direct calls, and
 * sound goes to the SDK. The strip keeps its own on/off flags, which choose the next action and
 * the tooltip. Apart from the sound flag, those that a click changes flip at once, without waiting
 * for the pane's result.
 */
#include "ZVLiveMoudle/LiveMonitor/LiveVideoToolBar.h"

#include <iterator>
#include <vector>

#include "VideoSDKMgt/VideoSDKMgt.h"
#include "ZVAfxGdi.h"
#include "ZVGuiDialog.h"
#include "ZVLiveMoudle/LiveMonitor/RealPlayDlg.h"
#include "ZVLiveMoudle/LiveMonitor/RealPlaySubDlg.h"
#include "common_ui/WndMessages.h"
#include "common_ui/LibraryModal.h"

namespace ZV_Live_Moudle {

namespace {

using ZV_Common_Ui::SHOWN_ALWAYS;
using ZV_Common_Ui::SHOWN_NEVER;
using ZV_Common_Ui::SHOWN_SPLIT_ONLY;

// The table's order is the layout order.
const ZV_Common_Ui::StripButton kLiveButtons[] = {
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

constexpr ZV_Common_Ui::StripTemplate kLiveTemplate{566, 32, 14, 12, 36};

}  // namespace

CLiveVideoToolBar::CLiveVideoToolBar(CRealPlaySubDlg* pane)
    : CButtonStripBar(IDD_LIVE_TOOLBAR, pane, kLiveButtons, std::size(kLiveButtons), kLiveTemplate, kToolBarAlpha),
      m_pPane(pane) {}

// The window goes while this object is still whole; once the base destructor runs, virtual calls
// made by its messages would no longer reach this class.
CLiveVideoToolBar::~CLiveVideoToolBar() {
    if (m_hWnd) DestroyWindow();
}

BOOL CLiveVideoToolBar::OnInitDialog() {
    CButtonStripBar::OnInitDialog();
    const CRealPlayDlg* container = m_pPane ? m_pPane->Container() : nullptr;
    // The alarm push button stays out of the layout when the host shows its own.
    if (container && container->m_nITSAlarmPushBtn != 0)
        std::erase(m_buttonOrder, Button(IDC_TB_ALARM_PUSH));
    if (CImageButton* record = Button(IDC_TB_RECORD)) record->ShowWindow(SW_SHOW);
    if (CImageButton* stop = Button(IDC_TB_RECORD_STOP)) stop->ShowWindow(SW_HIDE);
    if (CImageButton* sound = Button(IDC_TB_SOUND)) sound->SetPressed(FALSE);
    return TRUE;
}

void CLiveVideoToolBar::SetRecordTip(const wchar_t* tip) {
    if (CImageButton* b = Button(IDC_TB_RECORD)) b->SetToolTipText(tip);
}

void CLiveVideoToolBar::SetRatioTip(const wchar_t* tip) {
    if (CImageButton* b = Button(IDC_TB_RATIO)) b->SetToolTipText(tip);
}

// Does nothing before the window exists. The record and zoom tips are reset only while their flags
// are off, so a tip set during a recording survives a new layout. Without a container the buttons
// are placed as for a window that is not full screen.
void CLiveVideoToolBar::Layout() {
    if (!m_hWnd) return;
    if (!m_bRecording) SetRecordTip(L"开始本地录像");
    if (!m_bZoomOn)
        if (CImageButton* b = Button(IDC_TB_ZOOM)) b->SetToolTipText(L"开始数字缩放");
    if (CImageButton* b = Button(IDC_TB_AR)) b->SetToolTipText(m_bAROn ? L"关闭增强现实" : L"开启增强现实");
    const CRealPlayDlg* container = m_pPane ? m_pPane->Container() : nullptr;
    PlaceButtons(container && container->IsFullScreen());
}

// Posted rather than sent, so the click handler returns before the pane acts. The value travels in
// lParam, wParam stays 0, and without a pane window the message is dropped.
void CLiveVideoToolBar::PostToPane(UINT message, LPARAM lParam) {
    if (m_pPane && m_pPane->GetSafeHwnd()) m_pPane->PostMessage(message, 0, lParam);
}

// rc starts at -1, so with no play window or no stream server login the flag stays as it was. It
// flips only when the SDK returns 0: from off, the call passes 1, and success sets the flag and
// the tip for closing the sound. The button is redrawn from the flag either way, so a failed click
// still shows the real state.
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
            // This one button both starts and stops a recording, and the flag decides which; the
            // tip then names what the next click will do.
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
            // Has to follow the cleared flag, since Layout restores the record button's start tip
            // only while m_bRecording is false.
            Layout();
            break;
        case IDC_TB_RATIO:
            // The message and the tip both read the flag before it flips. From false, the pane
            // gets 1 and the tip offers the adaptive mode that the next click returns to.
            PostToPane(WM_ZV_VIDEO_RATIO, m_bNativeRatio ? 0 : 1);
            SetRatioTip(m_bNativeRatio ? L"原始比例" : L"自适应");
            m_bNativeRatio = !m_bNativeRatio;
            break;
        case IDC_TB_ZOOM:
            // Switching off is tested first, so it works whatever the AR state; only switching
            // zoom on is refused while AR is on, and then no message goes out and the flag stays.
            if (m_bZoomOn) {
                PostToPane(WM_ZV_TOGGLE_ZOOM, 0);
                if (CImageButton* b = Button(IDC_TB_ZOOM)) b->SetToolTipText(L"开启数字缩放");
                m_bZoomOn = false;
            } else if (m_bAROn) {
                ZV_Common_Ui::LibraryMessageBox(m_hWnd, L"请先关闭增强现实", L"提示", MB_OK);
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
            // Unlike the ratio case, the flag flips first: the button's look, its tip and the call
            // to the pane all follow the new state.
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

}  // namespace ZV_Live_Moudle
