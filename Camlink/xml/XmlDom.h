#pragma once
// The XML reader for what cameras send (AR messages, face-recognition results, profile rows): a
// tolerant single-byte parser into a small tree, lookups by name, and the base64 decoder of AR
// stream messages. Every byte but 0 is one character; names are kept as written.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum XmlDomError {
    XML_DOM_OK = 0,
    XML_DOM_MISSING_END_TAG = 1,  // tolerated: the tree is still handed out
    XML_DOM_MISSING_TAG_NAME = 4,
    XML_DOM_BAD_END_TAG = 5,        // no name, or not closed by ">"
    XML_DOM_UNMATCHED_END_TAG = 7,  // no open element matches it
    XML_DOM_UNCLOSED_CLEAR = 8,     // a clear section without its closing marker
    XML_DOM_UNEXPECTED_TOKEN = 9,
    XML_DOM_BAD_ENTITY = 14,
};

// Kinds in XmlDomNode::order (entry = index * 4 + kind).
enum { XML_DOM_ORDER_CHILD = 0, XML_DOM_ORDER_TEXT = 2, XML_DOM_ORDER_CLEAR = 3 };

struct XmlDomAttr {
    std::string name;
    std::optional<std::string> value;  // none for an attribute written without "="
};

// A section kept verbatim: CDATA, DOCTYPE, PRE, Script or a comment, with its markers.
struct XmlDomClear {
    const char* open;
    std::string content;
    const char* close;
};

struct XmlDomNode {
    XmlDomNode() = default;
    ~XmlDomNode();  // frees deep trees without recursion
    XmlDomNode(const XmlDomNode&) = delete;
    XmlDomNode& operator=(const XmlDomNode&) = delete;

    bool IsDocument() const { return parent == nullptr && !named; }

    std::string name;
    bool named = false;        // false for the document node
    bool declaration = false;  // written as "<?...>"
    XmlDomNode* parent = nullptr;
    std::vector<std::unique_ptr<XmlDomNode>> children;
    std::vector<std::string> texts;  // entities decoded, trimmed
    std::vector<XmlDomClear> clears;
    std::vector<XmlDomAttr> attributes;
    std::vector<int32_t> order;  // document order of children, texts and clear sections
};

struct XmlDomStatus {
    int error = XML_DOM_OK;
    size_t position = 0;  // byte offset where the (first) error was seen
};

// Parses a NUL-terminated text: the document node, or its only child element when it holds
// nothing else. None for a null text or an error other than 0 and 1 (see status).
XmlDomNode* XmlDomParse(const char* text, XmlDomStatus* status = nullptr);
// Releases the whole tree from any of its nodes.
void XmlDomFree(XmlDomNode* node);

struct XmlDomDeleter {
    void operator()(XmlDomNode* node) const { XmlDomFree(node); }
};
using XmlDomTree = std::unique_ptr<XmlDomNode, XmlDomDeleter>;

// The first child element at or after *position whose name equals name without regard to case;
// *position becomes the index after it.
XmlDomNode* XmlDomChild(const XmlDomNode* node, const char* name, int* position = nullptr);
// The first text of the first child named so, when it has one.
const char* XmlDomChildText(const char* name, const XmlDomNode* node);
// The value of the first attribute from *position on named "OperType" without regard to case.
const char* XmlDomOperType(const XmlDomNode* node, int* position = nullptr);
// The value of the first attribute named exactly so.
const char* XmlDomAttribute(const XmlDomNode* node, const char* name);
// The element named so (without regard to case) at the top of a parsed tree: the tree itself
// when the parser returned its only element, else the first such child of the document node.
XmlDomNode* XmlDomTopElement(XmlDomNode* tree, const char* name);

// Standard base64, four characters at a time, up to the end, a character outside the alphabet
// or "=". A NUL-terminated buffer of length * 3 / 4 + 1 bytes; *outLength counts the bytes.
std::unique_ptr<char[]> XmlDomBase64Decode(const char* text, size_t length, int* outLength);
std::unique_ptr<char[]> XmlDomBase64Decode(const char* text, int* outLength);
