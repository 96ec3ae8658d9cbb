#pragma once
// What a modal script chose for the common dialog it is answering.
#include "ZVGdi.h"
#include "ZVGuiControlsInternal.h"
#include "ZVGuiDriver.h"

#include <string>

namespace zvgui {

struct DialogAnswer {
    bool hasColor = false;
    COLORREF color = 0;
    bool hasFont = false;
    LOGFONTW font{};
    COLORREF fontColor = 0;
    bool hasFolder = false;
    std::string folder;     // UTF-8
    HWND dialog = nullptr;  // the live dialog, if there is one
};

// The answer of the innermost dialog being asked on this thread, or NULL.
DialogAnswer* CurrentAnswer();
// Asks the responder with answer as the place for the script's choice.
int AskDialog(ZVGuiModalInfo* info, DialogAnswer* answer);

}  // namespace zvgui
