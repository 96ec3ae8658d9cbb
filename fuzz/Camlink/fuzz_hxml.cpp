// Feeds arbitrary bytes to the SAX parser and its tree builder, then walks the tree the way the
// SOAP client reads replies.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "rtsp/Hxml.h"

namespace {

void Walk(XmlNode* node, int depth) {
    for (XmlNode* child = node->firstChild; child; child = child->next) {
        if (child->parent != node) __builtin_trap();
        XmlFindAttr(child, "token");
        XmlFindChild(child, "tt:Name");
        if (depth < 64) Walk(child, depth + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = freopen("/dev/null", "w", stdout) != nullptr;
    (void)quiet;
    std::vector<char> text(data, data + size);
    XmlNode* top = xxx_hxml_parse(text.data(), int(text.size()));
    if (top) {
        XmlFindChild(top, "s:Body");
        Walk(top, 0);
        XmlNodeFree(top);
    }
    return 0;
}
