// CGdiObject and its kinds, CDC and the window DCs, CMemDC.
#include "ZVAfxWnd.h"

#include <map>
#include <memory>

namespace {

// Temporary objects of the calling thread for handles no object owns.
struct GdiTemps {
    // Keyed by handle, so repeated lookups between two purges answer the same wrapper. The
    // unique_ptr keeps its address stable while the map grows.
    std::map<HDC, std::unique_ptr<CDC>> dcs;
    std::map<HGDIOBJ, std::unique_ptr<CGdiObject>> objects;
};
// One set per thread: lookups need no lock, and a purge on one thread leaves the wrappers of the
// others alone.
thread_local GdiTemps t_gdi;

// Finds or makes the wrapper of type T for h. It does not look for another object that holds h:
// while a caller's own CPen is selected, GetCurrentPen answers a different CPen around the same
// handle. Compare handles, not pointers, and do not keep the pointer past a purge.
template <typename T>
T* Temporary(HGDIOBJ h) {
    if (!h) return nullptr;
    auto& slot = t_gdi.objects[h];
    // A handle value can come back for another kind of object, or may have been wrapped first as a
    // plain CGdiObject. The old wrapper is then replaced, and pointers to it die with it.
    if (slot && !dynamic_cast<T*>(slot.get())) {
        // Without this the destructor of the old wrapper would delete the live handle.
        slot->Detach();
        slot.reset();
    }
    if (!slot) {
        slot = std::make_unique<T>();
        slot->m_hObject = h;
    }
    return static_cast<T*>(slot.get());
}

// Turns a null object pointer into a null handle, so the methods below leave it to GDI what a
// missing object means.
HGDIOBJ Handle(const CGdiObject* o) {
    return o ? o->m_hObject : nullptr;
}

}  // namespace

// Called by the window layer between messages.
void AfxPurgeGdiTemporaries() {
    // Each wrapper lets go of its handle before the maps are cleared; otherwise the destructors
    // would delete DCs and objects that others still use.
    for (auto& [h, dc] : t_gdi.dcs) dc->Detach();
    t_gdi.dcs.clear();
    for (auto& [h, o] : t_gdi.objects) o->Detach();
    t_gdi.objects.clear();
}

// Answers for the calling thread only, as the maps are per thread.
bool AfxHasGdiTemporaries() {
    return !t_gdi.dcs.empty() || !t_gdi.objects.empty();
}

// CGdiObject.

CGdiObject::~CGdiObject() {
    // A handle still held is deleted here, so a wrapper around a borrowed handle must be detached
    // before it dies.
    DeleteObject();
}

HGDIOBJ CGdiObject::GetSafeHandle() const {
    const CGdiObject* self = this;
    return self ? m_hObject : nullptr;
}

CGdiObject* CGdiObject::FromHandle(HGDIOBJ h) {
    // The object is of the handle's own kind, so that the usual cast of SelectStockObject's answer
    // to CBrush* or CPen* holds.
    switch (::GetObjectType(h)) {
        case OBJ_PEN:
            return Temporary<CPen>(h);
        case OBJ_BRUSH:
            return Temporary<CBrush>(h);
        case OBJ_FONT:
            return Temporary<CFont>(h);
        case OBJ_BITMAP:
            return Temporary<CBitmap>(h);
        case OBJ_REGION:
            return Temporary<CRgn>(h);
        // Kinds without a case above get the base wrapper. A null handle answers a null pointer,
        // since Temporary tests for it.
        default:
            return Temporary<CGdiObject>(h);
    }
}

// Takes ownership, as the destructor will delete h. A null h, such as the answer of a failed
// create call, gives FALSE and leaves the held handle alone. A handle held before is overwritten
// and not deleted, so call DeleteObject or Detach before reusing an object.
BOOL CGdiObject::Attach(HGDIOBJ h) {
    if (!h) return FALSE;
    m_hObject = h;
    return TRUE;
}

HGDIOBJ CGdiObject::Detach() {
    HGDIOBJ h = m_hObject;
    m_hObject = nullptr;
    return h;
}

BOOL CGdiObject::DeleteObject() {
    if (!m_hObject) return FALSE;
    // Detach clears m_hObject before GDI is called, so a second call, or the destructor later,
    // finds nothing left to delete.
    return ::DeleteObject(Detach());
}

int CGdiObject::GetObject(int nCount, LPVOID lpObject) const {
    return ::GetObjectW(m_hObject, nCount, lpObject);
}

UINT CGdiObject::GetObjectType() const {
    return ::GetObjectType(m_hObject);
}

BOOL CGdiObject::CreateStockObject(int nIndex) {
    return Attach(::GetStockObject(nIndex));
}

BOOL CGdiObject::UnrealizeObject() {
    return ::UnrealizeObject(m_hObject);
}

// Kinds.

CPen::CPen(int style, int width, COLORREF color) {
    // The result is dropped, as a constructor cannot answer it; after a failure m_hObject stays
    // null, which callers can test with GetSafeHandle.
    CreatePen(style, width, color);
}

BOOL CPen::CreatePen(int style, int width, COLORREF color) {
    return Attach(::CreatePen(style, width, color));
}

BOOL CPen::CreatePenIndirect(const LOGPEN* lp) {
    return Attach(::CreatePenIndirect(lp));
}

int CPen::GetLogPen(LOGPEN* lp) {
    return ::GetObjectW(m_hObject, sizeof(LOGPEN), lp);
}

// Takes the kind from the caller, unlike CGdiObject::FromHandle, which asks GDI for it. The
// FromHandle of the other kinds works the same way.
CPen* CPen::FromHandle(HPEN h) {
    return Temporary<CPen>(h);
}

CBrush::CBrush(COLORREF color) {
    CreateSolidBrush(color);
}

CBrush::CBrush(int index, COLORREF color) {
    CreateHatchBrush(index, color);
}

CBrush::CBrush(CBitmap* bitmap) {
    CreatePatternBrush(bitmap);
}

BOOL CBrush::CreateSolidBrush(COLORREF color) {
    return Attach(::CreateSolidBrush(color));
}

BOOL CBrush::CreateHatchBrush(int index, COLORREF color) {
    return Attach(::CreateHatchBrush(index, color));
}

// Only the new brush handle becomes owned here; the CBitmap keeps its own handle and still deletes
// it.
BOOL CBrush::CreatePatternBrush(CBitmap* bitmap) {
    return Attach(::CreatePatternBrush(static_cast<HBITMAP>(Handle(bitmap))));
}

BOOL CBrush::CreateBrushIndirect(const LOGBRUSH* lb) {
    return Attach(::CreateBrushIndirect(lb));
}

BOOL CBrush::CreateSysColorBrush(int index) {
    return Attach(::GetSysColorBrush(index));
}

int CBrush::GetLogBrush(LOGBRUSH* lb) {
    return ::GetObjectW(m_hObject, sizeof(LOGBRUSH), lb);
}

CBrush* CBrush::FromHandle(HBRUSH h) {
    return Temporary<CBrush>(h);
}

BOOL CFont::CreateFontIndirect(const LOGFONTW* lf) {
    return Attach(::CreateFontIndirectW(lf));
}

BOOL CFont::CreateFontIndirect(const LOGFONTA* lf) {
    return Attach(::CreateFontIndirectA(lf));
}

BOOL CFont::CreateFont(int h, int w, int esc, int orient, int weight, BYTE italic, BYTE underline,
                       BYTE strike, BYTE charset, BYTE outPrec, BYTE clipPrec, BYTE quality, BYTE pitch,
                       LPCWSTR face) {
    return Attach(::CreateFontW(h, w, esc, orient, weight, italic, underline, strike, charset, outPrec,
                                clipPrec, quality, pitch, face));
}

BOOL CFont::CreateFont(int h, int w, int esc, int orient, int weight, BYTE italic, BYTE underline,
                       BYTE strike, BYTE charset, BYTE outPrec, BYTE clipPrec, BYTE quality, BYTE pitch,
                       LPCSTR face) {
    return Attach(::CreateFontA(h, w, esc, orient, weight, italic, underline, strike, charset, outPrec,
                                clipPrec, quality, pitch, face));
}

namespace {
// Tenths of a point to a character height in pixels (96 DPI).
LONG PointHeight(LONG tenths) {
    // 720 tenths of a point make an inch, and adding 360 rounds to the nearest pixel: 80 tenths
    // give (7680 + 360) / 720 = 11, answered as -11. The minus sign asks GDI for a character
    // height, not a cell height. The sign of the input is dropped, and long long keeps the product
    // from overflowing.
    return -static_cast<LONG>((static_cast<long long>(std::abs(tenths)) * 96 + 360) / 720);
}
}  // namespace

// lfHeight carries tenths of a point as far as CreatePointFontIndirect, which turns them into
// pixels. The CDC has no influence, as PointHeight works with a fixed 96 DPI.
BOOL CFont::CreatePointFont(int size, LPCWSTR face, CDC*) {
    LOGFONTW lf{};
    lf.lfHeight = size;
    lf.lfCharSet = DEFAULT_CHARSET;
    ZVSetFaceName(&lf, face);
    return CreatePointFontIndirect(&lf);
}

BOOL CFont::CreatePointFont(int size, LPCSTR face, CDC*) {
    LOGFONTA lf{};
    lf.lfHeight = size;
    lf.lfCharSet = DEFAULT_CHARSET;
    // A name too long for the field is cut and still terminated; a null face leaves the zeroed,
    // empty name.
    if (face) snprintf(lf.lfFaceName, sizeof(lf.lfFaceName), "%s", face);
    return CreatePointFontIndirect(&lf);
}

BOOL CFont::CreatePointFontIndirect(const LOGFONTW* lf, CDC*) {
    if (!lf) return FALSE;
    // The height is changed in a copy, so the caller's record keeps its tenths and can be used
    // again without being scaled twice.
    LOGFONTW copy = *lf;
    copy.lfHeight = PointHeight(lf->lfHeight);
    return CreateFontIndirect(&copy);
}

BOOL CFont::CreatePointFontIndirect(const LOGFONTA* lf, CDC*) {
    if (!lf) return FALSE;
    LOGFONTA copy = *lf;
    copy.lfHeight = PointHeight(lf->lfHeight);
    return CreateFontIndirect(&copy);
}

int CFont::GetLogFont(LOGFONTW* lf) {
    return ::GetObjectW(m_hObject, sizeof(LOGFONTW), lf);
}

int CFont::GetLogFont(LOGFONTA* lf) {
    return ::GetObjectA(m_hObject, sizeof(LOGFONTA), lf);
}

CFont* CFont::FromHandle(HFONT h) {
    return Temporary<CFont>(h);
}

BOOL CBitmap::LoadBitmap(UINT id, HINSTANCE instance) {
    return Attach(::LoadBitmapW(instance, MAKEINTRESOURCEW(id)));
}

BOOL CBitmap::CreateCompatibleBitmap(CDC* dc, int w, int h) {
    return Attach(::CreateCompatibleBitmap(dc ? dc->GetSafeHdc() : nullptr, w, h));
}

BOOL CBitmap::CreateBitmap(int w, int h, UINT planes, UINT bits, const void* data) {
    return Attach(::CreateBitmap(w, h, planes, bits, data));
}

int CBitmap::GetBitmap(BITMAP* bm) {
    return ::GetObjectW(m_hObject, sizeof(BITMAP), bm);
}

DWORD CBitmap::GetBitmapBits(DWORD count, LPVOID bits) const {
    return static_cast<DWORD>(
        ::GetBitmapBits(static_cast<HBITMAP>(m_hObject), static_cast<LONG>(count), bits));
}

// Answers the size in pixels from the BITMAP record, not the dimension that SetBitmapDimensionEx
// stores with a bitmap. When the record cannot be read the answer is CSize().
CSize CBitmap::GetBitmapDimension() const {
    BITMAP bm{};
    if (!::GetObjectW(m_hObject, sizeof(bm), &bm)) return CSize();
    return CSize(bm.bmWidth, bm.bmHeight);
}

CBitmap* CBitmap::FromHandle(HBITMAP h) {
    return Temporary<CBitmap>(h);
}

BOOL CRgn::CreateRectRgn(int x1, int y1, int x2, int y2) {
    return Attach(::CreateRectRgn(x1, y1, x2, y2));
}

BOOL CRgn::CreateRectRgnIndirect(LPCRECT r) {
    return Attach(::CreateRectRgnIndirect(r));
}

BOOL CRgn::CreateEllipticRgn(int x1, int y1, int x2, int y2) {
    return Attach(::CreateEllipticRgn(x1, y1, x2, y2));
}

BOOL CRgn::CreateEllipticRgnIndirect(LPCRECT r) {
    return Attach(::CreateEllipticRgnIndirect(r));
}

BOOL CRgn::CreateRoundRectRgn(int x1, int y1, int x2, int y2, int x3, int y3) {
    return Attach(::CreateRoundRectRgn(x1, y1, x2, y2, x3, y3));
}

BOOL CRgn::CreatePolygonRgn(const POINT* pts, int n, int mode) {
    return Attach(::CreatePolygonRgn(pts, n, mode));
}

// The result goes into the region this object already holds, and nothing is attached here. A
// region must therefore exist first, even an empty one from CreateRectRgn(0, 0, 0, 0).
int CRgn::CombineRgn(const CRgn* a, const CRgn* b, int mode) {
    return ::CombineRgn(static_cast<HRGN>(m_hObject), static_cast<HRGN>(Handle(a)),
                        static_cast<HRGN>(Handle(b)), mode);
}

// RGN_COPY reads only the first source, hence the null second one. As with CombineRgn, this object
// must already hold a region to receive the copy.
int CRgn::CopyRgn(const CRgn* src) {
    return ::CombineRgn(static_cast<HRGN>(m_hObject), static_cast<HRGN>(Handle(src)), nullptr, RGN_COPY);
}

// Reshapes the held region in place and keeps its handle, whereas CreateRectRgn attaches a new
// one.
void CRgn::SetRectRgn(int x1, int y1, int x2, int y2) {
    ::SetRectRgn(static_cast<HRGN>(m_hObject), x1, y1, x2, y2);
}

void CRgn::SetRectRgn(LPCRECT r) {
    if (r) ::SetRectRgn(static_cast<HRGN>(m_hObject), r->left, r->top, r->right, r->bottom);
}

int CRgn::OffsetRgn(int x, int y) {
    return ::OffsetRgn(static_cast<HRGN>(m_hObject), x, y);
}

int CRgn::OffsetRgn(POINT p) {
    return OffsetRgn(p.x, p.y);
}

int CRgn::GetRgnBox(LPRECT r) const {
    return ::GetRgnBox(static_cast<HRGN>(m_hObject), r);
}

BOOL CRgn::PtInRegion(int x, int y) const {
    return ::PtInRegion(static_cast<HRGN>(m_hObject), x, y);
}

BOOL CRgn::PtInRegion(POINT p) const {
    return PtInRegion(p.x, p.y);
}

BOOL CRgn::RectInRegion(LPCRECT r) const {
    return ::RectInRegion(static_cast<HRGN>(m_hObject), r);
}

BOOL CRgn::EqualRgn(const CRgn* other) const {
    return ::EqualRgn(static_cast<HRGN>(m_hObject), static_cast<HRGN>(Handle(other)));
}

CRgn* CRgn::FromHandle(HRGN h) {
    return Temporary<CRgn>(h);
}

// CDC.

CDC::~CDC() {
    // Runs after the destructors of derived classes. CPaintDC, CClientDC and CWindowDC detach in
    // theirs, because their DCs go back through EndPaint or ReleaseDC and must not reach DeleteDC.
    if (m_hDC) ::DeleteDC(Detach());
}

HDC CDC::GetSafeHdc() const {
    const CDC* self = this;
    return self ? m_hDC : nullptr;
}

CDC* CDC::FromHandle(HDC hDC) {
    if (!hDC) return nullptr;
    // The wrapper only borrows hDC: AfxPurgeGdiTemporaries detaches it before destroying it. Until
    // then the same handle answers the same CDC on this thread.
    auto& slot = t_gdi.dcs[hDC];
    if (!slot) {
        slot = std::make_unique<CDC>();
        slot->m_hDC = slot->m_hAttribDC = hDC;
    }
    return slot.get();
}

// Keeps both handles equal. The methods below pass m_hDC to GDI for queries as well as for
// drawing, so changing m_hAttribDC alone has no effect on them.
BOOL CDC::Attach(HDC hDC) {
    if (!hDC) return FALSE;
    m_hDC = m_hAttribDC = hDC;
    return TRUE;
}

HDC CDC::Detach() {
    HDC h = m_hDC;
    m_hDC = m_hAttribDC = nullptr;
    return h;
}

BOOL CDC::CreateCompatibleDC(CDC* dc) {
    return Attach(::CreateCompatibleDC(dc ? dc->GetSafeHdc() : nullptr));
}

BOOL CDC::DeleteDC() {
    if (!m_hDC) return FALSE;
    // The handle is cleared before the call, so the destructor does not delete the DC again.
    return ::DeleteDC(Detach());
}

CWnd* CDC::GetWindow() const {
    return CWnd::FromHandle(::WindowFromDC(m_hDC));
}

int CDC::SaveDC() {
    return ::SaveDC(m_hDC);
}

BOOL CDC::RestoreDC(int n) {
    return ::RestoreDC(m_hDC, n);
}

int CDC::GetDeviceCaps(int index) const {
    return ::GetDeviceCaps(m_hDC, index);
}

// Answers the previously selected object in a temporary wrapper; the cast holds because GDI
// answers an object of the kind that was passed in. To select it back after a purge, keep its
// handle and not this pointer. The brush, font and bitmap overloads follow the same pattern.
CPen* CDC::SelectObject(CPen* pen) {
    return CPen::FromHandle(static_cast<HPEN>(::SelectObject(m_hDC, Handle(pen))));
}

CBrush* CDC::SelectObject(CBrush* brush) {
    return CBrush::FromHandle(static_cast<HBRUSH>(::SelectObject(m_hDC, Handle(brush))));
}

CFont* CDC::SelectObject(CFont* font) {
    return CFont::FromHandle(static_cast<HFONT>(::SelectObject(m_hDC, Handle(font))));
}

CBitmap* CDC::SelectObject(CBitmap* bitmap) {
    return CBitmap::FromHandle(static_cast<HBITMAP>(::SelectObject(m_hDC, Handle(bitmap))));
}

// The static type says nothing about the kind here, so CGdiObject::FromHandle asks GDI and the
// wrapper matches the object that was replaced.
CGdiObject* CDC::SelectObject(CGdiObject* object) {
    return CGdiObject::FromHandle(::SelectObject(m_hDC, Handle(object)));
}

// Selecting a region sets the clip, so the answer is a region complexity code and not a previous
// object to select back. GDI clips with a copy, and rgn stays with its owner.
int CDC::SelectObject(CRgn* rgn) {
    return ::SelectClipRgn(m_hDC, static_cast<HRGN>(Handle(rgn)));
}

// Works on raw handles and makes no temporary, so a purge does not affect the answer. CMemDC keeps
// its old bitmap as a handle in the same way.
HGDIOBJ CDC::SelectObject(HGDIOBJ h) {
    return ::SelectObject(m_hDC, h);
}

CGdiObject* CDC::SelectStockObject(int index) {
    return CGdiObject::FromHandle(::SelectObject(m_hDC, ::GetStockObject(index)));
}

CPen* CDC::GetCurrentPen() const {
    return CPen::FromHandle(static_cast<HPEN>(::GetCurrentObject(m_hDC, OBJ_PEN)));
}

CBrush* CDC::GetCurrentBrush() const {
    return CBrush::FromHandle(static_cast<HBRUSH>(::GetCurrentObject(m_hDC, OBJ_BRUSH)));
}

CFont* CDC::GetCurrentFont() const {
    return CFont::FromHandle(static_cast<HFONT>(::GetCurrentObject(m_hDC, OBJ_FONT)));
}

CBitmap* CDC::GetCurrentBitmap() const {
    return CBitmap::FromHandle(static_cast<HBITMAP>(::GetCurrentObject(m_hDC, OBJ_BITMAP)));
}

// Like the setters that follow, down to SetPolyFillMode, this answers the previous value, which
// the caller can use to put the state back.
COLORREF CDC::SetTextColor(COLORREF c) {
    return ::SetTextColor(m_hDC, c);
}
COLORREF CDC::GetTextColor() const {
    return ::GetTextColor(m_hDC);
}
COLORREF CDC::SetBkColor(COLORREF c) {
    return ::SetBkColor(m_hDC, c);
}
COLORREF CDC::GetBkColor() const {
    return ::GetBkColor(m_hDC);
}
int CDC::SetBkMode(int mode) {
    return ::SetBkMode(m_hDC, mode);
}
int CDC::GetBkMode() const {
    return ::GetBkMode(m_hDC);
}
int CDC::SetROP2(int mode) {
    return ::SetROP2(m_hDC, mode);
}
int CDC::SetStretchBltMode(int mode) {
    return ::SetStretchBltMode(m_hDC, mode);
}
UINT CDC::SetTextAlign(UINT flags) {
    return ::SetTextAlign(m_hDC, flags);
}
int CDC::SetPolyFillMode(int mode) {
    return ::SetPolyFillMode(m_hDC, mode);
}

CPoint CDC::SetViewportOrg(int x, int y) {
    // Zeroed so that a call that writes nothing answers (0, 0) and not stray values; the other
    // origin and position methods do the same.
    POINT old{};
    ::SetViewportOrgEx(m_hDC, x, y, &old);
    return old;
}
CPoint CDC::SetViewportOrg(POINT p) {
    return SetViewportOrg(p.x, p.y);
}
// Moves relative to the present origin and answers the old one: from (10, 10), an offset of (5, 0)
// leads to (15, 10) and answers (10, 10).
CPoint CDC::OffsetViewportOrg(int dx, int dy) {
    POINT old{};
    ::OffsetViewportOrgEx(m_hDC, dx, dy, &old);
    return old;
}
CPoint CDC::GetViewportOrg() const {
    POINT p{};
    ::GetViewportOrgEx(m_hDC, &p);
    return p;
}
CPoint CDC::SetWindowOrg(int x, int y) {
    POINT old{};
    ::SetWindowOrgEx(m_hDC, x, y, &old);
    return old;
}
CPoint CDC::SetBrushOrg(int x, int y) {
    POINT old{};
    ::SetBrushOrgEx(m_hDC, x, y, &old);
    return old;
}
CPoint CDC::SetBrushOrg(POINT p) {
    return SetBrushOrg(p.x, p.y);
}
CPoint CDC::GetCurrentPosition() const {
    POINT p{};
    ::GetCurrentPositionEx(m_hDC, &p);
    return p;
}

// A null rgn becomes a null handle, which removes the clip region instead of clipping everything
// away.
int CDC::SelectClipRgn(CRgn* rgn) {
    return ::SelectClipRgn(m_hDC, static_cast<HRGN>(Handle(rgn)));
}
// A null rgn has a meaning only with RGN_COPY, where it resets the clip; the other modes combine
// with a region and need one.
int CDC::SelectClipRgn(CRgn* rgn, int mode) {
    return ::ExtSelectClipRgn(m_hDC, static_cast<HRGN>(Handle(rgn)), mode);
}
int CDC::IntersectClipRect(int x1, int y1, int x2, int y2) {
    return ::IntersectClipRect(m_hDC, x1, y1, x2, y2);
}
int CDC::IntersectClipRect(LPCRECT r) {
    // A null rectangle answers ERROR, the failure value of the clip functions, and leaves the clip
    // as it was.
    return r ? IntersectClipRect(r->left, r->top, r->right, r->bottom) : ERROR;
}
int CDC::ExcludeClipRect(int x1, int y1, int x2, int y2) {
    return ::ExcludeClipRect(m_hDC, x1, y1, x2, y2);
}
int CDC::ExcludeClipRect(LPCRECT r) {
    return r ? ExcludeClipRect(r->left, r->top, r->right, r->bottom) : ERROR;
}
int CDC::GetClipBox(LPRECT r) const {
    return ::GetClipBox(m_hDC, r);
}
BOOL CDC::PtVisible(int x, int y) const {
    return ::PtVisible(m_hDC, x, y);
}

// Answers the position before the move; the next LineTo starts from the new one.
CPoint CDC::MoveTo(int x, int y) {
    POINT old{};
    ::MoveToEx(m_hDC, x, y, &old);
    return old;
}
CPoint CDC::MoveTo(POINT p) {
    return MoveTo(p.x, p.y);
}
BOOL CDC::LineTo(int x, int y) {
    return ::LineTo(m_hDC, x, y);
}
BOOL CDC::LineTo(POINT p) {
    return LineTo(p.x, p.y);
}
BOOL CDC::Polyline(const POINT* pts, int n) {
    return ::Polyline(m_hDC, pts, n);
}
BOOL CDC::Polygon(const POINT* pts, int n) {
    return ::Polygon(m_hDC, pts, n);
}
BOOL CDC::Rectangle(int x1, int y1, int x2, int y2) {
    return ::Rectangle(m_hDC, x1, y1, x2, y2);
}
BOOL CDC::Rectangle(LPCRECT r) {
    // The test comes first because the fields are read here, before GDI sees the rectangle.
    return r ? Rectangle(r->left, r->top, r->right, r->bottom) : FALSE;
}
BOOL CDC::RoundRect(int x1, int y1, int x2, int y2, int x3, int y3) {
    return ::RoundRect(m_hDC, x1, y1, x2, y2, x3, y3);
}
BOOL CDC::RoundRect(LPCRECT r, POINT p) {
    return r ? RoundRect(r->left, r->top, r->right, r->bottom, p.x, p.y) : FALSE;
}
BOOL CDC::Ellipse(int x1, int y1, int x2, int y2) {
    return ::Ellipse(m_hDC, x1, y1, x2, y2);
}
BOOL CDC::Ellipse(LPCRECT r) {
    return r ? Ellipse(r->left, r->top, r->right, r->bottom) : FALSE;
}
BOOL CDC::Arc(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4) {
    return ::Arc(m_hDC, x1, y1, x2, y2, x3, y3, x4, y4);
}
BOOL CDC::Pie(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4) {
    return ::Pie(m_hDC, x1, y1, x2, y2, x3, y3, x4, y4);
}
COLORREF CDC::SetPixel(int x, int y, COLORREF c) {
    return ::SetPixel(m_hDC, x, y, c);
}
COLORREF CDC::SetPixel(POINT p, COLORREF c) {
    return SetPixel(p.x, p.y, c);
}
COLORREF CDC::GetPixel(int x, int y) const {
    return ::GetPixel(m_hDC, x, y);
}
COLORREF CDC::GetPixel(POINT p) const {
    return GetPixel(p.x, p.y);
}

void CDC::FillRect(LPCRECT r, CBrush* brush) {
    ::FillRect(m_hDC, r, static_cast<HBRUSH>(Handle(brush)));
}

void CDC::FillSolidRect(LPCRECT r, COLORREF c) {
    // As MFC does: ExtTextOut with an opaque rectangle, leaving the background colour set.
    ::SetBkColor(m_hDC, c);
    ::ExtTextOutW(m_hDC, 0, 0, ETO_OPAQUE, r, nullptr, 0, nullptr);
}

void CDC::FillSolidRect(int x, int y, int cx, int cy, COLORREF c) {
    // Negative sizes are kept and not normalised: x = 30 with cx = -1 gives left 30 and right 29.
    // Draw3dRect relies on this.
    const RECT r{x, y, x + cx, y + cy};
    FillSolidRect(&r, c);
}

void CDC::FrameRect(LPCRECT r, CBrush* brush) {
    ::FrameRect(m_hDC, r, static_cast<HBRUSH>(Handle(brush)));
}

void CDC::InvertRect(LPCRECT r) {
    ::InvertRect(m_hDC, r);
}

void CDC::DrawFocusRect(LPCRECT r) {
    ::DrawFocusRect(m_hDC, r);
}

void CDC::Draw3dRect(LPCRECT r, COLORREF tl, COLORREF br) {
    // Turns edges into a position and a size: left 10 and right 30 give x = 10 and cx = 20. A null
    // rectangle draws nothing.
    if (r) Draw3dRect(r->left, r->top, r->right - r->left, r->bottom - r->top, tl, br);
}

void CDC::Draw3dRect(int x, int y, int cx, int cy, COLORREF tl, COLORREF br) {
    // The top and left lines stop one pixel short of the far edges: with x = 10 and cx = 20 the
    // top line covers columns 10 to 28 and leaves the corner at 29 to br.
    FillSolidRect(x, y, cx - 1, 1, tl);
    FillSolidRect(x, y, 1, cy - 1, tl);
    // The negative width reaches back inside from the far edge: with x = 10 and cx = 20 the strip
    // lies between 30 and 29, within the rectangle. The bottom line does the same with its height.
    // Both run the full length, so the top right and bottom left corners take br.
    FillSolidRect(x + cx, y, -1, cy, br);
    FillSolidRect(x, y + cy, cx, -1, br);
}

BOOL CDC::DrawEdge(LPRECT r, UINT edge, UINT flags) {
    return ::DrawEdge(m_hDC, r, edge, flags);
}

BOOL CDC::DrawFrameControl(LPRECT r, UINT type, UINT state) {
    return ::DrawFrameControl(m_hDC, r, type, state);
}

BOOL CDC::FillRgn(CRgn* rgn, CBrush* brush) {
    return ::FillRgn(m_hDC, static_cast<HRGN>(Handle(rgn)), static_cast<HBRUSH>(Handle(brush)));
}

BOOL CDC::FrameRgn(CRgn* rgn, CBrush* brush, int w, int h) {
    return ::FrameRgn(m_hDC, static_cast<HRGN>(Handle(rgn)), static_cast<HBRUSH>(Handle(brush)), w, h);
}

BOOL CDC::DrawIcon(int x, int y, HICON icon) {
    return ::DrawIcon(m_hDC, x, y, icon);
}

BOOL CDC::DrawIcon(POINT p, HICON icon) {
    return DrawIcon(p.x, p.y, icon);
}

// An n of -1 means that s runs to its terminator. With DT_CALCRECT in fmt nothing is drawn and r
// receives the size the text needs.
int CDC::DrawText(LPCWSTR s, int n, LPRECT r, UINT fmt) {
    return ::DrawTextW(m_hDC, s, n, r, fmt);
}
int CDC::DrawText(LPCSTR s, int n, LPRECT r, UINT fmt) {
    return ::DrawTextA(m_hDC, s, n, r, fmt);
}
int CDC::DrawText(const CStringW& s, LPRECT r, UINT fmt) {
    // The explicit length spares GDI the search for a terminator and keeps characters after an
    // embedded null in the text.
    return DrawText(s.GetString(), s.GetLength(), r, fmt);
}
int CDC::DrawText(const CStringA& s, LPRECT r, UINT fmt) {
    return DrawText(s.GetString(), s.GetLength(), r, fmt);
}
BOOL CDC::TextOut(int x, int y, LPCWSTR s, int n) {
    return ::TextOutW(m_hDC, x, y, s, n);
}
BOOL CDC::TextOut(int x, int y, LPCSTR s, int n) {
    return ::TextOutA(m_hDC, x, y, s, n);
}
BOOL CDC::TextOut(int x, int y, const CStringW& s) {
    return TextOut(x, y, s.GetString(), s.GetLength());
}
BOOL CDC::TextOut(int x, int y, const CStringA& s) {
    return TextOut(x, y, s.GetString(), s.GetLength());
}
BOOL CDC::ExtTextOut(int x, int y, UINT options, LPCRECT r, LPCWSTR s, UINT n, const INT* dx) {
    return ::ExtTextOutW(m_hDC, x, y, options, r, s, n, dx);
}
BOOL CDC::ExtTextOut(int x, int y, UINT options, LPCRECT r, const CStringW& s, const INT* dx) {
    return ExtTextOut(x, y, options, r, s.GetString(), static_cast<UINT>(s.GetLength()), dx);
}
CSize CDC::GetTextExtent(LPCWSTR s, int n) const {
    // Starts at zero, so a failed measurement answers an empty size.
    SIZE z{};
    ::GetTextExtentPoint32W(m_hDC, s, n, &z);
    return z;
}
CSize CDC::GetTextExtent(LPCSTR s, int n) const {
    SIZE z{};
    ::GetTextExtentPoint32A(m_hDC, s, n, &z);
    return z;
}
CSize CDC::GetTextExtent(const CStringW& s) const {
    return GetTextExtent(s.GetString(), s.GetLength());
}
CSize CDC::GetTextExtent(const CStringA& s) const {
    return GetTextExtent(s.GetString(), s.GetLength());
}
BOOL CDC::GetTextMetrics(TEXTMETRICW* tm) const {
    return ::GetTextMetricsW(m_hDC, tm);
}
BOOL CDC::GetTextMetrics(TEXTMETRICA* tm) const {
    return ::GetTextMetricsA(m_hDC, tm);
}

BOOL CDC::PatBlt(int x, int y, int w, int h, DWORD rop) {
    return ::PatBlt(m_hDC, x, y, w, h, rop);
}
// A null src passes a null source DC, which suits raster operations that use no source, such as
// BLACKNESS.
BOOL CDC::BitBlt(int x, int y, int w, int h, CDC* src, int xs, int ys, DWORD rop) {
    return ::BitBlt(m_hDC, x, y, w, h, src ? src->m_hDC : nullptr, xs, ys, rop);
}
// Source and target have sizes of their own, so the picture is scaled, in the way
// SetStretchBltMode chose for this target DC.
BOOL CDC::StretchBlt(int x, int y, int w, int h, CDC* src, int xs, int ys, int ws, int hs, DWORD rop) {
    return ::StretchBlt(m_hDC, x, y, w, h, src ? src->m_hDC : nullptr, xs, ys, ws, hs, rop);
}
BOOL CDC::TransparentBlt(int x, int y, int w, int h, CDC* src, int xs, int ys, int ws, int hs, UINT clr) {
    return ::TransparentBlt(m_hDC, x, y, w, h, src ? src->m_hDC : nullptr, xs, ys, ws, hs, clr);
}
BOOL CDC::AlphaBlend(int x, int y, int w, int h, CDC* src, int xs, int ys, int ws, int hs,
                     BLENDFUNCTION blend) {
    return ::AlphaBlend(m_hDC, x, y, w, h, src ? src->m_hDC : nullptr, xs, ys, ws, hs, blend);
}

// Window DCs.

CPaintDC::CPaintDC(CWnd* wnd) : m_hWnd(wnd ? wnd->GetSafeHwnd() : nullptr) {
    // Attach ignores a null answer, so m_hDC stays null when painting cannot begin.
    Attach(::BeginPaint(m_hWnd, &m_ps));
}

// EndPaint closes what BeginPaint opened, using the same m_ps. Detach must follow, or the base
// destructor would call DeleteDC on a DC that has already been given back.
CPaintDC::~CPaintDC() {
    ::EndPaint(m_hWnd, &m_ps);
    Detach();
}

// A null wnd leads to GetDC(nullptr), which answers a DC for the whole screen.
CClientDC::CClientDC(CWnd* wnd) : m_hWnd(wnd ? wnd->GetSafeHwnd() : nullptr) {
    Attach(::GetDC(m_hWnd));
}

// Detach yields the handle for ReleaseDC and empties the object in one step, so the base
// destructor has nothing to delete.
CClientDC::~CClientDC() {
    ::ReleaseDC(m_hWnd, Detach());
}

// Covers the whole window including its frame and caption, with the origin at the window's corner;
// CClientDC starts at the client area.
CWindowDC::CWindowDC(CWnd* wnd) : m_hWnd(wnd ? wnd->GetSafeHwnd() : nullptr) {
    Attach(::GetWindowDC(m_hWnd));
}

CWindowDC::~CWindowDC() {
    ::ReleaseDC(m_hWnd, Detach());
}

CMemDC::CMemDC(CDC& dc, CWnd* wnd) : m_dc(dc) {
    if (wnd) wnd->GetClientRect(&m_rect);
    Start();
}

// rect is in the coordinates of dc. The picture reaches dc only in the destructor, so this object
// must be destroyed before dc is.
CMemDC::CMemDC(CDC& dc, const CRect& rect) : m_dc(dc), m_rect(rect) {
    Start();
}

// Prepares the off-screen bitmap. An empty rectangle or a failed step returns with m_bMemDC unset,
// and the destructor then copies nothing.
void CMemDC::Start() {
    if (m_rect.IsRectEmpty() || !m_dcMem.CreateCompatibleDC(&m_dc)) return;
    // Made to match the target and not m_dcMem: a new memory DC holds a monochrome 1 by 1 bitmap,
    // and a bitmap compatible with it would lose the colours.
    if (!m_bmp.CreateCompatibleBitmap(&m_dc, m_rect.Width(), m_rect.Height())) {
        m_dcMem.DeleteDC();
        return;
    }
    // The old bitmap is kept as a raw handle. A temporary CBitmap could be purged before the
    // destructor needs it.
    m_hOldBmp = ::SelectObject(m_dcMem.m_hDC, m_bmp.m_hObject);
    // Drawing keeps the original's coordinates.
    m_dcMem.SetViewportOrg(-m_rect.left, -m_rect.top);
    // Set last, so it vouches for the DC, the bitmap and the saved m_hOldBmp together.
    m_bMemDC = TRUE;
}

// Copies the finished picture to the target in one step, then selects the old bitmap back. That
// comes before the members are destroyed, because GDI does not delete a bitmap while it is
// selected into a DC.
CMemDC::~CMemDC() {
    if (!m_bMemDC) return;
    // Undoes the shift from Start so that source point (0, 0) is the bitmap's corner again. For a
    // rectangle at (10, 20) the origin was (-10, -20), and (0, 0) would have pointed outside the
    // bitmap.
    m_dcMem.SetViewportOrg(0, 0);
    m_dc.BitBlt(m_rect.left, m_rect.top, m_rect.Width(), m_rect.Height(), &m_dcMem, 0, 0, SRCCOPY);
    ::SelectObject(m_dcMem.m_hDC, m_hOldBmp);
}
