// The viewer's annotation tools: rectangles and ellipses by rubber band, the in-picture text box,
// the text dialog, undo and redo, panning, and drawing the stored annotations at either scale.
#include "DisplayImgWnd.h"

#include "DlgText.h"
#include "PicpanelApp.h"
#include "ResizeEdit.h"

#include "ZVAfxTracker.h"
#include "ZVWin32CodePage.h"

#include <algorithm>
#include <cstring>

namespace {

// The face of the text box's font.
const char* TextFace() {
    return ZV_A("宋体");
}

}  // namespace

// Leaving the text tool hides the text box and drops what was typed but not yet stored;
// TextBoxClick stores it through CommitTextBox before the tool changes.
void CDisplayImgWnd::SetTool(int tool) {
    m_toolBar.ShowToolState(m_tool, false);
    m_tool = tool;
    m_toolBar.ShowToolState(tool, true);
    if (tool != TOOL_TEXT) HideTextBox();
}

void CDisplayImgWnd::OnCommandMove() {
    SetTool(TOOL_MOVE);
}

void CDisplayImgWnd::OnCommandNone() {
    SetTool(TOOL_NONE);
}

void CDisplayImgWnd::OnCommandRect() {
    SetTool(TOOL_RECT);
}

void CDisplayImgWnd::OnCommandEllipse() {
    SetTool(TOOL_ELLIPSE);
}

// The record is in picture pixels. In fit display each edge is divided by the picture pixels per
// window pixel: with sx 2.5 a left edge of 250 is drawn at 100.
void CDisplayImgWnd::DrawFrame(CDC* dc, const ZVIMG_FRAME_INFO& f, bool ellipse, bool fit,
                               const PicpanelScale& s) {
    CRect r(f.nLeft, f.nTop, f.nRight, f.nBottom);
    int width = f.nPenWidth;
    if (fit) {
        r = CRect(static_cast<int>(f.nLeft / s.sx), static_cast<int>(f.nTop / s.sy),
                  static_cast<int>(f.nRight / s.sx), static_cast<int>(f.nBottom / s.sy));
        width /= s.Factor();
    }
    // A band dragged up or to the left is stored with right below left or bottom below top.
    r.NormalizeRect();
    CPen pen(PS_SOLID, width, f.crPen);
    CDCSelectScope p(dc, pen.m_hObject);
    // The null brush leaves the inside unpainted, so the picture shows through the outline.
    CDCSelectScope b(dc, ::GetStockObject(NULL_BRUSH));
    if (ellipse) {
        dc->Ellipse(&r);
    } else {
        dc->Rectangle(&r);
    }
}

void CDisplayImgWnd::DrawText(CDC* dc, const ZVIMG_TEXT_INFO& t, bool fit, const PicpanelScale& s,
                              bool opaque, COLORREF background) {
    LOGFONTA lf = t.lfFont;
    // The face name may fill its array with no terminator; the copy is ended by force before GDI
    // reads it as a string.
    lf.lfFaceName[sizeof(lf.lfFaceName) - 1] = '\0';
    // The height stored inside lfFont is ignored: nFontHeight replaces it, in the tenths of a
    // point that CreatePointFontIndirect takes.
    lf.lfHeight = fit ? t.nFontHeight / s.Factor() : t.nFontHeight;
    CFont font;
    if (!font.CreatePointFontIndirect(&lf)) return;
    CRect r(t.nLeft, t.nTop, t.nRight, t.nBottom);
    if (fit) {
        const int left = static_cast<int>(t.nLeft / s.sx), top = static_cast<int>(t.nTop / s.sy);
        // The size is scaled from the difference of the edges, so it does not vary with the
        // position. At scale 2, edges 5 and 10 give left 2 and width 2, where scaling each edge
        // would give 2 and 5.
        r = CRect(left, top, left + static_cast<int>((t.nRight - t.nLeft) / s.sx),
                  top + static_cast<int>((t.nBottom - t.nTop) / s.sy));
    }
    CDCSelectScope f(dc, font.m_hObject);
    dc->SetBkMode(opaque ? OPAQUE : TRANSPARENT);
    dc->SetBkColor(background);
    dc->SetTextColor(t.crText);
    // strnlen stops at the end of the array when the text fills it without a terminator. The flags
    // wrap the text as a multiline edit control does, so it breaks as it did in the text box.
    dc->DrawText(t.szText, static_cast<int>(strnlen(t.szText, sizeof(t.szText))), &r,
                 DT_WORDBREAK | DT_EDITCONTROL);
}

void CDisplayImgWnd::DrawShape(CDC* dc, const ZVIMG_SHAPE_INFO& shape, bool fit, const PicpanelScale& s) {
    switch (shape.nKind) {
        case ZVIMG_SHAPE_RECT:
            DrawFrame(dc, shape.rect, false, fit, s);
            break;
        case ZVIMG_SHAPE_ELLIPSE:
            DrawFrame(dc, shape.ellipse, true, fit, s);
            break;
        case ZVIMG_SHAPE_TEXT:
            // Shapes are drawn with a transparent background, so the colour 0 passed here has no
            // effect.
            DrawText(dc, shape.text, fit, s, false, 0);
            break;
        default:
            break;
    }
}

void CDisplayImgWnd::DrawAnnotations(CDC* dc, bool fit) {
    if (!dc->GetSafeHdc()) return;
    const PicpanelScale s = Scale();
    for (const ZVIMG_SHAPE_INFO& shape : m_shapes) DrawShape(dc, shape, fit, s);
    // The texts come after the shapes and so lie over them. An entry with draw off stays in the
    // list without being painted.
    for (const PicpanelText& t : m_texts) {
        if (t.draw) DrawText(dc, t.info, fit, s, t.opaque, t.background);
    }
}

void CDisplayImgWnd::Undo() {
    if (m_shapes.empty()) return;
    m_redo.push_back(m_shapes.back());
    m_shapes.pop_back();
    // The buffer holds pixels, not objects: taking a shape off means drawing the picture and the
    // annotations again.
    RedrawBuffer();
}

void CDisplayImgWnd::Redo() {
    if (m_redo.empty() || m_image.IsNull()) return;
    m_shapes.push_back(m_redo.back());
    m_redo.pop_back();
    // Only the shape that comes back is drawn, over the buffer as it stands.
    CDC* dc = BackBuffer();
    if (dc->GetSafeHdc()) DrawShape(dc, m_shapes.back(), !m_actualSize, Scale());
    Invalidate(FALSE);
    UpdateWindow();
}

void CDisplayImgWnd::OnLButtonDown(UINT nFlags, CPoint point) {
    CWnd::OnLButtonDown(nFlags, point);
    switch (m_tool) {
        case TOOL_MOVE:
            m_start = point;
            // The scroll position at the press is kept, so that OnMouseMove measures the whole
            // drag from it instead of adding up small steps.
            m_pressScroll = CPoint(m_scrollX, m_scrollY);
            m_panning = true;
            // With the capture the moves and the button-up still arrive when the cursor leaves the
            // window.
            SetCapture();
            break;
        case TOOL_TEXT:
            if (!m_image.IsNull()) TextBoxClick(point);
            break;
        case TOOL_RECT:
        case TOOL_ELLIPSE:
            if (!m_image.IsNull()) BeginShape(point);
            break;
        default:
            break;
    }
}

void CDisplayImgWnd::OnLButtonUp(UINT nFlags, CPoint point) {
    CWnd::OnLButtonUp(nFlags, point);
    if (m_panning) {
        m_panning = false;
        if (GetCapture() == this) ReleaseCapture();
    }
    // For a rectangle or ellipse this is the button-up that BeginShape posted, as the tracker
    // consumed the real one.
    if (m_shapePending) EndShape();
}

void CDisplayImgWnd::OnMouseMove(UINT nFlags, CPoint point) {
    CWnd::OnMouseMove(nFlags, point);
    if (m_tool != TOOL_MOVE || !m_panning || !(nFlags & MK_LBUTTON)) return;
    ::SetCursor(::LoadCursorW(nullptr, IDC_SIZEALL));
    CRect rc;
    GetClientRect(&rc);
    // The new offset is the old one plus the distance dragged back. Pressed at 300 with scroll 100
    // and now at 250, it is 150; a 2000 pixel picture in an 800 pixel client allows 0 to 1200. A
    // picture that fits returns 0 first, which also keeps the upper bound of clamp from going
    // negative.
    auto axis = [](int start, int scroll, int now, int picture, int client) {
        if (picture <= client) return 0;
        return std::clamp(start + scroll - now, 0, picture - client);
    };
    m_viewX = axis(m_start.x, m_pressScroll.x, point.x, m_picWidth, rc.Width());
    m_viewY = axis(m_start.y, m_pressScroll.y, point.y, m_picHeight, rc.Height());
    SetScrollPos(SB_HORZ, m_viewX);
    SetScrollPos(SB_VERT, m_viewY);
    m_scrollX = m_viewX;
    m_scrollY = m_viewY;
    // OnScroll and SetScrollBars take the distance to shift the window from these values, so a pan
    // must update them too.
    g_rememberedScrollX = m_viewX;
    g_rememberedScrollY = m_viewY;
    Invalidate(FALSE);
}

BOOL CDisplayImgWnd::OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message) {
    // While the text box is visible its tracker is asked first, so that its own cursors win over
    // the window's.
    if (m_textBox && m_textBox->IsWindowVisible() && m_textBox->SetTrackerCursor(this, nHitTest)) return TRUE;
    return CWnd::OnSetCursor(pWnd, nHitTest, message);
}

// TrackRubberBand runs its own message loop and returns when the drag is over, so the start point
// and the scroll position are saved before it.
void CDisplayImgWnd::BeginShape(CPoint point) {
    m_start = point;
    m_pressScroll = CPoint(m_scrollX, m_scrollY);
    CRectTracker band;
    band.TrackRubberBand(this, point, TRUE);
    // The tracker took the button-up: the end is where the cursor is now, and the up comes again.
    CPoint end;
    ::GetCursorPos(&end);
    ScreenToClient(&end);
    m_end = end;
    m_shapePending = true;
    // Posted, not called: EndShape runs from OnLButtonUp once this handler has returned. It reads
    // m_end and not the point in the message.
    PostMessage(WM_LBUTTONUP, 0, MAKELPARAM(end.x, end.y));
}

void CDisplayImgWnd::EndShape() {
    m_shapePending = false;
    // The tool may have changed while the message waited, and a click without a drag leaves the
    // end equal to the start; neither adds a shape.
    if ((m_tool != TOOL_RECT && m_tool != TOOL_ELLIPSE) || m_end == m_start) return;
    const PicpanelScale s = Scale();
    ZVIMG_FRAME_INFO f{};
    if (m_actualSize) {
        // At actual size a picture pixel is the client point plus the scroll: 100 with scroll 400
        // is 500. In fit display the point is multiplied instead: 100 at sx 2.5 is 250.
        f.nLeft = m_start.x + m_pressScroll.x;
        f.nTop = m_start.y + m_pressScroll.y;
        f.nRight = m_end.x + m_pressScroll.x;
        f.nBottom = m_end.y + m_pressScroll.y;
    } else {
        f.nLeft = static_cast<int>(m_start.x * s.sx);
        f.nTop = static_cast<int>(m_start.y * s.sy);
        f.nRight = static_cast<int>(m_end.x * s.sx);
        f.nBottom = static_cast<int>(m_end.y * s.sy);
    }
    // A picture under half the window's size has factor 0: its pens are still a pixel wide.
    f.nPenWidth = std::max(1, s.d * m_size);
    f.crPen = m_color;

    CRect r(m_start, m_end);
    // This rectangle is in the coordinates of the buffer on show. The fit buffer has the client's
    // size, so the scroll is added only for the actual-size one.
    if (m_actualSize) r.OffsetRect(m_pressScroll);
    r.NormalizeRect();
    CDC* dc = BackBuffer();
    if (dc->GetSafeHdc()) {
        // In fit display the pen is m_size wide on the screen while the record holds picture
        // pixels: size 2 with d 3 is stored as 6 and drawn here as 2.
        CPen pen(PS_INSIDEFRAME, m_actualSize ? f.nPenWidth : m_size, m_color);
        CDCSelectScope p(dc, pen.m_hObject);
        CDCSelectScope b(dc, ::GetStockObject(NULL_BRUSH));
        if (m_tool == TOOL_RECT) {
            dc->Rectangle(&r);
        } else {
            dc->Ellipse(&r);
        }
    }
    ZVIMG_SHAPE_INFO shape{};
    if (m_tool == TOOL_RECT) {
        shape.nKind = ZVIMG_SHAPE_RECT;
        shape.rect = f;
    } else {
        shape.nKind = ZVIMG_SHAPE_ELLIPSE;
        shape.ellipse = f;
    }
    m_shapes.push_back(shape);
    Invalidate(FALSE);
}

void CDisplayImgWnd::HideTextBox() {
    if (!m_textBox || !m_textBox->m_hWnd || !m_textBox->IsWindowVisible()) return;
    m_textBox->ShowBox(SW_HIDE, nullptr);
    m_textBox->SetBoxText("");
}

// The first click places an empty box. While it is visible, a click that its tracker takes moves
// or resizes it, and a click elsewhere stores the text.
void CDisplayImgWnd::TextBoxClick(CPoint point) {
    const PicpanelScale s = Scale();
    // Tenths of a point: size 3 gives 180, which is 18 points. At actual size the font and the box
    // grow by the scale factor.
    int height = 20 * m_size + 120;
    int scale = 1;
    if (m_actualSize) {
        scale = s.Factor();
        height *= scale;
    }
    const CRect box(point.x, point.y, point.x + 200 * scale, point.y + 50 * scale);
    auto font = std::make_unique<CFont>();
    // The new font is made before anything is touched, so a failure leaves the box with the font
    // it has.
    if (!font->CreatePointFont(height, TextFace())) return;
    if (!m_textBox) {
        auto edit = std::make_unique<CResizeEdit>();
        // Created without WS_VISIBLE, so a new box takes the branch below that shows it.
        if (!edit->Create(WS_CHILD | ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL, box, this,
                          IDC_TEXT_BOX)) {
            PicpanelLog("the text box could not be created");
            return;
        }
        edit->SetBoxRect(box, CRectTracker::solidLine | CRectTracker::resizeInside);
        // The box shows the view behind it. For a box at 120, 80 the view is painted from -120,
        // -80, which brings the pixel at 120, 80 to the box's own corner.
        edit->SetBackgroundPainter([this](CDC* dc, CPoint at) { PaintView(dc, CPoint(-at.x, -at.y)); });
        // Stored only once it is complete: after a failed Create the pointer is still null and the
        // next click tries again.
        m_textBox = std::move(edit);
    }
    // The box takes the new font before the old one goes.
    m_textBox->SetFont(font.get());
    m_textFont = std::move(font);
    m_textFontHeight = height;
    m_textBox->SetTextColor(m_color);
    if (m_textBox->IsWindowVisible()) {
        m_pressScroll = CPoint(m_scrollX, m_scrollY);
        if (m_textBox->TrackBox(this, point.x, point.y)) return;
        CommitTextBox();
    } else {
        m_textBox->ShowBox(SW_SHOW, &box);
        m_boxRect = box;
        m_start = point;
    }
}

void CDisplayImgWnd::CommitTextBox() {
    CString text;
    CPoint topLeft;
    m_textBox->GetBoxText(text, topLeft);
    // Read from the tracker, since the box may have been moved or resized since the click that
    // placed it.
    const CRect onView = m_textBox->TrackerRect();
    m_textBox->ShowBox(SW_HIDE, nullptr);
    CRect r = onView;
    // In fit display the scroll is 0 and this shifts nothing.
    r.OffsetRect(m_pressScroll);
    const PicpanelScale s = Scale();
    CRect picture = r;
    int height = m_textFontHeight;
    if (!m_actualSize) {
        // At sx 2.5 a box at 100 that is 200 wide is stored from 250 to 750, the reverse of what
        // DrawText does when it draws in fit display.
        picture.left = static_cast<int>(r.left * s.sx);
        picture.top = static_cast<int>(r.top * s.sy);
        picture.right = picture.left + static_cast<int>(r.Width() * s.sx);
        picture.bottom = picture.top + static_cast<int>(r.Height() * s.sy);
        height *= s.Factor();
    }
    ZVIMG_SHAPE_INFO shape{};
    shape.nKind = ZVIMG_SHAPE_TEXT;
    ZVIMG_TEXT_INFO& t = shape.text;
    CopyAnsiBounded(t.szText, sizeof(t.szText), text.GetString(), static_cast<size_t>(text.GetLength()));
    CopyAnsiBounded(t.szFaceName, sizeof(t.szFaceName), TextFace(), strlen(TextFace()));
    m_textFont->GetLogFont(&t.lfFont);
    t.nFontHeight = height;
    t.crText = m_color;
    t.nLeft = picture.left;
    t.nTop = picture.top;
    t.nRight = picture.right;
    t.nBottom = picture.bottom;

    // At once into the buffer on show, where the box was.
    CDC* dc = BackBuffer();
    if (dc->GetSafeHdc()) {
        CRect at = m_actualSize ? r : onView;
        CDCSelectScope f(dc, m_textFont->m_hObject);
        dc->SetBkMode(TRANSPARENT);
        dc->SetTextColor(m_color);
        dc->DrawText(t.szText, static_cast<int>(strlen(t.szText)), &at, DT_WORDBREAK | DT_EDITCONTROL);
    }
    m_textBox->SetBoxText("");
    PicpanelText entry;
    entry.info = t;
    // The text goes into both lists: m_texts, which RemoveText searches, and m_shapes, from which
    // Undo takes the last entry.
    m_texts.push_back(entry);
    m_shapes.push_back(shape);
    // Shapes undone earlier would otherwise come back on top of a text that is newer than they
    // are.
    m_redo.clear();
    InvalidateRect(&onView, FALSE);
    // Back to moving, so that the next click does not open another box.
    SetTool(TOOL_MOVE);
}

void CDisplayImgWnd::OnCommandTextDialog() {
    SetTool(TOOL_TEXT);
    CDlgText dlg(this);
    // Cancelling leaves the text tool selected, so a click in the picture then opens the text box.
    if (dlg.DoModal() != IDOK) return;
    PicpanelText entry;
    ZVIMG_TEXT_INFO& t = entry.info;
    t = ZVIMG_TEXT_INFO{};
    CopyAnsiBounded(t.szText, sizeof(t.szText), dlg.m_text.GetString(),
                    static_cast<size_t>(dlg.m_text.GetLength()));
    CopyAnsiBounded(t.szFaceName, sizeof(t.szFaceName), dlg.m_font.lfFaceName, sizeof(dlg.m_font.lfFaceName));
    t.lfFont = dlg.m_font;
    t.nFontHeight = dlg.m_pointSize;
    t.crText = dlg.m_color;
    // The text covers the picture from its top-left corner.
    t.nRight = m_picWidth;
    t.nBottom = m_picHeight;
    // Without a picture the text is listed but not drawn, and LoadPicture turns draw off for the
    // whole list, so it does not turn up on the next picture.
    entry.draw = !m_image.IsNull();
    entry.opaque = dlg.m_background != FALSE;
    entry.background = dlg.m_backColor;
    // Added to m_texts alone: Undo and Redo, which work on m_shapes, do not reach a text from the
    // dialog.
    m_texts.push_back(entry);
    CDC* dc = BackBuffer();
    if (entry.draw && dc->GetSafeHdc())
        DrawText(dc, t, !m_actualSize, Scale(), entry.opaque, entry.background);
    Invalidate(FALSE);
    SetTool(TOOL_MOVE);
}
