/*
 * Creates the video windows of one wall screen, arranges them in a grid and passes calls on to
 * them. CreateWnds makes the windows, and a later split only places, shows or hides them, so a
 * hidden window lives on and can return. m_wnds holds the created windows, while m_nWndCount tells
 * how many the current split shows. Methods that take an index look the window up through Wnd and
 * supply their own answer when it gives null.
 */
#include "ZVMatrixMoudle/MatrixWnd/MatrixScreen.h"

#include "ZVMatrixMoudle/MatrixWnd/MatrixStatic.h"
#include "ZVMatrixMoudle/MatrixWnd/MatrixVidoWnd.h"
#include "ZVMatrixMoudle/MatrixWnd/MatrixWndRes.h"
#include "ZVWin32CodePage.h"
#include "MonideskBase/ClientTrace.h"

CMatrixScreen::~CMatrixScreen() {
    DestroyWnds();
}

CMatrixVidoWnd* CMatrixScreen::Wnd(int index) {
    // With four windows, 1 to 4 map to slots 0 to 3, and 0 or 5 gives null. The test is against
    // the created windows, so one hidden by a split can still be reached.
    if (index < 1 || index > static_cast<int>(m_wnds.size())) return nullptr;
    return m_wnds[index - 1];
}

void CMatrixScreen::PlaceWnd(CMatrixVidoWnd* wnd, int k) {
    // Cells are filled row by row. In an 801 x 600 rectangle at 0,0 with a 2 x 2 grid, w is 400
    // and h is 300, so k = 3 starts at 400,300 and its window at 402,302 measures 396 x 296. The
    // odd pixel on the right stays unused. Both grid counts must be above 0.
    const int w = (m_nRight - m_nLeft) / m_nCols;
    const int h = (m_nBottom - m_nTop) / m_nRows;
    const int x = m_nLeft + (k % m_nCols) * w;
    const int y = m_nTop + (k / m_nCols) * h;
    // Stored even when the window has no handle, so GetWndRect can still answer for the cell.
    wnd->m_rect = RECT{x + 2, y + 2, x + w - 2, y + h - 2};
    if (wnd->m_hWnd) {
        wnd->MoveWindow(x + 2, y + 2, w - 4, h - 4, TRUE);
        wnd->Invalidate();
    }
}

void CMatrixScreen::CreateWnds(CWnd* parent, int count, int matrixId, bool showClientVideo, int left, int top,
                               int right, int bottom) {
    ZV_Matrix_Moudle::RegisterMatrixResources();
    m_nRows = m_nCols = count == 4 ? 2 : 1;
    m_nWndCount = m_nRows * m_nCols;
    m_pParent = parent;
    m_nLeft = left, m_nTop = top, m_nRight = right, m_nBottom = bottom;
    // Appends to m_wnds, so the list must be empty beforehand; otherwise the new windows would
    // land behind the old ones and the indexes would not match.
    for (int k = 0; k < m_nWndCount; ++k) {
        auto* wnd = new CMatrixVidoWnd(m_nScreenId, matrixId, k + 1, showClientVideo);
        if (!wnd->Create(ZV_Matrix_Moudle::IDD_MATRIX_VIDEO_WND, parent))
            CLIENT_TRACE(1, "wall window %d-%d not created", m_nScreenId, k + 1);
        PlaceWnd(wnd, k);
        if (wnd->m_hWnd) wnd->ShowWindow(SW_SHOW);
        // A window that could not be created is kept as well, so that the later ones hold their
        // index. That is why other methods test m_hWnd before using a window.
        m_wnds.push_back(wnd);
    }
}

void CMatrixScreen::DestroyWnds() {
    for (CMatrixVidoWnd* wnd : m_wnds) delete wnd;
    // Clearing the list makes a second call harmless, such as the destructor's after an explicit
    // DestroyWnds.
    m_wnds.clear();
}

void CMatrixScreen::LayoutWnds(int rows, int cols) {
    m_nRows = rows;
    m_nCols = cols;
    // Windows at or beyond this position are hidden, not destroyed, and keep their old rectangle
    // until a larger grid places them again.
    const int shown = rows * cols;
    for (int k = 0; k < static_cast<int>(m_wnds.size()); ++k) {
        if (k < shown) {
            PlaceWnd(m_wnds[k], k);
            if (m_wnds[k]->m_hWnd) m_wnds[k]->ShowWindow(SW_SHOW);
        } else if (m_wnds[k]->m_hWnd) {
            m_wnds[k]->ShowWindow(SW_HIDE);
        }
    }
}

void CMatrixScreen::SetRect(int left, int top, int right, int bottom) {
    m_nLeft = left, m_nTop = top, m_nRight = right, m_nBottom = bottom;
    // Only the windows of the current split are moved. Hidden ones get their place from LayoutWnds
    // when they come back.
    for (int k = 0; k < m_nWndCount && k < static_cast<int>(m_wnds.size()); ++k) PlaceWnd(m_wnds[k], k);
}

void CMatrixScreen::SplitWndNum(int n) {
    // Compared with the created windows, not the shown ones: a screen built with one window
    // refuses 4, while one built with four can go to 1 and back.
    if (n > static_cast<int>(m_wnds.size())) {
        CLIENT_TRACE(1, ZV_A("屏幕[%d],收到切屏操作,请求的窗口数量[%d]大于已有窗口数量[%d]"), m_nScreenId, n,
                     m_nWndCount);
        return;
    }
    // Other counts, such as 2 or 3, leave the layout as it is.
    if (n == 1) {
        LayoutWnds(1, 1);
        m_nWndCount = 1;
    } else if (n == 4) {
        LayoutWnds(2, 2);
        m_nWndCount = 4;
    }
}

bool CMatrixScreen::IsWndVisible(int index) {
    CMatrixVidoWnd* wnd = Wnd(index);
    return wnd && wnd->m_hWnd && wnd->IsWindowVisible();
}

void CMatrixScreen::GetWndRect(int index, RECT* out) {
    CMatrixVidoWnd* wnd = Wnd(index);
    // Without the window, out keeps what the caller put there.
    if (!wnd || !out) return;
    *out = RECT{wnd->m_rect.left - 1, wnd->m_rect.top - 1, wnd->m_rect.right + 2, wnd->m_rect.bottom + 2};
}

HWND CMatrixScreen::GetWndPlayHwnd(int index) {
    CMatrixVidoWnd* wnd = Wnd(index);
    return wnd ? wnd->GetPlayHwnd() : nullptr;
}

void CMatrixScreen::InvalidateWnd(int index) {
    CMatrixVidoWnd* wnd = Wnd(index);
    if (wnd && wnd->m_hWnd) ::RedrawWindow(wnd->m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

int CMatrixScreen::GetWndKind(int index) {
    CMatrixVidoWnd* wnd = Wnd(index);
    return wnd ? wnd->GetKind() : kMatrixKindNone;
}

int CMatrixScreen::GetWndState(int index) {
    CMatrixVidoWnd* wnd = Wnd(index);
    return wnd ? wnd->GetState() : MATRIX_WND_NONE;
}

void CMatrixScreen::ShowWnds(int showCommand) {
    for (int k = 0; k < m_nWndCount && k < static_cast<int>(m_wnds.size()); ++k)
        if (m_wnds[k]->m_hWnd) m_wnds[k]->ShowWindow(showCommand);
}

void CMatrixScreen::SetSpliced(bool spliced) {
    m_bSpliced = spliced;
    // Hidden windows get the flag too, so it is right when a split shows them again.
    for (CMatrixVidoWnd* wnd : m_wnds)
        if (CMatrixStatic* pane = wnd->GetPane()) pane->m_bSpliced = spliced;
}

std::string CMatrixScreen::GetWndNodeId(int index) {
    CMatrixVidoWnd* wnd = Wnd(index);
    return wnd ? wnd->GetNodeId() : std::string();
}

void CMatrixScreen::SetWndVideo(int index, const std::string& nodeId, int state, int kind) {
    if (CMatrixVidoWnd* wnd = Wnd(index)) wnd->SetWndVideo(state, nodeId, kind);
}

bool CMatrixScreen::ClearWnd(int index) {
    CMatrixVidoWnd* wnd = Wnd(index);
    return wnd && wnd->ClearWnd();
}

int CMatrixScreen::CheckWndOnline(int index) {
    CMatrixVidoWnd* wnd = Wnd(index);
    return wnd ? wnd->CheckOnline() : 1;
}

int CMatrixScreen::CloseWndVideo(int index) {
    CMatrixVidoWnd* wnd = Wnd(index);
    if (!wnd) return 1;
    wnd->CloseVideo();
    // 0 only says that the window exists and was told to close; 1 means there is no such window.
    return 0;
}

int CMatrixScreen::StopWndRecord(int index, int flag) {
    CMatrixVidoWnd* wnd = Wnd(index);
    return wnd ? wnd->StopRecord(flag) : 1;
}

std::string CMatrixScreen::GetWndFileId(int index) {
    CMatrixVidoWnd* wnd = Wnd(index);
    return wnd ? wnd->GetFileId() : std::string();
}

int CMatrixScreen::WndRecordPlayCtrl(int index, int command) {
    CMatrixVidoWnd* wnd = Wnd(index);
    return wnd ? wnd->RecordPlayCtrl(command) : 1;
}

void CMatrixScreen::StartReconnect(int index) {
    if (CMatrixVidoWnd* wnd = Wnd(index)) wnd->StartReconnect();
}

int CMatrixScreen::GetWndRecordStatus(int index) {
    CMatrixVidoWnd* wnd = Wnd(index);
    return wnd ? wnd->GetRecordStatus() : 2;
}

int CMatrixScreen::GetWndRecordSpeed(int index) {
    CMatrixVidoWnd* wnd = Wnd(index);
    return wnd ? wnd->GetRecordSpeed() : 2;
}
