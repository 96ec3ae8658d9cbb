/*
 * Shows a second view of the wall and trades numbered events with the side that drives it. Actions
 * in this dialog arrive as window messages, which OnWndMsg turns into SendWndEvent calls. Events
 * coming the other way enter through DealMainEvent, which applies them to the local windows with
 * inherited methods. Both directions use m_strPushNodeId, the node a double click puts on the
 * wall, so SetPushNodeID has to set it first.
 */
#include "ZVMatrixMoudle/MatrixWnd/MatrixSlaveDlg.h"

#include "ZVAfxGdi.h"
#include "ZVMatrixMoudle/MatrixWnd/MatrixVidoWnd.h"
#include "common_ui/WndMessages.h"

namespace ZV_Matrix_Moudle {

namespace {
constexpr COLORREF kSlaveFill = 0x0A0A0A;
}

IMPLEMENT_DYNAMIC(CMatrixSlaveDlg, CMatrixMainBaseDlg)

BEGIN_MESSAGE_MAP(CMatrixSlaveDlg, CMatrixMainBaseDlg)
ON_WM_PAINT()
END_MESSAGE_MAP()

CMatrixSlaveDlg::CMatrixSlaveDlg() {
    // The mirror shows the wall under control; it does not publish it.
    m_bPublishCtrlId = false;
}

CMatrixSlaveDlg::~CMatrixSlaveDlg() = default;

BOOL CMatrixSlaveDlg::OnInitDialog() {
    CMatrixMainBaseDlg::OnInitDialog();
    return TRUE;
}

BOOL CMatrixSlaveDlg::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    // Read for every message but meaningful only in the wall cases below, where lParam is a window
    // or, for a split, a window count.
    const int screen = static_cast<int>(wParam);
    const int second = static_cast<int>(lParam);
    switch (message) {
        case WM_ZV_MATRIX_CLOSE_WND:
            SendWndEvent(10, screen, second, std::string());
            break;
        case WM_ZV_MATRIX_SPLIT_SCREEN:
            SendWndEvent(12, screen, second, std::string());
            break;
        case WM_ZV_MATRIX_CLOSE_ALL:
            SendWndEvent(11, screen, second, std::string());
            break;
        case WM_ZV_MATRIX_WND_DBLCLK:
            // The push node already on the wall is selected instead of being pushed again.
            if (!SeekExitUUID(m_strPushNodeId, false)) SendWndEvent(9, screen, second, m_strPushNodeId);
            break;
        case WM_ZV_MATRIX_REFRESH:
            SendWndEvent(13, 0, 0, std::string());
            break;
        case WM_ZV_MATRIX_REDRAW_IDLE:
            RedrawIdleWnds();
            break;
        default:
            break;
    }
    // The wall messages go on to the base class as well, after their event has been sent.
    return CMatrixMainBaseDlg::OnWndMsg(message, wParam, lParam, pResult);
}

void CMatrixSlaveDlg::SetPushNodeID(const std::string& nodeId, bool skipSearch) {
    m_strPushNodeId = nodeId;
    if (!skipSearch) SeekExitUUID(nodeId, true);
}

void CMatrixSlaveDlg::DealMainEvent(const MatrixWndEventData* data, int event) {
    // Events may come without data; screen and window are then 0 and the text is empty.
    const int screen = data ? data->nScreen : 0;
    const int wnd = data ? data->nWnd : 0;
    switch (event) {
        case 2:
            SetWndVideo(screen, wnd, data ? data->text : std::string(), 0, MATRIX_WND_ON_WALL);
            // Posted, so the refresh runs after this event has been dealt with.
            if (m_hWnd) ::PostMessageW(m_hWnd, WM_ZV_PANE_REFRESH, screen, wnd);
            break;
        case 3:
            ClearWnd(screen, wnd);
            if (m_hWnd) ::PostMessageW(m_hWnd, WM_ZV_PANE_REFRESH, screen, wnd);
            break;
        case 4:
            // Here the second number is the new window count, not an index. Unlike
            // DealSwitchScreenReq, this sends no event back.
            SplitScreen(screen, wnd);
            break;
        case 5:
            SeekExitUUID(m_strPushNodeId, true);
            break;
        case 7:
            if (m_hWnd) ::PostMessageW(m_hWnd, WM_ZV_MATRIX_REDRAW_IDLE, 0, 0);
            break;
        default:
            break;
    }
}

void CMatrixSlaveDlg::DealSwitchScreenReq(int screen, int wndCount, int flag) {
    (void)flag;
    SplitScreen(screen, wndCount);
    SendWndEvent(12, screen, wndCount, std::string());
}

void CMatrixSlaveDlg::DestoryWnd() {
    // The tear-down message is sent, not posted, so its handling is complete while the window
    // still exists.
    if (m_hWnd) {
        ::SendMessageW(m_hWnd, WM_ZV_MATRIX_TEAR_DOWN, 0, 0);
        DestroyWindow();
    }
}

void CMatrixSlaveDlg::OnPaint() {
    CPaintDC dc(this);
    CRect rc;
    GetClientRect(&rc);
    // The fill covers the whole client area, so it must come first; the focus frame is drawn last
    // to stay on top.
    dc.FillSolidRect(&rc, kSlaveFill);
    FillScreenBackground(&dc);
    DrawFocusFrame(&dc);
}

}  // namespace ZV_Matrix_Moudle
