#pragma once
// Text helpers shared by the SDK's parsers and record builders.
#include <cstddef>
#include <cstring>

// Copies text into a fixed field of size bytes: at most size - 1 characters, always terminated;
// a null text leaves the field empty.
inline void CopyTextField(char* field, size_t size, const char* text) {
    const size_t length = text ? strnlen(text, size - 1) : 0;
    if (length) memcpy(field, text, length);
    field[length] = '\0';
}

// The white space between the parts of an XML text.
inline bool IsXmlSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
