// CImage over DIB sections and the drawing layer's picture codecs.
#include "ZVAfxImage.h"

#include "MediaTarget.h"
#include "ZVWin32CodePage.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>
#include <string>
#include <vector>

namespace {

// A null path becomes an empty one, so Load passes the decoder a valid pointer in either case.
std::string Utf8Path(LPCWSTR path) {
    return path ? ZVWideToUtf8(path) : std::string();
}

// The extension a format GUID stands for.
std::string ExtensionFor(const GUID& format) {
    if (format == Gdiplus::ImageFormatJPEG) return ".jpg";
    if (format == Gdiplus::ImageFormatPNG) return ".png";
    if (format == Gdiplus::ImageFormatBMP) return ".bmp";
    // Any other GUID gives an empty string, which Save takes as leave to go by the file name.
    return "";
}

}  // namespace

CImage::~CImage() {
    Destroy();
}

// The old image goes before the arguments are checked, so a refused call leaves the object empty.
// The sign of h is dropped: a height of -50 gives the same 50 rows as 50.
BOOL CImage::Create(int w, int h, int bpp, DWORD flags) {
    Destroy();
    if (h < 0) h = -h;
    if (w <= 0 || h <= 0 || w > 16384 || h > 16384 || (bpp != 24 && bpp != 32)) return FALSE;
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = w;
    // A negative height asks for a top-down section, so m_pBits is the first row and the pitch is
    // positive.
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = static_cast<WORD>(bpp);
    void* bits = nullptr;
    HBITMAP bm = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bm) return FALSE;
    m_hBitmap = bm;
    m_nWidth = w;
    m_nHeight = h;
    m_nBPP = bpp;
    // Rows are padded to whole 32-bit words. A 24-bit row of 5 pixels has 120 bits: (120 + 31) /
    // 32 = 4 words, or 16 bytes, the last one padding.
    m_nPitch = ((w * bpp + 31) / 32) * 4;
    m_pBits = bits;
    m_bHasAlpha = bpp == 32 && (flags & createAlphaChannel);
    if (bpp == 32 && !m_bHasAlpha) {
        // Without an alpha channel the picture is opaque.
        for (int y = 0; y < h; ++y) {
            auto* row =
                reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(bits) + static_cast<size_t>(y) * m_nPitch);
            // Black, with the top byte, the alpha, at full.
            for (int x = 0; x < w; ++x) row[x] = 0xFF000000u;
        }
    }
    return TRUE;
}

// Open DCs are closed first, whatever their count, because GDI does not delete a bitmap that is
// still selected. An HDC obtained from GetDC is dead after this.
void CImage::Destroy() {
    while (m_nDCRefs > 0) ReleaseDC();
    if (m_hBitmap) DeleteObject(m_hBitmap);
    m_hBitmap = nullptr;
    m_nWidth = m_nHeight = m_nBPP = m_nPitch = 0;
    m_pBits = nullptr;
    m_bHasAlpha = false;
}

// On success the image owns hbm and Destroy will delete it; if GetObjectW returns 0 the caller
// keeps it. The alpha flag stays false, even at 32 bits, so Draw treats an attached bitmap as
// opaque.
void CImage::Attach(HBITMAP hbm) {
    Destroy();
    DIBSECTION ds{};
    const int n = GetObjectW(hbm, sizeof(ds), &ds);
    if (n == 0) return;
    m_hBitmap = hbm;
    m_nWidth = ds.dsBm.bmWidth;
    m_nHeight = ds.dsBm.bmHeight;
    m_nBPP = ds.dsBm.bmBitsPixel;
    m_nPitch = ds.dsBm.bmWidthBytes;
    m_pBits = ds.dsBm.bmBits;
    // Only a result of full DIBSECTION size means that the info header was filled in and its
    // height can be read.
    if (n == sizeof(DIBSECTION) && ds.dsBmih.biHeight > 0 && m_pBits) {
        // A bottom-up section: the first row is the last in memory.
        m_pBits = static_cast<uint8_t*>(m_pBits) + static_cast<size_t>(m_nHeight - 1) * m_nPitch;
        // With 3 rows of 16 bytes the pointer moves on by 32 and the pitch becomes -16, so row 2
        // is at 32 - 32 = 0. The same address formula then serves both row orders.
        m_nPitch = -m_nPitch;
    }
}

// Ownership goes to the caller. The DC is closed first, so that the bitmap comes out unselected
// and can be put into another DC.
HBITMAP CImage::Detach() {
    while (m_nDCRefs > 0) ReleaseDC();
    HBITMAP h = m_hBitmap;
    m_hBitmap = nullptr;
    m_nWidth = m_nHeight = m_nBPP = m_nPitch = 0;
    m_pBits = nullptr;
    m_bHasAlpha = false;
    return h;
}

HRESULT CImage::FromBytes(const void* data, size_t size) {
    int w = 0, h = 0;
    BOOL alpha = FALSE;
    HBITMAP bm = nullptr;
    void* bits = nullptr;
    const int r = ZVGui_DecodeImageBitmap(data, size, &w, &h, &alpha, &bm, &bits);
    return FromDecoded(r, w, h, alpha, bm, bits);
}

// Overwrites the fields without freeing what they held, so the image must be empty already; the
// Load functions call Destroy first. A failed decode leaves it empty.
HRESULT CImage::FromDecoded(int r, int w, int h, BOOL alpha, HBITMAP bm, void* bits) {
    if (r != ZVGUI_IMAGE_OK) return r == ZVGUI_IMAGE_NO_MEMORY ? E_OUTOFMEMORY : E_FAIL;
    // The section the picture was decoded into is the image: no second copy of a large picture.
    m_hBitmap = bm;
    m_nWidth = w;
    m_nHeight = h;
    m_nBPP = 32;
    // Pixels of 4 bytes need no row padding.
    m_nPitch = w * 4;
    m_pBits = bits;
    m_bHasAlpha = alpha != FALSE;
    return S_OK;
}

// The old image is dropped before the file is read, so it is lost even when the load fails.
HRESULT CImage::Load(LPCWSTR path) {
    Destroy();
    // Read as the window system reads a picture file: a FIFO, a device or a huge file is no picture.
    int w = 0, h = 0;
    BOOL alpha = FALSE;
    HBITMAP bm = nullptr;
    void* bits = nullptr;
    const int r = ZVGui_DecodeImageFileBitmap(Utf8Path(path).c_str(), &w, &h, &alpha, &bm, &bits);
    return FromDecoded(r, w, h, alpha, bm, bits);
}

// The name is taken in the ANSI code page, and null counts as an empty name.
HRESULT CImage::Load(LPCSTR path) {
    const std::wstring wide = ZVAnsiToWide(path ? path : "");
    return Load(wide.c_str());
}

// The try covers the whole body, so running out of memory while the bytes grow becomes a result
// code and does not reach the caller as an exception.
HRESULT CImage::Load(IStream* stream) try {
    Destroy();
    if (!stream) return E_INVALIDARG;
    std::string bytes;
    // A stream that tells its length is read into one block of that size, as far as a few MiB: a
    // claimed length is no promise of bytes, so more grows only with what is read.
    ULONGLONG end = 0;
    // Measuring moves to the end, so the second Seek goes back to the start. A claim of 1 GiB
    // reserves 4 MiB, one of 10 KiB just that; if the first Seek fails, nothing is reserved and
    // reading starts at the current position.
    if (stream->Seek(0, 2, &end) == S_OK && stream->Seek(0, 0, nullptr) == S_OK)
        bytes.reserve(static_cast<size_t>(std::min<ULONGLONG>(end, 4u << 20)));
    char buf[65536];
    for (;;) {
        // Reading is part of the load: a slow stream ends at the thread's decoding limit too.
        DWORD left = 0;
        // The time left counts only when the call returns true. It is checked between reads, so it
        // cannot cut short a single read that blocks.
        if (ZVGui_ImageDecodingLeft(&left) && left == 0) return E_FAIL;
        // Reset each round: the result of Read is not looked at, so a read that fails without
        // setting it ends the loop as the end of the stream does.
        ULONG got = 0;
        stream->Read(buf, sizeof(buf), &got);
        if (got == 0) break;
        bytes.append(buf, got);
        // Checked after the append, so the buffer can pass 1 GiB by at most one block before the
        // load is refused.
        if (bytes.size() > (1u << 30)) return E_OUTOFMEMORY;
    }
    return FromBytes(bytes.data(), bytes.size());
} catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
}

// Returns nothing, so a caller learns of failure only by finding the image empty.
void CImage::LoadFromResource(HINSTANCE instance, UINT id) {
    Destroy();
    HBITMAP bm = static_cast<HBITMAP>(LoadImageW(instance, MAKEINTRESOURCEW(id), IMAGE_BITMAP, 0, 0, 0));
    if (!bm) return;
    BITMAP info{};
    GetObjectW(bm, sizeof(info), &info);
    // The resource is copied into a 24-bit section of the image's own, which gives direct access
    // to the pixels whatever format the loaded bitmap has.
    if (Create(info.bmWidth, info.bmHeight, 24)) {
        HDC src = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(src, bm);
        // This is the member GetDC, which selects the new section. The global BitBlt needs its ::
        // because the member of that name hides it.
        HDC dst = GetDC();
        ::BitBlt(dst, 0, 0, m_nWidth, m_nHeight, src, 0, 0, SRCCOPY);
        ReleaseDC();
        // The loaded bitmap has to leave the DC before it can be deleted below.
        SelectObject(src, old);
        DeleteDC(src);
    }
    DeleteObject(bm);
}

HRESULT CImage::Save(LPCWSTR path, const GUID& format) const {
    if (IsNull() || !path) return E_FAIL;
    const std::string file = Utf8Path(path);
    // A format given wins over the name's extension.
    const std::string forced = ExtensionFor(format);
    // The encoder gets a packed, top-down copy with a stride of width * 4, free of padding and of
    // the image's row order.
    std::vector<uint32_t> px(static_cast<size_t>(m_nWidth) * m_nHeight);
    for (int y = 0; y < m_nHeight; ++y) {
        // Signed arithmetic, because the pitch is negative for an attached bottom-up bitmap.
        const auto* row = static_cast<const uint8_t*>(m_pBits) + static_cast<ptrdiff_t>(y) * m_nPitch;
        for (int x = 0; x < m_nWidth; ++x) {
            if (m_nBPP == 32) {
                uint32_t v;
                memcpy(&v, row + x * 4, 4);
                // Without an alpha channel the fourth byte means nothing, so it is set to opaque.
                px[static_cast<size_t>(y) * m_nWidth + x] = m_bHasAlpha ? v : (v | 0xFF000000u);
            } else {
                // Memory holds blue, green, red: the bytes 10 20 30 in hex become 0xFF302010.
                px[static_cast<size_t>(y) * m_nWidth + x] = 0xFF000000u | (uint32_t(row[x * 3 + 2]) << 16) |
                                                            (uint32_t(row[x * 3 + 1]) << 8) | row[x * 3];
            }
        }
    }
    int r;
    if (forced.empty()) {
        r = ZVGui_EncodeImageFile(file.c_str(), px.data(), m_nWidth, m_nHeight, m_nWidth * 4,
                                  m_bHasAlpha ? TRUE : FALSE, 90);
    } else {
        // The encoder takes the format from the name: the picture goes to a name of the format's
        // extension beside the target's temporary file, which it then becomes; the target is
        // replaced only once that is complete, and refused as the encoder refuses one.
        media::TargetFile target;
        if (!target.Begin(file.c_str())) return E_FAIL;
        const std::string named = target.Path() + forced;
        r = ZVGui_EncodeImageFile(named.c_str(), px.data(), m_nWidth, m_nHeight, m_nWidth * 4,
                                  m_bHasAlpha ? TRUE : FALSE, 90);
        // The order matters: the finished picture first takes the temporary file's name, and only
        // then does Commit put it in place. A failed encode reaches neither step.
        if (r == ZVGUI_IMAGE_OK && (rename(named.c_str(), target.Path().c_str()) != 0 || !target.Commit()))
            r = ZVGUI_IMAGE_IO;
        // Clears away a partial or unrenamed file. If only Commit failed, the rename has already
        // taken this name and there is nothing to remove.
        if (r != ZVGUI_IMAGE_OK) remove(named.c_str());
    }
    return r == ZVGUI_IMAGE_OK ? S_OK : E_FAIL;
}

HRESULT CImage::Save(LPCSTR path, const GUID& format) const {
    const std::wstring wide = ZVAnsiToWide(path ? path : "");
    return Save(wide.c_str(), format);
}

// Does no range check, so the caller must keep x and y inside an image that has bits. At 24 bits
// with a pitch of 16, pixel (2, 1) is at 16 + 2 * 3 = 22.
void* CImage::GetPixelAddress(int x, int y) {
    return static_cast<uint8_t*>(m_pBits) + static_cast<ptrdiff_t>(y) * m_nPitch + x * (m_nBPP / 8);
}

// Outside the image the answer is CLR_INVALID, which no real colour equals. The alpha is not
// returned.
COLORREF CImage::GetPixel(int x, int y) const {
    if (IsNull() || x < 0 || y < 0 || x >= m_nWidth || y >= m_nHeight) return CLR_INVALID;
    const auto* p =
        static_cast<const uint8_t*>(m_pBits) + static_cast<ptrdiff_t>(y) * m_nPitch + x * (m_nBPP / 8);
    return RGB(p[2], p[1], p[0]);
}

void CImage::SetPixel(int x, int y, COLORREF c) {
    SetPixelRGB(x, y, GetRValue(c), GetGValue(c), GetBValue(c));
}

void CImage::SetPixelRGB(int x, int y, BYTE r, BYTE g, BYTE b) {
    if (IsNull() || x < 0 || y < 0 || x >= m_nWidth || y >= m_nHeight) return;
    auto* p = static_cast<uint8_t*>(GetPixelAddress(x, y));
    p[0] = b;
    p[1] = g;
    p[2] = r;
    // A pixel set this way becomes fully opaque, also in an image with an alpha channel.
    if (m_nBPP == 32) p[3] = 0xFF;
}

// Calls nest: only the first makes a DC and selects the bitmap, later ones share it. That lets
// Draw work while a caller still holds the DC, with the count going 1, 2, 1. Each call needs its
// ReleaseDC.
HDC CImage::GetDC() const {
    if (IsNull()) return nullptr;
    if (m_nDCRefs++ == 0) {
        m_hDC = CreateCompatibleDC(nullptr);
        m_hOldBitmap = SelectObject(m_hDC, m_hBitmap);
    }
    return m_hDC;
}

void CImage::ReleaseDC() const {
    // A release too many is ignored, so the count cannot go below zero.
    if (m_nDCRefs <= 0) return;
    if (--m_nDCRefs == 0) {
        // The bitmap is taken out before the DC goes, so that it can be selected or deleted
        // afterwards.
        SelectObject(m_hDC, m_hOldBitmap);
        DeleteDC(m_hDC);
        m_hDC = nullptr;
    }
}

BOOL CImage::Draw(HDC dst, int xd, int yd, int wd, int hd, int xs, int ys, int ws, int hs) const {
    if (IsNull()) return FALSE;
    HDC src = GetDC();
    BOOL ok;
    if (m_bHasAlpha) {
        // Uses each pixel's own alpha at full overall strength; the colours have to be
        // premultiplied, as GDI's AlphaBlend expects.
        BLENDFUNCTION bf{AC_SRC_OVER, 0, 0xFF, AC_SRC_ALPHA};
        ok = ::AlphaBlend(dst, xd, yd, wd, hd, src, xs, ys, ws, hs, bf);
    } else {
        ok = ::StretchBlt(dst, xd, yd, wd, hd, src, xs, ys, ws, hs, SRCCOPY);
    }
    ReleaseDC();
    return ok;
}

BOOL CImage::Draw(HDC dst, int x, int y) const {
    return Draw(dst, x, y, m_nWidth, m_nHeight, 0, 0, m_nWidth, m_nHeight);
}

BOOL CImage::Draw(HDC dst, POINT p) const {
    return Draw(dst, p.x, p.y);
}

BOOL CImage::Draw(HDC dst, int x, int y, int w, int h) const {
    return Draw(dst, x, y, w, h, 0, 0, m_nWidth, m_nHeight);
}

// Right and bottom are exclusive: the rectangle 10, 20, 110, 70 gives a picture of 100 by 50.
BOOL CImage::Draw(HDC dst, const RECT& r) const {
    return Draw(dst, r.left, r.top, r.right - r.left, r.bottom - r.top);
}

BOOL CImage::Draw(HDC dst, const RECT& d, const RECT& s) const {
    return Draw(dst, d.left, d.top, d.right - d.left, d.bottom - d.top, s.left, s.top, s.right - s.left,
                s.bottom - s.top);
}

BOOL CImage::BitBlt(HDC dst, int x, int y, DWORD rop) const {
    return BitBlt(dst, x, y, m_nWidth, m_nHeight, 0, 0, rop);
}

// Copies by the raster operation alone and does not blend, even with an alpha channel; use Draw or
// AlphaBlend for that.
BOOL CImage::BitBlt(HDC dst, int x, int y, int w, int h, int xs, int ys, DWORD rop) const {
    if (IsNull()) return FALSE;
    HDC src = GetDC();
    const BOOL ok = ::BitBlt(dst, x, y, w, h, src, xs, ys, rop);
    ReleaseDC();
    return ok;
}

BOOL CImage::StretchBlt(HDC dst, int x, int y, int w, int h, DWORD rop) const {
    return StretchBlt(dst, x, y, w, h, 0, 0, m_nWidth, m_nHeight, rop);
}

BOOL CImage::StretchBlt(HDC dst, int x, int y, int w, int h, int xs, int ys, int ws, int hs,
                        DWORD rop) const {
    if (IsNull()) return FALSE;
    HDC src = GetDC();
    const BOOL ok = ::StretchBlt(dst, x, y, w, h, src, xs, ys, ws, hs, rop);
    ReleaseDC();
    return ok;
}

BOOL CImage::AlphaBlend(HDC dst, int x, int y, BYTE alpha, BYTE op) const {
    return AlphaBlend(dst, x, y, m_nWidth, m_nHeight, 0, 0, m_nWidth, m_nHeight, alpha, op);
}

BOOL CImage::AlphaBlend(HDC dst, int x, int y, int w, int h, int xs, int ys, int ws, int hs, BYTE alpha,
                        BYTE op) const {
    if (IsNull()) return FALSE;
    HDC src = GetDC();
    // The alpha argument fades the whole picture. Pixel alpha is added only when the image has a
    // channel, since otherwise there is none to read.
    BLENDFUNCTION bf{op, 0, alpha, static_cast<BYTE>(m_bHasAlpha ? AC_SRC_ALPHA : 0)};
    const BOOL ok = ::AlphaBlend(dst, x, y, w, h, src, xs, ys, ws, hs, bf);
    ReleaseDC();
    return ok;
}

// Pixels of the key colour are left out. The whole image is the source and is stretched to w by h.
BOOL CImage::TransparentBlt(HDC dst, int x, int y, int w, int h, UINT key) const {
    if (IsNull()) return FALSE;
    HDC src = GetDC();
    const BOOL ok = ::TransparentBlt(dst, x, y, w, h, src, 0, 0, m_nWidth, m_nHeight, key);
    ReleaseDC();
    return ok;
}
