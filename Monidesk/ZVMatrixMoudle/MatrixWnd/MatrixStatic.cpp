/*
 * Turns clicks and context-menu commands on a wall pane into messages posted to the parent video
 * window, which adds the screen and window numbers. A right click loads the menu if needed, sets
 * the state of its items and shows it; the chosen command returns through the message map and is
 * posted on. Posting lets the pane's handler finish before the parent acts. While m_nLock is 1
 * clicks post nothing and no menu opens, but the base class still gets the mouse messages.
 */
#include "ZVMatrixMoudle/MatrixWnd/MatrixStatic.h"

#include "MonideskError.h"
#include "ZVAfxMenu.h"
#include "ZVMatrixMoudle/MatrixWnd/MatrixMainBaseDlg.h"
#include "ZVMatrixMoudle/MatrixWnd/MatrixVidoWnd.h"
#include "ZVMatrixMoudle/MatrixWnd/MatrixWndRes.h"
#include "common_ui/WndMessages.h"

using namespace ZV_Matrix_Moudle;

BEGIN_MESSAGE_MAP(CMatrixStatic, ZV_Common_Ui::CVideoPlayStatic)
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONDBLCLK()
ON_COMMAND(ID_MATRIX_CLOSE_VIDEO, &CMatrixStatic::OnCloseVideo)
ON_COMMAND(ID_MATRIX_CLOSE_ALL, &CMatrixStatic::OnCloseAll)
ON_COMMAND(ID_MATRIX_CAPTURE, &CMatrixStatic::OnCapture)
ON_COMMAND(ID_MATRIX_SPLIT_1, &CMatrixStatic::OnSplit1)
ON_COMMAND(ID_MATRIX_SPLIT_4, &CMatrixStatic::OnSplit4)
ON_COMMAND(ID_MATRIX_SPLICE_STOP, &CMatrixStatic::OnSpliceStop)
ON_COMMAND(ID_MATRIX_POWER_ON, &CMatrixStatic::OnPowerOn)
ON_COMMAND(ID_MATRIX_POWER_OFF, &CMatrixStatic::OnPowerOff)
ON_COMMAND(ID_MATRIX_SPLICE_FULL, &CMatrixStatic::OnSpliceFull)
END_MESSAGE_MAP()

CMatrixStatic::CMatrixStatic() {
    m_nKind = ZV_Common_Ui::SURFACE_KIND_WALL;
}

CMatrixStatic::~CMatrixStatic() {
    delete m_pMenu;
}

CMatrixVidoWnd* CMatrixStatic::OwnerWnd() {
    return dynamic_cast<CMatrixVidoWnd*>(GetParent());
}

// The wall is two levels up: pane, video window, wall dialog. The result is null when either
// parent is absent or of another type, and callers test for that.
CMatrixMainBaseDlg* CMatrixStatic::WallDlg() {
    CWnd* wnd = GetParent();
    return wnd ? dynamic_cast<CMatrixMainBaseDlg*>(wnd->GetParent()) : nullptr;
}

// The message is dropped when there is no parent, so a message that carries a heap pointer must
// not go through here.
void CMatrixStatic::PostUp(UINT message, WPARAM wParam, LPARAM lParam) {
    if (HWND owner = ::GetParent(m_hWnd)) ::PostMessageW(owner, message, wParam, lParam);
}

BOOL CMatrixStatic::PreTranslateMessage(MSG* pMsg) {
    // Messages for child windows pass through here as well, hence the comparison of the handle.
    if (pMsg->message == WM_RBUTTONUP && pMsg->hwnd == m_hWnd) ShowMenu();
    return CVideoPlayStatic::PreTranslateMessage(pMsg);
}

void CMatrixStatic::UpdateMenuItems(CMenu* popup) {
    auto enable = [popup](UINT id, bool on) { popup->EnableMenuItem(id, MF_BYCOMMAND | (on ? MF_ENABLED : MF_GRAYED)); };
    const int state = GetState();
    enable(ID_MATRIX_CLOSE_VIDEO, state != 0);
    enable(ID_MATRIX_CAPTURE, state != 0 && m_byShowClientVideo != 0);
    CMatrixMainBaseDlg* wall = WallDlg();
    enable(ID_MATRIX_CLOSE_ALL, wall && wall->CountActiveWnds() > 0);

    CMatrixVidoWnd* owner = OwnerWnd();
    // Without a video window the master counts as offline, which greys the split, splice and power
    // items.
    const int online = owner ? owner->CheckOnline() : MD_MATRIX_MASTER_OFFLINE;
    const int wndNum = wall ? wall->GetScreenWndNum(m_nScreenNo) : 0;
    enable(ID_MATRIX_SPLIT_1, online == 0 && wndNum > 0);
    // Splitting into four needs at least four windows on the screen; with one window only the
    // single view is offered.
    enable(ID_MATRIX_SPLIT_4, online == 0 && wndNum >= 4);

    // Splice and power items need just the master, so they stay available with a slave or decoder
    // offline, unlike the split items, which need a result of 0.
    const bool splicer = online != MD_MATRIX_MASTER_OFFLINE && wall && wall->m_splicerCtrl.IsInitialised();
    enable(ID_MATRIX_SPLICE_STOP, splicer && m_bSpliced);
    enable(ID_MATRIX_POWER_ON, splicer && !m_bSpliced);
    enable(ID_MATRIX_POWER_OFF, splicer && !m_bSpliced);
    enable(ID_MATRIX_SPLICE_FULL, splicer && !m_bSpliced);
}

void CMatrixStatic::ShowMenu() {
    if (m_nLock == 1) return;
    if (!m_pMenu) {
        RegisterMatrixResources();
        m_pMenu = new CMenu;
        if (!m_pMenu->LoadMenu(IDR_MATRIX_MENU)) {
            // A failed load leaves the pointer null, so the next right click tries again; a loaded
            // menu is reused until the destructor deletes it.
            delete m_pMenu;
            m_pMenu = nullptr;
            return;
        }
    }
    CMenu* popup = m_pMenu->GetSubMenu(kMatrixDispMenuPos);
    if (!popup) return;
    UpdateMenuItems(popup);
    POINT at{};
    GetCursorPos(&at);
    popup->TrackPopupMenu(TPM_LEFTBUTTON, at.x, at.y, this);
}

void CMatrixStatic::OnLButtonDown(UINT nFlags, CPoint point) {
    if (m_nLock != 1) {
        SetFocus();
        PostUp(WM_ZV_MATRIX_WND_CLICK, 0, 0);
        // The point travels on the heap because the message is handled after this method has
        // returned. Once posted it belongs to the receiver; it is deleted here if posting fails.
        auto* at = new POINT{point.x, point.y};
        ::ClientToScreen(m_hWnd, at);
        const HWND owner = ::GetParent(m_hWnd);
        if (!owner || !::PostMessageW(owner, WM_ZV_MATRIX_CLICK_POINT, reinterpret_cast<WPARAM>(at), 0)) delete at;
    }
    CVideoPlayStatic::OnLButtonDown(nFlags, point);
}

void CMatrixStatic::OnLButtonDblClk(UINT nFlags, CPoint point) {
    if (m_nLock != 1) PostUp(WM_ZV_MATRIX_WND_DBLCLK, 0, 0);
    CVideoPlayStatic::OnLButtonDblClk(nFlags, point);
}

void CMatrixStatic::OnCloseVideo() {
    // The last argument tells the parent what to close: 1 for this window, 2 for all of them.
    PostUp(WM_ZV_MATRIX_CLOSE_WND, 0, 1);
}
void CMatrixStatic::OnCloseAll() {
    PostUp(WM_ZV_MATRIX_CLOSE_WND, 0, 2);
}
void CMatrixStatic::OnCapture() {
    PostUp(WM_ZV_MATRIX_CAPTURE, 0, 0);
}
void CMatrixStatic::OnSplit1() {
    // The WPARAM carries the number of windows the screen is to show, 1 here and 4 below.
    PostUp(WM_ZV_MATRIX_SPLIT_SCREEN, 1, 0);
}
void CMatrixStatic::OnSplit4() {
    PostUp(WM_ZV_MATRIX_SPLIT_SCREEN, 4, 0);
}
void CMatrixStatic::OnSpliceStop() {
    PostUp(WM_ZV_MATRIX_SPLICE_STOP, 0, 0);
}
void CMatrixStatic::OnPowerOn() {
    PostUp(WM_ZV_MATRIX_POWER_ON, 0, 0);
}
void CMatrixStatic::OnPowerOff() {
    PostUp(WM_ZV_MATRIX_POWER_OFF, 0, 0);
}
void CMatrixStatic::OnSpliceFull() {
    PostUp(WM_ZV_MATRIX_SPLICE_FULL, 0, 0);
}
