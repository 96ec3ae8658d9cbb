/*
 * Draws a slider off screen and turns mouse and keys into positions. m_nPos is the one source for
 * the picture: SliderPixelOf and SliderPosOf convert between it and the thumb's left edge over
 * m_nUsable, which Recompute must refresh whenever the thumb or the client size changes. A press
 * captures the mouse and starts a drag, moves post the dragging message, and the release ends the
 * drag and posts the released message; a key goes straight to the released message. The bitmaps
 * belong to the slider and are freed with its window or, failing that, in the destructor.
 */
#include "ZVRecordMoudle/LocalPlaySlider.h"

#include <sys/stat.h>

#include <algorithm>
#include <string>

#include "ZVAfxGdi.h"
#include "ZVRecordMoudle/RecordWndMessages.h"
#include "ZVWin32CodePage.h"
#include "common_ui/MousePoint.h"
#include "common_ui/UiResource.h"

namespace ZV_Record_Moudle {

HBITMAP LoadSliderBitmap(UINT id) {
    const std::string path = ZV_Common_Ui::UiModuleFolder() + "/res/" + std::to_string(id) + ".bmp";
    struct stat st {};
    // A missing file or a directory gives null; BitmapSize later reports that as 0 x 0 and nothing
    // is drawn for it.
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    return static_cast<HBITMAP>(
        LoadImageW(nullptr, ZVUtf8ToWide(path).c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
}

// For position 50 in 0..100 and 387 usable pixels: 0.5 * 387 = 193.5, cut to 193. An empty range
// would divide by zero, so it puts the thumb at the left end.
int SliderPixelOf(int pos, int minimum, int maximum, int usable) {
    if (maximum == minimum) return 0;
    return static_cast<int>(static_cast<double>(std::max(pos, 0) - minimum) / (maximum - minimum) * usable);
}

// Cuts downwards as well, so it does not exactly undo SliderPixelOf: pixel 193 of 387 gives 49.87,
// hence 49, although 50 was drawn there. A slider no wider than its thumb has no usable pixels and
// stays at the minimum.
int SliderPosOf(int pixel, int minimum, int maximum, int usable) {
    if (usable <= 0) return minimum;
    return static_cast<int>(static_cast<double>(std::max(pixel, 0)) / usable * (maximum - minimum) + minimum);
}

namespace {

CSize BitmapSize(HBITMAP b) {
    BITMAP info{};
    if (!b || !GetObjectW(b, sizeof info, &info)) return CSize(0, 0);
    return CSize(info.bmWidth, info.bmHeight);
}

}  // namespace

CLocalPlaySlider::CLocalPlaySlider() = default;

// WM_DESTROY sets the handles to null after freeing them, so this finds work just when bitmaps
// were set and no such message came afterwards.
CLocalPlaySlider::~CLocalPlaySlider() {
    FreeThumb(&m_thumb);
    FreeThumb(&m_thumbDragged);
    if (m_hChannel) DeleteObject(m_hChannel);
    if (m_hPlayed) DeleteObject(m_hPlayed);
}

// Clearing the struct makes a second call harmless, which WM_DESTROY followed by the destructor
// depends on.
void CLocalPlaySlider::FreeThumb(Thumb* t) {
    if (t->image) DeleteObject(t->image);
    if (t->mask) DeleteObject(t->mask);
    *t = Thumb{};
}

// Every pixel of exactly the colour of pixel (0, 0) is background: white in the mask and black in
// the image, so AND with the mask and OR with the image leave the background untouched.
void CLocalPlaySlider::MakeThumb(HBITMAP source, Thumb* out) {
    // The old pair goes first, so an empty source leaves no thumb at all and Paint skips it.
    FreeThumb(out);
    const CSize size = BitmapSize(source);
    if (size.cx <= 0 || size.cy <= 0) return;
    HDC screen = ::GetDC(nullptr);
    HDC src = CreateCompatibleDC(screen);
    HDC img = CreateCompatibleDC(screen);
    HDC msk = CreateCompatibleDC(screen);
    // Made from the screen DC on purpose: a fresh memory DC holds a monochrome bitmap, and one
    // compatible with it would lose the colours.
    out->image = CreateCompatibleBitmap(screen, size.cx, size.cy);
    out->mask = CreateCompatibleBitmap(screen, size.cx, size.cy);
    HGDIOBJ oldSrc = SelectObject(src, source);
    HGDIOBJ oldImg = SelectObject(img, out->image);
    HGDIOBJ oldMsk = SelectObject(msk, out->mask);
    const COLORREF key = GetPixel(src, 0, 0);
    for (int y = 0; y < size.cy; ++y) {
        for (int x = 0; x < size.cx; ++x) {
            const COLORREF c = GetPixel(src, x, y);
            const bool background = c == key;
            SetPixel(img, x, y, background ? RGB(0, 0, 0) : c);
            SetPixel(msk, x, y, background ? RGB(255, 255, 255) : RGB(0, 0, 0));
        }
    }
    // The bitmaps must be out of these DCs before Paint can select them into its own, as a bitmap
    // fits in one DC at a time.
    SelectObject(src, oldSrc);
    SelectObject(img, oldImg);
    SelectObject(msk, oldMsk);
    DeleteDC(src);
    DeleteDC(img);
    DeleteDC(msk);
    ::ReleaseDC(nullptr, screen);
}

void CLocalPlaySlider::SetChannelBitmaps(HBITMAP channel, HBITMAP played) {
    if (m_hChannel) DeleteObject(m_hChannel);
    // The previous played bitmap is kept if it comes back as the new channel.
    if (m_hPlayed && m_hPlayed != channel) DeleteObject(m_hPlayed);
    m_hChannel = channel;
    m_hPlayed = played;
    // Paint reads both pictures at the channel's size, so the played bitmap has to have the same
    // dimensions.
    const CSize size = BitmapSize(channel);
    m_nChannelW = size.cx;
    m_nChannelH = size.cy;
    Recompute();
}

// Takes over both handles: they are copied, then deleted here, once if they are the same, and the
// caller must not use them again. Without a dragged picture the normal one serves for both states.
void CLocalPlaySlider::SetThumbBitmaps(HBITMAP normal, HBITMAP dragged) {
    MakeThumb(normal, &m_thumb);
    MakeThumb(dragged ? dragged : normal, &m_thumbDragged);
    const CSize size = BitmapSize(normal);
    m_nThumbW = size.cx;
    m_nThumbH = size.cy;
    if (normal) DeleteObject(normal);
    if (dragged && dragged != normal) DeleteObject(dragged);
    Recompute();
}

void CLocalPlaySlider::Recompute() {
    CRect rc;
    if (m_hWnd) GetClientRect(&rc);
    // A client width of 400 and a thumb of 13 leave 387. The result can be zero or negative, which
    // SliderPosOf and Paint allow for.
    m_nUsable = rc.Width() - m_nThumbW;
    m_nClientH = rc.Height();
}

void CLocalPlaySlider::SetPos(int pos) {
    // The two ends are set one at a time and may stand reversed for a moment; std::clamp needs the
    // lower bound first. Changing the range does not clamp the position again, so set the position
    // afterwards.
    m_nPos = std::clamp(pos, std::min(m_nMin, m_nMax), std::max(m_nMin, m_nMax));
    if (m_hWnd) Invalidate(FALSE);
}

void CLocalPlaySlider::Notify(UINT message) {
    CWnd* parent = GetParent();
    if (parent && parent->GetSafeHwnd())
        parent->PostMessage(message, static_cast<WPARAM>(GetDlgCtrlID()), static_cast<LPARAM>(m_nPos));
}

// Builds the whole picture in a memory bitmap and copies it over in one go, which avoids flicker.
// With client width 400, thumb 13 and position 50, px is 193: the played part covers 6 to 199, the
// unplayed part 199 to 393, and the thumb starts at 193, so its middle lies on the seam.
void CLocalPlaySlider::Paint(HDC target) {
    Recompute();
    CRect rc;
    GetClientRect(&rc);
    HDC dc = CreateCompatibleDC(target);
    HBITMAP canvas = CreateCompatibleBitmap(target, rc.Width(), rc.Height());
    HGDIOBJ oldCanvas = SelectObject(dc, canvas);
    ::FillRect(dc, &rc, m_hBackground ? m_hBackground : static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    HDC src = CreateCompatibleDC(target);
    // The channel starts half a thumb in, because the thumb's middle, not its left edge, marks the
    // position.
    const int half = m_nThumbW / 2;
    const int px = PixelOfPos();
    const int top = (m_nClientH - m_nChannelH) / 2;
    if (m_hPlayed && px > 0) {
        HGDIOBJ old = SelectObject(src, m_hPlayed);
        StretchBlt(dc, half, top, px, m_nChannelH, src, 0, 0, m_nChannelW, m_nChannelH, SRCCOPY);
        SelectObject(src, old);
    }
    if (m_hChannel && m_nUsable - px > 0) {
        HGDIOBJ old = SelectObject(src, m_hChannel);
        StretchBlt(dc, px + half, top, m_nUsable - px, m_nChannelH, src, 0, 0, m_nChannelW, m_nChannelH, SRCCOPY);
        SelectObject(src, old);
    }
    const Thumb& thumb = m_bDragging ? m_thumbDragged : m_thumb;
    if (m_bHovered && thumb.image && thumb.mask) {
        const int ty = (m_nClientH - m_nThumbH) / 2;
        // The mask has to come first: AND blackens the thumb's shape on the canvas, then OR puts
        // the colours into it.
        HGDIOBJ old = SelectObject(src, thumb.mask);
        BitBlt(dc, px, ty, m_nThumbW, m_nThumbH, src, 0, 0, SRCAND);
        SelectObject(src, thumb.image);
        BitBlt(dc, px, ty, m_nThumbW, m_nThumbH, src, 0, 0, SRCPAINT);
        SelectObject(src, old);
    }
    if (m_bDrawFocus && m_bFocus) ::DrawFocusRect(dc, &rc);
    DeleteDC(src);
    BitBlt(target, 0, 0, rc.Width(), rc.Height(), dc, 0, 0, SRCCOPY);
    // The canvas must leave the DC before it can be deleted.
    SelectObject(dc, oldCanvas);
    DeleteObject(canvas);
    DeleteDC(dc);
}

void CLocalPlaySlider::OnButtonDown(CPoint pt) {
    CRect rc;
    GetClientRect(&rc);
    if (!rc.PtInRect(pt)) return;
    // With the capture, moves and the release still arrive when the pointer leaves the slider.
    SetCapture();
    SetFocus();
    m_bDragging = true;
    const int c = pt.x - PixelOfPos();
    m_nGrab = std::abs(c) <= m_nThumbW / 2 ? c : 0;
    // The press counts as a first move: a press on the channel brings the thumb to the pointer,
    // and the parent hears of the drag even if the mouse stays still.
    OnMove(pt);
    Invalidate(FALSE);
}

void CLocalPlaySlider::OnMove(CPoint pt) {
    if (!m_bTracking) {
        TRACKMOUSEEVENT tme{sizeof tme, TME_LEAVE | TME_HOVER, m_hWnd, 10};
        // One request serves a visit, as the flag falls again at WM_MOUSELEAVE. If the call fails
        // the flag stays false and the next move tries once more.
        m_bTracking = ::TrackMouseEvent(&tme) != FALSE;
    }
    if (!m_bDragging) return;
    const int p = pt.x - m_nThumbW / 2 - m_nGrab;
    // A thumb already at this pixel keeps its position; converting back could lower it, as 50
    // drawn at 193 would return as 49.
    if (p != PixelOfPos()) {
        const int pos = SliderPosOf(p, m_nMin, m_nMax, m_nUsable);
        // Past either end stands at that end: let go there, it seeks to 0 or 100 %.
        SetPos(std::clamp(pos, m_nMin, m_nMax));
    }
    Notify(WM_ZV_SLIDER_DRAGGING);
}

void CLocalPlaySlider::OnButtonUp(CPoint pt) {
    CRect rc;
    GetClientRect(&rc);
    // Read before the capture is given up, since GetCapture no longer names this window
    // afterwards.
    const bool held = ::GetCapture() == m_hWnd && m_bDragging;
    if (::GetCapture() == m_hWnd) ::ReleaseCapture();
    // A thumb let go outside the slider is let go all the same, where it stands (as a trackbar
    // does): held on, the owner would keep it from the player until the pointer moved.
    if (!held && !rc.PtInRect(pt)) return;
    m_bDragging = false;
    Invalidate(FALSE);
    Notify(WM_ZV_SLIDER_RELEASED);
}

// A key acts as a finished move, so the parent gets the released message at once. SetPos does the
// clamping: a page up from 5 gives -15 and ends at the minimum, 0.
void CLocalPlaySlider::OnKey(UINT key) {
    int pos = m_nPos;
    switch (key) {
        case VK_PRIOR:
            pos -= m_nPage;
            break;
        case VK_NEXT:
            pos += m_nPage;
            break;
        case VK_END:
            pos = m_nMax;
            break;
        case VK_HOME:
            pos = m_nMin;
            break;
        case VK_RIGHT:
        case VK_DOWN:
            pos += 1;
            break;
        case VK_LEFT:
        case VK_UP:
            pos -= 1;
            break;
        default:
            return;
    }
    SetPos(pos);
    // Also when the position did not change.
    Notify(WM_ZV_SLIDER_RELEASED);
}

BOOL CLocalPlaySlider::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    LRESULT result = 0;
    switch (message) {
        case WM_ERASEBKGND:
            // Claims the erasing as done: Paint covers the whole client area, and a separate erase
            // would flicker.
            result = TRUE;
            break;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = ::BeginPaint(m_hWnd, &ps);
            Paint(dc);
            ::EndPaint(m_hWnd, &ps);
            break;
        }
        case WM_LBUTTONDOWN:
            OnButtonDown(PointOf(lParam));
            break;
        case WM_MOUSEMOVE:
            OnMove(PointOf(lParam));
            break;
        case WM_LBUTTONUP:
            OnButtonUp(PointOf(lParam));
            break;
        // A thumb pressed stays in the hand until the release: the hover that comes 10 ms after
        // the pointer arrives, and a leave while the button is down, only end a drag whose button
        // went up elsewhere.
        case WM_MOUSEHOVER:
            m_bHovered = true;
            if (::GetCapture() != m_hWnd) m_bDragging = false;
            Invalidate(FALSE);
            break;
        case WM_MOUSELEAVE:
            m_bTracking = false;
            m_bHovered = false;
            if (::GetCapture() != m_hWnd) m_bDragging = false;
            Invalidate(FALSE);
            break;
        case WM_KEYDOWN:
            OnKey(static_cast<UINT>(wParam));
            break;
        case WM_GETDLGCODE:
            // While Tab is down the base class answers, so the slider asks for the arrow keys
            // alone and does not claim Tab.
            if (::GetKeyState(VK_TAB) < 0) return CWnd::OnWndMsg(message, wParam, lParam, pResult);
            result = DLGC_WANTARROWS;
            break;
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
            m_bFocus = message == WM_SETFOCUS;
            Invalidate(FALSE);
            break;
        case WM_SIZE:
            Recompute();
            return CWnd::OnWndMsg(message, wParam, lParam, pResult);
        case WM_DESTROY:
            FreeThumb(&m_thumb);
            FreeThumb(&m_thumbDragged);
            if (m_hChannel) DeleteObject(m_hChannel);
            if (m_hPlayed) DeleteObject(m_hPlayed);
            // Null handles keep the destructor from deleting the same bitmaps again.
            m_hChannel = m_hPlayed = nullptr;
            return CWnd::OnWndMsg(message, wParam, lParam, pResult);
        default:
            return CWnd::OnWndMsg(message, wParam, lParam, pResult);
    }
    if (pResult) *pResult = result;
    return TRUE;
}

}  // namespace ZV_Record_Moudle
