// The viewer's display: loading, the two back buffers, painting, scroll bars, the tool bar's place,
// saving and the text list. The annotation tools are in DisplayImgTools.cpp.
#include "DisplayImgWnd.h"

#include "ImageDownload.h"
#include "PicpanelApp.h"
#include "ResizeEdit.h"

#include "ZVAfxTracker.h"
#include "ZVWin32CodePage.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <unistd.h>

namespace {

constexpr COLORREF kWhite = RGB(255, 255, 255);

// Takes a back buffer out of its DC and deletes it.
void ReleaseBuffer(CDC& dc, CBitmap& bmp, HGDIOBJ& old) {
    // GDI does not delete a bitmap that is selected into a DC, so the earlier one is put back
    // first. A null old means that no buffer is selected, which makes a repeated call harmless.
    if (old && dc.GetSafeHdc()) dc.SelectObject(old);
    old = nullptr;
    bmp.DeleteObject();
}

// A new back buffer of the size, white, selected into the DC.
bool MakeBuffer(CDC& dc, CBitmap& bmp, HGDIOBJ& old, CDC* like, int width, int height) {
    // The previous buffer goes even if the new one cannot be made; the caller is then left with
    // none. The bitmap is made like the window's DC, because one made like a fresh memory DC would
    // be monochrome.
    ReleaseBuffer(dc, bmp, old);
    if (width <= 0 || height <= 0 || !bmp.CreateCompatibleBitmap(like, width, height)) return false;
    old = dc.SelectObject(bmp.m_hObject);
    dc.FillSolidRect(0, 0, width, height, kWhite);
    return true;
}

// The bytes of a checked picture file, through its descriptor, no more than the size checked.
class CheckedFileStream final : public IStream {
public:
    // The descriptor is borrowed: whoever opened it closes it, after the stream's last use.
    CheckedFileStream(int fd, uint64_t size) : fd_(fd), size_(size) {}
    ~CheckedFileStream() override = default;
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }  // lives on its user's stack
    HRESULT Read(void* pv, ULONG cb, ULONG* read) override {
        size_t got = 0;
        // With size 1000 and position 900, a request for 256 bytes is cut to 100. The inner min
        // keeps the subtraction from wrapping round when Seek has moved past the end.
        const size_t want = static_cast<size_t>(std::min<uint64_t>(cb, size_ - std::min(pos_, size_)));
        while (got < want) {
            // pread takes its offset from pos_, so the descriptor's own file position does not
            // matter. A short read goes round again, an interrupted one is repeated, and the end
            // of the file or an error stops with what has been read.
            const ssize_t n = pread(fd_, static_cast<char*>(pv) + got, want - got, static_cast<off_t>(pos_ + got));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        pos_ += got;
        if (read) *read = static_cast<ULONG>(got);
        return got == cb ? S_OK : S_FALSE;
    }
    HRESULT Write(const void*, ULONG, ULONG*) override { return E_FAIL; }
    HRESULT Seek(LONGLONG move, DWORD origin, ULONGLONG* at) override {
        const long long base = origin == 0 ? 0 : origin == 1 ? static_cast<long long>(pos_) : static_cast<long long>(size_);
        // A position before the start is refused, one past the end is allowed; Read then delivers
        // 0 bytes and S_FALSE.
        if (origin > 2 || base + move < 0) return E_INVALIDARG;
        pos_ = static_cast<uint64_t>(base + move);
        if (at) *at = pos_;
        return S_OK;
    }

private:
    int fd_;
    uint64_t size_;
    uint64_t pos_ = 0;
};

}  // namespace

BEGIN_MESSAGE_MAP(CDisplayImgWnd, CWnd)
ON_WM_CREATE()
ON_WM_DESTROY()
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_SIZE()
ON_WM_HSCROLL()
ON_WM_VSCROLL()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_MOUSEMOVE()
ON_WM_SETCURSOR()
ON_COMMAND(ID_VIEW_MOVE, &CDisplayImgWnd::OnCommandMove)
ON_COMMAND(ID_VIEW_NONE, &CDisplayImgWnd::OnCommandNone)
ON_COMMAND(ID_VIEW_TEXT_DIALOG, &CDisplayImgWnd::OnCommandTextDialog)
ON_COMMAND(ID_VIEW_RECT, &CDisplayImgWnd::OnCommandRect)
ON_COMMAND(ID_VIEW_ELLIPSE, &CDisplayImgWnd::OnCommandEllipse)
END_MESSAGE_MAP()

CDisplayImgWnd::CDisplayImgWnd() = default;

CDisplayImgWnd::~CDisplayImgWnd() {
    // Done here because OnDestroy works on members of this class, which are gone by the time the
    // base destructor runs.
    if (m_hWnd) DestroyWindow();
    DropPicture();
    ClearAnnotations();
    // The last downloaded picture is a file of the viewer's own and goes with it.
    if (!m_download.empty()) unlink(m_download.c_str());
}

BOOL CDisplayImgWnd::CreateViewer(HWND hParent, UINT nID) {
    if (!::IsWindow(hParent)) return FALSE;
    CRect rc;
    ::GetClientRect(hParent, &rc);
    LPCSTR cls = AfxRegisterWndClassA(0, ::LoadCursorW(nullptr, IDC_ARROW));
    // Without WS_VISIBLE the window stays hidden until it is shown explicitly.
    return CreateEx(0, cls, "", WS_CHILD | WS_HSCROLL | WS_VSCROLL | WS_TABSTOP, rc.left, rc.top, rc.Width(),
                    rc.Height(), hParent, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(nID)));
}

int CDisplayImgWnd::OnCreate(LPCREATESTRUCT lpCreateStruct) {
    if (CWnd::OnCreate(lpCreateStruct) == -1) return -1;
    // The tool bar's class (a second registration by another viewer fails harmlessly).
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof(wc);
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = &AfxWndProc;
    wc.hInstance = AfxGetInstanceHandle();
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = "MyWnd";
    RegisterClassExA(&wc);
    CClientDC dc(this);
    // One memory DC for each display scale. Their bitmaps come later, from DrawBuffer, when there
    // is a picture to draw.
    m_dcFit.CreateCompatibleDC(&dc);
    m_dcActual.CreateCompatibleDC(&dc);
    // Returning -1 makes Windows give up the creation of the viewer.
    if (!m_toolBar.CreateBar(this)) return -1;
    m_toolBar.ShowToolState(m_tool, true);
    PlaceToolBar();
    m_toolBar.ShowWindow(SW_SHOWNOACTIVATE);
    SetScrollBars();
    return 0;
}

void CDisplayImgWnd::OnDestroy() {
    // The text box and the tool bar are destroyed while the viewer's own handle still exists.
    if (m_textBox) {
        if (m_textBox->m_hWnd) m_textBox->DestroyWindow();
        m_textBox.reset();
    }
    if (m_toolBar.m_hWnd) m_toolBar.DestroyWindow();
    // The bitmaps leave their DCs before the DCs are deleted.
    ReleaseBuffer(m_dcFit, m_bmpFit, m_oldFit);
    ReleaseBuffer(m_dcActual, m_bmpActual, m_oldActual);
    m_dcFit.DeleteDC();
    m_dcActual.DeleteDC();
    ClearAnnotations();
    CWnd::OnDestroy();
}

// Picture pixels per client pixel. A 2000 x 1000 picture in an 800 x 500 client gives sx 2.5, sy
// 2.0 and d 3, the larger one rounded. An empty client gives 1.0 instead of a division by zero.
PicpanelScale CDisplayImgWnd::Scale() const {
    CRect rc;
    GetClientRect(&rc);
    PicpanelScale s;
    s.sx = rc.Width() > 0 ? static_cast<double>(m_picWidth) / rc.Width() : 1.0;
    s.sy = rc.Height() > 0 ? static_cast<double>(m_picHeight) / rc.Height() : 1.0;
    s.d = static_cast<int>(std::max(s.sx, s.sy) + 0.5);
    return s;
}

void CDisplayImgWnd::DropPicture() {
    ReleaseBuffer(m_dcFit, m_bmpFit, m_oldFit);
    ReleaseBuffer(m_dcActual, m_bmpActual, m_oldActual);
    m_image.Destroy();
    m_picWidth = m_picHeight = 0;
}

// m_texts is left alone: its entries stay listed, and callers turn their draw flag off where
// needed. Clearing m_shapePending makes a button-up that is still in the queue end nothing.
void CDisplayImgWnd::ClearAnnotations() {
    m_shapes.clear();
    m_redo.clear();
    m_shapePending = false;
}

// The old picture goes first, so a failed load leaves an empty view and not the previous picture.
// The file is decoded under a time limit, the view is reset to fit display, and the picture is
// drawn and painted with the deadline checked after each step.
int CDisplayImgWnd::LoadPicture(const std::wstring& path, const PictureDeadline& deadline) {
    DropPicture();
    const std::string utf8 = ZVWideToUtf8(path);
    uint64_t fileSize = 0;
    // An empty path, which ShowHttpImage passes after a failed download, takes the same way out as
    // a refused file.
    const int fd = path.empty() ? -1 : OpenAllowedPicture(utf8, &fileSize);
    bool loaded = fd >= 0;
    if (loaded) {
        // The host's own decoding limit on this thread: the tighter of it and the deadline bounds the
        // load, and it is given back afterwards, however the load ends.
        DWORD hostLeft = 0;
        const bool hostLimit = ZVGui_ImageDecodingLeft(&hostLeft) != FALSE;
        // Kept as a point in time, because what is left must be worked out again when the load is
        // over.
        const auto hostEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(hostLeft);
        struct Done {
            int fd;
            bool hostLimit;
            std::chrono::steady_clock::time_point hostEnd;
            ~Done() {
                // A limit passed stays passed: 1 ms is the least that is still a limit.
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(hostEnd - std::chrono::steady_clock::now());
                // With 5000 ms left before and 1200 ms spent here, the host gets 3800 back; after
                // 6000 ms spent it gets 1. When the host had no limit, 0 takes this one off.
                ZVGui_LimitImageDecoding(hostLimit ? static_cast<DWORD>(std::clamp<long long>(left.count(), 1, 0xFFFFFFFFll)) : 0);
                close(fd);
            }
        } done{fd, hostLimit, hostEnd};
        // A picture within every size limit can still be made to take minutes to decode.
        long long left = deadline.LeftMs();
        // With 8000 ms to the deadline and 5000 left of the host's limit, decoding may take 5000.
        // With nothing left it is not started.
        if (hostLimit) left = std::min<long long>(left, hostLeft);
        loaded = left > 0;
        if (loaded) {
            ZVGui_LimitImageDecoding(static_cast<DWORD>(std::min<long long>(left, 0xFFFFFFFFll)));
            // Decoding reads through the descriptor that was checked and not by path, so another
            // file put at that path meanwhile is not the one decoded. The stream's scope ends
            // before the descriptor is closed.
            CheckedFileStream stream(fd, fileSize);
            loaded = m_image.Load(&stream) == S_OK;
        }
        // The file may have been rewritten in place since its headers were read.
        if (loaded && static_cast<long long>(m_image.GetWidth()) * m_image.GetHeight() > kMaxPicturePixels) {
            PicpanelLog("%s grew past %lld pixels while it was loaded", utf8.c_str(), kMaxPicturePixels);
            loaded = false;
        }
        // Decoded only at the deadline is too late as well: the whole load ends by it.
        if (deadline.LeftMs() <= 0) {
            PicpanelLog("%s: loading took longer than %u ms; given up", utf8.c_str(), deadline.ms);
            loaded = false;
        }
    }
    if (!loaded) {
        PicpanelLog("%s is not a picture that can be shown", utf8.c_str());
        // A picture that was decoded but came too late or too large is still in m_image here.
        m_image.Destroy();
        Invalidate(FALSE);
        return ZVIMG_FAILED;
    }
    m_picWidth = m_image.GetWidth();
    m_picHeight = m_image.GetHeight();
    m_viewX = m_viewY = 0;
    // Annotations belong to the picture they were drawn on.
    HideTextBox();
    ClearAnnotations();
    // The texts stay in the list, so RemoveText still finds them, but they are not drawn on the
    // new picture.
    for (PicpanelText& t : m_texts) t.draw = false;
    if (m_actualSize) {
        // Cleared before PlaceToolBar, which chooses the bar's width and its move button by this
        // flag.
        m_actualSize = false;
        SetTool(TOOL_FIT);
        PlaceToolBar();
    }
    // The bars come before the buffer: they change the client area, and the fit buffer takes the
    // client's size.
    SetScrollBars();
    DrawBuffer();
    // Drawn into the back buffer only: past the deadline nothing of it reaches the screen.
    if (deadline.LeftMs() <= 0) return GiveUpLate(utf8, "drawing", deadline, false);
    Invalidate(FALSE);
    UpdateWindow();
    // The paint is part of the show: painted only past the deadline, the picture is taken off again.
    if (deadline.LeftMs() <= 0) return GiveUpLate(utf8, "painting", deadline, true);
    return ZVIMG_SHOWN;
}

int CDisplayImgWnd::GiveUpLate(const std::string& utf8, const char* stage, const PictureDeadline& deadline,
                               bool painted) {
    PicpanelLog("%s: %s took it past %u ms; given up", utf8.c_str(), stage, deadline.ms);
    // Dropping the picture also removes the buffers, so the next paint shows plain white.
    DropPicture();
    SetScrollBars();
    Invalidate(FALSE);
    // What was painted already is painted over now; otherwise the next paint clears it.
    if (painted) UpdateWindow();
    return ZVIMG_FAILED;
}

int CDisplayImgWnd::ShowLocalImage(const char* path) {
    // A null path becomes an empty one, which LoadPicture answers with ZVIMG_FAILED.
    return LoadPicture(path ? ZVAnsiToWide(path) : std::wstring(), PictureDeadlineFromNow());
}

int CDisplayImgWnd::ShowHttpImage(const char* url) {
    // The download and the decoding of its picture share one deadline.
    const PictureDeadline deadline = PictureDeadlineFromNow();
    std::string file = DownloadPicture(url, m_hWnd, deadline);
    // The previous download is deleted even when the new one failed; m_download is then empty and
    // there is nothing left to delete later.
    if (!m_download.empty()) unlink(m_download.c_str());
    m_download = file;
    return LoadPicture(file.empty() ? std::wstring() : ZVUtf8ToWide(file), deadline);
}

void CDisplayImgWnd::RedrawBuffer() {
    DrawBuffer();
    Invalidate(FALSE);
    UpdateWindow();
}

// Only the buffer of the current scale is built, so each change of scale or picture has to come
// through here before it is painted.
void CDisplayImgWnd::DrawBuffer() {
    if (!m_image.IsNull()) {
        CClientDC dc(this);
        bool made;
        if (m_actualSize) {
            made = MakeBuffer(m_dcActual, m_bmpActual, m_oldActual, &dc, m_picWidth, m_picHeight);
            if (made) m_image.Draw(m_dcActual.GetSafeHdc(), 0, 0);
        } else {
            CRect rc;
            GetClientRect(&rc);
            made = MakeBuffer(m_dcFit, m_bmpFit, m_oldFit, &dc, rc.Width(), rc.Height());
            if (made) {
                // COLORONCOLOR drops the surplus lines instead of merging them into their
                // neighbours, which would spoil the colours of a reduced picture.
                m_dcFit.SetStretchBltMode(COLORONCOLOR);
                m_image.Draw(m_dcFit.GetSafeHdc(), 0, 0, rc.Width(), rc.Height());
            }
        }
        if (made) {
            DrawAnnotations(BackBuffer(), !m_actualSize);
        } else {
            // MakeBuffer has already let go of the old bitmap, so PaintView leaves the view white.
            PicpanelLog("no back buffer for a %d x %d picture", m_picWidth, m_picHeight);
        }
    }
}

BOOL CDisplayImgWnd::OnEraseBkgnd(CDC*) {
    // OnPaint covers the whole client area; erasing it first would only make it flicker.
    return TRUE;
}

// The origin is where the client's top-left corner lands in the given DC: 0, 0 for OnPaint, and a
// negative offset when the text box paints its background.
void CDisplayImgWnd::PaintView(CDC* dc, CPoint origin) {
    CRect rc;
    GetClientRect(&rc);
    dc->FillSolidRect(origin.x, origin.y, rc.Width(), rc.Height(), kWhite);
    if (m_image.IsNull()) return;
    if (m_actualSize) {
        if (!m_bmpActual.m_hObject) return;
        // A picture 500 wide in an 800 wide client copies 500 pixels, and the white fill stays
        // visible beside it.
        const int w = std::min(m_picWidth, rc.Width());
        const int h = std::min(m_picHeight, rc.Height());
        // Holds back an offset that no longer fits: a 2000 pixel picture with 800 on show starts
        // at 1200 at the latest.
        const int x = std::clamp(m_viewX, 0, m_picWidth - w);
        const int y = std::clamp(m_viewY, 0, m_picHeight - h);
        dc->BitBlt(origin.x, origin.y, w, h, &m_dcActual, x, y, SRCCOPY);
    } else if (m_bmpFit.m_hObject) {
        // The fit buffer is the client's size: all of it shows.
        dc->BitBlt(origin.x, origin.y, rc.Width(), rc.Height(), &m_dcFit, 0, 0, SRCCOPY);
    }
}

void CDisplayImgWnd::OnPaint() {
    // Constructed before any return: it marks the area as painted, without which Windows would
    // keep sending WM_PAINT.
    CPaintDC dc(this);
    CRect rc;
    GetClientRect(&rc);
    if (rc.IsRectEmpty()) return;
    CDC mem;
    mem.CreateCompatibleDC(&dc);
    CBitmap bmp;
    if (!bmp.CreateCompatibleBitmap(&dc, rc.Width(), rc.Height())) return;
    HGDIOBJ old = mem.SelectObject(bmp.m_hObject);
    // The view and the tracker are put together off screen and copied in one go, so no half-drawn
    // state is seen.
    PaintView(&mem, CPoint(0, 0));
    if (m_textBox && m_textBox->IsWindowVisible()) m_textBox->DrawTracker(&mem);
    dc.BitBlt(0, 0, rc.Width(), rc.Height(), &mem, 0, 0, SRCCOPY);
    // The bitmap was declared after the DC and is destroyed before it, so it has to be taken out
    // of the DC here.
    mem.SelectObject(old);
}

void CDisplayImgWnd::SetScrollBars() {
    // Changing the bars can send WM_SIZE from inside this method; the flag keeps OnSize from
    // starting it again.
    if (m_settingBars) return;
    m_settingBars = true;
    // Showing or hiding a bar changes the client area: settle it (a few rounds at most).
    for (int round = 0; round < 3; ++round) {
        CRect before;
        GetClientRect(&before);
        SCROLLINFO si{};
        si.cbSize = sizeof(si);
        if (m_actualSize) {
            // The position is left out of the mask: Windows keeps the current one and pulls it in
            // if the new range and page no longer allow it, which is why it is read back below.
            si.fMask = SIF_RANGE | SIF_PAGE;
            si.nMax = m_picWidth;
            si.nPage = static_cast<UINT>(before.Width());
            SetScrollInfo(SB_HORZ, &si, TRUE);
            si.nMax = m_picHeight;
            si.nPage = static_cast<UINT>(before.Height());
            SetScrollInfo(SB_VERT, &si, TRUE);
            const int x = GetScrollPos(SB_HORZ);
            const int y = GetScrollPos(SB_VERT);
            const int oldX = g_rememberedScrollX.exchange(x);
            const int oldY = g_rememberedScrollY.exchange(y);
            // When the position was pulled in, what is on show moves by the same amount: from 500
            // to 300 it shifts 200 pixels to the right.
            if (x < oldX || y < oldY) ScrollWindow(x < oldX ? oldX - x : 0, y < oldY ? oldY - y : 0);
            m_scrollX = m_viewX = x;
            m_scrollY = m_viewY = y;
        } else {
            si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
            // nMax is still 0, so the page covers the whole range and Windows hides the bar.
            si.nPage = static_cast<UINT>(before.Width());
            SetScrollInfo(SB_HORZ, &si, TRUE);
            si.nPage = static_cast<UINT>(before.Height());
            SetScrollInfo(SB_VERT, &si, TRUE);
            // Nothing is wider than the client in fit display.
            m_scrollX = m_viewX = 0;
            m_scrollY = m_viewY = 0;
        }
        CRect after;
        GetClientRect(&after);
        // The client area came through unchanged, so the page sizes just set are right for it.
        if (after == before) break;
    }
    m_settingBars = false;
    Invalidate(FALSE);
}

void CDisplayImgWnd::OnSize(UINT nType, int cx, int cy) {
    CWnd::OnSize(nType, cx, cy);
    PlaceToolBar();
    // A bar coming or going while the bars are set: the caller redraws once they settle.
    if (m_settingBars) return;
    SetScrollBars();
    // The fit buffer has the size of the client area and must be made again for the new one.
    if (!m_image.IsNull()) RedrawBuffer();
}

void CDisplayImgWnd::OnScroll(int bar, UINT code, UINT pos) {
    SCROLLINFO si{};
    si.cbSize = sizeof(si);
    si.fMask = SIF_ALL;
    GetScrollInfo(bar, &si, SIF_ALL);
    const int page = static_cast<int>(si.nPage);
    // The furthest position at which the last page is still full: with a maximum of 2000 and a
    // page of 800 it is 2000 - 799 = 1201. For a page larger than the range, nMin is the limit.
    const int limit = std::max(si.nMin, si.nMax - std::max(page - 1, 0));
    int p = si.nPos;
    switch (code) {
        case SB_LINEUP:
            p = std::max(si.nMin, p - 1);
            break;
        case SB_LINEDOWN:
            p = std::min(limit, p + 1);
            break;
        case SB_PAGEUP:
            p = std::max(si.nMin, p - page);
            break;
        case SB_PAGEDOWN:
            p = std::min(limit, p + page);
            break;
        case SB_TOP:
            p = si.nMin;
            break;
        case SB_BOTTOM:
            p = limit;
            break;
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK:
            p = static_cast<int>(pos);
            break;
        default:
            break;
    }
    SetScrollPos(bar, p);
    // Read back because Windows may have limited the value, as with a thumb position past the end.
    p = GetScrollPos(bar);
    if (bar == SB_HORZ) {
        const int old = g_rememberedScrollX.exchange(p);
        // Going from 100 to 130 shifts the content 30 pixels to the left, and the strip this
        // uncovers is what needs painting.
        ScrollWindow(old - p, 0);
        m_scrollX = m_viewX = p;
    } else {
        const int old = g_rememberedScrollY.exchange(p);
        ScrollWindow(0, old - p);
        m_scrollY = m_viewY = p;
    }
    UpdateWindow();
}

void CDisplayImgWnd::OnHScroll(UINT nSBCode, UINT nPos, CScrollBar*) {
    OnScroll(SB_HORZ, nSBCode, nPos);
}

void CDisplayImgWnd::OnVScroll(UINT nSBCode, UINT nPos, CScrollBar*) {
    OnScroll(SB_VERT, nSBCode, nPos);
}

void CDisplayImgWnd::DisplayOriginalSize() {
    if (m_actualSize) return;
    // The tool changes before the scale does: this hides an open text box, whose place and font
    // were chosen for the old scale.
    SetTool(TOOL_MOVE);
    m_actualSize = true;
    // The actual-size buffer has the picture's size whatever the client area is, so it can be
    // drawn before the bars appear.
    RedrawBuffer();
    SetScrollBars();
    PlaceToolBar();
}

void CDisplayImgWnd::DisplayAllSize() {
    if (!m_actualSize) return;
    SetTool(TOOL_FIT);
    m_actualSize = false;
    // Here the bars go first, the other way round from DisplayOriginalSize: hiding them enlarges
    // the client area, and the fit buffer has to be made for its final size.
    SetScrollBars();
    RedrawBuffer();
    PlaceToolBar();
}

void CDisplayImgWnd::PlaceToolBar() {
    if (!m_toolBar.m_hWnd) return;
    CPoint origin(0, 0);
    // The bar is placed in screen coordinates, 5 pixels in from the client's corner. When that
    // corner lies left of screen position 0, the fixed place below is used instead.
    ClientToScreen(&origin);
    int x = origin.x + 5, y = origin.y + 5;
    if (origin.x < 0) {
        x = 315;
        y = 260;
    }
    const int width = m_actualSize ? CToolBarControl::kActualWidth : CToolBarControl::kFitWidth;
    m_toolBar.SetWindowPos(nullptr, x, y, width, CToolBarControl::kHeight, SWP_NOZORDER | SWP_NOACTIVATE);
    m_toolBar.ShowMoveButton(m_actualSize);
}

void CDisplayImgWnd::ShowToolBar(BOOL show) {
    if (m_toolBar.m_hWnd) m_toolBar.ShowWindow(show ? SW_SHOWNOACTIVATE : SW_HIDE);
}

// The annotations are drawn at picture scale into a scratch bitmap, which is then copied over the
// picture's own pixels. Until that copy the picture is untouched, so a failure to make the scratch
// bitmap changes nothing.
bool CDisplayImgWnd::BurnAnnotations() {
    if (m_image.IsNull()) return false;
    CClientDC dc(this);
    CDC mem;
    mem.CreateCompatibleDC(&dc);
    CBitmap bmp;
    HGDIOBJ old = nullptr;
    if (!MakeBuffer(mem, bmp, old, &dc, m_picWidth, m_picHeight)) return false;
    m_image.Draw(mem.GetSafeHdc(), 0, 0);
    DrawAnnotations(&mem, false);
    HDC target = m_image.GetDC();
    ::BitBlt(target, 0, 0, m_picWidth, m_picHeight, mem.GetSafeHdc(), 0, 0, SRCCOPY);
    // The picture's bitmap has to be out of its DC again before the picture is saved.
    m_image.ReleaseDC();
    ReleaseBuffer(mem, bmp, old);
    return true;
}

int CDisplayImgWnd::SaveImage(const char* path) {
    if (!path || !*path) return ZVIMG_EMPTY_PATH;
    // Save writes m_image alone, so the annotations must be in its pixels first. Without a picture
    // this fails as well.
    if (!BurnAnnotations()) return ZVIMG_FAILED;
    if (m_image.Save(path) != S_OK) {
        PicpanelLog("the picture could not be saved to %s", ZVAnsiToUtf8(path).c_str());
        return ZVIMG_FAILED;
    }
    // The annotations are part of the picture now.
    ClearAnnotations();
    for (PicpanelText& t : m_texts) t.draw = false;
    return ZVIMG_OK;
}

bool CDisplayImgWnd::SaveToPrivateFile(const std::string& folder, std::string* made) {
    std::string temp = folder + "/picpanel-export-XXXXXX.jpg";
    // The 4 is the length of ".jpg", the ending that mkstemps leaves alone while it replaces the
    // six X. The file is created at once under a name not in use, so two exports cannot get the
    // same one.
    const int fd = mkstemps(temp.data(), 4);
    if (fd < 0) {
        PicpanelLog("cannot make a file in %s", folder.c_str());
        return false;
    }
    // Only the name is needed from here on: Save opens the file by its path.
    close(fd);
    if (!BurnAnnotations() || m_image.Save(ZVUtf8ToWide(temp).c_str()) != S_OK) {
        PicpanelLog("the picture could not be saved to %s", temp.c_str());
        // No empty or half-written file stays behind, and the caller's string is set only on
        // success.
        unlink(temp.c_str());
        return false;
    }
    ClearAnnotations();
    for (PicpanelText& t : m_texts) t.draw = false;
    *made = temp;
    return true;
}

void CDisplayImgWnd::AddText(const ZVIMG_TEXT_INFO& info) {
    PicpanelText entry;
    entry.info = info;
    // The strings are copied again with the size of their arrays, since the caller's record may
    // fill one without a terminator.
    CopyAnsiBounded(entry.info.szText, sizeof(entry.info.szText), info.szText, sizeof(info.szText));
    CopyAnsiBounded(entry.info.szFaceName, sizeof(entry.info.szFaceName), info.szFaceName,
                    sizeof(info.szFaceName));
    CopyAnsiBounded(entry.info.lfFont.lfFaceName, sizeof(entry.info.lfFont.lfFaceName),
                    info.lfFont.lfFaceName, sizeof(info.lfFont.lfFaceName));
    // Only the list changes here; the buffer is not redrawn, so the text can show at the next
    // DrawBuffer at the earliest.
    m_texts.push_back(entry);
}

int CDisplayImgWnd::RemoveText(int id) {
    // The id -1 stands for the whole list and succeeds even when it is empty. Any other id removes
    // the first entry that has it, so with duplicates one call takes off one. What is already
    // drawn stays until the buffer is drawn again.
    if (id == -1) {
        m_texts.clear();
        return ZVIMG_OK;
    }
    auto it = std::find_if(m_texts.begin(), m_texts.end(),
                           [id](const PicpanelText& t) { return t.info.nID == id; });
    if (it == m_texts.end()) return ZVIMG_TEXT_NOT_FOUND;
    m_texts.erase(it);
    return ZVIMG_OK;
}

BOOL CDisplayImgWnd::PreTranslateMessage(MSG* pMsg) {
    if (pMsg->message == WM_KEYDOWN) {
        // Backspace goes to the visible text box whichever window has the focus. TRUE marks the
        // key as handled, so it is not dispatched as well and does not delete a second character.
        if (pMsg->wParam == VK_BACK && m_textBox && m_textBox->IsWindowVisible()) {
            m_textBox->SetFocus();
            m_textBox->DeleteBack();
            return TRUE;
        }
        // Swallowed here, before the base class can pass it on to a dialog that would take it as
        // Cancel and close.
        if (pMsg->wParam == VK_ESCAPE) return TRUE;
    }
    return CWnd::PreTranslateMessage(pMsg);
}
