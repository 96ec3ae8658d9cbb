#pragma once
// The Win32 stand-in: include this one header.
#include "ZVWin32Types.h"
#include "ZVWin32Base.h"
#include "ZVWin32CodePage.h"
#include "ZVWin32Module.h"
#include "ZVWin32Path.h"
#include "ZVWin32Sync.h"
#include "ZVWin32Error.h"
#include "ZVWin32Serial.h"
