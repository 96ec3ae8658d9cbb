#pragma once
// Stand-in for the XMLNode parser kit, over TinyXML: a whole 8-bit text parsed into a read-only
// tree handed out as node values. Only what Monidesk reads: the string parser, child elements by
// name or position, an element's text and attributes, and the kit's global options. Element and
// attribute names match without regard to ASCII case. A node keeps its document alive; nodes are
// read-only and may be read from several threads at once.

#include <memory>

#define XMLNODE_API __attribute__((visibility("default")))

enum XMLError {
    eXMLErrorNone = 0,
    eXMLErrorEmpty,    // no element at all (an empty or blank text)
    eXMLErrorSyntax,   // not well-formed
    eXMLErrorTooDeep,  // elements nested deeper than XMLNode::MAX_DEPTH
};

enum XMLCharEncoding {
    char_encoding_error = 0,
    char_encoding_UTF8 = 1,
    char_encoding_legacy = 2,  // one byte per character
    char_encoding_GBK = 3,     // the double-byte ANSI code page: read byte by byte, which is safe
                               // because no GBK trail byte is one of XML's markup characters
};

// Where a parse stopped; line and column count from 1, 0 when unknown.
struct XMLResults {
    XMLError error;
    int nLine;
    int nColumn;
};

class XMLNODE_API XMLNode {
public:
    enum { MAX_DEPTH = 256 };

    // An empty node: isEmpty() is true and every lookup answers empty.
    XMLNode();
    ~XMLNode();
    XMLNode(const XMLNode& other);
    XMLNode& operator=(const XMLNode& other);

    // Parses the whole text. The node returned stands for the text itself: its children are the
    // top-level elements, and it has no name. On an error the node is empty and results (when
    // given) tell why and where.
    static XMLNode parseString(const char* xml, XMLResults* results = nullptr);

    // The options of every later parse, for the whole process: the character encoding (refused
    // with 1 when unknown; 0 otherwise). White space around texts is always dropped and comments
    // never split a text in this reader; the three switches are taken for the callers that set
    // them and change nothing.
    static int setGlobalOptions(XMLCharEncoding characterEncoding, char guessWideCharChars = 1,
                                char dropWhiteSpace = 1, char removeCommentsInMiddleOfText = 1);

    bool isEmpty() const;
    // The element's name; null for the top node and an empty node.
    const char* getName() const;
    // Child elements (other nodes are not counted).
    int nChildNode() const;
    XMLNode getChildNode(int index) const;
    // The first child element of that name.
    XMLNode getChildNode(const char* name) const;
    // The element's first text, null when it has none.
    const char* getText() const;
    // The value of the attribute of that name, null when absent.
    const char* getAttribute(const char* name) const;

private:
    struct Document;
    XMLNode(std::shared_ptr<const Document> document, const void* node);

    std::shared_ptr<const Document> m_document;
    const void* m_node;  // a TiXmlNode of m_document
};
