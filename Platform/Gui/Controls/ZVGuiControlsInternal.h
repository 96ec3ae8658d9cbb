#pragma once
// The basic controls' window procedures and their registration.
#include "ZVGuiDialog.h"

namespace zvgui {

LRESULT CALLBACK ButtonProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK EditProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK StaticProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

void RegisterControlClasses();

// Sends WM_COMMAND (id, code) from the control to its parent.
void NotifyParent(HWND hwnd, UINT code);

}  // namespace zvgui
