/*
 * Registers the control layouts of the AR dialogs and composes the overlay picture. A redraw
 * starts with PostRedraw, which may run on another thread and merely posts a message; the GUI
 * thread then acknowledges it with RedrawTaken and calls DrawLabelItems. That method draws the
 * items in list order into a 32-bit memory bitmap, leaves the label items to DrawLabel, and hands
 * the finished bitmap to the layered window in one step. The pictures come from the shared label
 * image set, on which each dialog holds one reference from construction to destruction.
 */
#include "ZVLiveMoudle/ARLabel/ARBaseViewDlg.h"

#include <cstring>
#include <mutex>
#include <string>

#include "ZVAfxCmn.h"
#include "ZVCaptureAudio/LabelFont.h"
#include "ZVGdiPlus.h"
#include "ZVGuiDialog.h"
#include "ZVWin32CodePage.h"
#include "common_ui/WndMessages.h"

using namespace ZV_Live_Moudle;

namespace ZV_Common_Ui {

namespace {

constexpr DWORD kArButton = WS_VISIBLE | WS_TABSTOP;
constexpr DWORD kEdit = WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL;
constexpr DWORD kStatic = WS_VISIBLE | SS_LEFT;

// The ids here have to match ARLabelControlId, because CARLabelConfig finds its controls by them.
// OK and cancel are 1031 and 1032 rather than IDOK and IDCANCEL, so they reach the handlers mapped
// to those ids.
const ZVDLGITEM kConfigItems[] = {
    {L"BUTTON", L"确定", 1031, kArButton | BS_DEFPUSHBUTTON, 0, 90, 186, 60, 18},
    {L"BUTTON", L"取消", 1032, kArButton | BS_PUSHBUTTON, 0, 172, 186, 60, 18},
    {L"STATIC", L"名称：", IDC_STATIC, kStatic, 0, 30, 42, 40, 10},
    {L"EDIT", L"", 1027, kEdit, 0, 80, 40, 200, 14},
    {L"STATIC", L"地址：", IDC_STATIC, kStatic, 0, 30, 66, 40, 10},
    {L"EDIT", L"", 1028, kEdit, 0, 80, 64, 200, 14},
    {L"STATIC", L"电话：", IDC_STATIC, kStatic, 0, 30, 90, 40, 10},
    {L"EDIT", L"", 1033, kEdit | ES_NUMBER, 0, 80, 88, 200, 14},
    {L"STATIC", L"说明：", IDC_STATIC, kStatic, 0, 30, 114, 40, 10},
    {L"EDIT", L"", 1034, kEdit, 0, 80, 112, 200, 14},
    {L"STATIC", L"关联视频：", IDC_STATIC, kStatic, 0, 30, 140, 48, 10},
    {L"BUTTON", L"点击选择", 1267, kArButton | BS_PUSHBUTTON, 0, 80, 137, 200, 16},
};

// 1027, 1034 and 1267 occur in the editor's table too, for other controls: 1034 is an edit there
// and a combo box here. That works because an id has to be unique only within one dialog.
const ZVDLGITEM kQueryItems[] = {
    {L"STATIC", L"关键字：", IDC_STATIC, kStatic, 0, 12, 34, 40, 10},
    {L"EDIT", L"", 1027, kEdit, 0, 56, 32, 180, 14},
    {L"BUTTON", L"搜索", 1268, kArButton | BS_PUSHBUTTON, 0, 244, 31, 60, 16},
    {WC_LISTVIEWW, L"", 1010, WS_VISIBLE | WS_TABSTOP | WS_BORDER | LVS_REPORT | LVS_SHOWSELALWAYS, 0, 12, 52,
     292, 130},
    {L"STATIC", L"跳转到:", IDC_STATIC, kStatic, 0, 12, 192, 40, 10},
    {L"COMBOBOX", L"", 1034, WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST | WS_VSCROLL, 0, 56, 190, 120, 100},
    {L"BUTTON", L"跳转", 1267, kArButton | BS_PUSHBUTTON, 0, 184, 189, 56, 16},
    {L"BUTTON", L"关闭", IDCANCEL, kArButton | BS_PUSHBUTTON, 0, 248, 189, 56, 16},
};

// N is deduced from the array, so the control count follows the table when a row is added or
// removed. The template receives a pointer to the rows, which stays valid because both tables live
// as long as the module.
template <size_t N>
ZVDLGTEMPLATE Template(DWORD style, short cx, short cy, const ZVDLGITEM (&items)[N]) {
    return ZVDLGTEMPLATE{style, 0, 0, 0, cx, cy, L"", L"MS Shell Dlg", 9, items, static_cast<int>(N)};
}

// A template without controls: the overlays show nothing but the picture pushed by DrawLabelItems.
ZVDLGTEMPLATE Empty(DWORD style) {
    return ZVDLGTEMPLATE{style, 0, 0, 0, 316, 183, L"", L"MS Shell Dlg", 9, nullptr, 0};
}

}  // namespace

void RegisterARTemplates() {
    // Every AR dialog constructor comes through here. Later calls do nothing, and a call that
    // arrives while the first is still running waits for it, so the templates are registered
    // whenever this function returns.
    static std::once_flag once;
    std::call_once(once, [] {
        const HINSTANCE module = ZVGuiThisModule();
        const ZVDLGTEMPLATE base = Empty(DS_SETFONT | WS_POPUP);
        const ZVDLGTEMPLATE view = Empty(DS_SETFONT | WS_POPUP);
        const ZVDLGTEMPLATE config = Template(DS_SETFONT | WS_POPUP, 322, 215, kConfigItems);
        const ZVDLGTEMPLATE query = Template(DS_SETFONT | WS_POPUP, 316, 225, kQueryItems);
        ZVGui_RegisterDialogTemplate(module, IDD_AR_BASE_VIEW, &base);
        ZVGui_RegisterDialogTemplate(module, IDD_AR_LIVE_VIEW, &view);
        ZVGui_RegisterDialogTemplate(module, IDD_AR_RECORD_VIEW, &view);
        ZVGui_RegisterDialogTemplate(module, IDD_AR_LABEL_CONFIG, &config);
        ZVGui_RegisterDialogTemplate(module, IDD_AR_LABEL_QUERY, &query);
    });
}

IMPLEMENT_DYNAMIC(CARBaseViewDlg, CDialog)

BEGIN_MESSAGE_MAP(CARBaseViewDlg, CDialog)
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CARBaseViewDlg::CARBaseViewDlg(UINT nIDTemplate, CWnd* pParent) : CDialog(nIDTemplate, pParent) {
    // The base constructor has already been given the template id, but the template itself has to
    // be registered before a window is created from it.
    RegisterARTemplates();
    // Called from a constructor, this runs the version of this class even when a derived class
    // overrides LoadLabelImage.
    LoadLabelImage();
}

CARBaseViewDlg::~CARBaseViewDlg() {
    // The window goes first, while the images that its items may point to are still loaded.
    if (m_hWnd) DestroyWindow();
    if (m_bImageRef) ReleaseLabelImageSet();
}

void CARBaseViewDlg::LoadLabelImage() {
    // The flag keeps repeated calls down to one reference, which matches the single release in the
    // destructor.
    if (m_bImageRef) return;
    AddLabelImageSetRef();
    m_bImageRef = true;
}

BOOL CARBaseViewDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    ModifyStyle(0, WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
    // UpdateLayeredWindow fails on a window that lacks this style.
    if (!(GetExStyle() & WS_EX_LAYERED)) ModifyStyleEx(0, WS_EX_LAYERED);
    // The constant alpha of 255 leaves the alpha of each pixel as drawn; AC_SRC_ALPHA makes the
    // push use that per-pixel alpha.
    m_blend = BLENDFUNCTION{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    return TRUE;
}

// Static texts become white on a hollow brush, so no background rectangle is filled behind them.
// Other control kinds keep the brush of the base class.
HBRUSH CARBaseViewDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    HBRUSH brush = CDialog::OnCtlColor(pDC, pWnd, nCtlColor);
    if (nCtlColor != CTLCOLOR_STATIC) return brush;
    pDC->SetTextColor(RGB(255, 255, 255));
    pDC->SetBkMode(TRANSPARENT);
    return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
}

void CARBaseViewDlg::PostRedraw() {
    HWND hwnd = m_hWnd;
    // exchange sets the flag and returns its former value in one atomic step. If three callbacks
    // arrive before the redraw is taken, the first sees false and posts, while the other two see
    // true and return.
    if (!hwnd || m_redrawPending.exchange(true)) return;
    // When the post fails no message will arrive to clear the flag, so it is cleared here;
    // otherwise every later request would be dropped as already pending.
    if (!::PostMessageW(hwnd, WM_ZV_AR_REDRAW, 0, 0)) m_redrawPending = false;
}

// Takes the anchor in client pixels, not in label space, and fills all three points. It is virtual
// so that an overlay can lay out its leaders differently.
void CARBaseViewDlg::CalcLabelPos(LabelPointF points[3], int x, int y) {
    CRect client;
    GetClientRect(&client);
    CalcLeader(client, x, y, points);
}

namespace {

// Draws one label: its figure, then box, leader, marker, icon and name in the overlay's order.
// False when the label is hidden.
bool DrawLabel(CARBaseViewDlg& dlg, Gdiplus::Graphics& g, HDC mem, SARLabelItem& item, int w, int h,
               const ARDrawStyle& style) {
    const SARLabelInfo& label = item.label;
    if (label.iPosNum <= 0) return false;
    Gdiplus::Pen leaderPen(Gdiplus::Color(kLeaderColour), 2.0f);
    LabelPointF leader[3]{};
    POINT anchor{0, 0};
    // Zero or negative coordinates mean that there is no usable first point: anchor and leader
    // then stay at (0,0).
    if (label.points[0].x > 0 && label.points[0].y > 0) {
        anchor = MapLabelPoint(w, h, label.points[0].x, label.points[0].y);
        dlg.CalcLabelPos(leader, anchor.x, anchor.y);
        if (style.hide && PointInRect(style.area, anchor.x, anchor.y)) return false;
    }
    // Type 1 is an arrow from points[0] to points[1], type 2 a region outline. Any other type has
    // no figure and gets just the leader, marker and box.
    if (label.enType == 1) {
        const POINT tip = MapLabelPoint(w, h, label.points[1].x, label.points[1].y);
        if (style.live) {
            if (!DrawLabelArrow(kArrowColour, mem, style.hide, anchor.x, anchor.y, tip.x, tip.y, style.area))
                return false;
        } else {
            DrawArrow(kArrowColour, mem, anchor.x, anchor.y, tip.x, tip.y);
        }
    } else if (label.enType == 2) {
        std::vector<Gdiplus::Point> points;
        for (int i = 0; i < label.iPosNum && i < kMaxLabelPoints; ++i) {
            const POINT p = MapLabelPoint(w, h, label.points[i].x, label.points[i].y);
            // One corner inside the area hides the whole label. The corners are collected before
            // the outline is drawn, so leaving here has drawn nothing yet.
            if (style.hide && PointInRect(style.area, p.x, p.y)) return false;
            points.emplace_back(p.x, p.y);
        }
        Gdiplus::Pen polygonPen(Gdiplus::Color(kPolygonColour), 2.0f);
        g.DrawPolygon(&polygonPen, points.data(), static_cast<INT>(points.size()));
    }

    // The box picture sets the layout, so without it only the figure appears and hitRect keeps its
    // earlier value. A missing marker or icon is tolerated: it is simply left out, and a missing
    // icon counts as zero wide.
    Gdiplus::Image* boxImage = LabelImage(IDB_AR_BOX);
    if (!boxImage) return true;
    Gdiplus::Image* marker = LabelImage(IDB_AR_MARKER);
    Gdiplus::Image* icon = LabelImage(IDB_AR_ICON);
    LabelBoxInput in;
    for (int i = 0; i < 3; ++i) in.leader[i] = leader[i];
    in.scale = LabelBoxScale(w, GetSystemMetrics(SM_CXSCREEN));
    in.iconWidth = icon ? static_cast<int>(icon->GetWidth()) : 0;
    in.iconHeight = icon ? static_cast<int>(icon->GetHeight()) : 0;
    in.boxImageWidth = static_cast<int>(boxImage->GetWidth());
    Gdiplus::Font* font = CreateLabelFont(15.0f * in.scale);
    // strnlen stops at the end of the field, so a name that fills szContent without a terminator
    // is not read past it.
    const std::wstring text = ZVAnsiToWide(std::string_view(label.szContent, strnlen(label.szContent, sizeof label.szContent)));
    Gdiplus::RectF measured;
    // The font is already scaled, so the measured size fits the scale that the layout applies to
    // the icon.
    g.MeasureString(text.c_str(), -1, font, Gdiplus::PointF(0, 0), &measured);
    in.textWidth = measured.Width;
    in.textHeight = measured.Height;
    const LabelBox box = LayoutLabelBox(in);
    // The box counts as hidden when its top left corner lies in the area. This exit has to free
    // the font as well.
    if (style.hide && PointInRect(style.area, static_cast<int>(box.boxX), static_cast<int>(box.boxY))) {
        delete font;
        return false;
    }
    item.hitRect = box.hitRect;
    const Gdiplus::PointF line[3] = {{leader[0].x, leader[0].y}, {leader[1].x, leader[1].y}, {leader[2].x, leader[2].y}};
    auto drawLeaderAndMarker = [&] {
        g.DrawLines(&leaderPen, line, 3);
        if (marker) {
            const unsigned mw = marker->GetWidth(), mh = marker->GetHeight();
            // Half the marker size is subtracted to centre it on the anchor: a marker 32 pixels
            // wide at x = 100 starts at 84.
            g.DrawImage(marker, static_cast<INT>(anchor.x - static_cast<int>(mw / 2u)),
                        static_cast<INT>(anchor.y - static_cast<int>(mh / 2u)), static_cast<INT>(mw),
                        static_cast<INT>(mh));
        }
    };
    if (!style.live) drawLeaderAndMarker();
    g.DrawImage(boxImage, box.boxX, box.boxY, static_cast<float>(box.boxW), static_cast<float>(box.boxH));
    if (style.live) drawLeaderAndMarker();
    if (icon) g.DrawImage(icon, box.iconX, box.iconY, static_cast<float>(box.iconW), static_cast<float>(box.iconH));
    Gdiplus::SolidBrush white(Gdiplus::Color(0xFFFFFFFF));
    Gdiplus::StringFormat format;
    g.DrawString(text.c_str(), -1, font, Gdiplus::RectF(box.textX, box.textY, box.textW, box.textH), &format, &white);
    delete font;
    return true;
}

}  // namespace

void CARBaseViewDlg::DrawLabelItems(std::vector<SARLabelItem>& items, int w, int h, const ARDrawStyle& style) {
    if (items.empty() || w <= 0 || h <= 0 || !m_hWnd) return;
    BITMAPINFO bi{};
    // 32 bits per pixel are needed for the alpha byte that ULW_ALPHA reads.
    bi.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), w, h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HDC own = ::GetDC(m_hWnd);
    HDC mem = CreateCompatibleDC(own);
    // The memory of a new DIB section is zeroed, so whatever no item covers stays fully
    // transparent.
    HBITMAP dib = CreateDIBSection(mem, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    // Either handle may be missing, so each is freed on its own and the window DC is released
    // before leaving.
    if (!dib || !mem) {
        if (dib) DeleteObject(dib);
        if (mem) DeleteDC(mem);
        ::ReleaseDC(m_hWnd, own);
        return;
    }
    HGDIOBJ old = SelectObject(mem, dib);
    {
        // The enclosing block destroys the Graphics before the bitmap is pushed and its DC
        // deleted, so all drawing has reached the bitmap by then.
        Gdiplus::Graphics g(mem);
        g.SetSmoothingMode(Gdiplus::SmoothingModeHighQuality);
        Gdiplus::Font* bannerFont = CreateLabelFont(18.0f);
        Gdiplus::SolidBrush white(Gdiplus::Color(0xFFFFFFFF));
        Gdiplus::StringFormat format;
        for (SARLabelItem& item : items) {
            if (item.kind == AR_ITEM_HEADING) {
                if (!item.image) continue;
                // Transforms are prepended, so the needle is first turned about its own centre and
                // then moved to headingCentre. Positive GDI+ angles run clockwise, so 360 - pan
                // turns it the other way: pan 90 gives 270 clockwise, a quarter turn to the left.
                g.TranslateTransform(static_cast<float>(style.headingCentre.x), static_cast<float>(style.headingCentre.y));
                g.RotateTransform(360.0f - item.pan);
                g.DrawImage(item.image, -item.width / 2, -item.height / 2, item.width, item.height);
                // Without the reset the items that follow would be drawn shifted and rotated.
                g.ResetTransform();
            } else if (item.kind == AR_ITEM_LABEL) {
                DrawLabel(*this, g, mem, item, w, h, style);
            } else {
                // Fixed items are tested by their top left corner alone; x and y were set by
                // ArrangeLabelItems.
                if (style.hide && PointInRect(style.area, item.x, item.y)) continue;
                if (item.image) g.DrawImage(item.image, item.x, item.y, item.width, item.height);
                // Only the two banners carry a caption. It is stored in ANSI and starts 10 pixels
                // below the banner's top edge.
                if ((item.kind == AR_ITEM_LONLAT || item.kind == AR_ITEM_PANTILT) && !item.caption.empty()) {
                    const std::wstring caption = ZVAnsiToWide(item.caption);
                    g.DrawString(caption.c_str(), -1, bannerFont,
                                 Gdiplus::RectF(static_cast<float>(item.x), static_cast<float>(item.y + 10),
                                                static_cast<float>(item.width), static_cast<float>(item.height)),
                                 &format, &white);
                }
            }
        }
        delete bannerFont;
    }
    CRect window;
    GetWindowRect(&window);
    // The push also sets position and size. Passing the present corner keeps the window where it
    // is, while its size becomes w x h.
    POINT dst{window.left, window.top};
    SIZE size{w, h};
    POINT src{0, 0};
    m_bPushing = true;
    ::UpdateLayeredWindow(m_hWnd, own, &dst, &size, mem, &src, 0, &m_blend, ULW_ALPHA);
    m_bPushing = false;
    // A bitmap cannot be deleted while it is selected into a DC, so the old one goes back first.
    SelectObject(mem, old);
    DeleteObject(dib);
    DeleteDC(mem);
    ::ReleaseDC(m_hWnd, own);
}

}  // namespace ZV_Common_Ui
