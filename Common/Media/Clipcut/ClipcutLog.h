#pragma once
// Clipcut's log lines: the text, two blanks and "[file:line]", through the library's named
// logger; dropped while the logger is not open.
#include <string>

enum { CLIP_LOG_INFO = 2, CLIP_LOG_ERROR = 4 };

void ClipLogWrite(int level, const std::string& text, const char* file, int line);

#define CLIP_LOG(level, text) ClipLogWrite(level, text, __FILE__, __LINE__)
