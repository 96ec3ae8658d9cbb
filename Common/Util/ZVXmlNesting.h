#pragma once
// TinyXML (which Toolbelt hands on) parses nested elements recursively: a text nested deeper than
// any real document would overflow the stack. Its users check the nesting first.
#include <cstring>

// Counts the nesting the way the parser will see it (comments, CDATA, declarations and quoted
// attribute values skipped) and stops at the first level beyond `limit`: false when the text is
// nested deeper than that.
inline bool ZVXmlNestingWithin(const char* text, int limit) {
    int depth = 0;
    const char* p = text;
    auto skipPast = [&p](const char* end) {
        const char* found = strstr(p, end);
        p = found ? found + strlen(end) : p + strlen(p);
    };
    while ((p = strchr(p, '<')) != nullptr) {
        if (strncmp(p, "<!--", 4) == 0) {
            p += 4;
            skipPast("-->");
        } else if (strncmp(p, "<![CDATA[", 9) == 0) {
            p += 9;
            skipPast("]]>");
        } else if (p[1] == '!' || p[1] == '?') {
            ++p;
            skipPast(">");
        } else if (p[1] == '/') {
            if (depth > 0) --depth;
            ++p;
            skipPast(">");
        } else {
            ++p;
            char quote = 0;
            char last = 0;
            for (; *p && (quote || *p != '>'); ++p) {
                if (quote) {
                    if (*p == quote) quote = 0;
                } else if (*p == '"' || *p == '\'') {
                    quote = *p;
                }
                last = *p;
            }
            if (last != '/' && ++depth > limit) return false;
            if (*p) ++p;
        }
    }
    return true;
}
