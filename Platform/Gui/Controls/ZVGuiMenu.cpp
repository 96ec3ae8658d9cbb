// Menus behind checked handles, menu resources declared in code, and popup menus through the
// modal responder: the popup shows as a window while the responder (a test's script or a person)
// picks, and the pick reaches the owner as a posted WM_COMMAND or as the TPM_RETURNCMD result.
#include "ZVGuiMenuInternal.h"

#include "ZVGuiDriver.h"
#include "ZVWin32CodePage.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace zvgui {

namespace {

// Together with kStateMask this decides which bits MakeItem stores; call modifiers such as
// MF_BYPOSITION drop out.
constexpr UINT kTypeMask =
    MF_SEPARATOR | MF_POPUP | MF_BITMAP | MF_OWNERDRAW | MF_MENUBREAK | MF_MENUBARBREAK;
// Also serves for the fState of the MENUITEMINFO calls, because the MFS_ values use the same bits
// as these MF_ flags.
constexpr UINT kStateMask = MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_HILITE | MF_DEFAULT;

struct MenuRegistry {
    // Lookup, Need, Locate, DestroyTree and MarkResource do not take this lock themselves; their
    // callers must hold it.
    std::recursive_mutex lock;
    // A menu handle is a key into this map and not a pointer, so a stale or invented handle is
    // simply not found. The shared pointer keeps the data alive for a holder after the entry is
    // erased.
    std::map<uintptr_t, std::shared_ptr<MenuData>> menus;
    // Only counts up: the first handle is 0x20000, the next 0x20001. A destroyed menu's number is
    // not handed out again, so an old handle cannot reach a newer menu.
    uintptr_t next = 0x20000;
    // Menu resources: (module, id) -> the items as declared.
    std::map<std::pair<HINSTANCE, UINT>, std::vector<MenuTemplateItem>> templates;
};

MenuRegistry& R() {
    // Allocated once and never deleted, so menu calls made while static objects are being
    // destroyed still find a live registry.
    static auto* r = new MenuRegistry;
    return *r;
}

std::shared_ptr<MenuData> Lookup(HMENU h) {
    auto it = R().menus.find(reinterpret_cast<uintptr_t>(h));
    return it == R().menus.end() ? nullptr : it->second;
}

// Lookup for the public calls that report failure: a handle that is not found also sets the last
// error.
std::shared_ptr<MenuData> Need(HMENU h) {
    auto m = Lookup(h);
    if (!m) SetLastError(ERROR_INVALID_MENU_HANDLE);
    return m;
}

HMENU NewMenu(bool popup) {
    MenuRegistry& r = R();
    std::lock_guard<std::recursive_mutex> lock(r.lock);
    auto m = std::make_shared<MenuData>();
    m->popup = popup;
    const uintptr_t id = r.next++;
    r.menus[id] = m;
    return reinterpret_cast<HMENU>(id);
}

// The item a position or a command names; with MF_BYCOMMAND the search goes into sub-menus.
bool Locate(HMENU h, UINT item, UINT flags, std::shared_ptr<MenuData>* menu, size_t* index) {
    auto m = Lookup(h);
    if (!m) return false;
    // MF_BYCOMMAND is 0, so the absence of MF_BYPOSITION is what selects the search by id.
    if (flags & MF_BYPOSITION) {
        if (item >= m->items.size()) return false;
        *menu = m;
        *index = item;
        return true;
    }
    // The menu's own items are tried before any sub-menu, so an id used on both levels resolves to
    // the outer one. Popup entries and separators cannot be found by id.
    for (size_t i = 0; i < m->items.size(); ++i) {
        const MenuItem& it = m->items[i];
        if (!(it.flags & MF_POPUP) && !(it.flags & MF_SEPARATOR) && it.id == item) {
            *menu = m;
            *index = i;
            return true;
        }
    }
    for (const MenuItem& it : m->items) {
        if ((it.flags & MF_POPUP) && Locate(it.sub, item, flags, menu, index)) return true;
    }
    return false;
}

// As in the Win32 calls, the id argument carries the sub-menu's handle when MF_POPUP is set and
// the command id otherwise.
MenuItem MakeItem(UINT flags, UINT_PTR id, const std::wstring& text) {
    MenuItem it;
    it.flags = flags & (kTypeMask | kStateMask);
    if (flags & MF_POPUP) {
        it.sub = reinterpret_cast<HMENU>(id);
    } else {
        it.id = static_cast<UINT>(id);
    }
    it.text = text;
    return it;
}

std::wstring ItemText(UINT flags, const void* text, bool ansi) {
    // For these types the pointer does not carry a caption: it may be a bitmap handle or the
    // application's own value, and must not be read as a string.
    if (flags & (MF_SEPARATOR | MF_BITMAP | MF_OWNERDRAW)) return std::wstring();
    return ArgText(text, ansi);
}

void DestroyTree(uintptr_t id) {
    MenuRegistry& r = R();
    auto it = r.menus.find(id);
    if (it == r.menus.end()) return;
    auto m = it->second;
    // Erased before the children are visited, so a menu that is reachable from itself is not found
    // the second time and the recursion ends. The local pointer m keeps the item list alive for
    // the loop.
    r.menus.erase(it);
    for (const MenuItem& item : m->items) {
        if (item.flags & MF_POPUP) DestroyTree(reinterpret_cast<uintptr_t>(item.sub));
    }
}

// All append and insert calls end here. By position the item goes to that slot of h; by command it
// goes in front of the item with that id, which may sit in a sub-menu.
BOOL InsertAt(HMENU h, UINT position, UINT flags, UINT_PTR id, const void* text, bool ansi) {
    MenuRegistry& r = R();
    std::lock_guard<std::recursive_mutex> lock(r.lock);
    auto m = Need(h);
    if (!m) return FALSE;
    // The sub-menu must exist before it is attached, which is why Build creates children before
    // their parent's entry.
    if ((flags & MF_POPUP) && !Lookup(reinterpret_cast<HMENU>(id))) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return FALSE;
    }
    MenuItem item = MakeItem(flags, id, ItemText(flags, text, ansi));
    if (flags & MF_BYPOSITION) {
        // Positions past the end append: with 3 items, both 7 and -1 insert at index 3.
        const size_t at =
            position == static_cast<UINT>(-1) ? m->items.size() : std::min<size_t>(position, m->items.size());
        m->items.insert(m->items.begin() + static_cast<long>(at), std::move(item));
        return TRUE;
    }
    std::shared_ptr<MenuData> target;
    size_t index = 0;
    if (!Locate(h, position, MF_BYCOMMAND, &target, &index)) {
        // An id that is not found is no failure: the item is appended to h itself.
        m->items.push_back(std::move(item));
        return TRUE;
    }
    target->items.insert(target->items.begin() + static_cast<long>(index), std::move(item));
    return TRUE;
}

BOOL ModifyAt(HMENU h, UINT position, UINT flags, UINT_PTR id, const void* text, bool ansi) {
    MenuRegistry& r = R();
    std::lock_guard<std::recursive_mutex> lock(r.lock);
    if (!Need(h)) return FALSE;
    std::shared_ptr<MenuData> target;
    size_t index = 0;
    if (!Locate(h, position, flags & MF_BYPOSITION, &target, &index)) return FALSE;
    // The whole entry is replaced, state bits included, so a checked item loses its check unless
    // flags carries MF_CHECKED. A sub-menu that the old entry pointed to stays registered.
    target->items[index] = MakeItem(flags, id, ItemText(flags, text, ansi));
    return TRUE;
}

// The destroy argument is the difference between DeleteMenu and RemoveMenu: without it a detached
// sub-menu keeps its handle and can be attached elsewhere.
BOOL RemoveAt(HMENU h, UINT position, UINT flags, bool destroy) {
    MenuRegistry& r = R();
    std::lock_guard<std::recursive_mutex> lock(r.lock);
    if (!Need(h)) return FALSE;
    std::shared_ptr<MenuData> target;
    size_t index = 0;
    if (!Locate(h, position, flags & MF_BYPOSITION, &target, &index)) return FALSE;
    // Copied because erase ends the life of the stored item, and its sub-menu handle is still
    // needed afterwards.
    const MenuItem item = target->items[index];
    target->items.erase(target->items.begin() + static_cast<long>(index));
    if (destroy && (item.flags & MF_POPUP)) DestroyTree(reinterpret_cast<uintptr_t>(item.sub));
    return TRUE;
}

// Copies text and nested arrays, so the caller's tables need not outlive the registration. A null
// text becomes empty. Depth starts at 0 and items are taken down to depth 16; a popup at that
// depth comes out empty.
std::vector<MenuTemplateItem> CopyTemplate(const ZVMENUITEMTEMPLATE* items, int count, int depth) {
    std::vector<MenuTemplateItem> out;
    if (!items || count <= 0 || depth > 16) return out;
    for (int i = 0; i < count; ++i) {
        MenuTemplateItem t;
        t.flags = items[i].flags;
        t.id = items[i].id;
        t.text = items[i].text ? items[i].text : L"";
        if (items[i].flags & MF_POPUP) t.items = CopyTemplate(items[i].items, items[i].itemCount, depth + 1);
        out.push_back(std::move(t));
    }
    return out;
}

HMENU Build(const std::vector<MenuTemplateItem>& items, bool popup) {
    HMENU h = NewMenu(popup);
    for (const MenuTemplateItem& t : items) {
        if (t.flags & MF_POPUP) {
            // Built first, since InsertAt refuses a popup entry whose handle is not registered
            // yet.
            HMENU sub = Build(t.items, true);
            InsertAt(h, static_cast<UINT>(-1), MF_BYPOSITION | (t.flags & ~MF_BYPOSITION),
                     reinterpret_cast<UINT_PTR>(sub), t.text.c_str(), false);
        } else {
            InsertAt(h, static_cast<UINT>(-1), MF_BYPOSITION | (t.flags & ~MF_BYPOSITION), t.id,
                     t.text.c_str(), false);
        }
    }
    return h;
}

// Every menu of a loaded resource knows the resource's id (the responder shows it).
void MarkResource(HMENU h, UINT id, int depth) {
    auto m = Lookup(h);
    if (!m || depth > 16) return;
    m->resourceId = id;
    for (const MenuItem& it : m->items) {
        if (it.flags & MF_POPUP) MarkResource(it.sub, id, depth + 1);
    }
}

}  // namespace

// The returned pointer keeps the menu alive after the lock is released but does not freeze it;
// take the lock again to read the items, as FlattenMenu does.
std::shared_ptr<MenuData> FindMenu(HMENU h) {
    std::lock_guard<std::recursive_mutex> lock(R().lock);
    return Lookup(h);
}

// Lists the tree in display order, each popup entry followed directly by its children one level
// deeper. A File popup at depth 0 is followed by its Open item at depth 1.
void FlattenMenu(HMENU h, std::vector<FlatItem>* out, int depth, bool greyed) {
    auto m = FindMenu(h);
    if (!m || depth > 16) return;
    std::vector<MenuItem> items;
    {
        std::lock_guard<std::recursive_mutex> lock(R().lock);
        // The copy lets the walk go on without the lock while other threads change the menu.
        items = m->items;
    }
    for (const MenuItem& it : items) {
        FlatItem f;
        // Popups and separators carry no command, so both report 0.
        f.id = (it.flags & (MF_POPUP | MF_SEPARATOR)) ? 0 : it.id;
        f.flags = it.flags | (greyed ? MF_GRAYED : 0);
        f.text = it.text;
        f.depth = depth;
        out->push_back(f);
        // A popup that is greyed or merely disabled greys everything below it, since its items
        // could not be reached.
        if (it.flags & MF_POPUP)
            FlattenMenu(it.sub, out, depth + 1, greyed || (it.flags & (MF_GRAYED | MF_DISABLED)));
    }
}

}  // namespace zvgui

using namespace zvgui;

extern "C" {

BOOL ZVGui_RegisterMenuTemplate(HINSTANCE hModule, UINT id, const ZVMENUITEMTEMPLATE* items, int count) {
    if (!items || count <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    MenuRegistry& r = R();
    std::lock_guard<std::recursive_mutex> lock(r.lock);
    // Registering the same module and id again replaces the template; menus already loaded from it
    // were built as separate copies and stay as they are.
    r.templates[{hModule, id}] = CopyTemplate(items, count, 0);
    return TRUE;
}

HMENU LoadMenuW(HINSTANCE hInstance, LPCWSTR lpMenuName) {
    // Templates are keyed by number only, so a name given as a string is reported as not found.
    if (!IS_INTRESOURCE(lpMenuName)) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    const UINT id = static_cast<UINT>(reinterpret_cast<uintptr_t>(lpMenuName));
    std::vector<MenuTemplateItem> items;
    {
        MenuRegistry& r = R();
        std::lock_guard<std::recursive_mutex> lock(r.lock);
        auto it = r.templates.find({hInstance, id});
        if (it == r.templates.end()) {
            SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
            return nullptr;
        }
        // Copied so that the template may be replaced by another thread while the menu is being
        // built outside the lock.
        items = it->second;
    }
    HMENU h = Build(items, false);
    std::lock_guard<std::recursive_mutex> lock(R().lock);
    MarkResource(h, id, 0);
    return h;
}

HMENU LoadMenuA(HINSTANCE hInstance, LPCSTR lpMenuName) {
    if (!IS_INTRESOURCE(lpMenuName)) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    // The cast is valid because only an integer id gets this far, and it is the same for both
    // character sets.
    return LoadMenuW(hInstance, reinterpret_cast<LPCWSTR>(lpMenuName));
}

HMENU CreateMenu() {
    return NewMenu(false);
}

HMENU CreatePopupMenu() {
    return NewMenu(true);
}

BOOL DestroyMenu(HMENU hMenu) {
    MenuRegistry& r = R();
    std::lock_guard<std::recursive_mutex> lock(r.lock);
    if (!Need(hMenu)) return FALSE;
    // Takes the sub-menus along. A parent that still lists this handle keeps its entry, and
    // searches by id then find nothing beneath it.
    DestroyTree(reinterpret_cast<uintptr_t>(hMenu));
    return TRUE;
}

BOOL IsMenu(HMENU hMenu) {
    std::lock_guard<std::recursive_mutex> lock(R().lock);
    return Lookup(hMenu) ? TRUE : FALSE;
}

BOOL AppendMenuW(HMENU hMenu, UINT uFlags, UINT_PTR uIDNewItem, LPCWSTR lpNewItem) {
    // Position -1 together with MF_BYPOSITION makes InsertAt add at the end, whatever addressing
    // flag the caller passed.
    return InsertAt(hMenu, static_cast<UINT>(-1), uFlags | MF_BYPOSITION, uIDNewItem, lpNewItem, false);
}

BOOL AppendMenuA(HMENU hMenu, UINT uFlags, UINT_PTR uIDNewItem, LPCSTR lpNewItem) {
    return InsertAt(hMenu, static_cast<UINT>(-1), uFlags | MF_BYPOSITION, uIDNewItem, lpNewItem, true);
}

BOOL InsertMenuW(HMENU hMenu, UINT uPosition, UINT uFlags, UINT_PTR uIDNewItem, LPCWSTR lpNewItem) {
    return InsertAt(hMenu, uPosition, uFlags, uIDNewItem, lpNewItem, false);
}

BOOL InsertMenuA(HMENU hMenu, UINT uPosition, UINT uFlags, UINT_PTR uIDNewItem, LPCSTR lpNewItem) {
    return InsertAt(hMenu, uPosition, uFlags, uIDNewItem, lpNewItem, true);
}

BOOL ModifyMenuW(HMENU hMnu, UINT uPosition, UINT uFlags, UINT_PTR uIDNewItem, LPCWSTR lpNewItem) {
    return ModifyAt(hMnu, uPosition, uFlags, uIDNewItem, lpNewItem, false);
}

BOOL ModifyMenuA(HMENU hMnu, UINT uPosition, UINT uFlags, UINT_PTR uIDNewItem, LPCSTR lpNewItem) {
    return ModifyAt(hMnu, uPosition, uFlags, uIDNewItem, lpNewItem, true);
}

BOOL DeleteMenu(HMENU hMenu, UINT uPosition, UINT uFlags) {
    return RemoveAt(hMenu, uPosition, uFlags, true);
}

BOOL RemoveMenu(HMENU hMenu, UINT uPosition, UINT uFlags) {
    return RemoveAt(hMenu, uPosition, uFlags, false);
}

BOOL EnableMenuItem(HMENU hMenu, UINT uIDEnableItem, UINT uEnable) {
    MenuRegistry& r = R();
    std::lock_guard<std::recursive_mutex> lock(r.lock);
    if (!Need(hMenu)) return -1;
    std::shared_ptr<MenuData> target;
    size_t index = 0;
    if (!Locate(hMenu, uIDEnableItem, uEnable & MF_BYPOSITION, &target, &index)) return -1;
    UINT& flags = target->items[index].flags;
    // The return value is the state before the change. Enabling a greyed item (MF_ENABLED is 0)
    // returns MF_GRAYED and clears both bits; -1 stands for a missing menu or item.
    const UINT old = flags & (MF_GRAYED | MF_DISABLED);
    flags = (flags & ~(MF_GRAYED | MF_DISABLED)) | (uEnable & (MF_GRAYED | MF_DISABLED));
    return static_cast<BOOL>(old);
}

DWORD CheckMenuItem(HMENU hMenu, UINT uIDCheckItem, UINT uCheck) {
    MenuRegistry& r = R();
    std::lock_guard<std::recursive_mutex> lock(r.lock);
    if (!Need(hMenu)) return static_cast<DWORD>(-1);
    std::shared_ptr<MenuData> target;
    size_t index = 0;
    if (!Locate(hMenu, uIDCheckItem, uCheck & MF_BYPOSITION, &target, &index)) return static_cast<DWORD>(-1);
    UINT& flags = target->items[index].flags;
    // Returns the earlier check state, MF_CHECKED or 0, so a caller can restore it later.
    const DWORD old = flags & MF_CHECKED;
    flags = (flags & ~MF_CHECKED) | (uCheck & MF_CHECKED);
    return old;
}

// Works on the direct items of hmenu and does not descend. With first 10, last 12 and check 11,
// item 11 gets the radio check while 10 and 12 lose theirs. If check lies outside the range, the
// range is still cleared and the result is FALSE.
BOOL CheckMenuRadioItem(HMENU hmenu, UINT first, UINT last, UINT check, UINT flags) {
    MenuRegistry& r = R();
    std::lock_guard<std::recursive_mutex> lock(r.lock);
    auto m = Need(hmenu);
    if (!m) return FALSE;
    bool found = false;
    for (size_t i = 0; i < m->items.size(); ++i) {
        MenuItem& it = m->items[i];
        const UINT key = (flags & MF_BYPOSITION) ? static_cast<UINT>(i) : it.id;
        if (key < first || key > last || (it.flags & (MF_POPUP | MF_SEPARATOR))) continue;
        if (key == check) {
            it.flags |= MF_CHECKED;
            it.radio = true;
            found = true;
        } else {
            it.flags &= ~MF_CHECKED;
        }
    }
    return found ? TRUE : FALSE;
}

int GetMenuItemCount(HMENU hMenu) {
    std::lock_guard<std::recursive_mutex> lock(R().lock);
    auto m = Need(hMenu);
    return m ? static_cast<int>(m->items.size()) : -1;
}

UINT GetMenuItemID(HMENU hMenu, int nPos) {
    std::lock_guard<std::recursive_mutex> lock(R().lock);
    auto m = Need(hMenu);
    if (!m || nPos < 0 || nPos >= static_cast<int>(m->items.size())) return static_cast<UINT>(-1);
    const MenuItem& it = m->items[static_cast<size_t>(nPos)];
    // A popup has no command id and gives -1, the same as a bad position, while a separator gives
    // 0.
    if (it.flags & MF_POPUP) return static_cast<UINT>(-1);
    return (it.flags & MF_SEPARATOR) ? 0 : it.id;
}

UINT GetMenuState(HMENU hMenu, UINT uId, UINT uFlags) {
    std::lock_guard<std::recursive_mutex> lock(R().lock);
    if (!Need(hMenu)) return static_cast<UINT>(-1);
    std::shared_ptr<MenuData> target;
    size_t index = 0;
    if (!Locate(hMenu, uId, uFlags & MF_BYPOSITION, &target, &index)) return static_cast<UINT>(-1);
    const MenuItem& it = target->items[index];
    if (it.flags & MF_POPUP) {
        auto sub = Lookup(it.sub);
        const UINT count = sub ? static_cast<UINT>(sub->items.size()) : 0;
        // For a popup the entry count goes into the second byte: three entries and no state bits
        // give 0x310, where 0x10 is MF_POPUP. A sub-menu destroyed meanwhile counts as empty.
        return (count << 8) | (it.flags & 0xFF);
    }
    return it.flags;
}

int GetMenuStringW(HMENU hMenu, UINT uIDItem, LPWSTR lpString, int cchMax, UINT flags) {
    std::lock_guard<std::recursive_mutex> lock(R().lock);
    std::shared_ptr<MenuData> target;
    size_t index = 0;
    if (!Need(hMenu) || !Locate(hMenu, uIDItem, flags & MF_BYPOSITION, &target, &index)) return 0;
    const std::wstring& text = target->items[index].text;
    // Without a buffer the call reports the text length, not counting the terminator, so that a
    // caller can size one.
    if (!lpString || cchMax <= 0) return static_cast<int>(text.size());
    return CopyOut(text, lpString, cchMax, false);
}

int GetMenuStringA(HMENU hMenu, UINT uIDItem, LPSTR lpString, int cchMax, UINT flags) {
    std::lock_guard<std::recursive_mutex> lock(R().lock);
    std::shared_ptr<MenuData> target;
    size_t index = 0;
    if (!Need(hMenu) || !Locate(hMenu, uIDItem, flags & MF_BYPOSITION, &target, &index)) return 0;
    const std::wstring& text = target->items[index].text;
    // Measured after conversion, because a character may take more than one byte in the ANSI code
    // page.
    if (!lpString || cchMax <= 0) return static_cast<int>(ZVWideToAnsi(text).size());
    return CopyOut(text, lpString, cchMax, true);
}

HMENU GetSubMenu(HMENU hMenu, int nPos) {
    std::lock_guard<std::recursive_mutex> lock(R().lock);
    // Uses Lookup and not Need, so a bad handle returns null without touching the last error.
    auto m = Lookup(hMenu);
    if (!m || nPos < 0 || nPos >= static_cast<int>(m->items.size())) return nullptr;
    const MenuItem& it = m->items[static_cast<size_t>(nPos)];
    return (it.flags & MF_POPUP) ? it.sub : nullptr;
}

BOOL GetMenuItemInfoW(HMENU hmenu, UINT item, BOOL fByPosition, LPMENUITEMINFOW lpmii) {
    std::lock_guard<std::recursive_mutex> lock(R().lock);
    std::shared_ptr<MenuData> target;
    size_t index = 0;
    if (!lpmii || !Need(hmenu) || !Locate(hmenu, item, fByPosition ? MF_BYPOSITION : 0, &target, &index))
        return FALSE;
    const MenuItem& it = target->items[index];
    // MIIM_TYPE is the older flag that covers type and text in one, so it is tested here and again
    // for the string below.
    if (lpmii->fMask & (MIIM_FTYPE | MIIM_TYPE))
        lpmii->fType =
            (it.flags & (MF_SEPARATOR | MF_BITMAP | MF_OWNERDRAW)) | (it.radio ? MFT_RADIOCHECK : 0);
    if (lpmii->fMask & MIIM_STATE) lpmii->fState = it.flags & kStateMask;
    if (lpmii->fMask & MIIM_ID) lpmii->wID = it.id;
    if (lpmii->fMask & MIIM_SUBMENU) lpmii->hSubMenu = (it.flags & MF_POPUP) ? it.sub : nullptr;
    if (lpmii->fMask & MIIM_DATA) lpmii->dwItemData = it.data;
    if (lpmii->fMask & (MIIM_STRING | MIIM_TYPE)) {
        // cch is the buffer size on the way in and the result of the copy on the way out. Without
        // a buffer it returns the bare text length, so the caller must add one for the terminator
        // before asking again.
        if (lpmii->dwTypeData && lpmii->cch > 0) {
            lpmii->cch =
                static_cast<UINT>(CopyOut(it.text, lpmii->dwTypeData, static_cast<int>(lpmii->cch), false));
        } else {
            lpmii->cch = static_cast<UINT>(it.text.size());
        }
    }
    return TRUE;
}

// Only the fields named in fMask change, unlike ModifyAt, which replaces the whole entry.
BOOL SetMenuItemInfoW(HMENU hmenu, UINT item, BOOL fByPosition, LPCMENUITEMINFOW lpmii) {
    std::lock_guard<std::recursive_mutex> lock(R().lock);
    std::shared_ptr<MenuData> target;
    size_t index = 0;
    if (!lpmii || !Need(hmenu) || !Locate(hmenu, item, fByPosition ? MF_BYPOSITION : 0, &target, &index))
        return FALSE;
    MenuItem& it = target->items[index];
    if (lpmii->fMask & (MIIM_FTYPE | MIIM_TYPE)) {
        // Only these three type bits are replaced; MF_POPUP and the state bits in the same word
        // stay as they were.
        it.flags = (it.flags & ~(MF_SEPARATOR | MF_BITMAP | MF_OWNERDRAW)) |
                   (lpmii->fType & (MF_SEPARATOR | MF_BITMAP | MF_OWNERDRAW));
        it.radio = (lpmii->fType & MFT_RADIOCHECK) != 0;
    }
    if (lpmii->fMask & MIIM_STATE) it.flags = (it.flags & ~kStateMask) | (lpmii->fState & kStateMask);
    if (lpmii->fMask & MIIM_ID) it.id = lpmii->wID;
    if (lpmii->fMask & MIIM_SUBMENU) {
        it.sub = lpmii->hSubMenu;
        // MF_POPUP must follow the handle, because the rest of the code goes by that bit before it
        // uses sub. A null handle turns the entry back into a plain item; the former sub-menu
        // stays registered.
        it.flags = lpmii->hSubMenu ? (it.flags | MF_POPUP) : (it.flags & ~MF_POPUP);
    }
    if (lpmii->fMask & MIIM_DATA) it.data = lpmii->dwItemData;
    // A null dwTypeData leaves the present caption alone.
    if ((lpmii->fMask & (MIIM_STRING | MIIM_TYPE)) && lpmii->dwTypeData) it.text = lpmii->dwTypeData;
    return TRUE;
}

// Translates the structure into the flag form InsertAt takes, so position and unknown-id handling
// are the same as for InsertMenuW.
BOOL InsertMenuItemW(HMENU hmenu, UINT item, BOOL fByPosition, LPCMENUITEMINFOW lpmi) {
    if (!lpmi) return FALSE;
    UINT flags = fByPosition ? MF_BYPOSITION : MF_BYCOMMAND;
    if (lpmi->fMask & (MIIM_FTYPE | MIIM_TYPE))
        flags |= lpmi->fType & (MF_SEPARATOR | MF_BITMAP | MF_OWNERDRAW);
    if (lpmi->fMask & MIIM_STATE) flags |= lpmi->fState & kStateMask;
    UINT_PTR id = (lpmi->fMask & MIIM_ID) ? lpmi->wID : 0;
    if ((lpmi->fMask & MIIM_SUBMENU) && lpmi->hSubMenu) {
        flags |= MF_POPUP;
        // InsertAt has a single argument for both, so the sub-menu handle takes the place of the
        // command id.
        id = reinterpret_cast<UINT_PTR>(lpmi->hSubMenu);
    }
    return InsertAt(hmenu, item, flags, id,
                    (lpmi->fMask & (MIIM_STRING | MIIM_TYPE)) ? lpmi->dwTypeData : nullptr, false);
}

BOOL SetMenuDefaultItem(HMENU hMenu, UINT uItem, UINT fByPos) {
    std::lock_guard<std::recursive_mutex> lock(R().lock);
    auto m = Need(hMenu);
    if (!m) return FALSE;
    // Passing -1 means no default item: clearing then counts as success though nothing matches.
    bool found = uItem == static_cast<UINT>(-1);
    for (size_t i = 0; i < m->items.size(); ++i) {
        MenuItem& it = m->items[i];
        const bool match = fByPos ? i == uItem : it.id == uItem;
        if (match) found = true;
        // Every non-matching item loses the bit in the same pass, so the former default is cleared
        // without a separate search.
        it.flags = match ? (it.flags | MF_DEFAULT) : (it.flags & ~MF_DEFAULT);
    }
    return found ? TRUE : FALSE;
}

BOOL TrackPopupMenu(HMENU hMenu, UINT uFlags, int x, int y, int, HWND hWnd, const RECT*) {
    return TrackPopupMenuEx(hMenu, uFlags, x, y, hWnd, nullptr);
}

BOOL TrackPopupMenuEx(HMENU hMenu, UINT uFlags, int x, int y, HWND hwnd, TPMPARAMS*) {
    // IsMenu has released the registry lock when it returns, so the lock is not held by this call
    // while the popup runs.
    if (!IsMenu(hMenu)) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return FALSE;
    }
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return RunPopupMenu(hMenu, uFlags, x, y, hwnd);
}

BOOL EndMenu() {
    return TRUE;
}

}  // extern "C"
