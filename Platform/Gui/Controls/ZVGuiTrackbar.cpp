// Trackbars: range, position, line and page steps, the channel and thumb rectangles from the
// layout metrics, thumb drags and channel pages with the capture, keys, and the WM_HSCROLL /
// WM_VSCROLL codes and NM_RELEASEDCAPTURE in Windows order.
//
// Layout (horizontal; a vertical bar is the same turned): the thumb is thumbLength high (the
// client height less 4, and less 6 for each tick row, between 8 and 21) and 11 wide (less for a
// short thumb); the channel is 4 high across the thumb's middle, from 3 + half the thumb's width
// to the same distance from the right. The thumb's centre lies on the channel at the position's
// share of the range.
#include "ZVGuiTrackbarInternal.h"

#include <algorithm>

namespace zvgui {

namespace {

constexpr UINT_PTR kPageTimer = 1;
// A press held on the channel pages at once, again after 500 ms, then every 100 ms. WM_TIMER makes
// the change of pace by setting the same timer id again with the shorter period.
constexpr UINT kPageFirstDelay = 500;
constexpr UINT kPageRepeat = 100;

}  // namespace

TrackbarModel::TrackbarModel(HWND h, const CREATESTRUCTW* cs) : ControlModel(h) {
    style_ = cs ? static_cast<DWORD>(cs->style) : 0;
}

// Without a positive page size the step is a fifth of the range, worked out afresh so that it
// follows range changes: 0 to 100 gives 20, and 0 to 3 gives 1 because of the lower bound.
int TrackbarModel::Page() const {
    return pageSize_ > 0 ? pageSize_ : std::max(1, (max_ - min_) / 5);
}

// One calculation in "along" and "across" terms serves both directions, and only the final
// rectangles swap axes. Nothing is cached, so the result fits the current client size, style and
// position. A 200 by 30 horizontal bar with ticks below, range 0 to 100 and position 50 gives
// thumb length 20, channel 8 to 192, centre 100 and a thumb from x 95 to 106.
TrackbarModel::Layout TrackbarModel::LayoutNow() const {
    RECT c{};
    GetClientRect(hwnd, &c);
    const bool vertical = Vertical();
    const int along = vertical ? c.bottom : c.right;
    const int across = vertical ? c.right : c.bottom;
    const bool ticks = !(style_ & TBS_NOTICKS);
    const bool both = (style_ & TBS_BOTH) != 0;
    Layout l;
    l.thumbLength =
        fixedLength_ > 0 ? fixedLength_ : std::clamp(across - 4 - (ticks ? (both ? 12 : 6) : 0), 8, 21);
    // Thumbs shorter than 16 narrow with their length: length 8 gives width 7, and 15 gives 10.
    l.thumbWidth = l.thumbLength >= 16 ? 11 : l.thumbLength / 2 + 3;
    int thumbTop;
    // The thumb is centred when neither side or both sides carry ticks; otherwise it moves to the
    // side away from them. TBS_TOP has the same value as TBS_LEFT, so the test below also serves
    // vertical bars.
    if (!ticks || both) {
        thumbTop = (across - l.thumbLength) / 2;
    } else if (style_ & TBS_TOP) {
        thumbTop = across - 2 - l.thumbLength;
    } else {
        thumbTop = 2;
    }
    const int start = 3 + l.thumbWidth / 2;
    // In a very small window the end would fall before the start; holding it at the start leaves
    // an empty channel, which PosAt answers with min_.
    const int end = std::max(start, along - 3 - l.thumbWidth / 2);
    const int mid = thumbTop + l.thumbLength / 2;
    // An empty range would divide by zero below; with a span of 1 the thumb rests at the channel's
    // start.
    const int span = std::max(1, max_ - min_);
    // The product is taken in 64 bits because a large range times the channel length can exceed an
    // int.
    const int centre = start + static_cast<int>(static_cast<long long>(pos_ - min_) * (end - start) / span);
    const int thumbLeft = centre - l.thumbWidth / 2;
    if (vertical) {
        l.channel = RECT{mid - 2, start, mid + 2, end};
        l.thumb = RECT{thumbTop, thumbLeft, thumbTop + l.thumbLength, thumbLeft + l.thumbWidth};
    } else {
        l.channel = RECT{start, mid - 2, end, mid + 2};
        l.thumb = RECT{thumbLeft, thumbTop, thumbLeft + l.thumbWidth, thumbTop + l.thumbLength};
    }
    return l;
}

// The inverse of the thumb placement in LayoutNow. Adding half the channel length rounds to the
// nearest position: with a channel of 8 to 192 and range 0 to 100, x 100 gives 50 and x 101 gives
// 51. Points beyond the channel yield the nearer end of the range.
int TrackbarModel::PosAt(int along) const {
    const Layout l = LayoutNow();
    const int start = Vertical() ? l.channel.top : l.channel.left;
    const int end = Vertical() ? l.channel.bottom : l.channel.right;
    if (end <= start) return min_;
    const long long p =
        min_ + (static_cast<long long>(along - start) * (max_ - min_) + (end - start) / 2) / (end - start);
    return static_cast<int>(std::clamp<long long>(p, min_, max_));
}

// Sends nothing to the parent; callers that act for the user call Notify themselves. With redraw
// false the position changes but the window isn't invalidated.
void TrackbarModel::SetPos(int pos, bool redraw) {
    pos = std::clamp(pos, min_, max_);
    if (pos == pos_) return;
    pos_ = pos;
    if (redraw) InvalidateRect(hwnd, nullptr, TRUE);
}

void TrackbarModel::Notify(UINT code) {
    // Only the two thumb codes carry a position, and only its low 16 bits fit in wParam, so 70000
    // arrives as 4464. TBM_GETPOS returns the full value.
    const int pos = (code == TB_THUMBTRACK || code == TB_THUMBPOSITION) ? pos_ : 0;
    HWND parent = GetParent(hwnd);
    if (!parent) return;
    // The send is synchronous, so the parent's handler may destroy this window before it returns.
    // Code that goes on to use the window afterwards tests Dead() first.
    SendMessageW(parent, Vertical() ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(code, static_cast<WORD>(pos)),
                 reinterpret_cast<LPARAM>(hwnd));
}

void TrackbarModel::Step(UINT code) {
    int pos = pos_;
    switch (code) {
        case TB_LINEUP:
            pos -= lineSize_;
            break;
        case TB_LINEDOWN:
            pos += lineSize_;
            break;
        case TB_PAGEUP:
            pos -= Page();
            break;
        case TB_PAGEDOWN:
            pos += Page();
            break;
        case TB_TOP:
            pos = min_;
            break;
        case TB_BOTTOM:
            pos = max_;
            break;
        default:
            break;
    }
    // The position is set before the parent is told, so a handler that asks for TBM_GETPOS sees
    // the new value. The code is sent even when the position was already at its limit.
    SetPos(pos, true);
    Notify(code);
}

// The thumb is measured anew for each call, and a point on it does nothing, so repeats have no
// effect while the thumb lies under the pointer. The far edge is exclusive, as in PtInRect: with a
// thumb from 95 to 106, x 105 does nothing and 106 pages down.
void TrackbarModel::PageTowards(POINT pt) {
    const Layout l = LayoutNow();
    const int at = Vertical() ? pt.y : pt.x;
    const int thumbStart = Vertical() ? l.thumb.top : l.thumb.left;
    const int thumbEnd = Vertical() ? l.thumb.bottom : l.thumb.right;
    if (at < thumbStart) {
        Step(TB_PAGEUP);
    } else if (at >= thumbEnd) {
        Step(TB_PAGEDOWN);
    }
}

void TrackbarModel::EndGesture(bool thumb) {
    KillTimer(hwnd, kPageTimer);
    // The mode goes idle before any message is sent, so messages that arrive during the parent's
    // handlers don't find the old gesture still running.
    mode_ = Mode::kIdle;
    if (thumb) Notify(TB_THUMBPOSITION);
    if (Dead()) return;
    Notify(TB_ENDTRACK);
    if (Dead()) return;
    // ReleaseCapture sends WM_CAPTURECHANGED before it returns; the flag keeps that handler from
    // ending a gesture a second time.
    releasing_ = true;
    if (GetCapture() == hwnd) ReleaseCapture();
    releasing_ = false;
    if (Dead()) return;
    SendBareNotify(hwnd, NM_RELEASEDCAPTURE);
    InvalidateRect(hwnd, nullptr, TRUE);
}

LRESULT TrackbarModel::Proc(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_GETDLGCODE:
            return DLGC_WANTARROWS;
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
        case WM_ENABLE:
        case WM_SIZE:
            InvalidateRect(hwnd, nullptr, TRUE);
            return 0;
        case WM_STYLECHANGED:
            // LayoutNow reads the cached style, so it must be refreshed before the repaint.
            style_ = static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE));
            InvalidateRect(hwnd, nullptr, TRUE);
            return 0;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK: {
            if (GetFocus() != hwnd) SetFocus(hwnd);
            // SetFocus runs other handlers, which may have destroyed the window or begun a
            // gesture.
            if (Dead() || mode_ != Mode::kIdle) return 0;
            const POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            const Layout l = LayoutNow();
            SetCapture(hwnd);
            if (!(style_ & TBS_NOTHUMB) && PtInRect(&l.thumb, pt)) {
                mode_ = Mode::kThumb;
                // Keeps the distance from the thumb's centre to the press so that the thumb
                // doesn't jump. Pressing at x 103 with the centre at 100 stores 3, and a later
                // move to 123 asks PosAt for 120.
                grab_ = (Vertical() ? pt.y - (l.thumb.top + l.thumb.bottom) / 2
                                    : pt.x - (l.thumb.left + l.thumb.right) / 2);
                InvalidateRect(hwnd, nullptr, TRUE);
                return 0;
            }
            mode_ = Mode::kPage;
            pagePoint_ = pt;
            PageTowards(pt);
            // The first page has already been sent; the repeat timer starts only if the window
            // outlived it.
            if (!Dead()) SetTimer(hwnd, kPageTimer, kPageFirstDelay, nullptr);
            return 0;
        }
        case WM_MOUSEMOVE: {
            const POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            if (mode_ == Mode::kThumb) {
                const int pos = PosAt((Vertical() ? pt.y : pt.x) - grab_);
                // TB_THUMBTRACK is sent once per change of position, not for every mouse move.
                if (pos != pos_) {
                    SetPos(pos, true);
                    Notify(TB_THUMBTRACK);
                }
            } else if (mode_ == Mode::kPage) {
                // Later repeats page towards the pointer's latest place, not where the button went
                // down.
                pagePoint_ = pt;
            }
            return 0;
        }
        case WM_LBUTTONUP:
            if (mode_ != Mode::kIdle) EndGesture(mode_ == Mode::kThumb);
            return 0;
        case WM_CAPTURECHANGED:
            // Losing the capture to someone else ends the gesture as a release would.
            if (mode_ != Mode::kIdle && !releasing_) {
                // The kind of gesture is noted before the mode is cleared, since only a thumb drag
                // reports TB_THUMBPOSITION.
                const bool thumb = mode_ == Mode::kThumb;
                KillTimer(hwnd, kPageTimer);
                mode_ = Mode::kIdle;
                if (thumb) Notify(TB_THUMBPOSITION);
                if (!Dead()) Notify(TB_ENDTRACK);
                if (!Dead()) SendBareNotify(hwnd, NM_RELEASEDCAPTURE);
            }
            return 0;
        case WM_TIMER:
            // KillTimer doesn't remove a WM_TIMER already queued, so the mode is checked as well.
            // The timer is set again before paging because paging may destroy the window.
            if (wParam == kPageTimer && mode_ == Mode::kPage) {
                SetTimer(hwnd, kPageTimer, kPageRepeat, nullptr);
                PageTowards(pagePoint_);
            }
            return 0;
        case WM_KEYDOWN: {
            UINT code;
            switch (wParam) {
                case VK_LEFT:
                case VK_UP:
                    code = TB_LINEUP;
                    break;
                case VK_RIGHT:
                case VK_DOWN:
                    code = TB_LINEDOWN;
                    break;
                case VK_PRIOR:
                    code = TB_PAGEUP;
                    break;
                case VK_NEXT:
                    code = TB_PAGEDOWN;
                    break;
                case VK_HOME:
                    code = TB_TOP;
                    break;
                case VK_END:
                    code = TB_BOTTOM;
                    break;
                default:
                    return 0;
            }
            Step(code);
            return 0;
        }
        case WM_KEYUP:
            switch (wParam) {
                case VK_LEFT:
                case VK_UP:
                case VK_RIGHT:
                case VK_DOWN:
                case VK_PRIOR:
                case VK_NEXT:
                case VK_HOME:
                case VK_END:
                    // A held key sends a step for each repeated WM_KEYDOWN, and its release closes
                    // the run with a single TB_ENDTRACK.
                    Notify(TB_ENDTRACK);
                    break;
                default:
                    break;
            }
            return 0;
        case WM_PAINT:
            Paint();
            return 0;
        case WM_ERASEBKGND:
            return TRUE;

        case TBM_GETPOS:
            return pos_;
        case TBM_SETPOS:
            SetPos(static_cast<int>(lParam), wParam != 0);
            return 0;
        case TBM_GETRANGEMIN:
            return min_;
        case TBM_GETRANGEMAX:
            return max_;
        case TBM_SETRANGE:
            // Both ends are packed as signed 16-bit values, so a low word of 0xFFF6 means -10. A
            // maximum below the minimum is raised to it.
            min_ = static_cast<SHORT>(LOWORD(lParam));
            max_ = std::max(min_, static_cast<int>(static_cast<SHORT>(HIWORD(lParam))));
            pos_ = std::clamp(pos_, min_, max_);
            if (wParam) InvalidateRect(hwnd, nullptr, TRUE);
            return 0;
        case TBM_SETRANGEMIN:
            min_ = static_cast<int>(lParam);
            // The minimum wins: setting it to 150 on a range of 0 to 100 gives 150 to 150 and
            // moves the position to 150. TBM_SETRANGEMAX instead stops at the minimum.
            max_ = std::max(min_, max_);
            pos_ = std::clamp(pos_, min_, max_);
            if (wParam) InvalidateRect(hwnd, nullptr, TRUE);
            return 0;
        case TBM_SETRANGEMAX:
            max_ = std::max(min_, static_cast<int>(lParam));
            pos_ = std::clamp(pos_, min_, max_);
            if (wParam) InvalidateRect(hwnd, nullptr, TRUE);
            return 0;
        case TBM_SETPAGESIZE: {
            // Returns the page in effect, including the computed default. Setting zero or less
            // brings that default back.
            const int old = Page();
            pageSize_ = static_cast<int>(lParam);
            return old;
        }
        case TBM_GETPAGESIZE:
            return Page();
        case TBM_SETLINESIZE: {
            const int old = lineSize_;
            lineSize_ = static_cast<int>(lParam);
            return old;
        }
        case TBM_GETLINESIZE:
            return lineSize_;
        case TBM_SETTICFREQ:
            // Kept at 1 or more because TBM_GETNUMTICS divides by it.
            ticFreq_ = std::max(1, static_cast<int>(wParam));
            InvalidateRect(hwnd, nullptr, TRUE);
            return 0;
        case TBM_GETNUMTICS:
            if (style_ & TBS_NOTICKS) return 0;
            // Automatic ticks count the one at the minimum: 0 to 100 at every 30 gives 4.
            // Otherwise the count is 2.
            return (style_ & TBS_AUTOTICKS) ? (max_ - min_) / ticFreq_ + 1 : 2;
        case TBM_CLEARTICS:
            return 0;
        case TBM_GETCHANNELRECT:
            if (lParam) *reinterpret_cast<RECT*>(lParam) = LayoutNow().channel;
            return 0;
        case TBM_GETTHUMBRECT:
            if (lParam) *reinterpret_cast<RECT*>(lParam) = LayoutNow().thumb;
            return 0;
        case TBM_SETTHUMBLENGTH:
            // Without TBS_FIXEDLENGTH the request is stored as 0, which LayoutNow takes as a
            // length derived from the client size.
            fixedLength_ = (style_ & TBS_FIXEDLENGTH) ? static_cast<int>(wParam) : 0;
            InvalidateRect(hwnd, nullptr, TRUE);
            return 0;
        case TBM_GETTHUMBLENGTH:
            return LayoutNow().thumbLength;
        default:
            return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

LRESULT CALLBACK TrackbarProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    return ModelProc<TrackbarModel>(h, msg, wParam, lParam);
}

}  // namespace zvgui
