#pragma once
// The colour, font and folder dialogs. None of them blocks: each is handed to the modal responder
// (ZVGUI_MODAL_COLOR, ZVGUI_MODAL_FONT, ZVGUI_MODAL_FOLDER). Unscripted, the colour and font
// dialogs answer OK with their initial value and the folder dialog is cancelled. A script answers
// IDOK or IDCANCEL and may first choose the value with ZVGui_AnswerColor, ZVGui_AnswerFont or
// ZVGui_AnswerFolder. The folder dialog is a live window while its script runs (info->hwnd), so
// the caller's callback can set its title and status text.
#include "ZVGuiUser.h"

struct LOGFONTW;
struct LOGFONTA;

// Colour dialog.
constexpr DWORD CC_RGBINIT = 0x00000001u;
constexpr DWORD CC_FULLOPEN = 0x00000002u;
constexpr DWORD CC_PREVENTFULLOPEN = 0x00000004u;
constexpr DWORD CC_SHOWHELP = 0x00000008u;
constexpr DWORD CC_ENABLEHOOK = 0x00000010u;
constexpr DWORD CC_SOLIDCOLOR = 0x00000080u;
constexpr DWORD CC_ANYCOLOR = 0x00000100u;
typedef UINT_PTR(CALLBACK* LPCCHOOKPROC)(HWND, UINT, WPARAM, LPARAM);
struct CHOOSECOLORW {
    DWORD lStructSize;
    HWND hwndOwner;
    HWND hInstance;
    COLORREF rgbResult;
    COLORREF* lpCustColors;  // 16 custom colours
    DWORD Flags;
    LPARAM lCustData;
    LPCCHOOKPROC lpfnHook;
    LPCWSTR lpTemplateName;
};
typedef CHOOSECOLORW CHOOSECOLOR;
typedef CHOOSECOLORW* LPCHOOSECOLORW;

// Font dialog.
constexpr DWORD CF_SCREENFONTS = 0x00000001u;
constexpr DWORD CF_PRINTERFONTS = 0x00000002u;
constexpr DWORD CF_BOTH = CF_SCREENFONTS | CF_PRINTERFONTS;
constexpr DWORD CF_SHOWHELP = 0x00000004u;
constexpr DWORD CF_ENABLEHOOK = 0x00000008u;
constexpr DWORD CF_INITTOLOGFONTSTRUCT = 0x00000040u;
constexpr DWORD CF_USESTYLE = 0x00000080u;
constexpr DWORD CF_EFFECTS = 0x00000100u;
constexpr DWORD CF_APPLY = 0x00000200u;
constexpr DWORD CF_NOVECTORFONTS = 0x00000800u;
constexpr DWORD CF_LIMITSIZE = 0x00002000u;
constexpr DWORD CF_FIXEDPITCHONLY = 0x00004000u;
constexpr DWORD CF_FORCEFONTEXIST = 0x00010000u;
constexpr DWORD CF_SCALABLEONLY = 0x00020000u;
constexpr DWORD CF_TTONLY = 0x00040000u;
constexpr WORD SCREEN_FONTTYPE = 0x2000;
typedef UINT_PTR(CALLBACK* LPCFHOOKPROC)(HWND, UINT, WPARAM, LPARAM);
struct CHOOSEFONTW {
    DWORD lStructSize;
    HWND hwndOwner;
    HDC hDC;
    LOGFONTW* lpLogFont;
    INT iPointSize;  // tenths of a point, set on OK
    DWORD Flags;
    COLORREF rgbColors;  // with CF_EFFECTS
    LPARAM lCustData;
    LPCFHOOKPROC lpfnHook;
    LPCWSTR lpTemplateName;
    HINSTANCE hInstance;
    LPWSTR lpszStyle;
    WORD nFontType;
    WORD ___MISSING_ALIGNMENT__;
    INT nSizeMin;
    INT nSizeMax;
};
struct CHOOSEFONTA {
    DWORD lStructSize;
    HWND hwndOwner;
    HDC hDC;
    LOGFONTA* lpLogFont;
    INT iPointSize;
    DWORD Flags;
    COLORREF rgbColors;
    LPARAM lCustData;
    LPCFHOOKPROC lpfnHook;
    LPCSTR lpTemplateName;
    HINSTANCE hInstance;
    LPSTR lpszStyle;
    WORD nFontType;
    WORD ___MISSING_ALIGNMENT__;
    INT nSizeMin;
    INT nSizeMax;
};

// Folder dialog. An item id list is an opaque block holding a path; free it with CoTaskMemFree.
struct ITEMIDLIST;
typedef ITEMIDLIST* LPITEMIDLIST;
typedef const ITEMIDLIST* LPCITEMIDLIST;
typedef ITEMIDLIST* PIDLIST_ABSOLUTE;
typedef const ITEMIDLIST* PCIDLIST_ABSOLUTE;
constexpr UINT BIF_RETURNONLYFSDIRS = 0x00000001;
constexpr UINT BIF_DONTGOBELOWDOMAIN = 0x00000002;
constexpr UINT BIF_STATUSTEXT = 0x00000004;
constexpr UINT BIF_EDITBOX = 0x00000010;
constexpr UINT BIF_VALIDATE = 0x00000020;
constexpr UINT BIF_NEWDIALOGSTYLE = 0x00000040;
constexpr UINT BIF_USENEWUI = BIF_EDITBOX | BIF_NEWDIALOGSTYLE;
constexpr UINT BIF_NONEWFOLDERBUTTON = 0x00000200;
constexpr UINT BFFM_INITIALIZED = 1;
constexpr UINT BFFM_SELCHANGED = 2;
constexpr UINT BFFM_SETSTATUSTEXTA = WM_USER + 100;
constexpr UINT BFFM_ENABLEOK = WM_USER + 101;
constexpr UINT BFFM_SETSELECTIONA = WM_USER + 102;
constexpr UINT BFFM_SETSELECTIONW = WM_USER + 103;
constexpr UINT BFFM_SETSTATUSTEXTW = WM_USER + 104;
#if defined(_UNICODE) || defined(UNICODE)
constexpr UINT BFFM_SETSTATUSTEXT = BFFM_SETSTATUSTEXTW;
constexpr UINT BFFM_SETSELECTION = BFFM_SETSELECTIONW;
#else
constexpr UINT BFFM_SETSTATUSTEXT = BFFM_SETSTATUSTEXTA;
constexpr UINT BFFM_SETSELECTION = BFFM_SETSELECTIONA;
#endif
typedef int(CALLBACK* BFFCALLBACK)(HWND hwnd, UINT uMsg, LPARAM lParam, LPARAM lpData);
struct BROWSEINFOW {
    HWND hwndOwner;
    PCIDLIST_ABSOLUTE pidlRoot;
    LPWSTR pszDisplayName;  // MAX_PATH characters: the chosen folder's name
    LPCWSTR lpszTitle;
    UINT ulFlags;
    BFFCALLBACK lpfn;
    LPARAM lParam;
    int iImage;
};
struct BROWSEINFOA {
    HWND hwndOwner;
    PCIDLIST_ABSOLUTE pidlRoot;
    LPSTR pszDisplayName;
    LPCSTR lpszTitle;
    UINT ulFlags;
    BFFCALLBACK lpfn;
    LPARAM lParam;
    int iImage;
};

extern "C" {

// TRUE on OK (rgbResult set), FALSE on cancel.
ZV_GUI_API BOOL ChooseColorW(LPCHOOSECOLORW lpcc);
// TRUE on OK (*lpLogFont, iPointSize and, with CF_EFFECTS, rgbColors set), FALSE on cancel.
ZV_GUI_API BOOL ChooseFontW(CHOOSEFONTW* lpcf);
ZV_GUI_API BOOL ChooseFontA(CHOOSEFONTA* lpcf);
// The chosen folder's id list, or NULL when cancelled.
ZV_GUI_API PIDLIST_ABSOLUTE SHBrowseForFolderW(BROWSEINFOW* lpbi);
ZV_GUI_API PIDLIST_ABSOLUTE SHBrowseForFolderA(BROWSEINFOA* lpbi);
ZV_GUI_API BOOL SHGetPathFromIDListW(PCIDLIST_ABSOLUTE pidl, LPWSTR pszPath);  // MAX_PATH characters
ZV_GUI_API BOOL SHGetPathFromIDListA(PCIDLIST_ABSOLUTE pidl, LPSTR pszPath);
ZV_GUI_API void CoTaskMemFree(LPVOID pv);
// A font record in the other width: the face name through the ANSI code page (never cut inside a
// two-byte character).
ZV_GUI_API void ZVGui_LogFontToWide(const LOGFONTA* in, LOGFONTW* out);
ZV_GUI_API void ZVGui_LogFontToAnsi(const LOGFONTW* in, LOGFONTA* out);
ZV_GUI_API void ILFree(LPITEMIDLIST pidl);

// Called from a modal script: the value the colour, font or folder dialog shown now takes when
// the script answers IDOK. A folder that is not an existing directory makes the dialog cancel.
ZV_GUI_API void ZVGui_AnswerColor(COLORREF color);
ZV_GUI_API void ZVGui_AnswerFont(const LOGFONTW* font, COLORREF color);
ZV_GUI_API void ZVGui_AnswerFolder(const char* utf8Path);

}  // extern "C"

inline BOOL ChooseColor(LPCHOOSECOLORW c) {
    return ChooseColorW(c);
}
inline BOOL ChooseFont(CHOOSEFONTW* c) {
    return ChooseFontW(c);
}
inline BOOL ChooseFont(CHOOSEFONTA* c) {
    return ChooseFontA(c);
}
inline PIDLIST_ABSOLUTE SHBrowseForFolder(BROWSEINFOW* b) {
    return SHBrowseForFolderW(b);
}
inline PIDLIST_ABSOLUTE SHBrowseForFolder(BROWSEINFOA* b) {
    return SHBrowseForFolderA(b);
}
inline BOOL SHGetPathFromIDList(PCIDLIST_ABSOLUTE p, LPWSTR s) {
    return SHGetPathFromIDListW(p, s);
}
inline BOOL SHGetPathFromIDList(PCIDLIST_ABSOLUTE p, LPSTR s) {
    return SHGetPathFromIDListA(p, s);
}
#if defined(_UNICODE) || defined(UNICODE)
typedef BROWSEINFOW BROWSEINFO;
typedef CHOOSEFONTW CHOOSEFONT;
#else
typedef BROWSEINFOA BROWSEINFO;
typedef CHOOSEFONTA CHOOSEFONT;
#endif
typedef BROWSEINFO* LPBROWSEINFO;
