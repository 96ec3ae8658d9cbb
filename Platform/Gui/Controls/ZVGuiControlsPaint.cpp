// The classic look of the basic controls.
#include "ZVGuiControlsPaint.h"

namespace zvgui {

void DrawClassicButton(HWND, HDC) {}

void DrawClassicStatic(HWND, HDC) {}

void DrawClassicEdit(HWND, HDC) {}

}  // namespace zvgui
