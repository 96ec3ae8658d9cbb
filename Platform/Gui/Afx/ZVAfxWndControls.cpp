// CWnd's parts that use the controls: the framework's tool tips (one tip per thread, fed by the
// pre-translation of windows that enabled them) and the window's own scroll bars.
#include "ZVAfxCmn.h"

#include <cstdlib>
#include <memory>

namespace {

// What the thread's tip currently shows and for whom. `lastHitWnd` and `lastHit` together identify
// the current tool, with -1 meaning none; `lastInfo` is what the tip needs to drop that tool later
// and counts only while `hasLast` is set.
struct ToolTipState {
    std::unique_ptr<CToolTipCtrl> tip;
    HWND owner = nullptr;
    HWND lastHitWnd = nullptr;
    INT_PTR lastHit = -1;
    TTTOOLINFOW lastInfo{};
    bool hasLast = false;
};
thread_local ToolTipState t_tips;

// The message as the tip sees it: from the window under the point, in its client coordinates.
void Relay(CToolTipCtrl* tip, const MSG* pMsg) {
    // Work on a copy, since the caller's message still has to be dispatched unchanged.
    MSG msg = *pMsg;
    POINT pt = pMsg->pt;
    msg.hwnd =
        reinterpret_cast<HWND>(tip->SendMessage(TTM_WINDOWFROMPOINT, 0, reinterpret_cast<LPARAM>(&pt)));
    if (!msg.hwnd) return;
    // Client mouse messages carry client coordinates, but non-client ones such as WM_NCMOUSEMOVE
    // carry screen coordinates, so those stay unconverted.
    if (msg.message >= WM_MOUSEFIRST && msg.message <= WM_MOUSELAST) ::ScreenToClient(msg.hwnd, &pt);
    msg.lParam = MAKELPARAM(pt.x, pt.y);
    tip->SendMessage(TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&msg));
}

// The tip window can be destroyed along with its owner while the C++ object remains, so the
// pointer alone proves nothing.
bool TipAlive() {
    return t_tips.tip && ::IsWindow(t_tips.tip->GetSafeHwnd());
}

}  // namespace

// The flag is what FilterToolTipMessage looks for on its way up the parents. Disabling also hides
// the thread's tip at once.
BOOL CWnd::EnableToolTips(BOOL bEnable) {
    m_bToolTips = bEnable;
    if (!bEnable) CancelToolTips();
    return TRUE;
}

// Siblings are walked from the top of the Z order, so the uppermost of overlapping children wins.
// Returns its control ID, or -1 when no visible child contains the point.
INT_PTR CWnd::OnToolHitTest(CPoint point, TTTOOLINFOW* pTI) const {
    // The visible child under the point is the tool; its text comes on demand.
    for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        if (!::IsWindowVisible(child)) continue;
        RECT r{};
        ::GetWindowRect(child, &r);
        POINT screen = point;
        ::ClientToScreen(m_hWnd, &screen);
        if (!::PtInRect(&r, screen)) continue;
        if (pTI) {
            pTI->hwnd = m_hWnd;
            pTI->uId = reinterpret_cast<UINT_PTR>(child);
            // With this flag `uId` is read as a window handle, not as a number.
            pTI->uFlags |= TTF_IDISHWND;
            pTI->lpszText = LPSTR_TEXTCALLBACKW;
        }
        return ::GetDlgCtrlID(child);
    }
    return -1;
}

// Hides the tip only; the registered tool and the remembered hit stay as they are.
void CWnd::CancelToolTips(BOOL) {
    if (TipAlive()) t_tips.tip->Pop();
}

void CWnd::FilterToolTipMessage(MSG* pMsg) {
    // Only the nearest window with tips enabled, from the message's window up, handles it.
    CWnd* handler = nullptr;
    for (HWND h = pMsg->hwnd; h; h = ::GetParent(h)) {
        CWnd* w = FromHandlePermanent(h);
        if (w && w->m_bToolTips) {
            handler = w;
            break;
        }
    }
    if (handler != this) return;
    const UINT m = pMsg->message;
    const bool buttonsUp =
        ::GetKeyState(VK_LBUTTON) >= 0 && ::GetKeyState(VK_RBUTTON) >= 0 && ::GetKeyState(VK_MBUTTON) >= 0;
    // Button releases count as moves, so tracking resumes without waiting for the mouse to move.
    const bool mouse = m == WM_MOUSEMOVE || m == WM_NCMOUSEMOVE || m == WM_LBUTTONUP || m == WM_RBUTTONUP ||
                       m == WM_MBUTTONUP;
    if (!mouse || !buttonsUp) {
        // Keys and presses take a tip away.
        if ((m >= WM_KEYFIRST && m <= WM_KEYLAST) || m == WM_LBUTTONDOWN || m == WM_RBUTTONDOWN ||
            m == WM_MBUTTONDOWN || m == WM_LBUTTONDBLCLK || m == WM_NCLBUTTONDOWN)
            CancelToolTips();
        return;
    }
    ToolTipState& st = t_tips;
    HWND top = ::GetAncestor(m_hWnd, GA_ROOT);
    // The tip is owned by one top-level window; when the mouse reaches another, it is rebuilt
    // there.
    if (TipAlive() && st.owner != top) {
        st.tip->DestroyWindow();
        st.tip.reset();
    }
    if (!TipAlive()) {
        st.tip = std::make_unique<CToolTipCtrl>();
        if (!st.tip->Create(CWnd::FromHandle(top), TTS_ALWAYSTIP)) {
            st.tip.reset();
            return;
        }
        st.tip->Activate(FALSE);
        st.owner = top;
        // A new tip has no tools. A stale hit would compare equal below and TTM_ADDTOOLW would be
        // skipped.
        st.lastHit = -1;
        st.lastHitWnd = nullptr;
        st.hasLast = false;
    }
    CToolTipCtrl* tip = st.tip.get();
    CPoint point = pMsg->pt;
    ::ScreenToClient(m_hWnd, &point);
    TTTOOLINFOW hit{};
    hit.cbSize = sizeof(hit);
    const INT_PTR nHit = OnToolHitTest(point, &hit);
    HWND hitWnd = nHit == -1 ? nullptr : m_hWnd;
    // The window is compared too, because children of different windows can share a control ID.
    if (st.lastHit != nHit || st.lastHitWnd != hitWnd) {
        if (nHit != -1) {
            TTTOOLINFOW ti = hit;
            // Add the new tool before relaying, so that the tip already knows it when it sees the
            // mouse message.
            tip->SendMessage(TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
            if (::GetActiveWindow() == top) {
                tip->Activate(TRUE);
                ::SetWindowPos(tip->GetSafeHwnd(), HWND_TOP, 0, 0, 0, 0,
                               SWP_NOACTIVATE | SWP_NOSIZE | SWP_NOMOVE);
            }
        } else {
            tip->Activate(FALSE);
        }
        Relay(tip, pMsg);
        // The old tool goes once the tip has seen the mouse leave it.
        if (st.hasLast) tip->SendMessage(TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&st.lastInfo));
        st.lastHitWnd = hitWnd;
        st.lastHit = nHit;
        st.lastInfo = hit;
        // The text may be freed below, so the saved copy must not keep the pointer; removal goes
        // by `hwnd` and `uId`.
        st.lastInfo.lpszText = nullptr;
        st.hasLast = nHit != -1;
    } else if (nHit != -1) {
        // Same tool as before: the tip still needs the moves to run its timing.
        Relay(tip, pMsg);
    }
    // As in MFC, a text OnToolHitTest gave (not a callback, not a resource) was allocated for us.
    if (hit.lpszText && hit.lpszText != LPSTR_TEXTCALLBACKW && !hit.hinst) free(hit.lpszText);
}

int CWnd::SetScrollPos(int nBar, int nPos, BOOL bRedraw) {
    return ::SetScrollPos(m_hWnd, nBar, nPos, bRedraw);
}

int CWnd::GetScrollPos(int nBar) const {
    return ::GetScrollPos(m_hWnd, nBar);
}

void CWnd::SetScrollRange(int nBar, int nMinPos, int nMaxPos, BOOL bRedraw) {
    ::SetScrollRange(m_hWnd, nBar, nMinPos, nMaxPos, bRedraw);
}

void CWnd::GetScrollRange(int nBar, int* lpMinPos, int* lpMaxPos) const {
    ::GetScrollRange(m_hWnd, nBar, lpMinPos, lpMaxPos);
}

// Sets `cbSize` itself, but `fMask` must come from the caller. The result is TRUE for any non-null
// pointer, not the new position.
BOOL CWnd::SetScrollInfo(int nBar, SCROLLINFO* lpScrollInfo, BOOL bRedraw) {
    if (!lpScrollInfo) return FALSE;
    lpScrollInfo->cbSize = sizeof(SCROLLINFO);
    ::SetScrollInfo(m_hWnd, nBar, lpScrollInfo, bRedraw);
    return TRUE;
}

BOOL CWnd::GetScrollInfo(int nBar, SCROLLINFO* lpScrollInfo, UINT nMask) {
    if (!lpScrollInfo) return FALSE;
    lpScrollInfo->cbSize = sizeof(SCROLLINFO);
    lpScrollInfo->fMask = nMask;
    return ::GetScrollInfo(m_hWnd, nBar, lpScrollInfo);
}

// The highest position the thumb can reach: range 0 to 99 with page 10 gives 99 - 9 = 90. Without
// a page it is 99, and a page larger than the range gives the minimum.
int CWnd::GetScrollLimit(int nBar) {
    SCROLLINFO si{sizeof(si), SIF_RANGE | SIF_PAGE, 0, 0, 0, 0, 0};
    if (!::GetScrollInfo(m_hWnd, nBar, &si)) return 0;
    return std::max(si.nMin, si.nMax - std::max(0, static_cast<int>(si.nPage) - 1));
}

void CWnd::ShowScrollBar(UINT nBar, BOOL bShow) {
    ::ShowScrollBar(m_hWnd, static_cast<int>(nBar), bShow);
}

BOOL CWnd::EnableScrollBar(int nSBFlags, UINT nArrowFlags) {
    return ::EnableScrollBar(m_hWnd, static_cast<UINT>(nSBFlags), nArrowFlags);
}

void CWnd::ScrollWindow(int xAmount, int yAmount, LPCRECT lpRect, LPCRECT lpClipRect) {
    ::ScrollWindow(m_hWnd, xAmount, yAmount, lpRect, lpClipRect);
}

// Unlike ScrollWindow, `flags` decides whether children move and whether the uncovered area is
// invalidated.
int CWnd::ScrollWindowEx(int dx, int dy, LPCRECT lpRectScroll, LPCRECT lpRectClip, HRGN hrgnUpdate,
                         LPRECT lpRectUpdate, UINT flags) {
    return ::ScrollWindowEx(m_hWnd, dx, dy, lpRectScroll, lpRectClip, hrgnUpdate, lpRectUpdate, flags);
}
