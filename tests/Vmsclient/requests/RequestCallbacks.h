#pragma once
// Callbacks the request tests hand to the exports, keeping what an export delivers.
#include <string>

// A text callback: the text into the std::string that user points to.
inline void KeepText(const char* text, void* user) {
    *static_cast<std::string*>(user) = text;
}
