// Parses arbitrary text with Camlink's XML reader and walks the tree with the lookups: the result
// must agree with the code the parser reports, and the tree with its own order and parent links.
// The same bytes go through the base64 decoder, bounded by their length.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "xml/XmlDom.h"

namespace {

void Check(bool ok) {
    if (!ok) abort();
}

void Walk(XmlDomNode* root) {
    std::vector<XmlDomNode*> pending{root};
    XmlDomNode* deepest = root;
    while (!pending.empty()) {
        XmlDomNode* node = pending.back();
        pending.pop_back();
        deepest = node;
        Check(node->order.size() == node->children.size() + node->texts.size() + node->clears.size());
        for (int32_t entry : node->order) {
            const size_t index = size_t(entry / 4);
            switch (entry % 4) {
                case XML_DOM_ORDER_CHILD:
                    Check(index < node->children.size());
                    break;
                case XML_DOM_ORDER_TEXT:
                    Check(index < node->texts.size());
                    break;
                case XML_DOM_ORDER_CLEAR:
                    Check(index < node->clears.size());
                    break;
                default:
                    Check(false);
            }
        }
        for (const auto& child : node->children) {
            Check(child->parent == node);
            Check(!child->name.empty());
            int at = 0;
            Check(XmlDomChild(node, child->name.c_str(), &at) != nullptr && at > 0);
            XmlDomChildText(child->name.c_str(), node);
            pending.push_back(child.get());
        }
        for (const XmlDomAttr& a : node->attributes) {
            const char* value = XmlDomAttribute(node, a.name.c_str());
            if (value) Check(strlen(value) <= 1 << 20);
        }
        int at = 0;
        while (XmlDomOperType(node, &at)) {
        }
    }
    XmlDomFree(deepest);  // from any node
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    XmlDomStatus status;
    XmlDomNode* tree = XmlDomParse(text.c_str(), &status);
    static const int kCodes[] = {0, 1, 4, 5, 7, 8, 9, 14};
    bool known = false;
    for (int code : kCodes) known = known || status.error == code;
    Check(known);
    Check((tree != nullptr) == (status.error == XML_DOM_OK || status.error == XML_DOM_MISSING_END_TAG));
    Check(status.position <= strlen(text.c_str()));
    if (tree) Walk(tree);

    int length = -1;
    std::unique_ptr<char[]> decoded = XmlDomBase64Decode(text.data(), size, &length);
    Check(length >= 0 && size_t(length) <= size / 4 * 3 + size % 4 * 3 / 4 && decoded[size_t(length)] == 0);
    return 0;
}
