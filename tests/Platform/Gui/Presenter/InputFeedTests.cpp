// SDL's input records into the injection: the key table, coordinates scaled back to the desktop,
// one character per typed key, the wheel's direction and the close of the SDL window. No display
// is needed: the records are made here and the windows that receive them are the stand-in's.
#include "GuiTestSupport.h"
#include "ZVGuiPresenterInput.h"

#include <algorithm>
#include <cstring>

namespace {

using guitest::TheJournal;
using zvpresenter::InputFeed;

class InputFeedTest : public guitest::GuiTest {};

SDL_Event Button(Uint32 type, Uint8 button, int x, int y) {
    SDL_Event e{};
    e.type = type;
    e.button.button = button;
    e.button.x = x;
    e.button.y = y;
    return e;
}

SDL_Event Motion(int x, int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    return e;
}

SDL_Event KeyEvent(Uint32 type, SDL_Keycode key) {
    SDL_Event e{};
    e.type = type;
    e.key.keysym.sym = key;
    return e;
}

SDL_Event Text(const char* utf8) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    strncpy(e.text.text, utf8, sizeof(e.text.text) - 1);
    return e;
}

SDL_Event Wheel(int y, Uint32 direction) {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = y;
    e.wheel.direction = direction;
    return e;
}

std::vector<WPARAM> Chars() {
    std::vector<WPARAM> out;
    for (const auto& r : TheJournal().Only({WM_CHAR})) out.push_back(r.wParam);
    return out;
}

TEST(PresenterKeyTable, MapsTheKeysOfTheTableAndNothingElse) {
    const struct {
        SDL_Keycode key;
        UINT vk;
    } table[] = {
        {SDLK_a, 'A'},
        {SDLK_z, 'Z'},
        {SDLK_0, '0'},
        {SDLK_9, '9'},
        {SDLK_ESCAPE, VK_ESCAPE},
        {SDLK_RETURN, VK_RETURN},
        {SDLK_KP_ENTER, VK_RETURN},
        {SDLK_TAB, VK_TAB},
        {SDLK_SPACE, VK_SPACE},
        {SDLK_BACKSPACE, VK_BACK},
        {SDLK_DELETE, VK_DELETE},
        {SDLK_LEFT, VK_LEFT},
        {SDLK_RIGHT, VK_RIGHT},
        {SDLK_UP, VK_UP},
        {SDLK_DOWN, VK_DOWN},
        {SDLK_HOME, VK_HOME},
        {SDLK_END, VK_END},
        {SDLK_PAGEUP, VK_PRIOR},
        {SDLK_PAGEDOWN, VK_NEXT},
        {SDLK_LSHIFT, VK_SHIFT},
        {SDLK_RSHIFT, VK_SHIFT},
        {SDLK_LCTRL, VK_CONTROL},
        {SDLK_RCTRL, VK_CONTROL},
        {SDLK_LALT, VK_MENU},
        {SDLK_RALT, VK_MENU},
        {SDLK_F1, 0},
        {SDLK_KP_5, 0},
        {SDLK_COMMA, 0},
        {SDLK_CAPSLOCK, 0},
    };
    for (const auto& row : table)
        EXPECT_EQ(zvpresenter::VirtualKeyOf(row.key), row.vk) << "SDL key " << row.key;
}

// A press and release in the SDL window reach the window under the matching desktop point, at
// every scale.
TEST_F(InputFeedTest, MouseButtonsLandOnTheDesktopPointTheScaleMapsTo) {
    // No double clicks: the presses of the table come at one instant of the test clock.
    HWND target = guitest::MakeWindow(WS_POPUP | WS_VISIBLE, 400, 200, 100, 100, nullptr, 0, false);
    const struct {
        double scale;
        int x, y;  // in the SDL window
    } table[] = {{1.0, 402, 203}, {0.5, 201, 101}, {2.0, 805, 407}, {0.25, 100, 50}};
    for (const auto& row : table) {
        SCOPED_TRACE(row.scale);
        InputFeed feed(row.scale);
        TheJournal().Clear();
        feed.Feed(Motion(row.x, row.y));
        feed.Feed(Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, row.x, row.y));
        feed.Feed(Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT, row.x, row.y));
        feed.Feed(Button(SDL_MOUSEBUTTONDOWN, 4, row.x, row.y));  // a side button: not a Windows button
        ZVGui_PumpMessages();
        const auto got = TheJournal().Only({WM_RBUTTONDOWN, WM_RBUTTONUP, WM_LBUTTONDOWN});
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0].message, static_cast<UINT>(WM_RBUTTONDOWN));
        EXPECT_EQ(got[1].message, static_cast<UINT>(WM_RBUTTONUP));
        POINT expected{static_cast<LONG>(row.x / row.scale) - 400,
                       static_cast<LONG>(row.y / row.scale) - 200};
        EXPECT_EQ(GET_X_LPARAM(got[0].lParam), expected.x);
        EXPECT_EQ(GET_Y_LPARAM(got[0].lParam), expected.y);
    }
    DestroyWindow(target);
}

// Wheel notches become WHEEL_DELTA steps at the focus window, positive away from the user
// whichever way SDL reports them.
TEST_F(InputFeedTest, WheelNotchesArriveAsWheelDeltas) {
    HWND target = guitest::MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 200, 200);
    SetFocus(target);
    InputFeed feed(1.0);
    feed.Feed(Motion(50, 60));
    feed.Feed(Wheel(-1, SDL_MOUSEWHEEL_NORMAL));
    feed.Feed(Wheel(2, SDL_MOUSEWHEEL_NORMAL));
    feed.Feed(Wheel(1, SDL_MOUSEWHEEL_FLIPPED));
    feed.Feed(Wheel(0, SDL_MOUSEWHEEL_NORMAL));  // a sideways scroll only
    TheJournal().Clear();
    ZVGui_PumpMessages();
    const auto got = TheJournal().Only({WM_MOUSEWHEEL});
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(got[0].wParam), -120);
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(got[1].wParam), 240);
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(got[2].wParam), -120);
    EXPECT_EQ(GET_X_LPARAM(got[0].lParam), 50);
    EXPECT_EQ(GET_Y_LPARAM(got[0].lParam), 60);
    DestroyWindow(target);
}

// SDL reports a typed letter twice, as a key and as text: the character arrives once. Text that
// no key of the table makes (accents, other scripts, punctuation) arrives as it is; a key that
// makes no text (Ctrl held) does not swallow the text that follows.
TEST_F(InputFeedTest, EachTypedCharacterArrivesOnce) {
    HWND target = guitest::MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 200, 200);
    SetFocus(target);
    InputFeed feed(1.0);
    const SDL_Event events[] = {
        KeyEvent(SDL_KEYDOWN, SDLK_a),
        Text("a"),
        KeyEvent(SDL_KEYUP, SDLK_a),
        KeyEvent(SDL_KEYDOWN, SDLK_SPACE),
        Text(" "),
        KeyEvent(SDL_KEYUP, SDLK_SPACE),
        KeyEvent(SDL_KEYDOWN, SDLK_LSHIFT),
        KeyEvent(SDL_KEYDOWN, SDLK_7),
        Text("&"),
        KeyEvent(SDL_KEYUP, SDLK_7),
        KeyEvent(SDL_KEYUP, SDLK_LSHIFT),
        Text("é中"),
        KeyEvent(SDL_KEYDOWN, SDLK_COMMA),
        Text(","),
        KeyEvent(SDL_KEYUP, SDLK_COMMA),
        KeyEvent(SDL_KEYDOWN, SDLK_LCTRL),
        KeyEvent(SDL_KEYDOWN, SDLK_b),
        KeyEvent(SDL_KEYUP, SDLK_b),
        KeyEvent(SDL_KEYUP, SDLK_LCTRL),
        Text("x"),
        KeyEvent(SDL_KEYDOWN, SDLK_BACKSPACE),
        KeyEvent(SDL_KEYUP, SDLK_BACKSPACE),
    };
    TheJournal().Clear();
    for (const SDL_Event& e : events) {
        feed.Feed(e);
        ZVGui_PumpMessages();  // as the GUI thread keeps up with a person
    }
    const std::vector<WPARAM> expected = {'a', ' ', '&', 0xE9, 0x4E2D, ',', 2, 'x', 8};
    EXPECT_EQ(Chars(), expected);
    // The modifiers were held and let go as Windows reports them.
    const auto keys = TheJournal().Only({WM_KEYDOWN});
    ASSERT_FALSE(keys.empty());
    EXPECT_EQ(std::count_if(keys.begin(), keys.end(), [](const auto& r) { return r.wParam == VK_SHIFT; }), 1);
    EXPECT_EQ(std::count_if(keys.begin(), keys.end(), [](const auto& r) { return r.wParam == VK_CONTROL; }),
              1);
    EXPECT_FALSE(GetKeyState(VK_SHIFT) & 0x8000);
    EXPECT_FALSE(GetKeyState(VK_CONTROL) & 0x8000);
    DestroyWindow(target);
}

// Closing the SDL window asks the desktop's main windows to close; hidden windows and owned ones
// (which go with their owners) are left alone.
TEST_F(InputFeedTest, ClosingTheSdlWindowClosesTheVisibleMainWindows) {
    HWND main1 = guitest::MakeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200);
    HWND main2 = guitest::MakeWindow(WS_POPUP | WS_VISIBLE, 400, 0, 300, 200);
    HWND hidden = guitest::MakeWindow(WS_POPUP, 800, 0, 300, 200);
    HWND owned = guitest::MakeWindow(WS_POPUP | WS_VISIBLE, 0, 300, 100, 100, main1);
    HWND child = guitest::MakeWindow(WS_CHILD | WS_VISIBLE, 0, 0, 50, 50, main2, 7);
    InputFeed feed(1.0);
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    TheJournal().Clear();
    feed.Feed(e);
    ZVGui_PumpMessages();
    std::vector<HWND> closed;
    for (const auto& r : TheJournal().Only({WM_CLOSE})) closed.push_back(r.hwnd);
    std::sort(closed.begin(), closed.end());
    std::vector<HWND> expected{main1, main2};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(closed, expected);
    EXPECT_FALSE(IsWindow(owned)) << "an owned window goes with its owner";
    EXPECT_FALSE(IsWindow(child));
    EXPECT_TRUE(IsWindow(hidden));
    DestroyWindow(hidden);
}

}  // namespace
