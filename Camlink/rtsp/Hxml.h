#pragma once
// A small in-place XML parser for SOAP replies: a SAX-style scanner (element starts with their
// attributes, element ends, element texts) and a tree builder on it. Names and texts of the tree
// point into the parsed text, which the scanner changes (NULs behind names, values and texts): the
// text must outlive the tree. Only elements, attributes and text are read; entities stay as
// written; comments, CDATA and mixed content fail the parse.
#include <cstdint>

enum {
    HXML_MAX_DEPTH = 1024,  // nesting of this many elements fails
    HXML_MAX_ATTRS = 64,    // per element
};

struct HxmlAttr {
    const char* name;
    const char* value;
};

typedef void (*HxmlStartCallback)(void* user, const char* name, const HxmlAttr* attrs);
typedef void (*HxmlEndCallback)(void* user, const char* name);
typedef void (*HxmlTextCallback)(void* user, const char* text, int length);

struct HxmlParser {
    char* start;
    char* end;
    char* pos;
    const char* stack[HXML_MAX_DEPTH];
    int depth;
    // The element being opened; one more entry than attributes, so that a null name ends the list.
    HxmlAttr attrs[HXML_MAX_ATTRS + 1];
    int attrCount;
    void* user;
    HxmlStartCallback onStart;
    HxmlEndCallback onEnd;
    HxmlTextCallback onText;
};

enum XmlNodeKind { XML_NODE_ELEMENT = 0, XML_NODE_ATTRIBUTE = 1 };

struct XmlNode {
    const char* name;
    int32_t kind;      // XmlNodeKind
    const char* text;  // element text or attribute value
    int32_t length;
    int32_t finished;  // the element's end was read
    XmlNode* parent;
    XmlNode* firstChild;
    XmlNode* lastChild;
    XmlNode* prev;
    XmlNode* next;
    XmlNode* firstAttr;
    XmlNode* lastAttr;
};

// Parses [text, text + length) in place: the top element, or null (with a diagnostic line on
// standard output) for a malformed text.
XmlNode* xxx_hxml_parse(char* text, int length);
// Frees the node, its attributes and its subtree, unlinked from its parent and siblings.
void XmlNodeFree(XmlNode* node);
// 0 when the names are equal without regard to case, or equal after a namespace prefix on either side.
int XmlNameEquals(const char* a, const char* b);
XmlNode* XmlFindChild(XmlNode* node, const char* name);
// The value of the first attribute of that name (without regard to case, prefixes included).
const char* XmlFindAttr(XmlNode* node, const char* name);
XmlNode* xml_node_add(XmlNode* parent, const char* name);
XmlNode* xml_attr_add(XmlNode* node, const char* name, const char* value);

// The scanner alone: 0 for a whole document, -1 for a malformed one. The parser is set up by the
// caller (zeroed, text bounds, callbacks).
int HxmlSkipProlog(HxmlParser* parser);
int HxmlParseLoop(HxmlParser* parser);
