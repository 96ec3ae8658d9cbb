#pragma once
// Menus under their Windows names. Menu resources are declared in code and registered under
// (module, id), as dialog templates are. A popup menu never blocks: TrackPopupMenu shows it as a
// window, hands it to the modal responder with each item's state, and delivers the pick as a
// WM_COMMAND posted to the owner, or as the result with TPM_RETURNCMD.
#include "ZVGuiUser.h"

constexpr UINT MF_INSERT = 0x00000000;
constexpr UINT MF_CHANGE = 0x00000080;
constexpr UINT MF_APPEND = 0x00000100;
constexpr UINT MF_DELETE = 0x00000200;
constexpr UINT MF_REMOVE = 0x00001000;
constexpr UINT MF_BYCOMMAND = 0x00000000;
constexpr UINT MF_BYPOSITION = 0x00000400;
constexpr UINT MF_SEPARATOR = 0x00000800;
constexpr UINT MF_ENABLED = 0x00000000;
constexpr UINT MF_GRAYED = 0x00000001;
constexpr UINT MF_DISABLED = 0x00000002;
constexpr UINT MF_UNCHECKED = 0x00000000;
constexpr UINT MF_CHECKED = 0x00000008;
constexpr UINT MF_USECHECKBITMAPS = 0x00000200;
constexpr UINT MF_STRING = 0x00000000;
constexpr UINT MF_BITMAP = 0x00000004;
constexpr UINT MF_OWNERDRAW = 0x00000100;
constexpr UINT MF_POPUP = 0x00000010;
constexpr UINT MF_MENUBARBREAK = 0x00000020;
constexpr UINT MF_MENUBREAK = 0x00000040;
constexpr UINT MF_UNHILITE = 0x00000000;
constexpr UINT MF_HILITE = 0x00000080;
constexpr UINT MF_DEFAULT = 0x00001000;
constexpr UINT MF_RIGHTJUSTIFY = 0x00004000;
constexpr UINT MFT_STRING = MF_STRING;
constexpr UINT MFT_SEPARATOR = MF_SEPARATOR;
constexpr UINT MFT_RADIOCHECK = 0x00000200;
constexpr UINT MFS_GRAYED = 0x00000003;
constexpr UINT MFS_DISABLED = MFS_GRAYED;
constexpr UINT MFS_CHECKED = MF_CHECKED;
constexpr UINT MFS_HILITE = MF_HILITE;
constexpr UINT MFS_ENABLED = MF_ENABLED;
constexpr UINT MFS_UNCHECKED = MF_UNCHECKED;
constexpr UINT MFS_DEFAULT = MF_DEFAULT;
constexpr UINT MIIM_STATE = 0x00000001;
constexpr UINT MIIM_ID = 0x00000002;
constexpr UINT MIIM_SUBMENU = 0x00000004;
constexpr UINT MIIM_DATA = 0x00000020;
constexpr UINT MIIM_STRING = 0x00000040;
constexpr UINT MIIM_FTYPE = 0x00000100;
constexpr UINT MIIM_TYPE = 0x00000010;

constexpr UINT TPM_LEFTBUTTON = 0x0000;
constexpr UINT TPM_RIGHTBUTTON = 0x0002;
constexpr UINT TPM_LEFTALIGN = 0x0000;
constexpr UINT TPM_CENTERALIGN = 0x0004;
constexpr UINT TPM_RIGHTALIGN = 0x0008;
constexpr UINT TPM_TOPALIGN = 0x0000;
constexpr UINT TPM_VCENTERALIGN = 0x0010;
constexpr UINT TPM_BOTTOMALIGN = 0x0020;
constexpr UINT TPM_HORIZONTAL = 0x0000;
constexpr UINT TPM_VERTICAL = 0x0040;
constexpr UINT TPM_NONOTIFY = 0x0080;
constexpr UINT TPM_RETURNCMD = 0x0100;

struct MENUITEMINFOW {
    UINT cbSize;
    UINT fMask;
    UINT fType;
    UINT fState;
    UINT wID;
    HMENU hSubMenu;
    HBITMAP hbmpChecked;
    HBITMAP hbmpUnchecked;
    ULONG_PTR dwItemData;
    LPWSTR dwTypeData;
    UINT cch;
    HBITMAP hbmpItem;
};
typedef MENUITEMINFOW* LPMENUITEMINFOW;
typedef const MENUITEMINFOW* LPCMENUITEMINFOW;
typedef MENUITEMINFOW MENUITEMINFO;

struct TPMPARAMS {
    UINT cbSize;
    RECT rcExclude;
};
typedef TPMPARAMS* LPTPMPARAMS;

// A menu resource declared in code: a tree of items; a popup entry (MF_POPUP) holds its items.
struct ZVMENUITEMTEMPLATE {
    UINT flags;  // MF_STRING, MF_SEPARATOR or MF_POPUP, with MF_GRAYED, MF_CHECKED ...
    UINT id;     // the command id (0 for separators and popups)
    LPCWSTR text;
    const ZVMENUITEMTEMPLATE* items;  // a popup's items
    int itemCount;
};

extern "C" {

// The items and texts are copied. A second registration of (module, id) replaces the first.
ZV_GUI_API BOOL ZVGui_RegisterMenuTemplate(HINSTANCE hModule, UINT id, const ZVMENUITEMTEMPLATE* items,
                                           int count);
// A menu bar built from the registered template (lpMenuName an integer id); NULL when none.
ZV_GUI_API HMENU LoadMenuW(HINSTANCE hInstance, LPCWSTR lpMenuName);
ZV_GUI_API HMENU LoadMenuA(HINSTANCE hInstance, LPCSTR lpMenuName);

// Handles are checked: a destroyed or unknown menu fails with ERROR_INVALID_MENU_HANDLE.
ZV_GUI_API HMENU CreateMenu();
ZV_GUI_API HMENU CreatePopupMenu();
// Destroys the menu and its sub-menus.
ZV_GUI_API BOOL DestroyMenu(HMENU hMenu);
ZV_GUI_API BOOL IsMenu(HMENU hMenu);
ZV_GUI_API BOOL AppendMenuW(HMENU hMenu, UINT uFlags, UINT_PTR uIDNewItem, LPCWSTR lpNewItem);
ZV_GUI_API BOOL AppendMenuA(HMENU hMenu, UINT uFlags, UINT_PTR uIDNewItem, LPCSTR lpNewItem);
ZV_GUI_API BOOL InsertMenuW(HMENU hMenu, UINT uPosition, UINT uFlags, UINT_PTR uIDNewItem, LPCWSTR lpNewItem);
ZV_GUI_API BOOL InsertMenuA(HMENU hMenu, UINT uPosition, UINT uFlags, UINT_PTR uIDNewItem, LPCSTR lpNewItem);
ZV_GUI_API BOOL ModifyMenuW(HMENU hMnu, UINT uPosition, UINT uFlags, UINT_PTR uIDNewItem, LPCWSTR lpNewItem);
ZV_GUI_API BOOL ModifyMenuA(HMENU hMnu, UINT uPosition, UINT uFlags, UINT_PTR uIDNewItem, LPCSTR lpNewItem);
// DeleteMenu destroys a removed sub-menu; RemoveMenu keeps it.
ZV_GUI_API BOOL DeleteMenu(HMENU hMenu, UINT uPosition, UINT uFlags);
ZV_GUI_API BOOL RemoveMenu(HMENU hMenu, UINT uPosition, UINT uFlags);
// The previous MF_ENABLED / MF_GRAYED / MF_DISABLED state, or -1 when there is no such item.
// MF_BYCOMMAND finds the item in sub-menus too.
ZV_GUI_API BOOL EnableMenuItem(HMENU hMenu, UINT uIDEnableItem, UINT uEnable);
ZV_GUI_API DWORD CheckMenuItem(HMENU hMenu, UINT uIDCheckItem, UINT uCheck);
ZV_GUI_API BOOL CheckMenuRadioItem(HMENU hmenu, UINT first, UINT last, UINT check, UINT flags);
ZV_GUI_API int GetMenuItemCount(HMENU hMenu);
ZV_GUI_API UINT GetMenuItemID(HMENU hMenu, int nPos);
ZV_GUI_API UINT GetMenuState(HMENU hMenu, UINT uId, UINT uFlags);
ZV_GUI_API int GetMenuStringW(HMENU hMenu, UINT uIDItem, LPWSTR lpString, int cchMax, UINT flags);
ZV_GUI_API int GetMenuStringA(HMENU hMenu, UINT uIDItem, LPSTR lpString, int cchMax, UINT flags);
ZV_GUI_API HMENU GetSubMenu(HMENU hMenu, int nPos);
ZV_GUI_API BOOL GetMenuItemInfoW(HMENU hmenu, UINT item, BOOL fByPosition, LPMENUITEMINFOW lpmii);
ZV_GUI_API BOOL SetMenuItemInfoW(HMENU hmenu, UINT item, BOOL fByPositon, LPCMENUITEMINFOW lpmii);
ZV_GUI_API BOOL InsertMenuItemW(HMENU hmenu, UINT item, BOOL fByPosition, LPCMENUITEMINFOW lpmi);
ZV_GUI_API BOOL SetMenuDefaultItem(HMENU hMenu, UINT uItem, UINT fByPos);

// Shows the popup at the screen point and asks the modal responder (ZVGUI_MODAL_MENU, the items
// in display order with a sub-menu's items right after its entry). The owner gets
// WM_ENTERMENULOOP, WM_INITMENUPOPUP (the state may change there), then WM_EXITMENULOOP. A pick
// of an enabled command is posted to the owner as WM_COMMAND, or returned with TPM_RETURNCMD;
// greyed, disabled and unknown picks are a cancel (0).
ZV_GUI_API BOOL TrackPopupMenu(HMENU hMenu, UINT uFlags, int x, int y, int nReserved, HWND hWnd,
                               const RECT* prcRect);
ZV_GUI_API BOOL TrackPopupMenuEx(HMENU hMenu, UINT uFlags, int x, int y, HWND hwnd, TPMPARAMS* lptpm);
ZV_GUI_API BOOL EndMenu();

}  // extern "C"

inline BOOL AppendMenu(HMENU m, UINT f, UINT_PTR id, LPCWSTR t) {
    return AppendMenuW(m, f, id, t);
}
inline BOOL AppendMenu(HMENU m, UINT f, UINT_PTR id, LPCSTR t) {
    return AppendMenuA(m, f, id, t);
}
inline BOOL InsertMenu(HMENU m, UINT p, UINT f, UINT_PTR id, LPCWSTR t) {
    return InsertMenuW(m, p, f, id, t);
}
inline BOOL InsertMenu(HMENU m, UINT p, UINT f, UINT_PTR id, LPCSTR t) {
    return InsertMenuA(m, p, f, id, t);
}
inline BOOL ModifyMenu(HMENU m, UINT p, UINT f, UINT_PTR id, LPCWSTR t) {
    return ModifyMenuW(m, p, f, id, t);
}
inline BOOL ModifyMenu(HMENU m, UINT p, UINT f, UINT_PTR id, LPCSTR t) {
    return ModifyMenuA(m, p, f, id, t);
}
inline HMENU LoadMenu(HINSTANCE i, LPCWSTR n) {
    return LoadMenuW(i, n);
}
inline HMENU LoadMenu(HINSTANCE i, LPCSTR n) {
    return LoadMenuA(i, n);
}
