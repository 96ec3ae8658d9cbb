#pragma once
// CImage: a top-down DIB section (24-bit, or 32-bit premultiplied with an alpha channel) that
// loads JPEG, PNG and 24/32-bit BMP by content (into a 32-bit section, with an alpha channel when the
// picture has one) and saves by the file's extension (or the format
// given). Pictures larger than 16384 pixels a side are refused.
#include "ZVAfxGdi.h"
#include "ZVGdiPlus.h"

class ZV_AFX_API CImage {
public:
    static constexpr DWORD createAlphaChannel = 0x01;

    CImage() = default;
    ~CImage();

    HRESULT Load(LPCWSTR pszFileName);
    HRESULT Load(LPCSTR pszFileName);
    HRESULT Load(IStream* pStream);
    // The bitmap resource res/<id>.bmp (or .png) beside the module.
    void LoadFromResource(HINSTANCE hInstance, UINT nIDResource);
    // JPEG at quality 90 unless given otherwise.
    HRESULT Save(LPCWSTR pszFileName, const GUID& guidFileType = GUID_NULL) const;
    HRESULT Save(LPCSTR pszFileName, const GUID& guidFileType = GUID_NULL) const;

    // Opaque black for 24 bits, transparent for 32 with createAlphaChannel. A negative height
    // is accepted and the picture is top-down either way (GetPitch is positive).
    BOOL Create(int nWidth, int nHeight, int nBPP, DWORD dwFlags = 0);
    void Destroy();
    bool IsNull() const { return m_hBitmap == nullptr; }
    bool IsDIBSection() const { return true; }
    void Attach(HBITMAP hBitmap);
    HBITMAP Detach();
    operator HBITMAP() const { return m_hBitmap; }

    int GetWidth() const { return m_nWidth; }
    int GetHeight() const { return m_nHeight; }
    int GetBPP() const { return m_nBPP; }
    int GetPitch() const { return m_nPitch; }
    void* GetBits() { return m_pBits; }
    const void* GetBits() const { return m_pBits; }
    void* GetPixelAddress(int x, int y);
    COLORREF GetPixel(int x, int y) const;
    void SetPixel(int x, int y, COLORREF color);
    void SetPixelRGB(int x, int y, BYTE r, BYTE g, BYTE b);
    void SetHasAlphaChannel(bool bHasAlpha) { m_bHasAlpha = bHasAlpha && m_nBPP == 32; }
    bool HasAlphaChannel() const { return m_bHasAlpha; }

    // A memory DC with the picture selected, shared by nested calls.
    HDC GetDC() const;
    void ReleaseDC() const;

    // Draw: alpha-blended when the picture has an alpha channel, else stretched with the
    // destination's stretch mode.
    BOOL Draw(HDC hDestDC, int xDest, int yDest) const;
    BOOL Draw(HDC hDestDC, POINT pointDest) const;
    BOOL Draw(HDC hDestDC, int xDest, int yDest, int nDestWidth, int nDestHeight) const;
    BOOL Draw(HDC hDestDC, const RECT& rectDest) const;
    BOOL Draw(HDC hDestDC, const RECT& rectDest, const RECT& rectSrc) const;
    BOOL Draw(HDC hDestDC, int xDest, int yDest, int nDestWidth, int nDestHeight, int xSrc, int ySrc,
              int nSrcWidth, int nSrcHeight) const;
    BOOL BitBlt(HDC hDestDC, int xDest, int yDest, DWORD dwROP = SRCCOPY) const;
    BOOL BitBlt(HDC hDestDC, int xDest, int yDest, int nDestWidth, int nDestHeight, int xSrc, int ySrc,
                DWORD dwROP = SRCCOPY) const;
    BOOL StretchBlt(HDC hDestDC, int xDest, int yDest, int nDestWidth, int nDestHeight,
                    DWORD dwROP = SRCCOPY) const;
    BOOL StretchBlt(HDC hDestDC, int xDest, int yDest, int nDestWidth, int nDestHeight, int xSrc, int ySrc,
                    int nSrcWidth, int nSrcHeight, DWORD dwROP = SRCCOPY) const;
    BOOL AlphaBlend(HDC hDestDC, int xDest, int yDest, BYTE bSrcAlpha = 0xFF,
                    BYTE bBlendOp = AC_SRC_OVER) const;
    BOOL AlphaBlend(HDC hDestDC, int xDest, int yDest, int nDestWidth, int nDestHeight, int xSrc, int ySrc,
                    int nSrcWidth, int nSrcHeight, BYTE bSrcAlpha = 0xFF, BYTE bBlendOp = AC_SRC_OVER) const;
    BOOL TransparentBlt(HDC hDestDC, int xDest, int yDest, int nDestWidth, int nDestHeight,
                        UINT crTransparent) const;

private:
    CImage(const CImage&) = delete;
    CImage& operator=(const CImage&) = delete;
    HRESULT FromBytes(const void* data, size_t size);
    // Takes the section a decode whose result is `r` made.
    HRESULT FromDecoded(int r, int w, int h, BOOL alpha, HBITMAP bm, void* bits);
    HBITMAP m_hBitmap = nullptr;
    int m_nWidth = 0;
    int m_nHeight = 0;
    int m_nBPP = 0;
    int m_nPitch = 0;
    void* m_pBits = nullptr;
    bool m_bHasAlpha = false;
    mutable HDC m_hDC = nullptr;
    mutable int m_nDCRefs = 0;
    mutable HGDIOBJ m_hOldBitmap = nullptr;
};
