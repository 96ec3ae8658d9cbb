#pragma once
// The presenter's side of the modal responder (see ZVGuiPresenter_AnswerModal).
#include "ZVGuiDriver.h"

namespace zvpresenter {

// Ends what still waits for a person, as the presenter stops and nobody could answer any more:
// stand-in message boxes with their first button, popup menus with no pick. Any thread.
void EndOpenInteractions();

// The pick of a click at a client point of a popup menu window showing these items: the item's
// id, or 0 over a separator, a sub-menu entry, a greyed item or outside the items.
UINT MenuPickAt(HWND popup, const ZVGuiMenuItem* items, int count, POINT client);

}  // namespace zvpresenter
