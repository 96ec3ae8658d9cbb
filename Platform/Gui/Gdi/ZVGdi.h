#pragma once
// GDI under its Win32 names, drawn with cairo and pango into one 32-bit premultiplied bitmap per
// window (unpainted pixels are transparent). GDI writes opaque pixels; right and bottom edges and
// the end point of LineTo are excluded, as on Windows. Fills, 1-pixel and inside-frame frames,
// FrameRect, DrawFocusRect, InvertRect, BitBlt and COLORONCOLOR StretchBlt are pixel-exact;
// HALFTONE stretching, ellipses and text are close, not exact.
//
// Handles of DCs and GDI objects are table slots with generation counters: a deleted or stale
// handle, or one of the wrong kind, fails. A DC keeps its bitmap alive, so a thread may draw
// through GetDC while the window is resized or destroyed (the drawing then goes nowhere).
#include "ZVGuiUser.h"

// Objects.
constexpr DWORD OBJ_PEN = 1;
constexpr DWORD OBJ_BRUSH = 2;
constexpr DWORD OBJ_DC = 3;
constexpr DWORD OBJ_FONT = 6;
constexpr DWORD OBJ_BITMAP = 7;
constexpr DWORD OBJ_REGION = 8;
constexpr DWORD OBJ_MEMDC = 10;

constexpr int WHITE_BRUSH = 0;
constexpr int LTGRAY_BRUSH = 1;
constexpr int GRAY_BRUSH = 2;
constexpr int DKGRAY_BRUSH = 3;
constexpr int BLACK_BRUSH = 4;
constexpr int NULL_BRUSH = 5;
constexpr int HOLLOW_BRUSH = NULL_BRUSH;
constexpr int WHITE_PEN = 6;
constexpr int BLACK_PEN = 7;
constexpr int NULL_PEN = 8;
constexpr int OEM_FIXED_FONT = 10;
constexpr int ANSI_FIXED_FONT = 11;
constexpr int ANSI_VAR_FONT = 12;
constexpr int SYSTEM_FONT = 13;
constexpr int DEVICE_DEFAULT_FONT = 14;
constexpr int SYSTEM_FIXED_FONT = 16;
constexpr int DEFAULT_GUI_FONT = 17;
constexpr int DC_BRUSH = 18;
constexpr int DC_PEN = 19;

// Pens.
constexpr int PS_SOLID = 0;
constexpr int PS_DASH = 1;
constexpr int PS_DOT = 2;
constexpr int PS_DASHDOT = 3;
constexpr int PS_DASHDOTDOT = 4;
constexpr int PS_NULL = 5;
constexpr int PS_INSIDEFRAME = 6;
constexpr int PS_STYLE_MASK = 0x0000000F;
constexpr int PS_ENDCAP_ROUND = 0x00000000;
constexpr int PS_ENDCAP_SQUARE = 0x00000100;
constexpr int PS_ENDCAP_FLAT = 0x00000200;
constexpr int PS_JOIN_ROUND = 0x00000000;
constexpr int PS_JOIN_BEVEL = 0x00001000;
constexpr int PS_JOIN_MITER = 0x00002000;
constexpr int PS_COSMETIC = 0x00000000;
constexpr int PS_GEOMETRIC = 0x00010000;

// Brushes.
constexpr UINT BS_SOLID = 0;
constexpr UINT BS_NULL = 1;
constexpr UINT BS_HOLLOW = BS_NULL;
constexpr UINT BS_HATCHED = 2;
constexpr UINT BS_PATTERN = 3;
constexpr int HS_HORIZONTAL = 0;
constexpr int HS_VERTICAL = 1;
constexpr int HS_FDIAGONAL = 2;
constexpr int HS_BDIAGONAL = 3;
constexpr int HS_CROSS = 4;
constexpr int HS_DIAGCROSS = 5;

// DC attributes.
constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;
constexpr int R2_BLACK = 1;
constexpr int R2_NOTMERGEPEN = 2;
constexpr int R2_MASKNOTPEN = 3;
constexpr int R2_NOTCOPYPEN = 4;
constexpr int R2_MASKPENNOT = 5;
constexpr int R2_NOT = 6;
constexpr int R2_XORPEN = 7;
constexpr int R2_NOTMASKPEN = 8;
constexpr int R2_MASKPEN = 9;
constexpr int R2_NOTXORPEN = 10;
constexpr int R2_NOP = 11;
constexpr int R2_MERGENOTPEN = 12;
constexpr int R2_COPYPEN = 13;
constexpr int R2_MERGEPENNOT = 14;
constexpr int R2_MERGEPEN = 15;
constexpr int R2_WHITE = 16;
constexpr int BLACKONWHITE = 1;
constexpr int WHITEONBLACK = 2;
constexpr int COLORONCOLOR = 3;
constexpr int HALFTONE = 4;
constexpr int STRETCH_ANDSCANS = BLACKONWHITE;
constexpr int STRETCH_ORSCANS = WHITEONBLACK;
constexpr int STRETCH_DELETESCANS = COLORONCOLOR;
constexpr int STRETCH_HALFTONE = HALFTONE;
constexpr int ALTERNATE = 1;
constexpr int WINDING = 2;
constexpr int MM_TEXT = 1;
constexpr COLORREF CLR_INVALID = 0xFFFFFFFFu;

// Raster operations (any ternary code works; these are the named ones).
constexpr DWORD SRCCOPY = 0x00CC0020u;
constexpr DWORD SRCPAINT = 0x00EE0086u;
constexpr DWORD SRCAND = 0x008800C6u;
constexpr DWORD SRCINVERT = 0x00660046u;
constexpr DWORD SRCERASE = 0x00440328u;
constexpr DWORD NOTSRCCOPY = 0x00330008u;
constexpr DWORD NOTSRCERASE = 0x001100A6u;
constexpr DWORD MERGECOPY = 0x00C000CAu;
constexpr DWORD MERGEPAINT = 0x00BB0226u;
constexpr DWORD PATCOPY = 0x00F00021u;
constexpr DWORD PATPAINT = 0x00FB0A09u;
constexpr DWORD PATINVERT = 0x005A0049u;
constexpr DWORD DSTINVERT = 0x00550009u;
constexpr DWORD BLACKNESS = 0x00000042u;
constexpr DWORD WHITENESS = 0x00FF0062u;
constexpr DWORD NOMIRRORBITMAP = 0x80000000u;
constexpr DWORD CAPTUREBLT = 0x40000000u;

// Bitmaps and DIBs. 32-bit DIB sections and CreateCompatibleBitmap bitmaps hold premultiplied
// BGRA; the other layouts are converted at each drawing call.
constexpr DWORD BI_RGB = 0;
constexpr DWORD BI_BITFIELDS = 3;
constexpr UINT DIB_RGB_COLORS = 0;
constexpr UINT DIB_PAL_COLORS = 1;

struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;  // negative: top-down rows
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40, "BITMAPINFOHEADER is 40 bytes");
typedef BITMAPINFOHEADER* LPBITMAPINFOHEADER;

struct RGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
};

struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};
typedef BITMAPINFO* LPBITMAPINFO;

#pragma pack(push, 2)
struct BITMAPFILEHEADER {
    WORD bfType;
    DWORD bfSize;
    WORD bfReserved1;
    WORD bfReserved2;
    DWORD bfOffBits;
};
#pragma pack(pop)
static_assert(sizeof(BITMAPFILEHEADER) == 14, "BITMAPFILEHEADER is 14 bytes");

struct BITMAP {
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    LPVOID bmBits;
};

struct DIBSECTION {
    BITMAP dsBm;
    BITMAPINFOHEADER dsBmih;
    DWORD dsBitfields[3];
    HANDLE dshSection;
    DWORD dsOffset;
};

struct LOGPEN {
    UINT lopnStyle;
    POINT lopnWidth;
    COLORREF lopnColor;
};

struct LOGBRUSH {
    UINT lbStyle;
    COLORREF lbColor;
    ULONG_PTR lbHatch;
};

// Fonts. LOGFONTW keeps the Windows record of 92 bytes, with a UTF-16 face name, since records
// holding it are stored byte for byte.
constexpr int LF_FACESIZE = 32;
struct LOGFONTA {
    LONG lfHeight;  // < 0: character height in pixels; > 0: cell height; 0: the default
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    CHAR lfFaceName[LF_FACESIZE];  // the ANSI code page
};
struct LOGFONTW {
    LONG lfHeight;
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    char16_t lfFaceName[LF_FACESIZE];  // UTF-16
};
static_assert(sizeof(LOGFONTA) == 60, "LOGFONTA is 60 bytes");
static_assert(sizeof(LOGFONTW) == 92, "LOGFONTW is 92 bytes");
typedef LOGFONTA* LPLOGFONTA;
typedef LOGFONTW* LPLOGFONTW;
#if defined(_UNICODE) || defined(UNICODE)
typedef LOGFONTW LOGFONT;
#else
typedef LOGFONTA LOGFONT;
#endif

constexpr LONG FW_DONTCARE = 0;
constexpr LONG FW_THIN = 100;
constexpr LONG FW_LIGHT = 300;
constexpr LONG FW_NORMAL = 400;
constexpr LONG FW_REGULAR = 400;
constexpr LONG FW_MEDIUM = 500;
constexpr LONG FW_SEMIBOLD = 600;
constexpr LONG FW_BOLD = 700;
constexpr LONG FW_EXTRABOLD = 800;
constexpr LONG FW_HEAVY = 900;
constexpr BYTE ANSI_CHARSET = 0;
constexpr BYTE DEFAULT_CHARSET = 1;
constexpr BYTE SYMBOL_CHARSET = 2;
constexpr BYTE GB2312_CHARSET = 134;
constexpr BYTE CHINESEBIG5_CHARSET = 136;
constexpr BYTE OEM_CHARSET = 255;
constexpr BYTE OUT_DEFAULT_PRECIS = 0;
constexpr BYTE OUT_TT_PRECIS = 4;
constexpr BYTE CLIP_DEFAULT_PRECIS = 0;
constexpr BYTE DEFAULT_QUALITY = 0;
constexpr BYTE NONANTIALIASED_QUALITY = 3;
constexpr BYTE ANTIALIASED_QUALITY = 4;
constexpr BYTE CLEARTYPE_QUALITY = 5;
constexpr BYTE DEFAULT_PITCH = 0;
constexpr BYTE FIXED_PITCH = 1;
constexpr BYTE VARIABLE_PITCH = 2;
constexpr BYTE FF_DONTCARE = 0x00;
constexpr BYTE FF_ROMAN = 0x10;
constexpr BYTE FF_SWISS = 0x20;
constexpr BYTE FF_MODERN = 0x30;

struct TEXTMETRICW {
    LONG tmHeight;
    LONG tmAscent;
    LONG tmDescent;
    LONG tmInternalLeading;
    LONG tmExternalLeading;
    LONG tmAveCharWidth;
    LONG tmMaxCharWidth;
    LONG tmWeight;
    LONG tmOverhang;
    LONG tmDigitizedAspectX;
    LONG tmDigitizedAspectY;
    WCHAR tmFirstChar;
    WCHAR tmLastChar;
    WCHAR tmDefaultChar;
    WCHAR tmBreakChar;
    BYTE tmItalic;
    BYTE tmUnderlined;
    BYTE tmStruckOut;
    BYTE tmPitchAndFamily;
    BYTE tmCharSet;
};
struct TEXTMETRICA {
    LONG tmHeight;
    LONG tmAscent;
    LONG tmDescent;
    LONG tmInternalLeading;
    LONG tmExternalLeading;
    LONG tmAveCharWidth;
    LONG tmMaxCharWidth;
    LONG tmWeight;
    LONG tmOverhang;
    LONG tmDigitizedAspectX;
    LONG tmDigitizedAspectY;
    BYTE tmFirstChar;
    BYTE tmLastChar;
    BYTE tmDefaultChar;
    BYTE tmBreakChar;
    BYTE tmItalic;
    BYTE tmUnderlined;
    BYTE tmStruckOut;
    BYTE tmPitchAndFamily;
    BYTE tmCharSet;
};
#if defined(_UNICODE) || defined(UNICODE)
typedef TEXTMETRICW TEXTMETRIC;
#else
typedef TEXTMETRICA TEXTMETRIC;
#endif

// DrawText.
constexpr UINT DT_TOP = 0x00000000;
constexpr UINT DT_LEFT = 0x00000000;
constexpr UINT DT_CENTER = 0x00000001;
constexpr UINT DT_RIGHT = 0x00000002;
constexpr UINT DT_VCENTER = 0x00000004;
constexpr UINT DT_BOTTOM = 0x00000008;
constexpr UINT DT_WORDBREAK = 0x00000010;
constexpr UINT DT_SINGLELINE = 0x00000020;
constexpr UINT DT_EXPANDTABS = 0x00000040;
constexpr UINT DT_TABSTOP = 0x00000080;
constexpr UINT DT_NOCLIP = 0x00000100;
constexpr UINT DT_EXTERNALLEADING = 0x00000200;
constexpr UINT DT_CALCRECT = 0x00000400;
constexpr UINT DT_NOPREFIX = 0x00000800;
constexpr UINT DT_INTERNAL = 0x00001000;
constexpr UINT DT_EDITCONTROL = 0x00002000;
constexpr UINT DT_PATH_ELLIPSIS = 0x00004000;
constexpr UINT DT_END_ELLIPSIS = 0x00008000;
constexpr UINT DT_MODIFYSTRING = 0x00010000;
constexpr UINT DT_RTLREADING = 0x00020000;
constexpr UINT DT_WORD_ELLIPSIS = 0x00040000;
constexpr UINT DT_HIDEPREFIX = 0x00100000;
// TextOut alignment.
constexpr UINT TA_NOUPDATECP = 0;
constexpr UINT TA_UPDATECP = 1;
constexpr UINT TA_LEFT = 0;
constexpr UINT TA_RIGHT = 2;
constexpr UINT TA_CENTER = 6;
constexpr UINT TA_TOP = 0;
constexpr UINT TA_BOTTOM = 8;
constexpr UINT TA_BASELINE = 24;
constexpr UINT ETO_OPAQUE = 0x0002;
constexpr UINT ETO_CLIPPED = 0x0004;

// Regions.
constexpr int RGN_AND = 1;
constexpr int RGN_OR = 2;
constexpr int RGN_XOR = 3;
constexpr int RGN_DIFF = 4;
constexpr int RGN_COPY = 5;
constexpr int ERROR = 0;
constexpr int NULLREGION = 1;
constexpr int SIMPLEREGION = 2;
constexpr int COMPLEXREGION = 3;

// Edges and frame controls.
constexpr UINT BDR_RAISEDOUTER = 0x0001;
constexpr UINT BDR_SUNKENOUTER = 0x0002;
constexpr UINT BDR_RAISEDINNER = 0x0004;
constexpr UINT BDR_SUNKENINNER = 0x0008;
constexpr UINT EDGE_RAISED = BDR_RAISEDOUTER | BDR_RAISEDINNER;
constexpr UINT EDGE_SUNKEN = BDR_SUNKENOUTER | BDR_SUNKENINNER;
constexpr UINT EDGE_ETCHED = BDR_SUNKENOUTER | BDR_RAISEDINNER;
constexpr UINT EDGE_BUMP = BDR_RAISEDOUTER | BDR_SUNKENINNER;
constexpr UINT BF_LEFT = 0x0001;
constexpr UINT BF_TOP = 0x0002;
constexpr UINT BF_RIGHT = 0x0004;
constexpr UINT BF_BOTTOM = 0x0008;
constexpr UINT BF_TOPLEFT = BF_TOP | BF_LEFT;
constexpr UINT BF_BOTTOMRIGHT = BF_BOTTOM | BF_RIGHT;
constexpr UINT BF_RECT = BF_LEFT | BF_TOP | BF_RIGHT | BF_BOTTOM;
constexpr UINT BF_MIDDLE = 0x0800;
constexpr UINT BF_SOFT = 0x1000;
constexpr UINT BF_ADJUST = 0x2000;
constexpr UINT BF_FLAT = 0x4000;
constexpr UINT BF_MONO = 0x8000;
constexpr UINT DFC_CAPTION = 1;
constexpr UINT DFC_MENU = 2;
constexpr UINT DFC_SCROLL = 3;
constexpr UINT DFC_BUTTON = 4;
constexpr UINT DFCS_CAPTIONCLOSE = 0x0000;
constexpr UINT DFCS_MENUCHECK = 0x0001;
constexpr UINT DFCS_SCROLLUP = 0x0000;
constexpr UINT DFCS_SCROLLDOWN = 0x0001;
constexpr UINT DFCS_SCROLLLEFT = 0x0002;
constexpr UINT DFCS_SCROLLRIGHT = 0x0003;
constexpr UINT DFCS_SCROLLCOMBOBOX = 0x0005;
constexpr UINT DFCS_BUTTONCHECK = 0x0000;
constexpr UINT DFCS_BUTTONRADIO = 0x0004;
constexpr UINT DFCS_BUTTON3STATE = 0x0008;
constexpr UINT DFCS_BUTTONPUSH = 0x0010;
constexpr UINT DFCS_INACTIVE = 0x0100;
constexpr UINT DFCS_PUSHED = 0x0200;
constexpr UINT DFCS_CHECKED = 0x0400;
constexpr UINT DFCS_FLAT = 0x4000;
constexpr UINT DFCS_MONO = 0x8000;

// System colours (the classic scheme, fixed). The indexes the window system names already are in
// ZVGuiMessages.h.
constexpr int COLOR_SCROLLBAR = 0;
constexpr int COLOR_BACKGROUND = 1;
constexpr int COLOR_DESKTOP = COLOR_BACKGROUND;
constexpr int COLOR_ACTIVECAPTION = 2;
constexpr int COLOR_INACTIVECAPTION = 3;
constexpr int COLOR_MENU = 4;
constexpr int COLOR_WINDOWFRAME = 6;
constexpr int COLOR_MENUTEXT = 7;
constexpr int COLOR_CAPTIONTEXT = 9;
constexpr int COLOR_ACTIVEBORDER = 10;
constexpr int COLOR_INACTIVEBORDER = 11;
constexpr int COLOR_APPWORKSPACE = 12;
constexpr int COLOR_BTNSHADOW = 16;
constexpr int COLOR_3DSHADOW = COLOR_BTNSHADOW;
constexpr int COLOR_GRAYTEXT = 17;
constexpr int COLOR_INACTIVECAPTIONTEXT = 19;
constexpr int COLOR_BTNHIGHLIGHT = 20;
constexpr int COLOR_BTNHILIGHT = COLOR_BTNHIGHLIGHT;
constexpr int COLOR_3DHIGHLIGHT = COLOR_BTNHIGHLIGHT;
constexpr int COLOR_3DHILIGHT = COLOR_BTNHIGHLIGHT;
constexpr int COLOR_3DDKSHADOW = 21;
constexpr int COLOR_3DLIGHT = 22;
constexpr int COLOR_INFOTEXT = 23;
constexpr int COLOR_INFOBK = 24;
constexpr int COLOR_HOTLIGHT = 26;
constexpr int COLOR_GRADIENTACTIVECAPTION = 27;
constexpr int COLOR_GRADIENTINACTIVECAPTION = 28;
constexpr int COLOR_MENUHILIGHT = 29;
constexpr int COLOR_MENUBAR = 30;

// Device capabilities (one 96-DPI, 32-bit screen).
constexpr int HORZSIZE = 4;
constexpr int VERTSIZE = 6;
constexpr int HORZRES = 8;
constexpr int VERTRES = 10;
constexpr int BITSPIXEL = 12;
constexpr int PLANES = 14;
constexpr int NUMCOLORS = 24;
constexpr int LOGPIXELSX = 88;
constexpr int LOGPIXELSY = 90;

// Layered windows.
struct BLENDFUNCTION {
    BYTE BlendOp;
    BYTE BlendFlags;
    BYTE SourceConstantAlpha;
    BYTE AlphaFormat;
};
typedef BLENDFUNCTION* PBLENDFUNCTION;
constexpr BYTE AC_SRC_OVER = 0x00;
constexpr BYTE AC_SRC_ALPHA = 0x01;
constexpr DWORD ULW_COLORKEY = 0x00000001u;
constexpr DWORD ULW_ALPHA = 0x00000002u;
constexpr DWORD ULW_OPAQUE = 0x00000004u;

// Icons and images from a module's resources: res/<id>.<ext> in the module's folder (PNG, BMP or
// ICO content; bitmaps .bmp, icons .ico or .png).
constexpr UINT IMAGE_BITMAP = 0;
constexpr UINT IMAGE_ICON = 1;
constexpr UINT IMAGE_CURSOR = 2;
constexpr UINT LR_DEFAULTCOLOR = 0x00000000;
constexpr UINT LR_LOADFROMFILE = 0x00000010;
constexpr UINT LR_CREATEDIBSECTION = 0x00002000;
constexpr UINT LR_DEFAULTSIZE = 0x00000040;
constexpr UINT LR_SHARED = 0x00008000;
constexpr UINT DI_MASK = 0x0001;
constexpr UINT DI_IMAGE = 0x0002;
constexpr UINT DI_NORMAL = 0x0003;

struct ICONINFO {
    BOOL fIcon;
    DWORD xHotspot;
    DWORD yHotspot;
    HBITMAP hbmMask;
    HBITMAP hbmColor;
};
typedef ICONINFO* PICONINFO;

extern "C" {

// Device contexts. GetDC of a dead window is NULL. A window DC draws in client coordinates
// (GetWindowDC: window coordinates), clipped to the window region. BeginPaint's DC is also
// clipped to the update rectangle.
ZV_GUI_API HDC GetDC(HWND hWnd);
ZV_GUI_API HDC GetWindowDC(HWND hWnd);
ZV_GUI_API HDC GetDCEx(HWND hWnd, HRGN hrgnClip, DWORD flags);
ZV_GUI_API int ReleaseDC(HWND hWnd, HDC hDC);
ZV_GUI_API HWND WindowFromDC(HDC hDC);
// A memory DC starts with a 1 x 1 monochrome stock bitmap selected, as on Windows.
ZV_GUI_API HDC CreateCompatibleDC(HDC hdc);
ZV_GUI_API BOOL DeleteDC(HDC hdc);
ZV_GUI_API int SaveDC(HDC hdc);
ZV_GUI_API BOOL RestoreDC(HDC hdc, int nSavedDC);
ZV_GUI_API int GetDeviceCaps(HDC hdc, int index);

// Objects.
ZV_GUI_API HPEN CreatePen(int iStyle, int cWidth, COLORREF color);
ZV_GUI_API HPEN CreatePenIndirect(const LOGPEN* plpen);
ZV_GUI_API HPEN ExtCreatePen(DWORD iPenStyle, DWORD cWidth, const LOGBRUSH* plbrush, DWORD cStyle,
                             const DWORD* pstyle);
ZV_GUI_API HBRUSH CreateSolidBrush(COLORREF color);
ZV_GUI_API HBRUSH CreateHatchBrush(int iHatch, COLORREF color);
ZV_GUI_API HBRUSH CreatePatternBrush(HBITMAP hbm);
ZV_GUI_API HBRUSH CreateBrushIndirect(const LOGBRUSH* plbrush);
ZV_GUI_API HFONT CreateFontIndirectW(const LOGFONTW* lplf);
ZV_GUI_API HFONT CreateFontIndirectA(const LOGFONTA* lplf);
ZV_GUI_API HFONT CreateFontW(int cHeight, int cWidth, int cEscapement, int cOrientation, int cWeight,
                             DWORD bItalic, DWORD bUnderline, DWORD bStrikeOut, DWORD iCharSet,
                             DWORD iOutPrecision, DWORD iClipPrecision, DWORD iQuality, DWORD iPitchAndFamily,
                             LPCWSTR pszFaceName);
ZV_GUI_API HFONT CreateFontA(int cHeight, int cWidth, int cEscapement, int cOrientation, int cWeight,
                             DWORD bItalic, DWORD bUnderline, DWORD bStrikeOut, DWORD iCharSet,
                             DWORD iOutPrecision, DWORD iClipPrecision, DWORD iQuality, DWORD iPitchAndFamily,
                             LPCSTR pszFaceName);
ZV_GUI_API HBITMAP CreateCompatibleBitmap(HDC hdc, int cx, int cy);  // opaque black
ZV_GUI_API HBITMAP CreateBitmap(int nWidth, int nHeight, UINT nPlanes, UINT nBitCount, const void* lpBits);
// 24- and 32-bit BI_RGB (and 32-bit BI_BITFIELDS) sections; the bits start zeroed.
ZV_GUI_API HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO* pbmi, UINT usage, void** ppvBits,
                                    HANDLE hSection, DWORD offset);
ZV_GUI_API HBITMAP CreateDIBitmap(HDC hdc, const BITMAPINFOHEADER* pbmih, DWORD flInit, const void* pjBits,
                                  const BITMAPINFO* pbmi, UINT iUsage);
ZV_GUI_API HGDIOBJ GetStockObject(int i);
// NULL for a stale or wrong-kind handle; a region selects as a clip and answers its kind.
ZV_GUI_API HGDIOBJ SelectObject(HDC hdc, HGDIOBJ h);
ZV_GUI_API HGDIOBJ GetCurrentObject(HDC hdc, UINT type);
ZV_GUI_API BOOL DeleteObject(HGDIOBJ ho);
ZV_GUI_API DWORD GetObjectType(HGDIOBJ h);
ZV_GUI_API int GetObjectW(HGDIOBJ h, int c, LPVOID pv);
ZV_GUI_API int GetObjectA(HGDIOBJ h, int c, LPVOID pv);
ZV_GUI_API BOOL UnrealizeObject(HGDIOBJ h);
ZV_GUI_API COLORREF SetDCBrushColor(HDC hdc, COLORREF color);
ZV_GUI_API COLORREF SetDCPenColor(HDC hdc, COLORREF color);

// Attributes.
ZV_GUI_API COLORREF SetTextColor(HDC hdc, COLORREF color);
ZV_GUI_API COLORREF GetTextColor(HDC hdc);
ZV_GUI_API COLORREF SetBkColor(HDC hdc, COLORREF color);
ZV_GUI_API COLORREF GetBkColor(HDC hdc);
ZV_GUI_API int SetBkMode(HDC hdc, int mode);
ZV_GUI_API int GetBkMode(HDC hdc);
ZV_GUI_API int SetROP2(HDC hdc, int rop2);
ZV_GUI_API int GetROP2(HDC hdc);
ZV_GUI_API int SetStretchBltMode(HDC hdc, int mode);
ZV_GUI_API int GetStretchBltMode(HDC hdc);
ZV_GUI_API int SetPolyFillMode(HDC hdc, int mode);
ZV_GUI_API UINT SetTextAlign(HDC hdc, UINT align);
ZV_GUI_API UINT GetTextAlign(HDC hdc);
ZV_GUI_API int SetMapMode(HDC hdc, int mode);
ZV_GUI_API BOOL SetBrushOrgEx(HDC hdc, int x, int y, LPPOINT lppt);
ZV_GUI_API BOOL SetViewportOrgEx(HDC hdc, int x, int y, LPPOINT lppt);
ZV_GUI_API BOOL OffsetViewportOrgEx(HDC hdc, int x, int y, LPPOINT lppt);
ZV_GUI_API BOOL GetViewportOrgEx(HDC hdc, LPPOINT lppoint);
ZV_GUI_API BOOL SetWindowOrgEx(HDC hdc, int x, int y, LPPOINT lppt);
ZV_GUI_API BOOL GetCurrentPositionEx(HDC hdc, LPPOINT lppt);

// Clipping, in device coordinates (client coordinates for a client DC).
ZV_GUI_API int SelectClipRgn(HDC hdc, HRGN hrgn);
ZV_GUI_API int ExtSelectClipRgn(HDC hdc, HRGN hrgn, int mode);
ZV_GUI_API int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom);
ZV_GUI_API int ExcludeClipRect(HDC hdc, int left, int top, int right, int bottom);
ZV_GUI_API int GetClipBox(HDC hdc, LPRECT lprect);
ZV_GUI_API int GetClipRgn(HDC hdc, HRGN hrgn);
ZV_GUI_API BOOL PtVisible(HDC hdc, int x, int y);

// Lines and shapes (the pen outlines, the brush fills).
ZV_GUI_API BOOL MoveToEx(HDC hdc, int x, int y, LPPOINT lppt);
ZV_GUI_API BOOL LineTo(HDC hdc, int x, int y);
ZV_GUI_API BOOL Polyline(HDC hdc, const POINT* apt, int cpt);
ZV_GUI_API BOOL PolylineTo(HDC hdc, const POINT* apt, DWORD cpt);
ZV_GUI_API BOOL Polygon(HDC hdc, const POINT* apt, int cpt);
ZV_GUI_API BOOL PolyPolygon(HDC hdc, const POINT* apt, const INT* asz, int csz);
ZV_GUI_API BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom);
ZV_GUI_API BOOL RoundRect(HDC hdc, int left, int top, int right, int bottom, int width, int height);
ZV_GUI_API BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom);
ZV_GUI_API BOOL Arc(HDC hdc, int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4);
ZV_GUI_API BOOL Pie(HDC hdc, int left, int top, int right, int bottom, int xr1, int yr1, int xr2, int yr2);
ZV_GUI_API COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color);
ZV_GUI_API BOOL SetPixelV(HDC hdc, int x, int y, COLORREF color);
ZV_GUI_API COLORREF GetPixel(HDC hdc, int x, int y);

// Rectangles. A brush argument may be a system colour index + 1, as on Windows.
ZV_GUI_API int FillRect(HDC hDC, const RECT* lprc, HBRUSH hbr);
ZV_GUI_API int FrameRect(HDC hDC, const RECT* lprc, HBRUSH hbr);
ZV_GUI_API BOOL InvertRect(HDC hDC, const RECT* lprc);
// XOR of a dotted frame: drawing it twice restores the pixels.
ZV_GUI_API BOOL DrawFocusRect(HDC hDC, const RECT* lprc);
ZV_GUI_API BOOL DrawEdge(HDC hdc, LPRECT qrc, UINT edge, UINT grfFlags);
ZV_GUI_API BOOL DrawFrameControl(HDC hdc, LPRECT lprc, UINT uType, UINT uState);
ZV_GUI_API BOOL FillRgn(HDC hdc, HRGN hrgn, HBRUSH hbr);
ZV_GUI_API BOOL FrameRgn(HDC hdc, HRGN hrgn, HBRUSH hbr, int w, int h);
ZV_GUI_API BOOL PaintRgn(HDC hdc, HRGN hrgn);
ZV_GUI_API BOOL InvertRgn(HDC hdc, HRGN hrgn);

// Bit transfers. The source alpha is copied by SRCCOPY; other operations give opaque pixels.
ZV_GUI_API BOOL PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop);
ZV_GUI_API BOOL BitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop);
ZV_GUI_API BOOL StretchBlt(HDC hdcDest, int xDest, int yDest, int wDest, int hDest, HDC hdcSrc, int xSrc,
                           int ySrc, int wSrc, int hSrc, DWORD rop);
ZV_GUI_API BOOL TransparentBlt(HDC hdcDest, int xoriginDest, int yoriginDest, int wDest, int hDest,
                               HDC hdcSrc, int xoriginSrc, int yoriginSrc, int wSrc, int hSrc,
                               UINT crTransparent);
// AC_SRC_ALPHA expects premultiplied source pixels.
ZV_GUI_API BOOL AlphaBlend(HDC hdcDest, int xoriginDest, int yoriginDest, int wDest, int hDest, HDC hdcSrc,
                           int xoriginSrc, int yoriginSrc, int wSrc, int hSrc, BLENDFUNCTION ftn);
// 24- and 32-bit BI_RGB sources (the fourth byte is ignored), either row order; the result is
// opaque. Returns the number of scan lines copied, 0 on failure.
ZV_GUI_API int StretchDIBits(HDC hdc, int xDest, int yDest, int DestWidth, int DestHeight, int xSrc, int ySrc,
                             int SrcWidth, int SrcHeight, const void* lpBits, const BITMAPINFO* lpbmi,
                             UINT iUsage, DWORD rop);
ZV_GUI_API int SetDIBitsToDevice(HDC hdc, int xDest, int yDest, DWORD w, DWORD h, int xSrc, int ySrc,
                                 UINT StartScan, UINT cLines, const void* lpvBits, const BITMAPINFO* lpbmi,
                                 UINT ColorUse);
ZV_GUI_API int GetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT cLines, LPVOID lpvBits, LPBITMAPINFO lpbmi,
                         UINT usage);
ZV_GUI_API int SetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT cLines, const void* lpBits,
                         const BITMAPINFO* lpbmi, UINT ColorUse);
ZV_GUI_API LONG GetBitmapBits(HBITMAP hbit, LONG cb, LPVOID lpvBits);
ZV_GUI_API BOOL GdiFlush();

// Text. The A forms take the ANSI code page. Fonts map Chinese faces (宋体, 黑体, 微软雅黑 ...)
// to WenQuanYi Zen Hei and Latin faces to DejaVu, from a private font set, so that text renders
// the same on every machine.
ZV_GUI_API int DrawTextW(HDC hdc, LPCWSTR lpchText, int cchText, LPRECT lprc, UINT format);
ZV_GUI_API int DrawTextA(HDC hdc, LPCSTR lpchText, int cchText, LPRECT lprc, UINT format);
ZV_GUI_API BOOL TextOutW(HDC hdc, int x, int y, LPCWSTR lpString, int c);
ZV_GUI_API BOOL TextOutA(HDC hdc, int x, int y, LPCSTR lpString, int c);
ZV_GUI_API BOOL ExtTextOutW(HDC hdc, int x, int y, UINT options, const RECT* lprect, LPCWSTR lpString, UINT c,
                            const INT* lpDx);
ZV_GUI_API BOOL ExtTextOutA(HDC hdc, int x, int y, UINT options, const RECT* lprect, LPCSTR lpString, UINT c,
                            const INT* lpDx);
ZV_GUI_API BOOL GetTextExtentPoint32W(HDC hdc, LPCWSTR lpString, int c, LPSIZE psizl);
ZV_GUI_API BOOL GetTextExtentPoint32A(HDC hdc, LPCSTR lpString, int c, LPSIZE psizl);
ZV_GUI_API BOOL GetTextMetricsW(HDC hdc, TEXTMETRICW* lptm);
ZV_GUI_API BOOL GetTextMetricsA(HDC hdc, TEXTMETRICA* lptm);
ZV_GUI_API int GetTextFaceW(HDC hdc, int c, LPWSTR lpName);

// Regions.
ZV_GUI_API HRGN CreateRectRgn(int x1, int y1, int x2, int y2);
ZV_GUI_API HRGN CreateRectRgnIndirect(const RECT* lprect);
ZV_GUI_API HRGN CreateRoundRectRgn(int x1, int y1, int x2, int y2, int w, int h);
ZV_GUI_API HRGN CreateEllipticRgn(int x1, int y1, int x2, int y2);
ZV_GUI_API HRGN CreateEllipticRgnIndirect(const RECT* lprect);
ZV_GUI_API HRGN CreatePolygonRgn(const POINT* pptl, int cPoint, int iMode);
ZV_GUI_API int CombineRgn(HRGN hrgnDst, HRGN hrgnSrc1, HRGN hrgnSrc2, int iMode);
ZV_GUI_API BOOL SetRectRgn(HRGN hrgn, int left, int top, int right, int bottom);
ZV_GUI_API int OffsetRgn(HRGN hrgn, int x, int y);
ZV_GUI_API int GetRgnBox(HRGN hrgn, LPRECT lprc);
ZV_GUI_API BOOL PtInRegion(HRGN hrgn, int x, int y);
ZV_GUI_API BOOL RectInRegion(HRGN hrgn, const RECT* lprect);
ZV_GUI_API BOOL EqualRgn(HRGN hrgn1, HRGN hrgn2);
// The window owns the region from then on (a later DeleteObject of it fails); NULL removes it.
// The region is in window coordinates and clips drawing, composing and hit tests.
ZV_GUI_API int SetWindowRgn(HWND hWnd, HRGN hRgn, BOOL bRedraw);
ZV_GUI_API int GetWindowRgn(HWND hWnd, HRGN hRgn);
ZV_GUI_API BOOL InvalidateRgn(HWND hWnd, HRGN hRgn, BOOL bErase);

// Layered windows: the picture of hdcSrc at pptSrc (size psize, premultiplied alpha with
// ULW_ALPHA and AC_SRC_ALPHA) becomes the window's; pptDst and psize move and size it.
ZV_GUI_API BOOL UpdateLayeredWindow(HWND hWnd, HDC hdcDst, POINT* pptDst, SIZE* psize, HDC hdcSrc,
                                    POINT* pptSrc, COLORREF crKey, BLENDFUNCTION* pblend, DWORD dwFlags);

// System colours and their brushes (stock, never deleted).
ZV_GUI_API DWORD GetSysColor(int nIndex);
ZV_GUI_API HBRUSH GetSysColorBrush(int nIndex);

// Icons and resource images. A missing resource gives NULL.
ZV_GUI_API HBITMAP LoadBitmapW(HINSTANCE hInstance, LPCWSTR lpBitmapName);
ZV_GUI_API HBITMAP LoadBitmapA(HINSTANCE hInstance, LPCSTR lpBitmapName);
ZV_GUI_API HANDLE LoadImageW(HINSTANCE hInst, LPCWSTR name, UINT type, int cx, int cy, UINT fuLoad);
ZV_GUI_API HANDLE LoadImageA(HINSTANCE hInst, LPCSTR name, UINT type, int cx, int cy, UINT fuLoad);
ZV_GUI_API HICON CreateIconIndirect(PICONINFO piconinfo);
ZV_GUI_API BOOL GetIconInfo(HICON hIcon, PICONINFO piconinfo);
ZV_GUI_API HICON CopyIcon(HICON hIcon);
ZV_GUI_API BOOL DestroyIcon(HICON hIcon);
ZV_GUI_API BOOL DrawIcon(HDC hDC, int X, int Y, HICON hIcon);
ZV_GUI_API BOOL DrawIconEx(HDC hdc, int xLeft, int yTop, HICON hIcon, int cxWidth, int cyWidth,
                           UINT istepIfAniCur, HBRUSH hbrFlickerFreeDraw, UINT diFlags);

// The compositor. SaveWindowPng writes a window with its children (32-bit with alpha: unpainted
// pixels stay transparent); SaveScreenPng a desktop rectangle as it is seen, with every top-level
// window, popup and overlay (NULL: the whole screen). Windows of the calling thread with a
// pending WM_PAINT are painted first. FALSE when the window is dead or the file cannot be written.
ZV_GUI_API BOOL SaveWindowPng(HWND hWnd, const char* path);
ZV_GUI_API BOOL SaveScreenPng(const RECT* rect, const char* path);
// The same pictures into memory, premultiplied BGRA rows of `stride` bytes: the window (size of its
// window rectangle) or the desktop rectangle (opaque). For the presenter and for tests.
ZV_GUI_API BOOL ZVGui_ComposeWindow(HWND hWnd, void* bgra, int width, int height, int stride);
ZV_GUI_API BOOL ZVGui_ComposeScreen(const RECT* rect, void* bgra, int stride);

// Images by content: JPEG, PNG, 24- and 32-bit BMP and ICO (of such a BMP or a PNG), at most 16384
// pixels a side; pixel memory is taken only once the size passed that check. On success
// *pixels gets width x height premultiplied BGRA pixels (free them with ZVGui_FreeImage) and
// *hasAlpha whether any pixel is not opaque. Results are ZVGUI_IMAGE_*. A JPEG of more than 500
// progressive scans, or whose data the decoder can only warn about, is corrupt.
enum ZVGuiImageResult {
    ZVGUI_IMAGE_OK = 0,
    ZVGUI_IMAGE_UNKNOWN_FORMAT = 1,
    ZVGUI_IMAGE_CORRUPT = 2,
    ZVGUI_IMAGE_TOO_LARGE = 3,
    ZVGUI_IMAGE_NO_MEMORY = 4,
    ZVGUI_IMAGE_IO = 5,
    ZVGUI_IMAGE_TOO_SLOW = 6,  // past the calling thread's decoding limit
};
// Bounds the time of the picture decoding that the calling thread does from now on: a decode
// (also of CImage, GDI+ and LoadImage) still running `ms` milliseconds from now, or begun after,
// ends with ZVGUI_IMAGE_TOO_SLOW. 0 lifts the bound. For callers whose pictures come from outside.
ZV_GUI_API void ZVGui_LimitImageDecoding(DWORD ms);
// Whether the calling thread's decoding is bounded, and then in *msLeft the milliseconds to its
// limit (0 once passed): for a library that bounds a decode of its own and gives the host's back.
ZV_GUI_API BOOL ZVGui_ImageDecodingLeft(DWORD* msLeft);
ZV_GUI_API int ZVGui_DecodeImage(const void* data, size_t size, int* width, int* height, BOOL* hasAlpha,
                                 DWORD** pixels);
// The same for a file: opened once without waiting, and only a plain file no larger than the
// largest picture could need is read (ZVGUI_IMAGE_IO, ZVGUI_IMAGE_TOO_LARGE otherwise).
ZV_GUI_API int ZVGui_DecodeImageFile(const char* path, int* width, int* height, BOOL* hasAlpha, DWORD** pixels);
ZV_GUI_API void ZVGui_FreeImage(DWORD* pixels);
// The same, decoded straight into a new 32-bit top-down DIB section (premultiplied BGRA, opaque
// pixels where *hasAlpha is FALSE) that the caller deletes with DeleteObject; *bits its rows of
// width x 4 bytes. Nothing is copied or cleared after the decode, and the thread's decoding limit
// holds to the end.
ZV_GUI_API int ZVGui_DecodeImageBitmap(const void* data, size_t size, int* width, int* height, BOOL* hasAlpha,
                                       HBITMAP* bitmap, void** bits);
ZV_GUI_API int ZVGui_DecodeImageFileBitmap(const char* path, int* width, int* height, BOOL* hasAlpha,
                                           HBITMAP* bitmap, void** bits);
// The size a picture's headers give, checked as ZVGui_DecodeImage checks it, without decoding its
// pixels: for callers that refuse large pictures before any pixel memory is taken.
ZV_GUI_API int ZVGui_ImageSize(const void* data, size_t size, int* width, int* height);
// Writes premultiplied BGRA pixels to a file whose extension picks the format: .png, .bmp (24-bit,
// or 32-bit when alpha is kept), .jpg/.jpeg (quality 0..100, alpha dropped).
ZV_GUI_API int ZVGui_EncodeImageFile(const char* path, const DWORD* pixels, int width, int height, int stride,
                                     BOOL keepAlpha, int jpegQuality);

// Draws a classic scroll bar into a DC (the non-client painter and the scroll bar control use it):
// arrows, track and a thumb at pos within [min, max] showing page. disabled greys it.
ZV_GUI_API void ZVGui_DrawScrollBar(HDC hdc, const RECT* rc, BOOL vertical, int min, int max, int page,
                                    int pos, BOOL disabled);

}  // extern "C"

// Resources and global memory, as far as resource loading needs them. Types name the file
// extension: RT_BITMAP .bmp, RT_ICON/RT_GROUP_ICON .ico, a text type its lower-case name (L"PNG":
// .png).
typedef HANDLE HGLOBAL;
struct HRSRC__;
typedef HRSRC__* HRSRC;
#define RT_BITMAP MAKEINTRESOURCEW(2)
#define RT_ICON MAKEINTRESOURCEW(3)
#define RT_RCDATA MAKEINTRESOURCEW(10)
#define RT_GROUP_ICON MAKEINTRESOURCEW(14)
constexpr UINT GMEM_FIXED = 0x0000;
constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT GMEM_ZEROINIT = 0x0040;
constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;
constexpr UINT GPTR = GMEM_FIXED | GMEM_ZEROINIT;

typedef LONG HRESULT;
constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)

struct GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
};
typedef GUID CLSID;
inline bool operator==(const GUID& a, const GUID& b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
    for (int i = 0; i < 8; ++i) {
        if (a.Data4[i] != b.Data4[i]) return false;
    }
    return true;
}
constexpr GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

// A byte stream of COM shape, as far as image loading uses one.
struct IStream {
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
    virtual HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) = 0;
    virtual HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) = 0;
    // origin: 0 set, 1 current, 2 end.
    virtual HRESULT Seek(LONGLONG move, DWORD origin, ULONGLONG* newPosition) = 0;

protected:
    virtual ~IStream() = default;
};
typedef IStream* LPSTREAM;

extern "C" {
ZV_GUI_API HRSRC FindResourceW(HMODULE hModule, LPCWSTR lpName, LPCWSTR lpType);
ZV_GUI_API HRSRC FindResourceA(HMODULE hModule, LPCSTR lpName, LPCSTR lpType);
ZV_GUI_API HGLOBAL LoadResource(HMODULE hModule, HRSRC hResInfo);
ZV_GUI_API LPVOID LockResource(HGLOBAL hResData);
ZV_GUI_API DWORD SizeofResource(HMODULE hModule, HRSRC hResInfo);
ZV_GUI_API BOOL FreeResource(HGLOBAL hResData);
ZV_GUI_API HGLOBAL GlobalAlloc(UINT uFlags, SIZE_T dwBytes);
ZV_GUI_API LPVOID GlobalLock(HGLOBAL hMem);
ZV_GUI_API BOOL GlobalUnlock(HGLOBAL hMem);
ZV_GUI_API SIZE_T GlobalSize(HGLOBAL hMem);
ZV_GUI_API HGLOBAL GlobalFree(HGLOBAL hMem);
// With fDeleteOnRelease the stream frees the block when its last reference goes.
ZV_GUI_API HRESULT CreateStreamOnHGlobal(HGLOBAL hGlobal, BOOL fDeleteOnRelease, LPSTREAM* ppstm);
}

// Width-neutral names.
inline int DrawText(HDC h, LPCWSTR s, int n, LPRECT r, UINT f) {
    return DrawTextW(h, s, n, r, f);
}
inline int DrawText(HDC h, LPCSTR s, int n, LPRECT r, UINT f) {
    return DrawTextA(h, s, n, r, f);
}
inline BOOL TextOut(HDC h, int x, int y, LPCWSTR s, int n) {
    return TextOutW(h, x, y, s, n);
}
inline BOOL TextOut(HDC h, int x, int y, LPCSTR s, int n) {
    return TextOutA(h, x, y, s, n);
}
inline BOOL ExtTextOut(HDC h, int x, int y, UINT o, const RECT* r, LPCWSTR s, UINT n, const INT* dx) {
    return ExtTextOutW(h, x, y, o, r, s, n, dx);
}
inline BOOL ExtTextOut(HDC h, int x, int y, UINT o, const RECT* r, LPCSTR s, UINT n, const INT* dx) {
    return ExtTextOutA(h, x, y, o, r, s, n, dx);
}
inline BOOL GetTextExtentPoint32(HDC h, LPCWSTR s, int n, LPSIZE z) {
    return GetTextExtentPoint32W(h, s, n, z);
}
inline BOOL GetTextExtentPoint32(HDC h, LPCSTR s, int n, LPSIZE z) {
    return GetTextExtentPoint32A(h, s, n, z);
}
inline BOOL GetTextMetrics(HDC h, TEXTMETRICW* m) {
    return GetTextMetricsW(h, m);
}
inline BOOL GetTextMetrics(HDC h, TEXTMETRICA* m) {
    return GetTextMetricsA(h, m);
}
inline HFONT CreateFontIndirect(const LOGFONTW* f) {
    return CreateFontIndirectW(f);
}
inline HFONT CreateFontIndirect(const LOGFONTA* f) {
    return CreateFontIndirectA(f);
}
inline HFONT CreateFont(int h, int w, int e, int o, int wt, DWORD i, DWORD u, DWORD s, DWORD cs, DWORD op,
                        DWORD cp, DWORD q, DWORD pf, LPCWSTR face) {
    return CreateFontW(h, w, e, o, wt, i, u, s, cs, op, cp, q, pf, face);
}
inline HFONT CreateFont(int h, int w, int e, int o, int wt, DWORD i, DWORD u, DWORD s, DWORD cs, DWORD op,
                        DWORD cp, DWORD q, DWORD pf, LPCSTR face) {
    return CreateFontA(h, w, e, o, wt, i, u, s, cs, op, cp, q, pf, face);
}
inline int GetObject(HGDIOBJ h, int c, LPVOID p) {
    return GetObjectW(h, c, p);
}
inline HBITMAP LoadBitmap(HINSTANCE i, LPCWSTR n) {
    return LoadBitmapW(i, n);
}
inline HBITMAP LoadBitmap(HINSTANCE i, LPCSTR n) {
    return LoadBitmapA(i, n);
}
inline HANDLE LoadImage(HINSTANCE i, LPCWSTR n, UINT t, int cx, int cy, UINT f) {
    return LoadImageW(i, n, t, cx, cy, f);
}
inline HANDLE LoadImage(HINSTANCE i, LPCSTR n, UINT t, int cx, int cy, UINT f) {
    return LoadImageA(i, n, t, cx, cy, f);
}
inline HRSRC FindResource(HMODULE m, LPCWSTR n, LPCWSTR t) {
    return FindResourceW(m, n, t);
}
inline HRSRC FindResource(HMODULE m, LPCSTR n, LPCSTR t) {
    return FindResourceA(m, n, t);
}

// Face names of LOGFONTW are UTF-16: these copy between them and wide text (faces are in the
// basic plane, so one unit is one character; longer names are cut at 31).
inline void ZVSetFaceName(LOGFONTW* lf, LPCWSTR face) {
    int i = 0;
    for (; face && face[i] && i < LF_FACESIZE - 1; ++i) lf->lfFaceName[i] = static_cast<char16_t>(face[i]);
    for (; i < LF_FACESIZE; ++i) lf->lfFaceName[i] = 0;
}
inline int ZVGetFaceName(const LOGFONTW* lf, LPWSTR out, int max) {
    int i = 0;
    for (; i < LF_FACESIZE && lf->lfFaceName[i] && i < max - 1; ++i) out[i] = lf->lfFaceName[i];
    if (max > 0) out[i] = 0;
    return i;
}
