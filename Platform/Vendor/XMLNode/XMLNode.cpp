/*
 * Parses a whole XML text with TinyXML and hands out the result as small value nodes. parseString
 * bounds the nesting, parses, indexes the child elements and returns a node for the document
 * itself; the getters walk down from there. Nodes of one parse share its document through a
 * shared_ptr to const, so copying a node copies no tree. The chosen encoding is the only
 * process-wide state.
 */
#include "XMLNode.h"

#include "ZVXmlNesting.h"

#include <strings.h>
#include <tinyxml.h>

#include <atomic>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

struct XMLNode::Document {
    TiXmlDocument doc;
    // The child elements of every node that has some, so that a walk by index stays linear.
    std::unordered_map<const TiXmlNode*, std::vector<const TiXmlElement*>> children;

    // Has to run before the document is shared: nodes see it as const and only look things up, so
    // reading needs no lock.
    void IndexChildren(const TiXmlNode* node) {
        for (const TiXmlElement* e = node->FirstChildElement(); e; e = e->NextSiblingElement()) {
            children[node].push_back(e);
            IndexChildren(e);  // as deep as the nesting, which parseString has bounded
        }
    }
    // Uses find because operator[] would insert an entry for a childless node; null therefore
    // means no child elements.
    const std::vector<const TiXmlElement*>* ChildrenOf(const void* node) const {
        auto found = children.find(static_cast<const TiXmlNode*>(node));
        return found == children.end() ? nullptr : &found->second;
    }
};

namespace {

std::atomic<int> g_encoding{char_encoding_UTF8};

TiXmlEncoding ParseEncoding() {
    return g_encoding.load() == char_encoding_UTF8 ? TIXML_ENCODING_UTF8 : TIXML_ENCODING_LEGACY;
}

}  // namespace

XMLNode::XMLNode() : m_node(nullptr) {}
XMLNode::~XMLNode() = default;
XMLNode::XMLNode(const XMLNode& other) = default;
XMLNode& XMLNode::operator=(const XMLNode& other) = default;

XMLNode::XMLNode(std::shared_ptr<const Document> document, const void* node)
    : m_document(std::move(document)), m_node(node) {}

XMLNode XMLNode::parseString(const char* xml, XMLResults* results) {
    XMLResults result{eXMLErrorNone, 0, 0};
    XMLNode node;
    if (!xml) {
        result.error = eXMLErrorEmpty;
    } else if (!ZVXmlNestingWithin(xml, MAX_DEPTH)) {
        // Checked before the parse because TinyXML and IndexChildren both recurse once per level,
        // and a very deep text could exhaust the stack.
        result.error = eXMLErrorTooDeep;
    } else {
        // TinyXML steps over a multi-byte character by its lead byte's length, so a lead byte just
        // before the end takes it past the terminator: the text is parsed with NUL padding behind it.
        std::string padded(xml);
        // A text of n bytes ending in the lead byte 0xE4 makes a three-byte step from n-1 to n+2,
        // still inside the NULs at n to n+7.
        padded.append(8, '\0');
        auto document = std::make_shared<Document>();
        document->doc.Parse(padded.c_str(), nullptr, ParseEncoding());
        if (document->doc.Error()) {
            result.error = document->doc.ErrorId() == TiXmlBase::TIXML_ERROR_DOCUMENT_EMPTY ? eXMLErrorEmpty
                                                                                            : eXMLErrorSyntax;
            result.nLine = document->doc.ErrorRow();
            result.nColumn = document->doc.ErrorCol();
        } else {
            const TiXmlNode* top = &document->doc;
            document->IndexChildren(top);
            // top was taken before the move and stays valid, as moving the shared_ptr leaves the
            // Document where it is.
            node = XMLNode(std::move(document), top);
        }
    }
    if (results) *results = result;
    return node;
}

int XMLNode::setGlobalOptions(XMLCharEncoding characterEncoding, char, char, char) {
    // Accepts 1 to 3; a refused value such as char_encoding_error (0) leaves the current encoding
    // as it was.
    if (characterEncoding < char_encoding_UTF8 || characterEncoding > char_encoding_GBK) return 1;
    g_encoding.store(characterEncoding);
    return 0;
}

bool XMLNode::isEmpty() const {
    return m_node == nullptr;
}

const char* XMLNode::getName() const {
    const auto* node = static_cast<const TiXmlNode*>(m_node);
    return node && node->ToElement() ? node->Value() : nullptr;
}

int XMLNode::nChildNode() const {
    const auto* list = m_node ? m_document->ChildrenOf(m_node) : nullptr;
    return list ? static_cast<int>(list->size()) : 0;
}

XMLNode XMLNode::getChildNode(int index) const {
    const auto* list = m_node ? m_document->ChildrenOf(m_node) : nullptr;
    if (!list || index < 0 || static_cast<size_t>(index) >= list->size()) return XMLNode();
    return XMLNode(m_document, (*list)[static_cast<size_t>(index)]);
}

XMLNode XMLNode::getChildNode(const char* name) const {
    const auto* node = static_cast<const TiXmlNode*>(m_node);
    if (!node || !name) return XMLNode();
    // Walks the siblings in document order, so with children a, B and b a lookup of "b" gives B.
    for (const TiXmlElement* e = node->FirstChildElement(); e; e = e->NextSiblingElement()) {
        if (strcasecmp(e->Value(), name) == 0) return XMLNode(m_document, e);
    }
    return XMLNode();
}

const char* XMLNode::getText() const {
    const auto* node = static_cast<const TiXmlNode*>(m_node);
    if (!node || !node->ToElement()) return nullptr;
    for (const TiXmlNode* child = node->FirstChild(); child; child = child->NextSibling()) {
        // The pointer belongs to the document and lasts only while some node still holds that
        // document.
        if (child->ToText()) return child->Value();
    }
    return nullptr;
}

const char* XMLNode::getAttribute(const char* name) const {
    const auto* node = static_cast<const TiXmlNode*>(m_node);
    const TiXmlElement* element = node ? node->ToElement() : nullptr;
    if (!element || !name) return nullptr;
    for (const TiXmlAttribute* a = element->FirstAttribute(); a; a = a->Next()) {
        if (strcasecmp(a->Name(), name) == 0) return a->Value();
    }
    return nullptr;
}
