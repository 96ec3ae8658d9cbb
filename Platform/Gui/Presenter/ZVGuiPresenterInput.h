#pragma once
// SDL input into the window system's injection: the key table and the scaling of window
// coordinates back to the desktop. Only reads SDL's event records; it makes no SDL call.
#include "ZVGuiDriver.h"

#include <SDL2/SDL_events.h>

namespace zvpresenter {

// The virtual key of an SDL key: letters, digits, Esc, Enter, Tab, Space, Backspace, Delete,
// arrows, Home/End/PgUp/PgDn, Shift/Ctrl/Alt (as VK_SHIFT, VK_CONTROL, VK_MENU, as Windows
// reports them). 0 for any other key.
UINT VirtualKeyOf(SDL_Keycode key);

// Posts WM_CLOSE to the visible top-level windows that have no owner (owned ones go with their
// owners); returns how many got it.
int CloseTopLevelWindows();

class InputFeed {
public:
    // scale: the SDL window's size over the desktop's.
    explicit InputFeed(double scale) : scale_(scale) {}
    // Injects what the event means; the close of the SDL window closes the desktop's windows.
    void Feed(const SDL_Event& e);

private:
    POINT ToDesktop(int x, int y) const;

    double scale_;
    POINT last_{};
    // A key whose press TranslateMessage turns into WM_CHAR: the text SDL reports for the same
    // press must not arrive a second time.
    bool keyMadeText_ = false;
};

}  // namespace zvpresenter
