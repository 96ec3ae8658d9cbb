/*
 * Scans XML inside the caller's buffer and can build a linked tree from it. HxmlParseLoop walks
 * the tags, keeps the names of open elements on the parser's stack and reports starts, texts and
 * ends through callbacks; xxx_hxml_parse plugs in the three Tree functions, which share a
 * TreeBuilder as their user pointer. Delimiters are overwritten with NULs, so names and values are
 * handed out as pointers into the buffer. HxmlSkipProlog has to run before the loop, which fails
 * on a processing instruction. The lookup functions work on the resulting tree, and XmlNodeFree
 * releases it.
 */
#include "Hxml.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "CamlinkText.h"
#include "UnitPool.h"

namespace {

void SkipSpace(HxmlParser* p) {
    while (p->pos < p->end && IsXmlSpace(*p->pos)) ++p->pos;
}

// A '/' counts only together with the '>' behind it, so an unquoted value such as a/b keeps its
// slash.
bool AtTagClose(const HxmlParser* p) {
    return p->pos + 1 < p->end && p->pos[0] == '/' && p->pos[1] == '>';
}

// Closes the element on top of the stack: end callback, pop.
void CloseTop(HxmlParser* p) {
    if (p->onEnd) p->onEnd(p->user, p->stack[p->depth - 1]);
    --p->depth;
}

// Adds a pair and moves the null entry that ends the list one further. The array has one spare
// entry for it, so the 64th pair still fits; a 65th is refused, which fails the parse.
int StoreAttr(HxmlParser* p, const char* name, const char* value) {
    if (p->attrCount >= HXML_MAX_ATTRS) return -1;
    p->attrs[p->attrCount].name = name;
    p->attrs[p->attrCount].value = value;
    ++p->attrCount;
    p->attrs[p->attrCount].name = p->attrs[p->attrCount].value = nullptr;
    return 0;
}

// Attributes up to ">" (2) or "/>" (3); -1 when malformed.
int HxmlParseAttributes(HxmlParser* p) {
    p->attrCount = 0;
    p->attrs[0].name = p->attrs[0].value = nullptr;
    for (;;) {
        SkipSpace(p);
        if (p->pos >= p->end) return -1;
        if (*p->pos == '>') {
            *p->pos++ = '\0';
            return 2;
        }
        if (AtTagClose(p)) {
            *p->pos = '\0';
            p->pos += 2;
            return 3;
        }
        // The name runs up to '='. A word that meets the end of the tag first is dropped, and the
        // element still counts as well-formed.
        const char* name = p->pos;
        while (p->pos < p->end && *p->pos != '=' && *p->pos != '>' && !AtTagClose(p)) ++p->pos;
        if (p->pos >= p->end) return -1;
        if (*p->pos == '>') {
            *p->pos++ = '\0';
            return 2;
        }
        if (*p->pos == '/') {
            *p->pos = '\0';
            p->pos += 2;
            return 3;
        }
        *p->pos++ = '\0';
        if (p->pos >= p->end) return -1;
        if (*p->pos == '"') {
            const char* value = ++p->pos;
            char* quote = static_cast<char*>(memchr(p->pos, '"', size_t(p->end - p->pos)));
            if (quote == nullptr) return -1;
            *quote = '\0';
            p->pos = quote + 1;
            if (StoreAttr(p, name, value) < 0) return -1;
            continue;
        }
        const char* value = p->pos;
        while (p->pos < p->end && !IsXmlSpace(*p->pos) && *p->pos != '>' && !AtTagClose(p)) ++p->pos;
        if (p->pos >= p->end) return -1;
        if (StoreAttr(p, name, value) < 0) return -1;
        // The character that ended the unquoted value is about to be overwritten with the NUL, so
        // it is examined first: '>' or '/' also ends the tag, while a blank lets the loop go on.
        if (*p->pos == '>') {
            *p->pos++ = '\0';
            return 2;
        }
        if (*p->pos == '/') {
            *p->pos = '\0';
            p->pos += 2;
            return 3;
        }
        *p->pos++ = '\0';
    }
}

// After "<": 2 for an open element, 3 for a self-closed one, -1 when malformed.
int HxmlParseElementStart(HxmlParser* p) {
    const char* name = p->pos;
    while (p->pos < p->end && !IsXmlSpace(*p->pos) && *p->pos != '>' && !AtTagClose(p)) ++p->pos;
    if (p->pos >= p->end || p->pos == name) return -1;
    // Comments, CDATA and processing instructions are not read.
    if (name[0] == '!' || name[0] == '?') return -1;
    // With 1023 elements open, 1023 + 1 reaches the limit, so the next start fails, even a
    // self-closed one.
    if (p->depth + 1 >= HXML_MAX_DEPTH) return -1;
    p->stack[p->depth++] = name;
    int result = 2;
    if (*p->pos == '>') {
        *p->pos++ = '\0';
        p->attrCount = 0;
        p->attrs[0].name = p->attrs[0].value = nullptr;
    } else if (*p->pos == '/') {
        *p->pos = '\0';
        p->pos += 2;
        p->attrCount = 0;
        p->attrs[0].name = p->attrs[0].value = nullptr;
        result = 3;
    } else {
        *p->pos++ = '\0';
        result = HxmlParseAttributes(p);
        if (result < 0) return -1;
    }
    // The name and the attribute strings are NUL-terminated by now. The attrs array is emptied
    // right after the call and reused, so a callback must take the pointers out before it returns.
    if (p->onStart) p->onStart(p->user, name, p->attrs);
    p->attrCount = 0;
    p->attrs[0].name = p->attrs[0].value = nullptr;
    if (result == 3) CloseTop(p);
    return result;
}

// After "</": the end tag of the open element; 0, or -1.
int hxml_parse_element_end(HxmlParser* p) {
    if (p->depth <= 0) return -1;
    char* name = p->pos;
    while (p->pos < p->end && !IsXmlSpace(*p->pos) && *p->pos != '>') ++p->pos;
    // Blanks may stand between the name and '>'. The NUL is written only after '>' has been
    // checked, because without blanks both are the same character.
    char* nameEnd = p->pos;
    SkipSpace(p);
    if (p->pos >= p->end || *p->pos != '>') return -1;
    *nameEnd = '\0';
    *p->pos++ = '\0';
    const char* open = p->stack[p->depth - 1];
    if (strcasecmp(name, open) != 0) {
        MsgStackPrint("hxml_parse_element_end::cur name[%s] != stack name[%s]!!!\r\n", name, open);
        return -1;
    }
    CloseTop(p);
    return 0;
}

// The tree builder on the scanner's callbacks.
struct TreeBuilder {
    XmlNode* top = nullptr;
    // The innermost open element, which becomes the parent of the next node; it stays on the top
    // element once that has ended.
    XmlNode* current = nullptr;
    // Set when a node could not be allocated. The callbacks then do nothing while the scanner runs
    // on, and xxx_hxml_parse frees the partial tree.
    bool failed = false;
};

void TreeStart(void* user, const char* name, const HxmlAttr* attrs) {
    TreeBuilder* b = static_cast<TreeBuilder*>(user);
    if (b->failed) return;
    XmlNode* node = xml_node_add(b->current, name);
    if (node == nullptr) {
        b->failed = true;
        return;
    }
    if (b->top == nullptr) b->top = node;
    for (int i = 0; attrs[i].name != nullptr && attrs[i].value != nullptr; ++i) {
        if (xml_attr_add(node, attrs[i].name, attrs[i].value) == nullptr) {
            b->failed = true;
            return;
        }
    }
    b->current = node;
}

void TreeEnd(void* user, const char*) {
    TreeBuilder* b = static_cast<TreeBuilder*>(user);
    if (b->failed || b->current == nullptr) return;
    b->current->finished = 1;
    if (b->current->parent != nullptr) b->current = b->current->parent;
}

void TreeText(void* user, const char* text, int length) {
    TreeBuilder* b = static_cast<TreeBuilder*>(user);
    if (b->failed || b->current == nullptr) return;
    b->current->text = text;
    b->current->length = length;
}

// Attributes and child elements hang in separate lists of the parent, so the kind decides which
// end pointers to mend. A node without prev was the first and one without next the last; an only
// child leaves both ends null.
void UnlinkNode(XmlNode* node) {
    XmlNode* parent = node->parent;
    const bool attribute = node->kind == XML_NODE_ATTRIBUTE;
    if (node->prev)
        node->prev->next = node->next;
    else if (parent)
        (attribute ? parent->firstAttr : parent->firstChild) = node->next;
    if (node->next)
        node->next->prev = node->prev;
    else if (parent)
        (attribute ? parent->lastAttr : parent->lastChild) = node->prev;
    node->parent = node->prev = node->next = nullptr;
}

// Releases the nodes but not their names and texts, which belong to the parsed buffer. Links from
// outside into the subtree are left alone, so XmlNodeFree unlinks the node first. The recursion
// goes as deep as the tree, which HXML_MAX_DEPTH bounds for parsed input.
void FreeSubtree(XmlNode* node) {
    for (XmlNode* a = node->firstAttr; a != nullptr;) {
        XmlNode* next = a->next;
        free(a);
        a = next;
    }
    for (XmlNode* c = node->firstChild; c != nullptr;) {
        XmlNode* next = c->next;
        FreeSubtree(c);
        c = next;
    }
    free(node);
}

const char* AfterPrefix(const char* name) {
    const char* colon = strchr(name, ':');
    return colon ? colon + 1 : nullptr;
}

}  // namespace

// Steps over at most one leading processing instruction; without one, only blanks are skipped. An
// instruction that is not closed gives -1.
int HxmlSkipProlog(HxmlParser* p) {
    SkipSpace(p);
    if (p->pos + 1 < p->end && p->pos[0] == '<' && p->pos[1] == '?') {
        for (char* q = p->pos + 2; q + 1 < p->end; ++q) {
            if (q[0] == '?' && q[1] == '>') {
                p->pos = q + 2;
                return 0;
            }
        }
        return -1;
    }
    return 0;
}

// Reads one tag per round and returns once depth is back to 0, so what follows the top element is
// not looked at. For an element a holding b with the text x, the first round opens a, the second
// opens b, reports x and closes b, and the third closes a.
int HxmlParseLoop(HxmlParser* p) {
    for (;;) {
        SkipSpace(p);
        if (p->pos >= p->end) return p->depth == 0 ? 0 : -1;
        if (*p->pos != '<') return -1;
        const bool endTag = p->pos + 1 < p->end && p->pos[1] == '/';
        p->pos += endTag ? 2 : 1;
        SkipSpace(p);
        if (p->pos >= p->end) return p->depth == 0 ? 0 : -1;
        if (!endTag) {
            const int started = HxmlParseElementStart(p);
            if (started < 0) return -1;
            if (started == 3) {
                if (p->depth > 0) continue;
                return 0;
            }
            SkipSpace(p);
            if (p->pos >= p->end) return -1;
            if (*p->pos == '<') continue;
            // The element's text, then its end tag: mixed content is not read.
            char* text = p->pos;
            char* lt = static_cast<char*>(memchr(p->pos, '<', size_t(p->end - p->pos)));
            if (lt == nullptr) return -1;
            *lt = '\0';
            if (p->onText) p->onText(p->user, text, int(lt - text));
            p->pos = lt + 1;
            if (p->pos >= p->end || *p->pos != '/') return -1;
            ++p->pos;
            SkipSpace(p);
            if (p->pos >= p->end) return -1;
        }
        if (hxml_parse_element_end(p) < 0) return -1;
        if (p->depth == 0) return 0;
    }
}

XmlNode* xxx_hxml_parse(char* text, int length) {
    if (text == nullptr || length <= 0) return nullptr;
    TreeBuilder builder;
    // The scanner needs depth to start at 0, which calloc provides. The tree points into the text
    // and not into this record, so the record can be freed before the result is returned.
    HxmlParser* p = static_cast<HxmlParser*>(calloc(1, sizeof(HxmlParser)));
    if (p == nullptr) return nullptr;
    p->start = p->pos = text;
    p->end = text + length;
    p->user = &builder;
    p->onStart = TreeStart;
    p->onEnd = TreeEnd;
    p->onText = TreeText;
    int result = HxmlSkipProlog(p);
    if (result >= 0) result = HxmlParseLoop(p);
    free(p);
    if (result >= 0 && !builder.failed) return builder.top;
    MsgStackPrint("xxx_hxml_parse::err[%d]\r\n", result);
    if (builder.top) XmlNodeFree(builder.top);
    return nullptr;
}

void XmlNodeFree(XmlNode* node) {
    if (node == nullptr) return;
    UnlinkNode(node);
    FreeSubtree(node);
}

// Compares the full names first, then the parts behind the first colon: "s:Body" equals both
// "Body" and "soap:body". The prefixes themselves are not resolved to namespaces. A null on either
// side counts as different, even when both are null.
int XmlNameEquals(const char* a, const char* b) {
    if (a == nullptr || b == nullptr) return 1;
    if (strcasecmp(a, b) == 0) return 0;
    if (const char* localA = AfterPrefix(a)) {
        const char* localB = AfterPrefix(b);
        return strcasecmp(localA, localB ? localB : b) == 0 ? 0 : 1;
    }
    if (const char* localB = AfterPrefix(b)) return strcasecmp(a, localB) == 0 ? 0 : 1;
    return 1;
}

// Looks at direct children only and returns the first match. A null node gives null, so lookups
// can be nested without a check in between.
XmlNode* XmlFindChild(XmlNode* node, const char* name) {
    if (node == nullptr || name == nullptr) return nullptr;
    for (XmlNode* child = node->firstChild; child != nullptr; child = child->next)
        if (XmlNameEquals(child->name, name) == 0) return child;
    return nullptr;
}

const char* XmlFindAttr(XmlNode* node, const char* name) {
    if (node == nullptr || name == nullptr) return nullptr;
    for (XmlNode* attr = node->firstAttr; attr != nullptr; attr = attr->next)
        if (strcasecmp(attr->name, name) == 0) return attr->text;
    return nullptr;
}

// Appends behind the last child, which keeps document order. A null parent gives a detached node,
// as for the top element. The name pointer is kept, not copied.
XmlNode* xml_node_add(XmlNode* parent, const char* name) {
    XmlNode* node = static_cast<XmlNode*>(calloc(1, sizeof(XmlNode)));
    if (node == nullptr) {
        MsgStackPrint("xml_node_add::memory alloc fail!!!\r\n");
        return nullptr;
    }
    node->name = name;
    node->kind = XML_NODE_ELEMENT;
    if (parent != nullptr) {
        node->parent = parent;
        node->prev = parent->lastChild;
        if (parent->lastChild)
            parent->lastChild->next = node;
        else
            parent->firstChild = node;
        parent->lastChild = node;
    }
    return node;
}

XmlNode* xml_attr_add(XmlNode* node, const char* name, const char* value) {
    if (node == nullptr || name == nullptr || value == nullptr) return nullptr;
    XmlNode* attr = static_cast<XmlNode*>(calloc(1, sizeof(XmlNode)));
    if (attr == nullptr) {
        MsgStackPrint("xml_attr_add::memory alloc fail!!!\r\n");
        return nullptr;
    }
    attr->name = name;
    attr->kind = XML_NODE_ATTRIBUTE;
    attr->text = value;
    attr->length = int32_t(strlen(value));
    attr->parent = node;
    attr->prev = node->lastAttr;
    if (node->lastAttr)
        node->lastAttr->next = attr;
    else
        node->firstAttr = attr;
    node->lastAttr = attr;
    return attr;
}
