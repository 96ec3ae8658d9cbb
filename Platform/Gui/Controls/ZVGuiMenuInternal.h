#pragma once
// Menus as the popup window and the responder see them.
#include "ZVGuiControlsInternal.h"

#include <memory>
#include <vector>

namespace zvgui {

struct MenuItem {
    UINT flags = 0;  // MF_* type and state bits
    UINT id = 0;
    HMENU sub = nullptr;  // MF_POPUP
    std::wstring text;
    ULONG_PTR data = 0;
    bool radio = false;
};

struct MenuData {
    bool popup = false;
    UINT resourceId = 0;  // the menu resource it was loaded from (0: built in code)
    std::vector<MenuItem> items;
};

struct MenuTemplateItem {
    UINT flags = 0;
    UINT id = 0;
    std::wstring text;
    std::vector<MenuTemplateItem> items;
};

// One line of a popup as shown: a sub-menu's items follow its entry, a level deeper.
struct FlatItem {
    UINT id = 0;
    UINT flags = 0;
    std::wstring text;
    int depth = 0;
};

std::shared_ptr<MenuData> FindMenu(HMENU h);
// The items of a menu and its sub-menus in display order; greyed marks them all greyed.
void FlattenMenu(HMENU h, std::vector<FlatItem>* out, int depth, bool greyed);
// Shows the popup, asks the responder and delivers the pick (TrackPopupMenuEx's work).
BOOL RunPopupMenu(HMENU menu, UINT flags, int x, int y, HWND owner);

}  // namespace zvgui
