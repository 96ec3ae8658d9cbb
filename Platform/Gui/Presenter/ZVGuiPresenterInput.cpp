// SDL's mouse, wheel, keys and text into the injection of the window system.
#include "ZVGuiPresenterInput.h"

#include <cmath>
#include <vector>

namespace zvpresenter {

namespace {

// Turns SDL's events into calls of the injection, one event per call of InputFeed::Feed. Mouse
// positions are scaled back to desktop coordinates and kept in last_, which the wheel uses later;
// keys go through VirtualKeyOf, and keyMadeText_ links a key press to the text event after it so
// that no character arrives twice. Closing the SDL window asks the desktop's own windows to close.
constexpr int kWheelDelta = 120;

UINT ButtonOf(Uint8 sdlButton) {
    switch (sdlButton) {
        case SDL_BUTTON_LEFT:
            return VK_LBUTTON;
        case SDL_BUTTON_RIGHT:
            return VK_RBUTTON;
        case SDL_BUTTON_MIDDLE:
            return VK_MBUTTON;
        default:
            return 0;
    }
}

// Keys whose press TranslateMessage makes a character of by itself.
bool MakesText(UINT vk) {
    return (vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9') || vk == VK_SPACE;
}

// Owned windows, such as dialogs, are passed over, so the request goes to their owner. TRUE keeps
// the enumeration going.
BOOL CALLBACK CollectUnowned(HWND hwnd, LPARAM list) {
    if (IsWindowVisible(hwnd) && !GetWindow(hwnd, GW_OWNER))
        reinterpret_cast<std::vector<HWND>*>(list)->push_back(hwnd);
    return TRUE;
}

}  // namespace

// Letters map by offset to capitals: SDLK_c gives 'A' + 2 = 'C'. A result of 0 means no key is
// injected, though the character can still arrive as text.
UINT VirtualKeyOf(SDL_Keycode key) {
    if (key >= SDLK_a && key <= SDLK_z) return static_cast<UINT>('A' + (key - SDLK_a));
    if (key >= SDLK_0 && key <= SDLK_9) return static_cast<UINT>('0' + (key - SDLK_0));
    switch (key) {
        case SDLK_ESCAPE:
            return VK_ESCAPE;
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            return VK_RETURN;
        case SDLK_TAB:
            return VK_TAB;
        case SDLK_SPACE:
            return VK_SPACE;
        case SDLK_BACKSPACE:
            return VK_BACK;
        case SDLK_DELETE:
            return VK_DELETE;
        case SDLK_LEFT:
            return VK_LEFT;
        case SDLK_RIGHT:
            return VK_RIGHT;
        case SDLK_UP:
            return VK_UP;
        case SDLK_DOWN:
            return VK_DOWN;
        case SDLK_HOME:
            return VK_HOME;
        case SDLK_END:
            return VK_END;
        case SDLK_PAGEUP:
            return VK_PRIOR;
        case SDLK_PAGEDOWN:
            return VK_NEXT;
        case SDLK_LSHIFT:
        case SDLK_RSHIFT:
            return VK_SHIFT;
        case SDLK_LCTRL:
        case SDLK_RCTRL:
            return VK_CONTROL;
        case SDLK_LALT:
        case SDLK_RALT:
            return VK_MENU;
        default:
            return 0;
    }
}

// Posts instead of sending, so the calling thread does not wait for the windows. Returns how many
// posts succeeded.
int CloseTopLevelWindows() {
    std::vector<HWND> windows;
    EnumWindows(&CollectUnowned, reinterpret_cast<LPARAM>(&windows));
    int posted = 0;
    for (HWND h : windows) {
        if (PostMessageW(h, WM_CLOSE, 0, 0)) ++posted;
    }
    return posted;
}

// Rounds down, not towards zero: at scale 2, x = -1 becomes -1 and not 0, so a point left of the
// desktop stays outside.
POINT InputFeed::ToDesktop(int x, int y) const {
    return POINT{static_cast<LONG>(std::floor(x / scale_)), static_cast<LONG>(std::floor(y / scale_))};
}

void InputFeed::Feed(const SDL_Event& e) {
    switch (e.type) {
        case SDL_MOUSEMOTION:
            last_ = ToDesktop(e.motion.x, e.motion.y);
            ZVGui_InjectMouseMove(last_.x, last_.y);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            const UINT button = ButtonOf(e.button.button);
            if (!button) break;
            last_ = ToDesktop(e.button.x, e.button.y);
            ZVGui_InjectMouseButton(button, e.type == SDL_MOUSEBUTTONDOWN, last_.x, last_.y);
            break;
        }
        case SDL_MOUSEWHEEL: {
            int notches = e.wheel.y;
            // A flipped event has its sign reversed, so it is turned back; two notches then inject
            // 240.
            if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) notches = -notches;
            if (notches) ZVGui_InjectWheel(last_.x, last_.y, notches * kWheelDelta);
            break;
        }
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            const UINT vk = VirtualKeyOf(e.key.keysym.sym);
            const bool down = e.type == SDL_KEYDOWN;
            // Set anew by each key event, so a press that brings no text cannot swallow the text
            // of a later key.
            keyMadeText_ = down && MakesText(vk);
            if (vk) ZVGui_InjectKey(vk, down);
            break;
        }
        case SDL_TEXTINPUT:
            // For a letter, digit or space the injected key already yields the character, so SDL's
            // text for it is dropped; a full stop has no virtual key here and arrives only as
            // text.
            if (keyMadeText_) {
                keyMadeText_ = false;
                break;
            }
            ZVGui_InjectText(e.text.text);
            break;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_CLOSE) CloseTopLevelWindows();
            break;
        default:
            break;
    }
}

}  // namespace zvpresenter
