// CRectTracker: handles, hit tests, cursors and the tracking of a move or a resize.
#include "ZVAfxTracker.h"

#include "ZVAfxGdi.h"
#include "ZVGuiDriver.h"

#include <cstdlib>

namespace {

// Which sides of the rectangle a handle drags.
struct HandleSides {
    bool left, top, right, bottom;
};

// Translates a handle into the edges it moves, so dragging, placing and normalising can share one
// description.
HandleSides SidesOf(int handle) {
    switch (handle) {
        case CRectTracker::hitTopLeft:
            return {true, true, false, false};
        case CRectTracker::hitTopRight:
            return {false, true, true, false};
        case CRectTracker::hitBottomRight:
            return {false, false, true, true};
        case CRectTracker::hitBottomLeft:
            return {true, false, false, true};
        case CRectTracker::hitTop:
            return {false, true, false, false};
        case CRectTracker::hitRight:
            return {false, false, true, false};
        case CRectTracker::hitBottom:
            return {false, false, false, true};
        case CRectTracker::hitLeft:
            return {true, false, false, false};
        default:
            return {true, true, true, true};  // the middle moves the whole rectangle
    }
}

}  // namespace

// The state of one tracking loop.
struct ZVTrackerLoop {
    CRectTracker* tracker;
    CWnd* wnd;
    int handle;
    CPoint start;     // client point of the press
    // Each move is computed from this rectangle, which stays unchanged during the drag.
    CRect rectStart;  // the rectangle at the press
    CWnd* clipTo = nullptr;
    bool done = false;
    bool cancelled = false;
    // The feedback drawn into the window (XOR, so drawing it again takes it away).
    CDC dc;
    bool shown = false;
    // The rectangle last drawn. Erasing must repeat exactly this one, since m_rect has already
    // moved on by then.
    CRect shownRect;

    // Takes away the old outline before drawing a new one; with show false it just takes it away.
    // Without a device context the drag works with no feedback.
    void Feedback(bool show) {
        if (!dc.GetSafeHdc()) return;
        if (shown) tracker->DrawTrackerRect(&shownRect, clipTo, &dc, wnd);
        shown = show;
        if (!show) return;
        shownRect = tracker->m_rect;
        shownRect.NormalizeRect();
        tracker->DrawTrackerRect(&shownRect, clipTo, &dc, wnd);
    }

    // Adds the whole distance from the press to the starting rectangle, not the last step to the
    // current one, so limits set by AdjustRect leave no drift. A press at 100,100 and a pointer at
    // 130,90 on the bottom right handle give right + 30 and bottom - 10.
    void Follow(CPoint pt) {
        const CRect old = tracker->m_rect;
        const int dx = pt.x - start.x, dy = pt.y - start.y;
        CRect r = rectStart;
        const HandleSides s = SidesOf(handle);
        if (handle == CRectTracker::hitMiddle) {
            r.OffsetRect(dx, dy);
        } else {
            if (s.left) r.left += dx;
            if (s.right) r.right += dx;
            if (s.top) r.top += dy;
            if (s.bottom) r.bottom += dy;
        }
        tracker->AdjustRect(handle, &r);
        // Compared after AdjustRect, so a pointer move that the minimum size swallows causes
        // neither a callback nor a redraw.
        if (!r.EqualRect(&tracker->m_rect)) {
            tracker->m_rect = r;
            // By the time of the call m_rect holds the new rectangle; the argument is the previous
            // one.
            tracker->OnChangedRect(old);
            Feedback(true);
        }
    }

    // Returns FALSE when the button is released, Esc is pressed or the right button goes down, and
    // TRUE otherwise. The user pointer is the loop object on TrackHandle's stack.
    static BOOL CALLBACK OnInput(const MSG* msg, void* user) {
        auto* loop = static_cast<ZVTrackerLoop*>(user);
        switch (msg->message) {
            case WM_MOUSEMOVE:
            case WM_LBUTTONUP: {
                // The message carries a screen point, while the press was stored in client
                // coordinates.
                CPoint pt = msg->pt;
                ::ScreenToClient(loop->wnd->GetSafeHwnd(), &pt);
                // The release is followed like a move first, so the final position counts even
                // without a move message just before it.
                loop->Follow(pt);
                if (msg->message == WM_LBUTTONUP) {
                    loop->done = true;
                    return FALSE;
                }
                return TRUE;
            }
            case WM_KEYDOWN:
                if (msg->wParam == VK_ESCAPE) {
                    loop->cancelled = true;
                    return FALSE;
                }
                return TRUE;
            case WM_RBUTTONDOWN:
                loop->cancelled = true;
                return FALSE;
            default:
                return TRUE;
        }
    }
};

CRectTracker::CRectTracker() {
    m_sizeMin = CSize(m_nHandleSize * 2, m_nHandleSize * 2);
}

CRectTracker::CRectTracker(LPCRECT lpSrcRect, UINT nStyle) : CRectTracker() {
    if (lpSrcRect) m_rect = *lpSrcRect;
    m_nStyle = static_cast<int>(nStyle);
}

// Bit h stands for handle h. A middle handle appears once its side is longer than three handles
// plus 4: with handles of 5 pixels, 19 is too short and 20 is enough. The absolute value lets an
// inverted rectangle count the same.
UINT CRectTracker::GetHandleMask() const {
    UINT mask = 0x0F;  // the corners always
    const int size = m_nHandleSize * 3;
    if (std::abs(m_rect.Width()) - size > 4) mask |= 0x50;   // top and bottom middles
    if (std::abs(m_rect.Height()) - size > 4) mask |= 0xA0;  // left and right middles
    return mask;
}

// A handle names the edges of m_rect it changes, and in an inverted rectangle these lie on the
// opposite side of the screen. With a negative width the top left handle is seen at the top right,
// so hitTopRight is returned.
int CRectTracker::NormalizeHit(int nHandle) const {
    if (nHandle == hitMiddle || nHandle == hitNothing) return nHandle;
    HandleSides s = SidesOf(nHandle);
    if (m_rect.Width() < 0) std::swap(s.left, s.right);
    if (m_rect.Height() < 0) std::swap(s.top, s.bottom);
    for (int h = hitTopLeft; h <= hitLeft; ++h) {
        const HandleSides t = SidesOf(h);
        if (t.left == s.left && t.right == s.right && t.top == s.top && t.bottom == s.bottom) return h;
    }
    return nHandle;
}

// Places the handle where it is seen, hence the normalised rectangle and handle. For 10,10,50,50
// with a solid line, outside handles and size 5, the rectangle grows to 5,5,55,55 and the top left
// handle covers 5,5 to 10,10.
void CRectTracker::GetHandleRect(int nHandle, CRect* pHandleRect) const {
    CRect r = m_rect;
    r.NormalizeRect();
    if (m_nStyle & (solidLine | dottedLine)) r.InflateRect(1, 1);
    const int size = m_nHandleSize;
    // Handles outside the rectangle sit on its far side of the border.
    if (m_nStyle & resizeOutside) r.InflateRect(size - 1, size - 1);
    const HandleSides s = SidesOf(NormalizeHit(nHandle));
    int x, y;
    if (s.left && !s.right) {
        x = r.left;
    } else if (s.right && !s.left) {
        x = r.right - size;
    } else {
        // Handles that move neither or both of the left and right edges are centred.
        x = r.left + (r.Width() - size) / 2;
    }
    if (s.top && !s.bottom) {
        y = r.top;
    } else if (s.bottom && !s.top) {
        y = r.bottom - size;
    } else {
        y = r.top + (r.Height() - size) / 2;
    }
    *pHandleRect = CRect(x, y, x + size, y + size);
}

// The outer bounds of everything drawn. Its growth must match GetHandleRect and Draw, because
// HitTestHandles rejects points outside it before looking at any handle.
void CRectTracker::GetTrueRect(LPRECT lpTrueRect) const {
    CRect r = m_rect;
    r.NormalizeRect();
    int inflate = (m_nStyle & (resizeOutside | hatchedBorder)) ? m_nHandleSize - 1 : 0;
    if (m_nStyle & (solidLine | dottedLine)) ++inflate;
    r.InflateRect(inflate, inflate);
    *lpTrueRect = r;
}

int CRectTracker::HitTestHandles(CPoint point) const {
    CRect r;
    GetTrueRect(&r);
    if (!r.PtInRect(point)) return hitNothing;
    if (m_nStyle & (resizeInside | resizeOutside)) {
        const UINT mask = GetHandleMask();
        // Corners are tested before the middles, so a corner wins where handles overlap. The
        // result is the handle in terms of m_rect, not normalised, which is what the drag needs to
        // change the right edges.
        for (int h = hitTopLeft; h <= hitLeft; ++h) {
            if (!(mask & (1u << h))) continue;
            CRect hr;
            GetHandleRect(h, &hr);
            if (hr.PtInRect(point)) return h;
        }
    }
    // Between the handles outside the rectangle is no hit.
    if (!(m_nStyle & hatchedBorder)) {
        CRect inner = m_rect;
        inner.NormalizeRect();
        if (m_nStyle & (solidLine | dottedLine)) inner.InflateRect(1, 1);
        if (!inner.PtInRect(point)) return hitNothing;
    }
    return hitMiddle;
}

int CRectTracker::HitTest(CPoint point) const {
    return HitTestHandles(point);
}

// FALSE leaves the cursor to the caller: outside the client area, without a window, or when the
// pointer hits nothing.
BOOL CRectTracker::SetCursor(CWnd* pWnd, UINT nHitTest) const {
    if (nHitTest != HTCLIENT || !pWnd) return FALSE;
    CPoint pt;
    ::GetCursorPos(&pt);
    ::ScreenToClient(pWnd->GetSafeHwnd(), &pt);
    const int hit = HitTestHandles(pt);
    if (hit < 0) return FALSE;
    LPCWSTR cursor = IDC_SIZEALL;
    // Normalised here because the arrow must match what is seen: inverting one direction swaps the
    // two diagonals.
    switch (NormalizeHit(hit)) {
        case hitTopLeft:
        case hitBottomRight:
            cursor = IDC_SIZENWSE;
            break;
        case hitTopRight:
        case hitBottomLeft:
            cursor = IDC_SIZENESW;
            break;
        case hitTop:
        case hitBottom:
            cursor = IDC_SIZENS;
            break;
        case hitLeft:
        case hitRight:
            cursor = IDC_SIZEWE;
            break;
        default:
            break;
    }
    ::SetCursor(::LoadCursorW(nullptr, cursor));
    return TRUE;
}

void CRectTracker::AdjustRect(int nHandle, LPRECT lpRect) {
    if (nHandle == hitMiddle) return;
    // The minimum size, made up on the side the handle drags; an inverted rectangle keeps its
    // direction when inverting is allowed.
    const HandleSides s = SidesOf(nHandle);
    // Moves one end so that the size becomes min. With min 10, 0 to 4 becomes 0 to 10 when the
    // high end is dragged, and 46 to 50 becomes 40 to 50 when the low end is. If inverting is
    // allowed, a size of -3 becomes -10; if not, a crossed edge is put back at the minimum on its
    // original side.
    auto fix = [&](LONG& lo, LONG& hi, bool dragLo, int min) {
        const int size = hi - lo;
        if (std::abs(size) >= min && (size >= 0 || m_bAllowInvert)) return;
        const int want = (m_bAllowInvert && size < 0) ? -min : min;
        if (dragLo) {
            lo = hi - want;
        } else {
            hi = lo + want;
        }
    };
    // An edge the handle does not drag is left alone, so a top or bottom handle never changes the
    // width.
    if (s.left || s.right) fix(lpRect->left, lpRect->right, s.left, m_sizeMin.cx);
    if (s.top || s.bottom) fix(lpRect->top, lpRect->bottom, s.top, m_sizeMin.cy);
}

// Does nothing here; a place for derived trackers to react to each change.
void CRectTracker::OnChangedRect(const CRect&) {}

// DrawFocusRect combines by XOR, so the same call with the same arguments both draws and erases.
// The saved state keeps the clipping from leaking into the next call.
void CRectTracker::DrawTrackerRect(LPCRECT lpRect, CWnd* pWndClipTo, CDC* pDC, CWnd* pWnd) {
    if (!lpRect || !pDC || !pDC->GetSafeHdc()) return;
    CRect r = *lpRect;
    r.NormalizeRect();
    const int saved = ::SaveDC(pDC->GetSafeHdc());
    if (pWndClipTo && pWnd && pWndClipTo != pWnd) {
        // Inside the clip window's client area, in the drawing window's coordinates.
        CRect clip;
        ::GetClientRect(pWndClipTo->GetSafeHwnd(), &clip);
        ::MapWindowPoints(pWndClipTo->GetSafeHwnd(), pWnd->GetSafeHwnd(), reinterpret_cast<POINT*>(&clip), 2);
        ::IntersectClipRect(pDC->GetSafeHdc(), clip.left, clip.top, clip.right, clip.bottom);
    }
    ::DrawFocusRect(pDC->GetSafeHdc(), &r);
    ::RestoreDC(pDC->GetSafeHdc(), saved);
}

// Runs the whole drag before returning: the code below reads its outcome from the loop object.
// TRUE means the rectangle ended up different; a cancelled drag gives FALSE and the old rectangle.
BOOL CRectTracker::TrackHandle(int nHandle, CWnd* pWnd, CPoint point, CWnd* pWndClipTo) {
    if (!pWnd || !::IsWindow(pWnd->GetSafeHwnd())) return FALSE;
    const CRect saved = m_rect;
    // The values fill the fields in their declared order, so reordering the fields of
    // ZVTrackerLoop breaks this line.
    ZVTrackerLoop loop{this, pWnd, nHandle, point, m_rect};
    loop.clipTo = pWndClipTo;
    const HWND hwnd = pWnd->GetSafeHwnd();
    loop.dc.Attach(::GetDC(hwnd));
    ::SetCapture(hwnd);
    ZVGui_TrackInput(&ZVTrackerLoop::OnInput, &loop);
    // The capture may have gone to another window during the drag, and that one must keep it.
    if (::GetCapture() == hwnd) ::ReleaseCapture();
    // The outline has to be erased while the device context is still attached.
    loop.Feedback(false);
    // Detached first, because a context from GetDC goes back through ReleaseDC and must not stay
    // with the CDC.
    if (HDC dc = loop.dc.Detach()) ::ReleaseDC(hwnd, dc);
    if (loop.cancelled) {
        const CRect old = m_rect;
        m_rect = saved;
        // Whoever followed the changes in OnChangedRect hears about the way back too, unless
        // nothing had moved.
        if (!old.EqualRect(&saved)) OnChangedRect(old);
        return FALSE;
    }
    if (!m_bAllowInvert) m_rect.NormalizeRect();
    return !saved.EqualRect(&m_rect);
}

// A press that hits nothing returns before any member changes. Otherwise bAllowInvert is stored in
// the tracker and stays in force after the drag.
BOOL CRectTracker::Track(CWnd* pWnd, CPoint point, BOOL bAllowInvert, CWnd* pWndClipTo) {
    const int hit = HitTestHandles(point);
    if (hit < 0) return FALSE;
    m_bAllowInvert = bAllowInvert;
    return TrackHandle(hit, pWnd, point, pWndClipTo);
}

// Starts from an empty rectangle at the press and drags its bottom right corner. Cancelling
// restores that empty rectangle, not the one held before the call.
BOOL CRectTracker::TrackRubberBand(CWnd* pWnd, CPoint point, BOOL bAllowInvert) {
    m_bAllowInvert = bAllowInvert;
    m_rect.SetRect(point.x, point.y, point.x, point.y);
    return TrackHandle(hitBottomRight, pWnd, point, nullptr);
}

void CRectTracker::Draw(CDC* pDC) const {
    const HDC dc = pDC ? pDC->GetSafeHdc() : nullptr;
    if (!dc) return;
    // The saved state also brings back the background mode, made transparent so that the gaps of
    // dotted lines and hatching show what lies beneath.
    const int saved = ::SaveDC(dc);
    ::SetBkMode(dc, TRANSPARENT);
    CRect r = m_rect;
    r.NormalizeRect();
    // The border: one pixel outside the rectangle.
    if (m_nStyle & (solidLine | dottedLine)) {
        CRect line = r;
        line.InflateRect(1, 1);
        HPEN pen = ::CreatePen((m_nStyle & dottedLine) ? PS_DOT : PS_SOLID, 1, RGB(0, 0, 0));
        HGDIOBJ oldPen = ::SelectObject(dc, pen);
        // An empty brush keeps Rectangle from filling the inside. The old pen is selected back
        // before the new one is deleted, as a pen still selected cannot be deleted.
        HGDIOBJ oldBrush = ::SelectObject(dc, ::GetStockObject(NULL_BRUSH));
        ::SetROP2(dc, R2_COPYPEN);
        ::Rectangle(dc, line.left, line.top, line.right, line.bottom);
        ::SelectObject(dc, oldBrush);
        ::SelectObject(dc, oldPen);
        ::DeleteObject(pen);
    }
    if (m_nStyle & (hatchInside | hatchedBorder)) {
        HBRUSH hatch = ::CreateHatchBrush(HS_BDIAGONAL, RGB(0, 0, 0));
        if (m_nStyle & hatchInside) ::FillRect(dc, &r, hatch);
        if (m_nStyle & hatchedBorder) {
            CRect outer;
            GetTrueRect(&outer);
            // Four strips around the rectangle that do not overlap: top and bottom take the full
            // outer width with the corners, the sides just the height between them. With handles
            // of 5 and no line, 10,10,50,50 gets an outer edge of 6,6,54,54.
            const CRect sides[4] = {CRect(outer.left, outer.top, outer.right, r.top),
                                    CRect(outer.left, r.bottom, outer.right, outer.bottom),
                                    CRect(outer.left, r.top, r.left, r.bottom),
                                    CRect(r.right, r.top, outer.right, r.bottom)};
            for (const CRect& side : sides) ::FillRect(dc, &side, hatch);
        }
        ::DeleteObject(hatch);
    }
    if (m_nStyle & (resizeInside | resizeOutside)) {
        // The same mask as in HitTestHandles, so a handle that is not drawn cannot be hit.
        const UINT mask = GetHandleMask();
        HBRUSH black = static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH));
        for (int h = hitTopLeft; h <= hitLeft; ++h) {
            if (!(mask & (1u << h))) continue;
            CRect handle;
            GetHandleRect(h, &handle);
            ::FillRect(dc, &handle, black);
        }
    }
    ::RestoreDC(dc, saved);
}
