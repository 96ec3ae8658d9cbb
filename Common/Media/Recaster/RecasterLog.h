#pragma once
// Recaster's log: "Recaster: " and the text, through the library's named logger. Level 2 for
// information, 4 for errors.
#include <string>

enum { LOG_INFO = 2, LOG_ERROR = 4 };

// The line names the caller's file and line.
void ConvertLog(const std::string& text, int level, const char* file = __builtin_FILE(), int line = __builtin_LINE());

// "Memory Exception" with the source place.
#define ConvertLogMemory() \
    ConvertLog(std::string("Memory Exception ") + __FILE__ + ":" + std::to_string(__LINE__), LOG_ERROR)
