#pragma once
// The serial ports' share of CloseHandle (ZVWin32Serial.cpp).
#include "ZVWin32Types.h"

namespace zvwin32 {

// True when the handle was an open serial port, now closed; false for any other handle.
bool CloseSerialHandle(HANDLE handle);

}  // namespace zvwin32
