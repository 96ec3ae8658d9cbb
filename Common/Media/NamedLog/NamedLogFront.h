#pragma once
// The front end a library logs through: LogInit opens its logger once with fixed settings (roll
// mode 2 at 100 MB, every level to file and console); lines before LogInit or after LogClose are
// dropped.
#include "ILogLibrary.h"

// Opens the library's logger on the folder; 0.
int LogInit(const char* folder);
bool LogOpened();
// Writes the line at the level (1 to 5) when the logger is open; else drops it and returns -1.
// The line names the caller's file and line, or those given.
int LogWrite(int level, const char* text, const char* file = __builtin_FILE(), int line = __builtin_LINE());
// Deletes the library's logger (and its hold on glog); later lines are dropped.
void LogClose();
