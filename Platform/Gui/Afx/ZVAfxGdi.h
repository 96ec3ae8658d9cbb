/*
 * Wraps GDI handles in C++ objects, so that MFC-style code can create drawing tools, select them
 * into a device context and draw. The usual path is to create a pen, brush, font or bitmap, select
 * it into a CDC, call the drawing methods, select the previous object back and only then let the
 * new one go. The window DC classes tie taking and giving back the DC to constructor and
 * destructor, so one lives for a single scope. CDCSelectScope does the select and the restore, and
 * CMemDC puts a bitmap between the drawing and the target DC.
 */
#pragma once
// The MFC-shaped DC and GDI object classes over the drawing layer: CGdiObject, CPen, CBrush,
// CFont, CBitmap, CRgn, CDC with CPaintDC, CClientDC, CWindowDC and CMemDC. Objects made by a
// Create call own their handle and delete it with them; FromHandle gives a temporary object of the
// calling thread (kept until its idle time) that never deletes the handle.
#include "ZVAfxString.h"

#include "ZVGdi.h"
#include "ZVGuiDialog.h"

class CWnd;

class ZV_AFX_API CGdiObject : public CObject {
public:
    CGdiObject() = default;
    ~CGdiObject() override;
    // Null means that no object is held. The typed conversions in the derived classes read this
    // same field and cast it without checking which kind of object it is.
    HGDIOBJ m_hObject = nullptr;
    operator HGDIOBJ() const { return m_hObject; }
    // Callable through a NULL pointer, as MFC code does.
    HGDIOBJ GetSafeHandle() const;
    // Use the result within the current handler: do not delete it, and do not keep the pointer in
    // a member, since it goes at idle time.
    static CGdiObject* FromHandle(HGDIOBJ h);
    BOOL Attach(HGDIOBJ h);
    // After this the object has no handle left to delete, so whoever takes the result must see to
    // its deletion.
    HGDIOBJ Detach();
    BOOL DeleteObject();
    // nCount is the buffer's size in bytes and has to suit the kind of object, for example
    // sizeof(LOGPEN) for a pen.
    int GetObject(int nCount, LPVOID lpObject) const;
    UINT GetObjectType() const;
    BOOL CreateStockObject(int nIndex);
    BOOL UnrealizeObject();

private:
    // Copying is barred because two objects holding one owned handle would both delete it.
    CGdiObject(const CGdiObject&) = delete;
    CGdiObject& operator=(const CGdiObject&) = delete;
};

class ZV_AFX_API CPen : public CGdiObject {
public:
    CPen() = default;
    // A constructor cannot return failure: test the handle afterwards, or default-construct and
    // check the BOOL of CreatePen.
    CPen(int nPenStyle, int nWidth, COLORREF crColor);
    BOOL CreatePen(int nPenStyle, int nWidth, COLORREF crColor);
    BOOL CreatePenIndirect(const LOGPEN* lpLogPen);
    int GetLogPen(LOGPEN* pLogPen);
    operator HPEN() const { return static_cast<HPEN>(m_hObject); }
    static CPen* FromHandle(HPEN hPen);
};

// CBrush takes a CBitmap pointer before that class is defined.
class CBitmap;

class ZV_AFX_API CBrush : public CGdiObject {
public:
    CBrush() = default;
    // Explicit, so that a plain colour number does not silently turn into a temporary brush where
    // a CBrush is expected.
    explicit CBrush(COLORREF crColor);
    CBrush(int nIndex, COLORREF crColor);
    explicit CBrush(CBitmap* pBitmap);
    BOOL CreateSolidBrush(COLORREF crColor);
    BOOL CreateHatchBrush(int nIndex, COLORREF crColor);
    BOOL CreatePatternBrush(CBitmap* pBitmap);
    BOOL CreateBrushIndirect(const LOGBRUSH* lpLogBrush);
    // A system colour's brush (stock: deleting it does nothing).
    BOOL CreateSysColorBrush(int nIndex);
    int GetLogBrush(LOGBRUSH* pLogBrush);
    operator HBRUSH() const { return static_cast<HBRUSH>(m_hObject); }
    static CBrush* FromHandle(HBRUSH hBrush);
};

class ZV_AFX_API CFont : public CGdiObject {
public:
    // The wide and narrow forms are overloads, so the type of the LOGFONT passed picks one,
    // whatever the caller's character set setting.
    BOOL CreateFontIndirect(const LOGFONTW* lpLogFont);
    BOOL CreateFontIndirect(const LOGFONTA* lpLogFont);
    BOOL CreateFont(int nHeight, int nWidth, int nEscapement, int nOrientation, int nWeight, BYTE bItalic,
                    BYTE bUnderline, BYTE cStrikeOut, BYTE nCharSet, BYTE nOutPrecision, BYTE nClipPrecision,
                    BYTE nQuality, BYTE nPitchAndFamily, LPCWSTR lpszFacename);
    BOOL CreateFont(int nHeight, int nWidth, int nEscapement, int nOrientation, int nWeight, BYTE bItalic,
                    BYTE bUnderline, BYTE cStrikeOut, BYTE nCharSet, BYTE nOutPrecision, BYTE nClipPrecision,
                    BYTE nQuality, BYTE nPitchAndFamily, LPCSTR lpszFacename);
    // Sizes in tenths of a point at 96 DPI.
    BOOL CreatePointFont(int nPointSize, LPCWSTR lpszFaceName, class CDC* pDC = nullptr);
    // A size of 90 is 9 points, which at 96 DPI is 9 * 96 / 72 = 12 pixels.
    BOOL CreatePointFont(int nPointSize, LPCSTR lpszFaceName, class CDC* pDC = nullptr);
    BOOL CreatePointFontIndirect(const LOGFONTW* lpLogFont, class CDC* pDC = nullptr);
    BOOL CreatePointFontIndirect(const LOGFONTA* lpLogFont, class CDC* pDC = nullptr);
    int GetLogFont(LOGFONTW* pLogFont);
    int GetLogFont(LOGFONTA* pLogFont);
    operator HFONT() const { return static_cast<HFONT>(m_hObject); }
    static CFont* FromHandle(HFONT hFont);
};

class ZV_AFX_API CBitmap : public CGdiObject {
public:
    // The bitmap resource of the calling module (res/<id>.bmp beside it).
    BOOL LoadBitmap(UINT nIDResource, HINSTANCE hInstance = ZVGuiThisModule());
    // The bitmap takes its colour format from pDC. Pass the DC that will be drawn to in the end:
    // by GDI rules a fresh memory DC holds a monochrome bitmap and would give another one.
    BOOL CreateCompatibleBitmap(class CDC* pDC, int nWidth, int nHeight);
    BOOL CreateBitmap(int nWidth, int nHeight, UINT nPlanes, UINT nBitcount, const void* lpBits);
    int GetBitmap(BITMAP* pBitMap);
    DWORD GetBitmapBits(DWORD dwCount, LPVOID lpBits) const;
    CSize GetBitmapDimension() const;
    operator HBITMAP() const { return static_cast<HBITMAP>(m_hObject); }
    static CBitmap* FromHandle(HBITMAP hBitmap);
};

class ZV_AFX_API CRgn : public CGdiObject {
public:
    // GDI regions leave out the right and bottom edges: (0, 0, 10, 10) covers the pixels 0 to 9
    // each way.
    BOOL CreateRectRgn(int x1, int y1, int x2, int y2);
    BOOL CreateRectRgnIndirect(LPCRECT lpRect);
    BOOL CreateEllipticRgn(int x1, int y1, int x2, int y2);
    BOOL CreateEllipticRgnIndirect(LPCRECT lpRect);
    BOOL CreateRoundRectRgn(int x1, int y1, int x2, int y2, int x3, int y3);
    BOOL CreatePolygonRgn(const POINT* lpPoints, int nCount, int nMode);
    // GDI writes the result into a region that already exists, so this object needs one first; an
    // empty rectangle region will do. The return value is the kind of region produced, with ERROR
    // for failure.
    int CombineRgn(const CRgn* pRgn1, const CRgn* pRgn2, int nCombineMode);
    int CopyRgn(const CRgn* pRgnSrc);
    void SetRectRgn(int x1, int y1, int x2, int y2);
    void SetRectRgn(LPCRECT lpRect);
    int OffsetRgn(int x, int y);
    int OffsetRgn(POINT point);
    int GetRgnBox(LPRECT lpRect) const;
    BOOL PtInRegion(int x, int y) const;
    BOOL PtInRegion(POINT point) const;
    BOOL RectInRegion(LPCRECT lpRect) const;
    BOOL EqualRgn(const CRgn* pRgn) const;
    operator HRGN() const { return static_cast<HRGN>(m_hObject); }
    static CRgn* FromHandle(HRGN hRgn);
};

class ZV_AFX_API CDC : public CObject {
public:
    CDC() = default;
    ~CDC() override;
    HDC m_hDC = nullptr;
    // The conversion to HDC hands out m_hDC, not this handle.
    HDC m_hAttribDC = nullptr;
    // Callable through a NULL pointer, as MFC code does.
    HDC GetSafeHdc() const;
    operator HDC() const { return m_hDC; }
    static CDC* FromHandle(HDC hDC);
    BOOL Attach(HDC hDC);
    HDC Detach();
    BOOL CreateCompatibleDC(CDC* pDC);
    BOOL DeleteDC();
    CWnd* GetWindow() const;
    int SaveDC();
    // Takes the number SaveDC returned, or by GDI rules a negative one counted from the latest
    // save, so -1 undoes the last SaveDC.
    BOOL RestoreDC(int nSavedDC);
    int GetDeviceCaps(int nIndex) const;

    // Objects: the previous one comes back as a temporary object.
    CPen* SelectObject(CPen* pPen);
    // Keep the returned pointer only until the object is selected back in the same handler. The
    // new object must stay alive while it is selected.
    CBrush* SelectObject(CBrush* pBrush);
    CFont* SelectObject(CFont* pFont);
    CBitmap* SelectObject(CBitmap* pBitmap);
    CGdiObject* SelectObject(CGdiObject* pObject);
    // A region has no previous object to give back, so this form returns an int: GDI copies the
    // region as the clip and reports its kind.
    int SelectObject(CRgn* pRgn);
    // The raw form returns a handle instead of a temporary object, so the result stays usable
    // after idle time. CDCSelectScope relies on this overload.
    HGDIOBJ SelectObject(HGDIOBJ hObject);
    CGdiObject* SelectStockObject(int nIndex);
    CPen* GetCurrentPen() const;
    CBrush* GetCurrentBrush() const;
    CFont* GetCurrentFont() const;
    CBitmap* GetCurrentBitmap() const;

    // Attributes.
    COLORREF SetTextColor(COLORREF crColor);
    COLORREF GetTextColor() const;
    COLORREF SetBkColor(COLORREF crColor);
    COLORREF GetBkColor() const;
    // Like the other attribute setters it returns the old value, which the caller keeps in order
    // to restore it.
    int SetBkMode(int nBkMode);
    int GetBkMode() const;
    int SetROP2(int nDrawMode);
    int SetStretchBltMode(int nStretchMode);
    UINT SetTextAlign(UINT nFlags);
    int SetPolyFillMode(int nPolyFillMode);
    CPoint SetViewportOrg(int x, int y);
    CPoint SetViewportOrg(POINT point);
    CPoint OffsetViewportOrg(int nWidth, int nHeight);
    CPoint GetViewportOrg() const;
    CPoint SetWindowOrg(int x, int y);
    CPoint SetBrushOrg(int x, int y);
    CPoint SetBrushOrg(POINT point);
    CPoint GetCurrentPosition() const;

    // Clipping.
    int SelectClipRgn(CRgn* pRgn);
    int SelectClipRgn(CRgn* pRgn, int nMode);
    // Can only make the clip smaller. To widen it again, bracket the drawing with SaveDC and
    // RestoreDC, or select another clip region.
    int IntersectClipRect(int x1, int y1, int x2, int y2);
    int IntersectClipRect(LPCRECT lpRect);
    int ExcludeClipRect(int x1, int y1, int x2, int y2);
    int ExcludeClipRect(LPCRECT lpRect);
    int GetClipBox(LPRECT lpRect) const;
    BOOL PtVisible(int x, int y) const;

    // Lines and shapes.
    CPoint MoveTo(int x, int y);
    CPoint MoveTo(POINT point);
    // Draws from the current position, which MoveTo or the last LineTo set, and by GDI rules
    // leaves out the end point itself.
    BOOL LineTo(int x, int y);
    BOOL LineTo(POINT point);
    BOOL Polyline(const POINT* lpPoints, int nCount);
    // Unlike Polyline, it closes the figure from the last point to the first and fills it, by the
    // mode set with SetPolyFillMode.
    BOOL Polygon(const POINT* lpPoints, int nCount);
    BOOL Rectangle(int x1, int y1, int x2, int y2);
    BOOL Rectangle(LPCRECT lpRect);
    // x3 and y3 are the width and height of the corner ellipse, not a third point.
    BOOL RoundRect(int x1, int y1, int x2, int y2, int x3, int y3);
    BOOL RoundRect(LPCRECT lpRect, POINT point);
    BOOL Ellipse(int x1, int y1, int x2, int y2);
    BOOL Ellipse(LPCRECT lpRect);
    BOOL Arc(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4);
    BOOL Pie(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4);
    COLORREF SetPixel(int x, int y, COLORREF crColor);
    COLORREF SetPixel(POINT point, COLORREF crColor);
    COLORREF GetPixel(int x, int y) const;
    COLORREF GetPixel(POINT point) const;

    // Rectangles.
    void FillRect(LPCRECT lpRect, CBrush* pBrush);
    void FillSolidRect(LPCRECT lpRect, COLORREF clr);
    void FillSolidRect(int x, int y, int cx, int cy, COLORREF clr);
    void FrameRect(LPCRECT lpRect, CBrush* pBrush);
    void InvertRect(LPCRECT lpRect);
    // GDI draws this by XOR, so a second call with the same rectangle removes it.
    void DrawFocusRect(LPCRECT lpRect);
    void Draw3dRect(LPCRECT lpRect, COLORREF clrTopLeft, COLORREF clrBottomRight);
    void Draw3dRect(int x, int y, int cx, int cy, COLORREF clrTopLeft, COLORREF clrBottomRight);
    BOOL DrawEdge(LPRECT lpRect, UINT nEdge, UINT nFlags);
    BOOL DrawFrameControl(LPRECT lpRect, UINT nType, UINT nState);
    BOOL FillRgn(CRgn* pRgn, CBrush* pBrush);
    BOOL FrameRgn(CRgn* pRgn, CBrush* pBrush, int nWidth, int nHeight);
    BOOL DrawIcon(int x, int y, HICON hIcon);
    BOOL DrawIcon(POINT point, HICON hIcon);

    // Text (the narrow forms take the ANSI code page).
    int DrawText(LPCWSTR lpszString, int nCount, LPRECT lpRect, UINT nFormat);
    // The rectangle is not const because DT_CALCRECT writes the measured size into it. A count of
    // -1 stands for a text that ends in a null.
    int DrawText(LPCSTR lpszString, int nCount, LPRECT lpRect, UINT nFormat);
    int DrawText(const CStringW& str, LPRECT lpRect, UINT nFormat);
    int DrawText(const CStringA& str, LPRECT lpRect, UINT nFormat);
    BOOL TextOut(int x, int y, LPCWSTR lpszString, int nCount);
    BOOL TextOut(int x, int y, LPCSTR lpszString, int nCount);
    // The string forms spare the caller the count, which the pointer forms take as an argument.
    BOOL TextOut(int x, int y, const CStringW& str);
    BOOL TextOut(int x, int y, const CStringA& str);
    BOOL ExtTextOut(int x, int y, UINT nOptions, LPCRECT lpRect, LPCWSTR lpszString, UINT nCount,
                    const INT* lpDxWidths);
    BOOL ExtTextOut(int x, int y, UINT nOptions, LPCRECT lpRect, const CStringW& str, const INT* lpDxWidths);
    CSize GetTextExtent(LPCWSTR lpszString, int nCount) const;
    CSize GetTextExtent(LPCSTR lpszString, int nCount) const;
    CSize GetTextExtent(const CStringW& str) const;
    CSize GetTextExtent(const CStringA& str) const;
    BOOL GetTextMetrics(TEXTMETRICW* lpMetrics) const;
    BOOL GetTextMetrics(TEXTMETRICA* lpMetrics) const;

    // Bit transfers.
    BOOL PatBlt(int x, int y, int nWidth, int nHeight, DWORD dwRop);
    BOOL BitBlt(int x, int y, int nWidth, int nHeight, CDC* pSrcDC, int xSrc, int ySrc, DWORD dwRop);
    BOOL StretchBlt(int x, int y, int nWidth, int nHeight, CDC* pSrcDC, int xSrc, int ySrc, int nSrcWidth,
                    int nSrcHeight, DWORD dwRop);
    BOOL TransparentBlt(int xDest, int yDest, int nDestWidth, int nDestHeight, CDC* pSrcDC, int xSrc,
                        int ySrc, int nSrcWidth, int nSrcHeight, UINT clrTransparent);
    // With AC_SRC_ALPHA in the blend, GDI expects source colours already multiplied by their
    // alpha.
    BOOL AlphaBlend(int xDest, int yDest, int nDestWidth, int nDestHeight, CDC* pSrcDC, int xSrc, int ySrc,
                    int nSrcWidth, int nSrcHeight, BLENDFUNCTION blend);

private:
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;
};

// BeginPaint / EndPaint of a window.
class ZV_AFX_API CPaintDC : public CDC {
public:
    explicit CPaintDC(CWnd* pWnd);
    ~CPaintDC() override;
    // Public so that a paint handler can read rcPaint and skip what lies outside it. EndPaint
    // needs the same structure that BeginPaint filled.
    PAINTSTRUCT m_ps{};

protected:
    // Kept because EndPaint takes the window as well as the paint structure.
    HWND m_hWnd = nullptr;
};

// GetDC / ReleaseDC of a window's client area.
class ZV_AFX_API CClientDC : public CDC {
public:
    explicit CClientDC(CWnd* pWnd);
    ~CClientDC() override;

protected:
    // Kept because ReleaseDC takes the window together with the DC.
    HWND m_hWnd = nullptr;
};

// GetWindowDC / ReleaseDC: the whole window.
class ZV_AFX_API CWindowDC : public CDC {
public:
    explicit CWindowDC(CWnd* pWnd);
    ~CWindowDC() override;

protected:
    HWND m_hWnd = nullptr;
};

// Selects an object into a DC for the life of a scope and puts the previous one back on leaving.
class CDCSelectScope {
public:
    // dc is used at once and must not be null. Declare the object before the scope, so that it is
    // deselected before it is destroyed.
    CDCSelectScope(CDC* dc, HGDIOBJ object) : dc_(dc), old_(dc->SelectObject(object)) {}
    // Scopes in one block end in reverse order, so nested selections unwind to the object that was
    // there first. The DC must still be alive here.
    ~CDCSelectScope() { dc_->SelectObject(old_); }
    CDCSelectScope(const CDCSelectScope&) = delete;
    CDCSelectScope& operator=(const CDCSelectScope&) = delete;

private:
    CDC* dc_;
    HGDIOBJ old_;
};

// Double buffering: drawing goes to a memory bitmap of the rectangle (the client area when made
// from a window) and is copied to the DC when the object goes.
class ZV_AFX_API CMemDC {
public:
    CMemDC(CDC& dc, CWnd* pWnd);
    CMemDC(CDC& dc, const CRect& rect);
    ~CMemDC();
    // Draw through this, not through the DC given to the constructor: the final copy would paint
    // over anything drawn there directly. Without a memory DC it returns the original, and the
    // same code draws unbuffered.
    CDC& GetDC() { return m_bMemDC ? m_dcMem : m_dc; }
    BOOL IsMemDC() const { return m_bMemDC; }

private:
    CMemDC(const CMemDC&) = delete;
    CMemDC& operator=(const CMemDC&) = delete;
    void Start();
    // A reference, so the target DC has to outlive this object.
    CDC& m_dc;
    CDC m_dcMem;
    CBitmap m_bmp;
    // Members go in reverse order, m_bmp before m_dcMem, so this bitmap has to be back in the
    // memory DC before m_bmp is destroyed.
    HGDIOBJ m_hOldBmp = nullptr;
    CRect m_rect;
    BOOL m_bMemDC = FALSE;
};
