// Painting of the trackbar: the parent's background, the tick marks, the sunken channel and the
// raised thumb (pointing at the ticks when they are on one side only; checkered when disabled),
// each part offered to the parent by custom draw (TBCD_TICS, TBCD_CHANNEL, TBCD_THUMB).
#include "ZVGuiControlsPaint.h"
#include "ZVGuiTrackbarInternal.h"

#include <algorithm>

namespace zvgui {

namespace {

// Coordinates along and across the bar, turned into client coordinates.
struct Axis {
    bool vertical;
    // The along coordinate becomes y on a vertical bar: At(10, 3) is {3, 10} there and {10, 3} on
    // a horizontal one.
    POINT At(int along, int across) const { return vertical ? POINT{across, along} : POINT{along, across}; }
    // The far edges a1 and c1 are exclusive, as in any RECT, so the painting below is written once
    // for both directions.
    RECT Box(int a0, int c0, int a1, int c1) const {
        return vertical ? RECT{c0, a0, c1, a1} : RECT{a0, c0, a1, c1};
    }
};

// LineTo leaves out its end point, so a caller that wants the last pixel passes one beyond it. The
// old pen goes back before the delete, because a pen still selected into a DC must not be deleted.
void Line(HDC dc, POINT a, POINT b, COLORREF c) {
    HPEN pen = CreatePen(PS_SOLID, 1, c);
    HGDIOBJ old = SelectObject(dc, pen);
    MoveToEx(dc, a.x, a.y, nullptr);
    LineTo(dc, b.x, b.y);
    SelectObject(dc, old);
    DeleteObject(pen);
}

}  // namespace

// Paints from back to front: background, ticks, channel, thumb, focus. The parent may destroy the
// control while it answers a notification, so Dead() is tested after the calls to it and before
// members are used again.
void TrackbarModel::Paint() {
    PaintScope paint(hwnd);
    HDC dc = paint.dc();
    RECT client{};
    GetClientRect(hwnd, &client);
    HBRUSH brush = CtlColor(hwnd, dc, WM_CTLCOLORSTATIC);
    const bool enabled = IsWindowEnabled(hwnd) != FALSE;
    NMCUSTOMDRAW cd{};
    cd.hdc = dc;
    cd.rc = client;
    cd.dwDrawStage = CDDS_PREPAINT;
    const LRESULT pre = SendCustomDraw(hwnd, &cd);
    if (Dead()) return;
    FillRect(dc, &client, brush);
    if (pre & CDRF_SKIPDEFAULT) return;
    const Layout l = LayoutNow();
    const Axis axis{Vertical()};
    // Offers one part to the parent; false when the parent drew it.
    auto part = [&](DWORD_PTR which, const RECT& rc, UINT state, const auto& draw) {
        // Each part works on a copy, so that cd still describes the whole control when it is sent
        // again for the final post-paint stage.
        NMCUSTOMDRAW icd = cd;
        icd.dwItemSpec = which;
        icd.rc = rc;
        icd.uItemState = state;
        LRESULT answer = CDRF_DODEFAULT;
        if (pre & CDRF_NOTIFYITEMDRAW) {
            icd.dwDrawStage = CDDS_ITEMPREPAINT;
            answer = SendCustomDraw(hwnd, &icd);
            // This return leaves the lambda alone, which is why Paint tests Dead() again after
            // each part.
            if (Dead()) return;
        }
        if (!(answer & CDRF_SKIPDEFAULT)) draw();
        if (answer & CDRF_NOTIFYPOSTPAINT) {
            icd.dwDrawStage = CDDS_ITEMPOSTPAINT;
            SendCustomDraw(hwnd, &icd);
        }
    };
    // From here on, a runs along the channel and c across it. The ticks take their distance from
    // the thumb's sides, not from the channel's.
    const int a0 = Vertical() ? l.channel.top : l.channel.left;
    const int a1 = Vertical() ? l.channel.bottom : l.channel.right;
    const int c0 = Vertical() ? l.thumb.left : l.thumb.top;
    const int c1 = Vertical() ? l.thumb.right : l.thumb.bottom;
    const bool ticks = !(style_ & TBS_NOTICKS);
    const bool both = (style_ & TBS_BOTH) != 0;
    // TBS_TOP and TBS_LEFT share one value, so this test serves both directions.
    const bool before = ticks && (both || (style_ & TBS_TOP));  // above (left of) the thumb
    const bool after = ticks && (both || !(style_ & TBS_TOP));
    if (ticks) {
        part(TBCD_TICS, client, 0, [&] {
            const COLORREF ink = GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
            // At least 1, since an empty range (min equal to max) would otherwise divide by zero.
            const int span = std::max(1, max_ - min_);
            auto tick = [&](int pos, int len) {
                // The product is taken in 64 bits because a wide range times the pixel length can
                // overflow an int. With range 0 to 100 and a channel from 10 to 210, position 25
                // lands at 10 + 25 * 200 / 100 = 60.
                const int a = a0 + static_cast<int>(static_cast<long long>(pos - min_) * (a1 - a0) / span);
                if (after) Fill(dc, axis.Box(a, c1 + 2, a + 1, c1 + 2 + len), ink);
                if (before) Fill(dc, axis.Box(a, c0 - 2 - len, a + 1, c0 - 2), ink);
            };
            if (style_ & TBS_AUTOTICKS) {
                // Stops short of max_, which gets its own longer tick below whatever the frequency
                // is.
                for (int pos = min_; pos < max_; pos += ticFreq_) tick(pos, 3);
            }
            tick(min_, 4);
            tick(max_, 4);
        });
        if (Dead()) return;
    }
    part(TBCD_CHANNEL, l.channel, 0, [&] {
        RECT r = l.channel;
        DrawEdge(dc, &r, EDGE_SUNKEN, BF_RECT);
    });
    if (Dead()) return;
    if (!(style_ & TBS_NOTHUMB)) {
        part(TBCD_THUMB, l.thumb, mode_ == Mode::kThumb ? CDIS_SELECTED : 0, [&] {
            const COLORREF face = GetSysColor(COLOR_BTNFACE), light = GetSysColor(COLOR_BTNHIGHLIGHT);
            const COLORREF shadow = GetSysColor(COLOR_BTNSHADOW), dark = GetSysColor(COLOR_3DDKSHADOW);
            const int t0 = Vertical() ? l.thumb.top : l.thumb.left;
            const int t1 = Vertical() ? l.thumb.bottom : l.thumb.right;
            const int w = t1 - t0;
            // The point's depth when the thumb points at one row of ticks.
            const int tip = (ticks && !both) ? w / 2 : 0;
            // The point is cut out of the thumb's own depth. A thumb 10 wide and spanning 4 to 24
            // across, with ticks after it, has tip 5 and a body from 4 to 19.
            const int body0 = before && !both ? c0 + tip : c0;
            const int body1 = after && !both ? c1 - tip : c1;
            const int mid = t0 + w / 2;
            RECT body = axis.Box(t0, body0, t1, body1);
            Fill(dc, body, face);
            if (!enabled || mode_ == Mode::kThumb) {
                // Disabled and dragged thumbs are checkered, as classic ones are.
                for (int y = body.top + 1; y < body.bottom - 1; ++y)
                    for (int x = body.left + 1 + ((y + body.left) & 1); x < body.right - 1; x += 2)
                        SetPixelV(dc, x, y, light);
            }
            if (tip) {
                // The point: rows narrowing towards the ticks.
                for (int k = 0; k < tip; ++k) {
                    const int c = after ? body1 + k : body0 - 1 - k;
                    // For a thumb 10 wide at 0, row k = 0 fills 1 to 9; at k = 4 both bounds are
                    // 5, so nothing is filled and the two slanted edge pixels at 4 and 5 meet.
                    const int lo = t0 + k + 1, hi = t1 - k - 1;
                    if (hi > lo) Fill(dc, axis.Box(lo, c, hi, c + 1), face);
                    const POINT p1 = axis.At(t0 + k, c), p2 = axis.At(t1 - 1 - k, c);
                    SetPixelV(dc, p1.x, p1.y, light);
                    SetPixelV(dc, p2.x, p2.y, dark);
                }
                const POINT p = axis.At(mid, after ? body1 + tip : body0 - 1 - tip);
                SetPixelV(dc, p.x, p.y, dark);
            }
            // Edges: light towards the top left, dark towards the bottom right.
            const int e0 = body0, e1 = body1 - 1;
            // The side that carries the point gets no straight edge, which would cut the point off
            // from the body.
            if (!(before && !both)) Line(dc, axis.At(t0, e0), axis.At(t1 - 1, e0), light);
            Line(dc, axis.At(t0, e0), axis.At(t0, e1 + 1), light);
            Line(dc, axis.At(t1 - 1, e0), axis.At(t1 - 1, e1 + 1), dark);
            Line(dc, axis.At(t1 - 2, e0 + 1), axis.At(t1 - 2, e1 + 1), shadow);
            if (!(after && !both)) {
                Line(dc, axis.At(t0, e1), axis.At(t1, e1), dark);
                Line(dc, axis.At(t0 + 1, e1 - 1), axis.At(t1 - 1, e1 - 1), shadow);
            }
        });
        if (Dead()) return;
    }
    if (GetFocus() == hwnd) DrawFocusRect(dc, &client);
    // Comes last and needs no Dead() test, as no member is read after it.
    if (pre & CDRF_NOTIFYPOSTPAINT) {
        cd.dwDrawStage = CDDS_POSTPAINT;
        SendCustomDraw(hwnd, &cd);
    }
}

}  // namespace zvgui
