#pragma once
// The presenter: one SDL window titled "ZV desktop" shows the window system's desktop, composed
// whenever its change counter moves (at most 60 times a second), and a person's mouse, wheel and
// keys go into the injection. Every SDL call runs on the presenter's own thread, which never runs
// a window procedure. ZVGui opens this library by absolute path (ZVGui_StartPresenter); nothing
// links it but its tests.
//   ZV_GUI_SCALE  the SDL window's size as a factor of the desktop's (default 1); "fit": the largest
//                 factor up to 1 at which the window fits the display
#include "ZVGuiDriver.h"

#if defined(ZV_GUI_PRESENTER_EXPORTS)
#define ZV_GUI_PRESENTER_API __attribute__((visibility("default")))
#else
#define ZV_GUI_PRESENTER_API
#endif

extern "C" {

// Starts the thread and waits until its window is up. FALSE when SDL finds no display or cannot
// make the window (logged). While it runs, the modal responder's interactive handler is
// ZVGuiPresenter_AnswerModal. TRUE at once when it already runs.
ZV_GUI_PRESENTER_API BOOL ZVGuiPresenter_Start();
// Ends the thread (window and SDL closed, handler removed); a stand-in message box still open ends
// with its first button. Nothing when it does not run.
ZV_GUI_PRESENTER_API void ZVGuiPresenter_Stop();

struct ZVGuiPresenterStats {
    BOOL running;
    ULONGLONG starts;           // successful starts since the library loaded
    ULONGLONG frames;           // desktops composed and shown
    ULONGLONG sdlCalls;         // SDL calls made, each checked for its thread
    ULONGLONG foreignSdlCalls;  // of those, calls made off the presenter's thread (must stay 0)
    int windowWidth;            // the SDL window's size while running
    int windowHeight;
};
ZV_GUI_PRESENTER_API void ZVGuiPresenter_GetStats(ZVGuiPresenterStats* stats);

// The responder's handler while a person answers, called on the thread that shows the
// interaction. A message box becomes a small stand-in dialog run in a nested loop until a button
// is pressed; a popup menu waits for a click on one of its items (a click elsewhere or Esc cancels
// it); colour, font, folder and file dialogs keep their defaults, with a log line.
ZV_GUI_PRESENTER_API int ZVGuiPresenter_AnswerModal(const ZVGuiModalInfo* info, void* user);

}  // extern "C"
