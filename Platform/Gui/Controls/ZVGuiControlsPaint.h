#pragma once
// The classic look of the basic controls, drawn into the DC of their WM_PAINT.
#include "ZVGuiControlsInternal.h"

namespace zvgui {

void DrawClassicButton(HWND hwnd, HDC dc);
void DrawClassicStatic(HWND hwnd, HDC dc);
void DrawClassicEdit(HWND hwnd, HDC dc);

}  // namespace zvgui
