#pragma once
// Dialogs. Templates are declared in code and registered under (module, id), as resources are on
// Windows. Dialog units convert with fixed base units of 6 x 13 pixels (x px = dlu * 6 / 4,
// y px = dlu * 13 / 8, rounded), whatever the template's font.
#include "ZVGuiUser.h"

struct ZVDLGITEM {
    LPCWSTR className;  // L"BUTTON", L"EDIT", L"STATIC", L"COMBOBOX", L"SysListView32", ...
    LPCWSTR text;
    int id;
    DWORD style;  // WS_CHILD is implied
    DWORD exStyle;
    short x, y, cx, cy;  // dialog units
};

struct ZVDLGTEMPLATE {
    DWORD style;
    DWORD exStyle;
    short x, y, cx, cy;  // dialog units; cx, cy is the client size
    LPCWSTR caption;
    LPCWSTR fontFace;
    WORD pointSize;
    const ZVDLGITEM* items;
    int itemCount;
};

extern "C" {

// The template and its texts are copied. A second registration of (module, id) replaces the first.
ZV_GUI_API BOOL ZVGui_RegisterDialogTemplate(HINSTANCE hModule, UINT id, const ZVDLGTEMPLATE* tmpl);
// The registered copy (valid for the life of the process), or NULL.
ZV_GUI_API const ZVDLGTEMPLATE* ZVGui_FindDialogTemplate(HINSTANCE hModule, UINT id);
// The module (load base) that holds the address; the key of templates and resources.
ZV_GUI_API HINSTANCE ZVGui_ModuleFromAddress(const void* address);

ZV_GUI_API HWND CreateDialogIndirectParamW(HINSTANCE hInstance, const ZVDLGTEMPLATE* lpTemplate,
                                           HWND hWndParent, DLGPROC lpDialogFunc, LPARAM dwInitParam);
// lpTemplateName is an integer id (MAKEINTRESOURCE); the template must be registered.
ZV_GUI_API HWND CreateDialogParamW(HINSTANCE hInstance, LPCWSTR lpTemplateName, HWND hWndParent,
                                   DLGPROC lpDialogFunc, LPARAM dwInitParam);
// Modal: the owner is disabled while the modal responder runs the dialog; never blocks.
ZV_GUI_API INT_PTR DialogBoxIndirectParamW(HINSTANCE hInstance, const ZVDLGTEMPLATE* hDialogTemplate,
                                           HWND hWndParent, DLGPROC lpDialogFunc, LPARAM dwInitParam);
ZV_GUI_API INT_PTR DialogBoxParamW(HINSTANCE hInstance, LPCWSTR lpTemplateName, HWND hWndParent,
                                   DLGPROC lpDialogFunc, LPARAM dwInitParam);
ZV_GUI_API BOOL EndDialog(HWND hDlg, INT_PTR nResult);
ZV_GUI_API LRESULT DefDlgProcW(HWND hDlg, UINT Msg, WPARAM wParam, LPARAM lParam);
ZV_GUI_API BOOL IsDialogMessageW(HWND hDlg, LPMSG lpMsg);
ZV_GUI_API HWND GetDlgItem(HWND hDlg, int nIDDlgItem);
ZV_GUI_API int GetDlgCtrlID(HWND hWnd);
ZV_GUI_API LRESULT SendDlgItemMessageW(HWND hDlg, int nIDDlgItem, UINT Msg, WPARAM wParam, LPARAM lParam);
ZV_GUI_API BOOL SetDlgItemTextW(HWND hDlg, int nIDDlgItem, LPCWSTR lpString);
ZV_GUI_API BOOL SetDlgItemTextA(HWND hDlg, int nIDDlgItem, LPCSTR lpString);
ZV_GUI_API UINT GetDlgItemTextW(HWND hDlg, int nIDDlgItem, LPWSTR lpString, int cchMax);
ZV_GUI_API UINT GetDlgItemTextA(HWND hDlg, int nIDDlgItem, LPSTR lpString, int cchMax);
ZV_GUI_API BOOL SetDlgItemInt(HWND hDlg, int nIDDlgItem, UINT uValue, BOOL bSigned);
ZV_GUI_API UINT GetDlgItemInt(HWND hDlg, int nIDDlgItem, BOOL* lpTranslated, BOOL bSigned);
ZV_GUI_API BOOL CheckDlgButton(HWND hDlg, int nIDButton, UINT uCheck);
ZV_GUI_API UINT IsDlgButtonChecked(HWND hDlg, int nIDButton);
ZV_GUI_API BOOL CheckRadioButton(HWND hDlg, int nIDFirstButton, int nIDLastButton, int nIDCheckButton);
ZV_GUI_API HWND GetNextDlgTabItem(HWND hDlg, HWND hCtl, BOOL bPrevious);
ZV_GUI_API BOOL MapDialogRect(HWND hDlg, LPRECT lpRect);
ZV_GUI_API LONG GetDialogBaseUnits();

}  // extern "C"

inline HWND CreateDialogParam(HINSTANCE i, LPCWSTR n, HWND p, DLGPROC f, LPARAM l) {
    return CreateDialogParamW(i, n, p, f, l);
}
inline INT_PTR DialogBoxParam(HINSTANCE i, LPCWSTR n, HWND p, DLGPROC f, LPARAM l) {
    return DialogBoxParamW(i, n, p, f, l);
}
inline LRESULT DefDlgProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    return DefDlgProcW(h, m, w, l);
}
inline BOOL IsDialogMessage(HWND h, LPMSG m) {
    return IsDialogMessageW(h, m);
}
inline LRESULT SendDlgItemMessage(HWND h, int id, UINT m, WPARAM w, LPARAM l) {
    return SendDlgItemMessageW(h, id, m, w, l);
}
inline BOOL SetDlgItemText(HWND h, int id, LPCWSTR s) {
    return SetDlgItemTextW(h, id, s);
}
inline BOOL SetDlgItemText(HWND h, int id, LPCSTR s) {
    return SetDlgItemTextA(h, id, s);
}
inline UINT GetDlgItemText(HWND h, int id, LPWSTR s, int n) {
    return GetDlgItemTextW(h, id, s, n);
}
inline UINT GetDlgItemText(HWND h, int id, LPSTR s, int n) {
    return GetDlgItemTextA(h, id, s, n);
}

// The module of the code that includes this header: one anchor per shared object.
inline __attribute__((visibility("hidden"))) char zvgui_module_anchor = 0;
inline HINSTANCE ZVGuiThisModule() {
    return ZVGui_ModuleFromAddress(&zvgui_module_anchor);
}
