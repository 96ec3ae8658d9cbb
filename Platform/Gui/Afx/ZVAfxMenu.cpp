// CMenu: a thin layer over the menu functions, with temporary objects per thread.
#include "ZVAfxMenu.h"

#include <map>
#include <memory>

namespace {

// Wraps menu handles in objects and forwards the calls to the matching menu functions. An object
// filled through Attach, or by the create and load methods that go through it, owns its menu and
// destroys it in the destructor. Handles that come from elsewhere, such as submenus, are wrapped
// by FromHandle in temporary objects kept in a per-thread map, whose destructor leaves the menu
// alone. Dead entries leave that map during later FromHandle calls, so such pointers are for short
// use.
struct TempMenus {
    std::map<HMENU, std::unique_ptr<CMenu>> map;
    ~TempMenus() {
        for (auto& [h, obj] : map) obj->Detach();
    }
};
thread_local TempMenus t_menus;

}  // namespace

IMPLEMENT_DYNCREATE(CMenu, CObject)

CMenu::~CMenu() {
    // A temporary wrapper merely borrows its menu, which belongs to another object, a window or a
    // parent menu.
    if (!temporary_) DestroyMenu();
}

HMENU CMenu::GetSafeHmenu() const {
    const CMenu* self = this;
    return self ? m_hMenu : nullptr;
}

CMenu* CMenu::FromHandle(HMENU hMenu) {
    if (!hMenu) return nullptr;
    auto& map = t_menus.map;
    // More than 32 entries trigger a sweep of handles that are no longer menus. Live ones stay, so
    // the map can grow past that.
    if (map.size() > 32) {
        for (auto it = map.begin(); it != map.end();) {
            if (::IsMenu(it->first)) {
                ++it;
            } else {
                it->second->Detach();
                it = map.erase(it);
            }
        }
    }
    auto& slot = map[hMenu];
    if (!slot) {
        slot = std::make_unique<CMenu>();
        slot->m_hMenu = hMenu;
        // Set together with the handle, because ~CMenu would otherwise destroy a menu the wrapper
        // does not own.
        slot->temporary_ = true;
    }
    return slot.get();
}

// Refuses NULL, so a failed create or load gives FALSE, and refuses a second menu while one is
// held.
BOOL CMenu::Attach(HMENU hMenu) {
    if (m_hMenu || !hMenu) return FALSE;
    m_hMenu = hMenu;
    return TRUE;
}

// Hands the menu over to the caller, who must now destroy it or give it to a window or parent
// menu.
HMENU CMenu::Detach() {
    HMENU h = m_hMenu;
    m_hMenu = nullptr;
    return h;
}

BOOL CMenu::CreateMenu() {
    // The leading :: reaches the system function; without it the method would call itself.
    return Attach(::CreateMenu());
}

BOOL CMenu::CreatePopupMenu() {
    return Attach(::CreatePopupMenu());
}

BOOL CMenu::LoadMenuFromModule(HINSTANCE module, UINT nIDResource) {
    return Attach(::LoadMenuW(module, MAKEINTRESOURCEW(nIDResource)));
}

// temporary_ is not tested here, so an explicit call on a temporary wrapper destroys the real
// menu. Submenus go with it.
BOOL CMenu::DestroyMenu() {
    if (!m_hMenu) return FALSE;
    return ::DestroyMenu(Detach());
}

// With MF_POPUP, nIDNewItem carries a submenu's handle. The submenu then belongs to this menu, so
// its own CMenu must be detached.
BOOL CMenu::AppendMenu(UINT nFlags, UINT_PTR nIDNewItem, LPCWSTR lpszNewItem) {
    return ::AppendMenuW(m_hMenu, nFlags, nIDNewItem, lpszNewItem);
}

BOOL CMenu::AppendMenu(UINT nFlags, UINT_PTR nIDNewItem, LPCSTR lpszNewItem) {
    return ::AppendMenuA(m_hMenu, nFlags, nIDNewItem, lpszNewItem);
}

BOOL CMenu::InsertMenu(UINT nPosition, UINT nFlags, UINT_PTR nIDNewItem, LPCWSTR lpszNewItem) {
    return ::InsertMenuW(m_hMenu, nPosition, nFlags, nIDNewItem, lpszNewItem);
}

BOOL CMenu::InsertMenu(UINT nPosition, UINT nFlags, UINT_PTR nIDNewItem, LPCSTR lpszNewItem) {
    return ::InsertMenuA(m_hMenu, nPosition, nFlags, nIDNewItem, lpszNewItem);
}

BOOL CMenu::ModifyMenu(UINT nPosition, UINT nFlags, UINT_PTR nIDNewItem, LPCWSTR lpszNewItem) {
    return ::ModifyMenuW(m_hMenu, nPosition, nFlags, nIDNewItem, lpszNewItem);
}

BOOL CMenu::ModifyMenu(UINT nPosition, UINT nFlags, UINT_PTR nIDNewItem, LPCSTR lpszNewItem) {
    return ::ModifyMenuA(m_hMenu, nPosition, nFlags, nIDNewItem, lpszNewItem);
}

// Also destroys the submenu the item opens; RemoveMenu keeps it alive for reuse.
BOOL CMenu::DeleteMenu(UINT nPosition, UINT nFlags) {
    return ::DeleteMenu(m_hMenu, nPosition, nFlags);
}

BOOL CMenu::RemoveMenu(UINT nPosition, UINT nFlags) {
    return ::RemoveMenu(m_hMenu, nPosition, nFlags);
}

// Returns the item's previous state, or 0xFFFFFFFF (-1 as unsigned) if there is no such item.
UINT CMenu::EnableMenuItem(UINT nIDEnableItem, UINT nEnable) {
    return static_cast<UINT>(::EnableMenuItem(m_hMenu, nIDEnableItem, nEnable));
}

UINT CMenu::CheckMenuItem(UINT nIDCheckItem, UINT nCheck) {
    return static_cast<UINT>(::CheckMenuItem(m_hMenu, nIDCheckItem, nCheck));
}

BOOL CMenu::CheckMenuRadioItem(UINT nIDFirst, UINT nIDLast, UINT nIDItem, UINT nFlags) {
    return ::CheckMenuRadioItem(m_hMenu, nIDFirst, nIDLast, nIDItem, nFlags);
}

BOOL CMenu::SetDefaultItem(UINT uItem, BOOL fByPos) {
    return ::SetMenuDefaultItem(m_hMenu, uItem, fByPos);
}

// A failure's -1 becomes 0xFFFFFFFF here, so check for it before using the count as a loop limit.
UINT CMenu::GetMenuItemCount() const {
    return static_cast<UINT>(::GetMenuItemCount(m_hMenu));
}

// An item that opens a submenu has no command ID and gives 0xFFFFFFFF.
UINT CMenu::GetMenuItemID(int nPos) const {
    return ::GetMenuItemID(m_hMenu, nPos);
}

UINT CMenu::GetMenuState(UINT nID, UINT nFlags) const {
    return ::GetMenuState(m_hMenu, nID, nFlags);
}

int CMenu::GetMenuString(UINT nIDItem, LPWSTR lpString, int nMaxCount, UINT nFlags) const {
    return ::GetMenuStringW(m_hMenu, nIDItem, lpString, nMaxCount, nFlags);
}

int CMenu::GetMenuString(UINT nIDItem, LPSTR lpString, int nMaxCount, UINT nFlags) const {
    return ::GetMenuStringA(m_hMenu, nIDItem, lpString, nMaxCount, nFlags);
}

int CMenu::GetMenuString(UINT nIDItem, CStringW& rString, UINT nFlags) const {
    // With no buffer the call just reports the length. "Open" gives 4, so the second call gets
    // room for 5 with the terminator. A missing item gives 0 and an empty string.
    const int len = ::GetMenuStringW(m_hMenu, nIDItem, nullptr, 0, nFlags);
    const int n = ::GetMenuStringW(m_hMenu, nIDItem, rString.GetBuffer(len + 1), len + 1, nFlags);
    rString.ReleaseBuffer(n);
    return n;
}

int CMenu::GetMenuString(UINT nIDItem, CStringA& rString, UINT nFlags) const {
    CStringW wide;
    GetMenuString(nIDItem, wide, nFlags);
    rString = wide;
    // Counts the converted text, which can be longer than the wide text in a multibyte code page.
    return rString.GetLength();
}

// The caller must set cbSize and fMask in the structure before the call.
BOOL CMenu::GetMenuItemInfo(UINT uItem, LPMENUITEMINFOW lpMenuItemInfo, BOOL fByPos) {
    return ::GetMenuItemInfoW(m_hMenu, uItem, fByPos, lpMenuItemInfo);
}

BOOL CMenu::SetMenuItemInfo(UINT uItem, LPMENUITEMINFOW lpMenuItemInfo, BOOL fByPos) {
    return ::SetMenuItemInfoW(m_hMenu, uItem, fByPos, lpMenuItemInfo);
}

// Returns a temporary wrapper, or NULL when the item opens no submenu.
CMenu* CMenu::GetSubMenu(int nPos) const {
    return FromHandle(::GetSubMenu(m_hMenu, nPos));
}

// The position is in screen coordinates. With TPM_RETURNCMD the result is the chosen command's ID,
// or 0 for none, rather than a success flag.
BOOL CMenu::TrackPopupMenu(UINT nFlags, int x, int y, CWnd* pWnd, LPCRECT lpRect) {
    return ::TrackPopupMenu(m_hMenu, nFlags, x, y, 0, pWnd ? pWnd->GetSafeHwnd() : nullptr, lpRect);
}

BOOL CMenu::TrackPopupMenuEx(UINT fuFlags, int x, int y, CWnd* pWnd, LPTPMPARAMS lptpm) {
    return ::TrackPopupMenuEx(m_hMenu, fuFlags, x, y, pWnd ? pWnd->GetSafeHwnd() : nullptr, lptpm);
}
