// Scroll bars: the two bars a window shows with WS_HSCROLL / WS_VSCROLL (state kept here, keyed by
// the window), scroll-bar controls (SB_CTL), the mouse on both, and ScrollWindow.
#include "ZVGuiControlsInternal.h"
#include "ZVGuiControlsPaint.h"

#include "ZVGuiDriver.h"
#include "ZVGuiInternal.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace zvgui {

namespace {

// ScrollWindowEx's answers (the region kinds of the drawing layer).
constexpr int kNullRegion = 1;
// Both kinds are non-zero, and a bad window answers 0, so ScrollWindow can take any non-zero
// answer as success.
constexpr int kSimpleRegion = 2;

// State of one bar, shared by window bars and controls. After Normalise, min <= max, page is at
// most the number of positions, and pos lies between min and MaxPos. trackPos counts only while
// tracking is set; disabled holds the ESB_DISABLE_* bits of the arrows.
struct Bar {
    int min = 0;
    int max = 100;
    UINT page = 0;
    int pos = 0;
    int trackPos = 0;
    bool tracking = false;
    UINT disabled = ESB_ENABLE_BOTH;
};

// The largest position the thumb can reach.
int MaxPos(const Bar& b) {
    // The last page must end at max, so the thumb stops page - 1 short of it: with 0..100 and a
    // page of 10 that is 100 - 9 = 91. A page of 0 or 1 lets the thumb reach max itself.
    return std::max(b.min, b.max - std::max(0, static_cast<int>(b.page) - 1));
}

// The order matters: the range is repaired first, the page is cut to that range, and only then is
// the position clamped, because MaxPos reads both. With 0..100 and a page of 200 the page becomes
// 101, MaxPos becomes 0 and pos ends at 0. It also keeps MaxPos from falling below min, which
// std::clamp requires.
void Normalise(Bar& b) {
    if (b.max < b.min) b.max = b.min;
    const UINT range = static_cast<UINT>(b.max - b.min) + 1;
    if (b.page > range) b.page = range;
    b.pos = std::clamp(b.pos, b.min, MaxPos(b));
}

// Whether the bar has anything to scroll (else a window hides it).
bool Scrollable(const Bar& b) {
    // A page covering every position leaves nothing to scroll: with 0..100 a page of 101 gives
    // false, a page of 100 still gives true.
    return b.max > b.min && b.page < static_cast<UINT>(b.max - b.min) + 1;
}

// Members whose mask bit is clear keep their old value. Normalise runs once at the end, so a
// position sent together with a new range is clamped against the new range, not the old one.
void Apply(Bar& b, const SCROLLINFO& si) {
    if (si.fMask & SIF_RANGE) {
        b.min = si.nMin;
        b.max = si.nMax;
    }
    if (si.fMask & SIF_PAGE) b.page = si.nPage;
    if (si.fMask & SIF_POS) b.pos = si.nPos;
    Normalise(b);
}

// Writes only the members asked for in fMask and leaves the others as the caller had them. Outside
// a drag the track position answers with the plain position.
void Fill(const Bar& b, SCROLLINFO& si) {
    if (si.fMask & SIF_RANGE) {
        si.nMin = b.min;
        si.nMax = b.max;
    }
    if (si.fMask & SIF_PAGE) si.nPage = b.page;
    if (si.fMask & SIF_POS) si.nPos = b.pos;
    if (si.fMask & SIF_TRACKPOS) si.nTrackPos = b.tracking ? b.trackPos : b.pos;
}

// Slot 0 is the horizontal bar and slot 1 the vertical one, as WithBar picks them.
struct WindowBars {
    Bar bars[2];
};

// The lock guards the map and the bars in it. Entries appear on first use and leave through
// ForgetWindowScrollBars.
struct BarTable {
    std::mutex lock;
    std::map<HWND, WindowBars> map;
};

// Allocated once and never deleted, so windows that go away during program exit still find a valid
// table and mutex.
BarTable& Table() {
    static auto* t = new BarTable;
    return *t;
}

// The state of a window's bar, made on first use.
template <class F>
auto WithBar(HWND h, int bar, F f) {
    // The function runs with the lock held, and the mutex is not recursive. It must therefore not
    // send messages or reach WithBar again; callers copy out what they need and do their redrawing
    // and sending afterwards.
    BarTable& t = Table();
    std::lock_guard<std::mutex> lock(t.lock);
    return f(t.map[h].bars[bar == SB_VERT ? 1 : 0]);
}

// Layout of a bar along its length: arrows at both ends, the track between, the thumb on it.
struct Layout {
    // All values are pixels from the top or left end of the bar. trackEnd is exclusive: it is the
    // first pixel of the far arrow.
    int arrow = 0;
    int trackStart = 0;
    int trackEnd = 0;
    int thumbStart = 0;
    int thumbLen = 0;  // 0: no thumb
};

// Example: length 200, thickness 17, range 0..100, page 10, pos 45. The arrows take 17 each, so
// the track runs from 17 to 183 (166 pixels). The thumb is 166 * 10 / 101 = 16 long, which leaves
// 150 pixels of room for 91 positions, and it starts at 17 + 150 * 45 / 91 = 91.
Layout LayoutOf(int length, int thickness, const Bar& b) {
    Layout l;
    // On a bar shorter than two arrows each arrow gets half of it, so trackStart never passes
    // trackEnd. A length of 20 gives arrows of 10 and an empty track.
    l.arrow = std::min(thickness, length / 2);
    l.trackStart = l.arrow;
    l.trackEnd = length - l.arrow;
    const int track = l.trackEnd - l.trackStart;
    const int range = b.max - b.min + 1;
    // As the painter draws it: no thumb when the page shows everything.
    if (b.max <= b.min || track < 8 || (b.page > 0 && static_cast<int>(b.page) >= range)) return l;
    // The thumb's share of the track is the page's share of the range, but at least 8 pixels so it
    // can still be grabbed. Without a page it is as long as the bar is thick. The product is taken
    // in 64 bits because a large page times the track could overflow an int.
    l.thumbLen = b.page ? std::max(8, static_cast<int>(static_cast<long long>(track) * b.page / range))
                        : std::min(thickness, track);
    l.thumbLen = std::min(l.thumbLen, track);
    // Positions are spread over what the thumb can travel, not over the whole track, so at MaxPos
    // the thumb touches the far arrow.
    const int span = MaxPos(b) - b.min;
    const int room = track - l.thumbLen;
    l.thumbStart = l.trackStart +
                   (span > 0 ? static_cast<int>(static_cast<long long>(room) * (b.pos - b.min) / span) : 0);
    return l;
}

// The inverse of LayoutOf's thumb placement. Adding room / 2 rounds to the nearest position, so a
// thumb put back where it was drawn gives its own position again: in the example there, start 91
// is offset 74, and (74 * 91 + 75) / 150 = 45. Points beyond the track are clamped to its ends.
int PosAt(const Layout& l, const Bar& b, int thumbStart) {
    const int room = (l.trackEnd - l.trackStart) - l.thumbLen;
    const int span = MaxPos(b) - b.min;
    if (room <= 0 || span <= 0) return b.min;
    const int offset = std::clamp(thumbStart - l.trackStart, 0, room);
    return b.min + static_cast<int>((static_cast<long long>(offset) * span + room / 2) / room);
}

// A press on a bar: what it hit and the tracking that follows, sending the window's scroll
// messages (msg: WM_HSCROLL / WM_VSCROLL) to target with lParam.
struct BarPress {
    // Receives the scroll messages: the window itself for its own bars, the parent for a
    // scroll-bar control.
    HWND target;
    UINT msg;
    // Zero for a window's own bar and the control's handle for a control, which is how a handler
    // tells the two apart.
    LPARAM lParam;
    bool vertical;
    RECT screen;  // the bar in screen coordinates
    // Reads and writes the bar's state.
    Bar (*get)(HWND owner, int bar);
    // Marks the start, each step and the end of a drag in the bar's state, so that painting and
    // SIF_TRACKPOS queries see it.
    void (*setTrack)(HWND owner, int bar, bool tracking, int trackPos);
    // The window whose bar state get and setTrack work on. It differs from target for a control.
    HWND owner;
    int bar;
    // Tracking state.
    int grab = 0;  // offset of the press inside the thumb
    // The layout and state are snapshots taken at the press. Every move of the drag is converted
    // with them, even if a handler changes the range meanwhile.
    Layout layout{};
    Bar state{};
    // The position reported last. It keeps moves within one position from sending again and is the
    // final position at the release.
    int lastPos = 0;
};

// Both the rectangle and the point are in screen coordinates, so the result does not depend on
// which window got the message.
int Along(const BarPress& p, POINT pt) {
    return p.vertical ? pt.y - p.screen.top : pt.x - p.screen.left;
}

// The position travels in the high word and loses everything above 16 bits: 70000 arrives as 4464.
// A handler with a larger range reads the full value during a drag through GetScrollInfo with
// SIF_TRACKPOS.
void Send(const BarPress& p, UINT code, int pos = 0) {
    SendMessageW(p.target, p.msg, MAKEWPARAM(code, static_cast<WORD>(pos)), p.lParam);
}

// TRUE keeps the tracking going; a button release or the Escape key answers FALSE. Moves are
// measured from the grabbed pixel, so the thumb does not jump to the cursor.
BOOL CALLBACK TrackThumb(const MSG* msg, void* user) {
    auto* p = static_cast<BarPress*>(user);
    if (msg->message == WM_MOUSEMOVE || msg->message == WM_NCMOUSEMOVE) {
        const int pos = PosAt(p->layout, p->state, Along(*p, msg->pt) - p->grab);
        if (pos != p->lastPos) {
            p->lastPos = pos;
            // Stored before the message goes out, because the handler may ask for SIF_TRACKPOS
            // while it handles SB_THUMBTRACK.
            p->setTrack(p->owner, p->bar, true, pos);
            Send(*p, SB_THUMBTRACK, pos);
        }
        return TRUE;
    }
    if (msg->message == WM_LBUTTONUP || msg->message == WM_NCLBUTTONUP) return FALSE;
    return msg->message == WM_KEYDOWN && msg->wParam == VK_ESCAPE ? FALSE : TRUE;
}

// Sends nothing while the button is held, so a press on an arrow or the track makes one step
// however long it lasts.
BOOL CALLBACK WaitRelease(const MSG* msg, void*) {
    return (msg->message == WM_LBUTTONUP || msg->message == WM_NCLBUTTONUP) ? FALSE : TRUE;
}

// Runs a press: line and page steps at the press, the thumb tracked until the release (or until
// the queued input runs out), SB_ENDSCROLL at the end.
void RunPress(BarPress& p, POINT screenPt) {
    // The state is copied once and the layout derived from it, then the hit is tested from the
    // ends inward: arrows, thumb, rest of the track. The bar's own pos is never changed here; the
    // receiver of the messages has to set the new position, or the thumb is drawn at the old one
    // after the drag.
    p.state = p.get(p.owner, p.bar);
    const int length = p.vertical ? p.screen.bottom - p.screen.top : p.screen.right - p.screen.left;
    const int thickness = p.vertical ? p.screen.right - p.screen.left : p.screen.bottom - p.screen.top;
    p.layout = LayoutOf(length, thickness, p.state);
    const int at = Along(p, screenPt);
    const Layout& l = p.layout;
    if (at < l.arrow) {
        // A disabled arrow sends no step, but the press still waits for the release and ends with
        // SB_ENDSCROLL.
        if (!(p.state.disabled & ESB_DISABLE_LTUP)) Send(p, SB_LINEUP);
    } else if (at >= l.trackEnd) {
        if (!(p.state.disabled & ESB_DISABLE_RTDN)) Send(p, SB_LINEDOWN);
    } else if (l.thumbLen > 0 && at >= l.thumbStart && at < l.thumbStart + l.thumbLen) {
        // Remembers where inside the thumb the press fell: a press at 95 on a thumb starting at 91
        // gives 4, which TrackThumb takes off every later point.
        p.grab = at - l.thumbStart;
        p.lastPos = p.state.pos;
        p.setTrack(p.owner, p.bar, true, p.state.pos);
        ZVGui_TrackInput(&TrackThumb, &p);
        // The drag is marked as over before SB_THUMBPOSITION, so a repaint caused by its handler
        // already shows the position the handler sets.
        p.setTrack(p.owner, p.bar, false, p.lastPos);
        Send(p, SB_THUMBPOSITION, p.lastPos);
        Send(p, SB_ENDSCROLL);
        return;
    } else if (l.thumbLen > 0) {
        // Without a thumb this branch is skipped too, and a press on the track gives only
        // SB_ENDSCROLL.
        Send(p, at < l.thumbStart ? SB_PAGEUP : SB_PAGEDOWN);
    }
    ZVGui_TrackInput(&WaitRelease, nullptr);
    Send(p, SB_ENDSCROLL);
}

// Hands out a copy, so the caller can work on it without holding the lock.
Bar GetWindowBar(HWND h, int bar) {
    return WithBar(h, bar, [](Bar& b) { return b; });
}

void SetWindowTrack(HWND h, int bar, bool tracking, int trackPos) {
    WithBar(h, bar, [&](Bar& b) {
        b.tracking = tracking;
        b.trackPos = trackPos;
        return 0;
    });
}

// The bars lie just outside the client area, so their rectangles are built from it. With a client
// area of 300 x 200 at screen (100, 50) and bars 17 thick, the vertical bar is (400, 50)-(417,
// 250) and the horizontal one (100, 250)-(400, 267).
void PressWindowBar(HWND h, int hit, POINT pt) {
    RECT wr{}, cr{};
    GetWindowRect(h, &wr);
    GetClientRect(h, &cr);
    POINT origin{0, 0};
    ClientToScreen(h, &origin);
    const int cx = GetSystemMetrics(SM_CXVSCROLL), cy = GetSystemMetrics(SM_CYHSCROLL);
    BarPress p{};
    p.target = h;
    p.owner = h;
    p.get = &GetWindowBar;
    p.setTrack = &SetWindowTrack;
    // Every hit code other than HTVSCROLL is taken as the horizontal bar.
    if (hit == HTVSCROLL) {
        p.vertical = true;
        p.msg = WM_VSCROLL;
        p.bar = SB_VERT;
        p.screen = RECT{origin.x + cr.right, origin.y, origin.x + cr.right + cx, origin.y + cr.bottom};
    } else {
        p.vertical = false;
        p.msg = WM_HSCROLL;
        p.bar = SB_HORZ;
        p.screen = RECT{origin.x, origin.y + cr.bottom, origin.x + cr.right, origin.y + cr.bottom + cy};
    }
    RunPress(p, pt);
}

void Destroyed(HWND h) {
    ForgetWindowScrollBars(h);
}

// What the painter of a window's frame shows of its bar: the thumb where it is being dragged.
bool WindowBarInfo(HWND h, int bar, int* min, int* max, int* page, int* pos) {
    // A window that never set its bar gets the defaults here, 0..100 at position 0, and the answer
    // is still true.
    const Bar b = GetWindowBar(h, bar);
    *min = b.min;
    *max = b.max;
    *page = static_cast<int>(b.page);
    *pos = b.tracking ? b.trackPos : b.pos;
    return true;
}

// Shows or hides a window's bar (its WS_HSCROLL / WS_VSCROLL style); a change of the client area
// reaches the window as WM_SIZE.
void ShowBar(HWND h, int bar, bool show) {
    const DWORD flag = bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL;
    const DWORD style = static_cast<DWORD>(GetWindowLongW(h, GWL_STYLE));
    // Stopping when the style is already right also ends recursion: a WM_SIZE handler that sets
    // the same scroll info again comes back here and finds nothing to change.
    if (((style & flag) != 0) == show) return;
    RECT before{}, after{};
    GetClientRect(h, &before);
    SetWindowLongW(h, GWL_STYLE, static_cast<LONG>(show ? (style | flag) : (style & ~flag)));
    GetClientRect(h, &after);
    // The two bars share the client area's edges, so the sizes are compared rather than assumed to
    // have changed with the style.
    if (after.right != before.right || after.bottom != before.bottom)
        SendMessageW(h, WM_SIZE, SIZE_RESTORED, MAKELPARAM(after.right, after.bottom));
}

// The scroll-bar control.
class ScrollBarModel : public ControlModel {
public:
    // The orientation is read once from the creation style; without creation data the control is
    // horizontal.
    ScrollBarModel(HWND h, const CREATESTRUCTW* cs) : ControlModel(h) {
        vertical_ = cs && (cs->style & SBS_VERT);
        bar_.max = 100;
    }

    // Has the shape of BarPress::get; the bar number is ignored because a control has one bar. If
    // the control has no model, a default bar is returned.
    static Bar Get(HWND h, int) {
        auto* m = static_cast<ScrollBarModel*>(ModelOf(h));
        return m ? m->bar_ : Bar{};
    }
    // Repaints at once, since WM_PAINT draws the thumb at trackPos while tracking is set.
    static void SetTrack(HWND h, int, bool tracking, int trackPos) {
        if (auto* m = static_cast<ScrollBarModel*>(ModelOf(h))) {
            m->bar_.tracking = tracking;
            m->bar_.trackPos = trackPos;
            InvalidateRect(h, nullptr, FALSE);
        }
    }

    LRESULT Proc(UINT msg, WPARAM wParam, LPARAM lParam) override {
        switch (msg) {
            // wParam says whether to repaint. The answer is the position after clamping, which may
            // differ from the one sent.
            case SBM_SETSCROLLINFO: {
                const auto* si = reinterpret_cast<const SCROLLINFO*>(lParam);
                if (!si) return bar_.pos;
                Apply(bar_, *si);
                if (wParam) InvalidateRect(hwnd, nullptr, TRUE);
                return bar_.pos;
            }
            case WM_PAINT: {
                PaintScope paint(hwnd);
                RECT rc{};
                GetClientRect(hwnd, &rc);
                const bool off = !IsWindowEnabled(hwnd) || bar_.disabled == ESB_DISABLE_BOTH;
                ZVGui_DrawScrollBar(paint.dc(), &rc, vertical_ ? TRUE : FALSE, bar_.min, bar_.max,
                                    static_cast<int>(bar_.page), bar_.tracking ? bar_.trackPos : bar_.pos,
                                    off ? TRUE : FALSE);
                return 0;
            }
            case SBM_GETSCROLLINFO: {
                auto* si = reinterpret_cast<SCROLLINFO*>(lParam);
                if (!si) return FALSE;
                Fill(bar_, *si);
                return TRUE;
            }
            // Answers the position from before the change, unlike SBM_SETSCROLLINFO, which answers
            // the new one.
            case SBM_SETPOS: {
                const int old = bar_.pos;
                bar_.pos = static_cast<int>(wParam);
                Normalise(bar_);
                if (lParam) InvalidateRect(hwnd, nullptr, TRUE);
                return old;
            }
            case SBM_GETPOS:
                return bar_.pos;
            // The page is kept, and Normalise fits it and the position into the new range.
            case SBM_SETRANGE:
            case SBM_SETRANGEREDRAW:
                bar_.min = static_cast<int>(wParam);
                bar_.max = static_cast<int>(lParam);
                Normalise(bar_);
                if (msg == SBM_SETRANGEREDRAW) InvalidateRect(hwnd, nullptr, TRUE);
                return bar_.pos;
            // Either pointer may be null if the caller wants only one end of the range.
            case SBM_GETRANGE:
                if (wParam) *reinterpret_cast<int*>(wParam) = bar_.min;
                if (lParam) *reinterpret_cast<int*>(lParam) = bar_.max;
                return 0;
            case SBM_ENABLE_ARROWS:
                bar_.disabled = static_cast<UINT>(wParam);
                InvalidateRect(hwnd, nullptr, TRUE);
                return TRUE;
            // The second press of a quick pair arrives as a double click and is handled the same
            // way, so fast clicking on an arrow loses no steps.
            case WM_LBUTTONDOWN:
            case WM_LBUTTONDBLCLK: {
                RECT cr{};
                GetClientRect(hwnd, &cr);
                POINT origin{0, 0};
                ClientToScreen(hwnd, &origin);
                BarPress p{};
                p.target = GetParent(hwnd);
                if (!p.target) return 0;
                p.owner = hwnd;
                p.vertical = vertical_;
                p.msg = vertical_ ? WM_VSCROLL : WM_HSCROLL;
                p.lParam = reinterpret_cast<LPARAM>(hwnd);
                p.bar = SB_CTL;
                p.get = &ScrollBarModel::Get;
                p.setTrack = &ScrollBarModel::SetTrack;
                p.screen = RECT{origin.x, origin.y, origin.x + cr.right, origin.y + cr.bottom};
                // The message carries client coordinates, while RunPress and the tracking work in
                // screen coordinates.
                POINT pt{GET_X_LPARAM(lParam) + origin.x, GET_Y_LPARAM(lParam) + origin.y};
                RunPress(p, pt);
                return 0;
            }
            case WM_ENABLE:
                InvalidateRect(hwnd, nullptr, TRUE);
                return 0;
            default:
                return DefWindowProcW(hwnd, msg, wParam, lParam);
        }
    }

private:
    bool vertical_ = false;
    Bar bar_;
};

}  // namespace

// Without this a later window given the same handle value would start with the old window's range
// and position.
void ForgetWindowScrollBars(HWND hwnd) {
    BarTable& t = Table();
    std::lock_guard<std::mutex> lock(t.lock);
    t.map.erase(hwnd);
}

// Connects window bars to the rest of the controls: presses on the frame, the cleanup at a
// window's end and the values the frame painter asks for all arrive through these pointers.
void InstallScrollBarHooks() {
    CtlHooks().scrollBarPress = &PressWindowBar;
    CtlHooks().windowDestroyed = &Destroyed;
    Hooks().scrollInfo = &WindowBarInfo;
}

LRESULT CALLBACK ScrollBarProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    return ModelProc<ScrollBarModel>(h, msg, wParam, lParam);
}

}  // namespace zvgui

using namespace zvgui;

extern "C" {

// Answers the clamped position. A control keeps its own state and gets a message; a window's bar
// lives in the table.
int SetScrollInfo(HWND hwnd, int nBar, LPCSCROLLINFO lpsi, BOOL redraw) {
    if (!lpsi) return 0;
    if (nBar == SB_CTL)
        return static_cast<int>(
            SendMessageW(hwnd, SBM_SETSCROLLINFO, redraw, reinterpret_cast<LPARAM>(lpsi)));
    if ((nBar != SB_HORZ && nBar != SB_VERT) || !IsWindow(hwnd)) return 0;
    // Only decided under the lock and carried out after it: ShowBar can send WM_SIZE, whose
    // handler often calls SetScrollInfo again and would wait forever on a held lock.
    bool show = false;
    const int pos = WithBar(hwnd, nBar, [&](Bar& b) {
        Apply(b, *lpsi);
        show = Scrollable(b);
        return b.pos;
    });
    // A bar with nothing to scroll goes away, unless it is to stay disabled.
    if (show || !(lpsi->fMask & SIF_DISABLENOSCROLL)) ShowBar(hwnd, nBar, show);
    if (redraw)
        RedrawWindow(hwnd, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_NOERASE | RDW_NOCHILDREN);
    return pos;
}

// For a window whose bar was never set this still succeeds and fills in the defaults.
BOOL GetScrollInfo(HWND hwnd, int nBar, LPSCROLLINFO lpsi) {
    if (!lpsi) return FALSE;
    if (nBar == SB_CTL)
        return static_cast<BOOL>(SendMessageW(hwnd, SBM_GETSCROLLINFO, 0, reinterpret_cast<LPARAM>(lpsi)));
    if ((nBar != SB_HORZ && nBar != SB_VERT) || !IsWindow(hwnd)) return FALSE;
    WithBar(hwnd, nBar, [&](Bar& b) {
        Fill(b, *lpsi);
        return 0;
    });
    return TRUE;
}

// Clamps like SetScrollInfo but answers the previous position and never shows or hides the bar.
int SetScrollPos(HWND hWnd, int nBar, int nPos, BOOL bRedraw) {
    if (nBar == SB_CTL)
        return static_cast<int>(SendMessageW(hWnd, SBM_SETPOS, static_cast<WPARAM>(nPos), bRedraw));
    if ((nBar != SB_HORZ && nBar != SB_VERT) || !IsWindow(hWnd)) return 0;
    const int old = WithBar(hWnd, nBar, [&](Bar& b) {
        const int before = b.pos;
        b.pos = nPos;
        Normalise(b);
        return before;
    });
    if (bRedraw)
        RedrawWindow(hWnd, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_NOERASE | RDW_NOCHILDREN);
    return old;
}

// A failed query answers 0, which cannot be told apart from a real position of 0.
int GetScrollPos(HWND hWnd, int nBar) {
    SCROLLINFO si{sizeof(si), SIF_POS, 0, 0, 0, 0, 0};
    return GetScrollInfo(hWnd, nBar, &si) ? si.nPos : 0;
}

// Goes through SetScrollInfo, so it can also show or hide a window's bar: a range of 0..0 hides
// it. The page stays as set before.
BOOL SetScrollRange(HWND hWnd, int nBar, int nMinPos, int nMaxPos, BOOL bRedraw) {
    SCROLLINFO si{sizeof(si), SIF_RANGE, nMinPos, nMaxPos, 0, 0, 0};
    if (nBar != SB_CTL && !IsWindow(hWnd)) return FALSE;
    SetScrollInfo(hWnd, nBar, &si, bRedraw);
    return TRUE;
}

// On failure the caller's variables stay untouched; either pointer may be null.
BOOL GetScrollRange(HWND hWnd, int nBar, int* lpMinPos, int* lpMaxPos) {
    SCROLLINFO si{sizeof(si), SIF_RANGE, 0, 0, 0, 0, 0};
    if (!GetScrollInfo(hWnd, nBar, &si)) return FALSE;
    if (lpMinPos) *lpMinPos = si.nMin;
    if (lpMaxPos) *lpMaxPos = si.nMax;
    return TRUE;
}

// For a window's bars only the style changes. Range, page and position stay in the table and apply
// again when the bar returns.
BOOL ShowScrollBar(HWND hWnd, int wBar, BOOL bShow) {
    if (!IsWindow(hWnd)) return FALSE;
    if (wBar == SB_CTL) return ShowWindow(hWnd, bShow ? SW_SHOW : SW_HIDE), TRUE;
    if (wBar == SB_HORZ || wBar == SB_BOTH) ShowBar(hWnd, SB_HORZ, bShow != FALSE);
    if (wBar == SB_VERT || wBar == SB_BOTH) ShowBar(hWnd, SB_VERT, bShow != FALSE);
    return TRUE;
}

// The bits stop the line steps in RunPress; dragging the thumb and paging do not look at them.
BOOL EnableScrollBar(HWND hWnd, UINT wSBflags, UINT wArrows) {
    if (wSBflags == static_cast<UINT>(SB_CTL))
        return static_cast<BOOL>(SendMessageW(hWnd, SBM_ENABLE_ARROWS, wArrows, 0));
    if (!IsWindow(hWnd)) return FALSE;
    for (int bar : {SB_HORZ, SB_VERT}) {
        if (wSBflags == static_cast<UINT>(bar) || wSBflags == static_cast<UINT>(SB_BOTH)) {
            WithBar(hWnd, bar, [&](Bar& b) {
                b.disabled = wArrows;
                return 0;
            });
        }
    }
    return TRUE;
}

// Moves the children if asked, marks the area for painting and answers the kind of the uncovered
// region. prcUpdate receives the uncovered rectangle in client coordinates.
int ScrollWindowEx(HWND hWnd, int dx, int dy, const RECT* prcScroll, const RECT* prcClip, HRGN,
                   LPRECT prcUpdate, UINT flags) {
    if (!IsWindow(hWnd)) return 0;
    RECT client{};
    GetClientRect(hWnd, &client);
    RECT area = prcScroll ? *prcScroll : client;
    if (prcClip) IntersectRect(&area, &area, prcClip);
    if (flags & SW_SCROLLCHILDREN) {
        // Children are moved by their position in the parent's client area. SWP_NOZORDER keeps the
        // sibling order, on which the walk with GW_HWNDNEXT depends.
        for (HWND c = GetWindow(hWnd, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
            RECT r{};
            GetWindowRect(c, &r);
            POINT tl{r.left, r.top};
            ScreenToClient(hWnd, &tl);
            SetWindowPos(c, nullptr, tl.x + dx, tl.y + dy, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }
    // What the move uncovers needs painting; the picture of the rest is kept by moving the
    // window's pixels, which the drawing layer does when it has them (else all is repainted).
    RECT uncovered = area;
    // A move by the full width or height leaves nothing of the old picture, and a diagonal move
    // uncovers an L shape that one rectangle cannot describe; both report the whole area.
    // Otherwise it is one strip: a 300 x 200 area moved by dy = -20 uncovers rows 180 to 200.
    if (std::abs(dx) >= area.right - area.left || std::abs(dy) >= area.bottom - area.top || (dx && dy)) {
        uncovered = area;
    } else if (dx > 0) {
        uncovered.right = area.left + dx;
    } else if (dx < 0) {
        uncovered.left = area.right + dx;
    } else if (dy > 0) {
        uncovered.bottom = area.top + dy;
    } else if (dy < 0) {
        uncovered.top = area.bottom + dy;
    } else {
        SetRectEmpty(&uncovered);
    }
    // The whole area is marked for painting, not just the strip; SW_ERASE decides whether the
    // background is erased too.
    InvalidateRect(hWnd, &area, (flags & SW_ERASE) ? TRUE : FALSE);
    if (prcUpdate) *prcUpdate = uncovered;
    return IsRectEmpty(&uncovered) ? kNullRegion : kSimpleRegion;
}

// The children move along only when the whole client area scrolls, that is when no rectangle is
// given.
BOOL ScrollWindow(HWND hWnd, int XAmount, int YAmount, const RECT* lpRect, const RECT* lpClipRect) {
    return ScrollWindowEx(hWnd, XAmount, YAmount, lpRect, lpClipRect, nullptr, nullptr,
                          SW_INVALIDATE | SW_ERASE | (lpRect ? 0 : SW_SCROLLCHILDREN)) != 0;
}

}  // extern "C"
