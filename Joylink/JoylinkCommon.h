#pragma once
// Joylink's library-wide state: the SDK log object, the registered event callback and the module
// folder, with the log and debug helpers every keyboard uses.
#include <string>

#include "ZVKB_SDK.h"

// The folder of the Joylink library, ending in '/'; "./" when it cannot be had.
std::string GetModulePath();
// Creates the SDK log and opens its file in the folder ("" or a folder that does not open: no file
// log); false when a log object already exists or cannot be created.
bool InitSDKLog(const std::string& folder);
void UnInitSDKLog();
bool HaveSDKLog();

// One line at level 2 with an empty module name; the format is UTF-8 and written in the ANSI code
// page. Nothing without a log object.
void KBLog(const char* utf8Format, ...) __attribute__((format(printf, 1, 2)));
// The keyboard texts: the text as debug output, and logged followed by " (<operation> <line>) ".
void KBTrace(const char* utf8Text, const char* operation, int line);
// Debug output of a UTF-8 text in the ANSI code page.
void KBDebug(const char* utf8Text);

void SetEventCallback(ZVKB_EventCallback callback, void* user);
// Calls the registered callback (keyboard id, 0, command, param1, param2, user); dropped when
// none is registered.
void ReportKBEvent(int keyboardId, int command, int param1, int param2);
