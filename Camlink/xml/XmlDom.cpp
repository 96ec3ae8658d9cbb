#include "XmlDom.h"

#include <cstring>

#include "CamlinkText.h"

namespace {

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool EqualNoCase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (Lower(*a) != Lower(*b)) return false;
    return *a == *b;
}

// s is NUL-terminated, so a shorter s fails at its terminator.
bool StartsWithNoCase(const char* s, const char* prefix) {
    for (; *prefix; ++s, ++prefix)
        if (Lower(*s) != Lower(*prefix)) return false;
    return true;
}

const char* FindNoCase(const char* s, const char* marker) {
    for (; *s; ++s)
        if (StartsWithNoCase(s, marker)) return s;
    return nullptr;
}

struct ClearKind {
    const char* open;
    const char* close;
};
constexpr ClearKind kClears[] = {
    {"<![CDATA[", "]]>"}, {"<!DOCTYPE", ">"}, {"<PRE>", "</PRE>"}, {"<Script>", "</Script>"}, {"<!--", "-->"},
};
constexpr int kDoctype = 1;

// Arrays grow geometrically while parsing (a fixed step would copy them over and over: a
// quadratic parse) and are trimmed when the parse ends.
template <class V>
void AddOrdered(XmlDomNode* node, V& v, int kind) {
    node->order.push_back(int32_t(v.size() - 1) * 4 + kind);
}

// Decodes the entities of [text, text + length) into out; false with *bad at the faulty one.
bool DecodeEntities(const char* text, size_t length, std::string& out, size_t* bad) {
    struct Entity {
        const char* name;
        char c;
    };
    static constexpr Entity kEntities[] = {
        {"amp;", '&'}, {"lt;", '<'}, {"gt;", '>'}, {"quot;", '"'}, {"apos;", '\''}};
    out.clear();
    out.reserve(length);
    for (size_t i = 0; i < length;) {
        if (text[i] != '&') {
            out.push_back(text[i++]);
            continue;
        }
        *bad = i;
        size_t j = i + 1;
        if (j < length && text[j] == '#') {
            ++j;
            const bool hex = j < length && (text[j] == 'x' || text[j] == 'X');
            if (hex) ++j;
            uint32_t code = 0;  // only the low 8 bits are kept, so wrapping does not matter
            for (; j < length; ++j) {
                const char c = text[j];
                if (c >= '0' && c <= '9')
                    code = code * (hex ? 16 : 10) + uint32_t(c - '0');
                else if (hex && Lower(c) >= 'a' && Lower(c) <= 'f')
                    code = code * 16 + uint32_t(Lower(c) - 'a' + 10);
                else
                    break;
            }
            if (j >= length || text[j] != ';') return false;
            out.push_back(char(code & 0xFF));
            i = j + 1;
            continue;
        }
        bool found = false;
        for (const Entity& e : kEntities) {
            const size_t n = strlen(e.name);
            if (j + n > length) continue;
            bool same = true;
            for (size_t k = 0; k < n && same; ++k) same = Lower(text[j + k]) == e.name[k];
            if (same) {
                out.push_back(e.c);
                i = j + n;
                found = true;
                break;
            }
        }
        if (!found) return false;
    }
    return true;
}

enum TokenKind {
    T_END,
    T_CLEAR,
    T_QUOTED,
    T_SHORT_CLOSE,
    T_END_TAG,
    T_DECL_START,
    T_TAG_START,
    T_EQUALS,
    T_TAG_END,
    T_TEXT,
};

struct Token {
    TokenKind kind;
    size_t at;      // where the token starts
    size_t start;   // text of T_QUOTED and T_TEXT
    size_t length;  //
    int clear;      // index into kClears for T_CLEAR
};

class Parser {
public:
    explicit Parser(const char* text) : m_text(text) {}

    XmlDomNode* Run(XmlDomStatus* status);

private:
    enum StartTagEnd { TAG_FAILED, TAG_CLOSED, TAG_OPEN };

    Token Next();
    Token Peek() {
        const size_t saved = m_pos;
        Token t = Next();
        m_pos = saved;
        return t;
    }
    size_t PlainEnd(size_t from) const;
    void SkipSpaces() {
        while (IsXmlSpace(m_text[m_pos])) ++m_pos;
    }
    // Length of a name or value in a declaration without a "?" just before the closing ">".
    size_t DeclarationTrim(const Token& t, bool declaration) const;

    bool Fail(int error, size_t position) {
        m_status.error = error;
        m_status.position = position;
        return false;
    }
    void Tolerate(size_t position) {
        if (m_status.error == XML_DOM_OK) {
            m_status.error = XML_DOM_MISSING_END_TAG;
            m_status.position = position;
        }
    }

    bool Text();
    bool Clear(const Token& opener);
    bool EndTag(const Token& opener);
    bool Element(const Token& opener);
    StartTagEnd StartTag(XmlDomNode* element);

    const char* const m_text;
    size_t m_pos = 0;
    XmlDomStatus m_status;
    XmlDomNode* m_current = nullptr;
};

size_t Parser::PlainEnd(size_t from) const {
    size_t j = from;
    for (char c; (c = m_text[j]) != 0; ++j) {
        if (IsXmlSpace(c) || c == '<' || c == '>' || c == '=' || (c == '/' && m_text[j + 1] == '>')) break;
    }
    return j;
}

Token Parser::Next() {
    SkipSpaces();
    Token t{T_END, m_pos, m_pos, 0, -1};
    const char c = m_text[m_pos];
    if (c == 0) return t;
    if (c == '<') {
        for (int i = 0; i < int(std::size(kClears)); ++i) {
            if (StartsWithNoCase(m_text + m_pos, kClears[i].open)) {
                t.kind = T_CLEAR;
                t.clear = i;
                m_pos += strlen(kClears[i].open);
                return t;
            }
        }
        const char n = m_text[m_pos + 1];
        t.kind = n == '/' ? T_END_TAG : n == '?' ? T_DECL_START : T_TAG_START;
        m_pos += t.kind == T_TAG_START ? 1 : 2;
        return t;
    }
    if (c == '"' || c == '\'') {
        size_t j = m_pos + 1;
        while (m_text[j] && m_text[j] != c && m_text[j] != '<') ++j;
        t.start = m_pos + 1;
        if (m_text[j] == c) {
            t.kind = T_QUOTED;
            t.length = j - t.start;
            m_pos = j + 1;
        } else {
            // No closing quote before a tag: plain text from after the opening quote.
            t.kind = T_TEXT;
            m_pos = PlainEnd(t.start);
            t.length = m_pos - t.start;
        }
        return t;
    }
    if (c == '/' && m_text[m_pos + 1] == '>') {
        t.kind = T_SHORT_CLOSE;
        m_pos += 2;
        return t;
    }
    if (c == '=' || c == '>') {
        t.kind = c == '=' ? T_EQUALS : T_TAG_END;
        ++m_pos;
        return t;
    }
    t.kind = T_TEXT;
    m_pos = PlainEnd(m_pos);
    t.length = m_pos - t.start;
    return t;
}

size_t Parser::DeclarationTrim(const Token& t, bool declaration) const {
    size_t n = t.length;
    if (declaration && t.kind == T_TEXT && n > 0 && m_text[t.start + n - 1] == '?' &&
        m_text[t.start + n] == '>')
        --n;
    return n;
}

bool Parser::Text() {
    const size_t start = m_pos;
    const char* lt = strchr(m_text + start, '<');
    const size_t end = lt ? size_t(lt - m_text) : start + strlen(m_text + start);
    size_t trimmed = end;
    while (trimmed > start && IsXmlSpace(m_text[trimmed - 1])) --trimmed;
    std::string text;
    size_t bad = 0;
    if (!DecodeEntities(m_text + start, trimmed - start, text, &bad))
        return Fail(XML_DOM_BAD_ENTITY, start + bad);
    m_current->texts.push_back(std::move(text));
    AddOrdered(m_current, m_current->texts, XML_DOM_ORDER_TEXT);
    m_pos = end;
    return true;
}

bool Parser::Clear(const Token& opener) {
    const ClearKind& kind = kClears[opener.clear];
    const char* from = m_text + m_pos;
    const char* close = kind.close;
    const char* at = nullptr;
    if (opener.clear == kDoctype) {
        // An internal subset holds tags of its own: then the section ends at "]>".
        const char* gt = strchr(from, '>');
        const char* lt = strchr(from, '<');
        if (lt && (!gt || lt < gt)) {
            close = "]>";
            at = strstr(from, close);
        } else {
            at = gt;
        }
    } else {
        at = FindNoCase(from, close);
    }
    if (!at) return Fail(XML_DOM_UNCLOSED_CLEAR, opener.at);
    m_current->clears.push_back(XmlDomClear{kind.open, std::string(from, at), close});
    AddOrdered(m_current, m_current->clears, XML_DOM_ORDER_CLEAR);
    m_pos = size_t(at - m_text) + strlen(close);
    return true;
}

bool Parser::EndTag(const Token& opener) {
    const Token name = Next();
    if (name.kind != T_TEXT || name.length == 0) return Fail(XML_DOM_BAD_END_TAG, opener.at);
    for (;;) {
        if (m_current->IsDocument()) return Fail(XML_DOM_UNMATCHED_END_TAG, opener.at);
        const std::string& open = m_current->name;
        if (StartsWithNoCase(m_text + name.start, open.c_str())) {
            const char after = m_text[name.start + open.size()];
            if (IsXmlSpace(after) || after == '/' || after == '<' || after == '=' || after == '>') break;
        }
        // Closed here without consuming the end tag, so that an ancestor can match it.
        Tolerate(opener.at);
        m_current = m_current->parent;
    }
    m_pos = name.start + m_current->name.size();
    if (Next().kind != T_TAG_END) return Fail(XML_DOM_BAD_END_TAG, opener.at);
    m_current = m_current->parent;
    return true;
}

bool Parser::Element(const Token& opener) {
    const bool declaration = opener.kind == T_DECL_START;
    const Token name = Next();
    const size_t nameLength = DeclarationTrim(name, declaration);
    if (name.kind != T_TEXT || nameLength == 0) return Fail(XML_DOM_MISSING_TAG_NAME, opener.at);
    auto child = std::make_unique<XmlDomNode>();
    child->name.assign(m_text + name.start, nameLength);
    child->named = true;
    child->declaration = declaration;
    child->parent = m_current;
    XmlDomNode* element = child.get();
    m_current->children.push_back(std::move(child));
    AddOrdered(m_current, m_current->children, XML_DOM_ORDER_CHILD);
    switch (StartTag(element)) {
        case TAG_FAILED:
            return false;
        case TAG_OPEN:
            m_current = element;
            return true;
        case TAG_CLOSED:
            return true;
    }
    return true;
}

Parser::StartTagEnd Parser::StartTag(XmlDomNode* element) {
    const bool declaration = element->declaration;
    for (;;) {
        const Token t = Next();
        if (t.kind == T_TAG_END) return declaration ? TAG_CLOSED : TAG_OPEN;
        if (t.kind == T_SHORT_CLOSE) return TAG_CLOSED;
        if (t.kind != T_TEXT || t.length == 0) {
            Fail(XML_DOM_UNEXPECTED_TOKEN, t.at);
            return TAG_FAILED;
        }
        const size_t nameLength = DeclarationTrim(t, declaration);
        if (nameLength == 0) continue;  // the "?" of "?>"
        XmlDomAttr attribute;
        attribute.name.assign(m_text + t.start, nameLength);
        if (Peek().kind == T_EQUALS) {
            Next();
            const Token v = Next();
            if (v.kind != T_QUOTED && v.kind != T_TEXT) {
                Fail(XML_DOM_UNEXPECTED_TOKEN, v.at);
                return TAG_FAILED;
            }
            std::string value;
            size_t bad = 0;
            if (!DecodeEntities(m_text + v.start, DeclarationTrim(v, declaration), value, &bad)) {
                Fail(XML_DOM_BAD_ENTITY, v.start + bad);
                return TAG_FAILED;
            }
            attribute.value = std::move(value);
        }
        element->attributes.push_back(std::move(attribute));
    }
}

void Trim(XmlDomNode* root) {
    std::vector<XmlDomNode*> pending{root};
    while (!pending.empty()) {
        XmlDomNode* node = pending.back();
        pending.pop_back();
        node->children.shrink_to_fit();
        node->texts.shrink_to_fit();
        node->clears.shrink_to_fit();
        node->attributes.shrink_to_fit();
        node->order.shrink_to_fit();
        for (auto& child : node->children) pending.push_back(child.get());
    }
}

XmlDomNode* Parser::Run(XmlDomStatus* status) {
    XmlDomTree document(new XmlDomNode);
    m_current = document.get();
    bool ok = true;
    while (ok) {
        SkipSpaces();
        if (m_text[m_pos] == 0) break;
        if (m_text[m_pos] != '<') {
            ok = Text();
            continue;
        }
        const Token t = Next();
        switch (t.kind) {
            case T_CLEAR:
                ok = Clear(t);
                break;
            case T_END_TAG:
                ok = EndTag(t);
                break;
            default:  // a tag or declaration start
                ok = Element(t);
                break;
        }
    }
    if (ok && !m_current->IsDocument()) Tolerate(m_pos);
    if (status) *status = m_status;
    if (!ok) return nullptr;
    Trim(document.get());
    XmlDomNode* doc = document.release();
    if (doc->children.size() == 1 && doc->texts.empty() && doc->clears.empty() && doc->attributes.empty())
        return doc->children[0].get();
    return doc;
}

int Base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

XmlDomNode::~XmlDomNode() {
    // Detach descendants level by level so that a deep tree never recurses.
    std::vector<std::unique_ptr<XmlDomNode>> pending = std::move(children);
    while (!pending.empty()) {
        std::unique_ptr<XmlDomNode> node = std::move(pending.back());
        pending.pop_back();
        for (auto& child : node->children) pending.push_back(std::move(child));
        node->children.clear();
    }
}

XmlDomNode* XmlDomParse(const char* text, XmlDomStatus* status) {
    if (!text) {
        if (status) *status = XmlDomStatus{};
        return nullptr;
    }
    return Parser(text).Run(status);
}

void XmlDomFree(XmlDomNode* node) {
    if (!node) return;
    while (node->parent) node = node->parent;
    delete node;
}

XmlDomNode* XmlDomChild(const XmlDomNode* node, const char* name, int* position) {
    if (!node || !name) return nullptr;
    const size_t from = position && *position > 0 ? size_t(*position) : 0;
    for (size_t i = from; i < node->children.size(); ++i) {
        if (EqualNoCase(node->children[i]->name.c_str(), name)) {
            if (position) *position = int(i + 1);
            return node->children[i].get();
        }
    }
    return nullptr;
}

const char* XmlDomChildText(const char* name, const XmlDomNode* node) {
    const XmlDomNode* child = XmlDomChild(node, name);
    return child && !child->texts.empty() ? child->texts[0].c_str() : nullptr;
}

const char* XmlDomOperType(const XmlDomNode* node, int* position) {
    if (!node) return nullptr;
    const size_t from = position && *position > 0 ? size_t(*position) : 0;
    for (size_t i = from; i < node->attributes.size(); ++i) {
        const XmlDomAttr& a = node->attributes[i];
        if (EqualNoCase(a.name.c_str(), "OperType")) {
            if (position) *position = int(i + 1);
            return a.value ? a.value->c_str() : nullptr;
        }
    }
    return nullptr;
}

const char* XmlDomAttribute(const XmlDomNode* node, const char* name) {
    if (!node || !name) return nullptr;
    for (const XmlDomAttr& a : node->attributes)
        if (a.name == name) return a.value ? a.value->c_str() : nullptr;
    return nullptr;
}

XmlDomNode* XmlDomTopElement(XmlDomNode* tree, const char* name) {
    if (!tree || !name) return nullptr;
    if (!tree->IsDocument()) return EqualNoCase(tree->name.c_str(), name) ? tree : nullptr;
    return XmlDomChild(tree, name);
}

std::unique_ptr<char[]> XmlDomBase64Decode(const char* text, size_t length, int* outLength) {
    std::unique_ptr<char[]> out(new char[length / 4 * 3 + length % 4 * 3 / 4 + 1]);
    size_t n = 0;
    size_t i = 0;
    for (;;) {
        int v[4];
        int got = 0;
        while (got < 4 && i < length && (v[got] = Base64Value(text[i])) >= 0) {
            ++got;
            ++i;
        }
        if (got >= 2) out[n++] = char(v[0] << 2 | v[1] >> 4);
        if (got >= 3) out[n++] = char((v[1] & 15) << 4 | v[2] >> 2);
        if (got == 4) out[n++] = char((v[2] & 3) << 6 | v[3]);
        if (got < 4) break;
    }
    out[n] = 0;
    if (outLength) *outLength = int(n);
    return out;
}

std::unique_ptr<char[]> XmlDomBase64Decode(const char* text, int* outLength) {
    return XmlDomBase64Decode(text ? text : "", text ? strlen(text) : 0, outLength);
}
