// The SAX parser and its node tree on their own (the comparison with python3's xml.etree is with
// the peer tests).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "RtspTestUtil.h"
#include "rtsp/Hxml.h"

namespace {

using rtsptest::Captured;

// Parses a copy of the text; the copy lives as long as the tree.
struct Parsed {
    // The parser gets the mutable bytes of the member copy, not of the argument, so what the nodes
    // point at outlives the caller's temporary. Anything the parse prints is captured in out.
    explicit Parsed(const std::string& xml) : text(xml) {
        out = Captured([&] { top = xxx_hxml_parse(text.data(), int(text.size())); });
    }
    // This body runs before the members are destroyed, so the tree is freed while text still
    // exists. After a failed parse top is null here.
    ~Parsed() { XmlNodeFree(top); }
    std::string text;
    std::string out;
    XmlNode* top = nullptr;
};

// A missing node and a node without text both give "", so tests that must tell them apart check
// the pointer first.
std::string Text(const XmlNode* node) {
    return node && node->text ? std::string(node->text, size_t(node->length)) : "";
}

// The node is dereferenced without a check, so callers assert it is not null beforehand.
std::vector<std::string> Attrs(const XmlNode* node) {
    std::vector<std::string> out;
    for (const XmlNode* a = node->firstAttr; a; a = a->next)
        out.push_back(std::string(a->name) + "=" + a->text);
    return out;
}

// The scanner's events as one text.
struct Events {
    // Text goes into brackets and attribute values into quotes, so that a blank kept or dropped at
    // either end shows up when the log is compared.
    std::string log;
    static void Start(void* user, const char* name, const HxmlAttr* attrs) {
        std::string& log = static_cast<Events*>(user)->log;
        log += "<" + std::string(name);
        // The attribute array comes without a count; an entry whose name is null ends it.
        for (int i = 0; attrs[i].name; ++i)
            log += " " + std::string(attrs[i].name) + "='" + attrs[i].value + "'";
        log += ">";
    }
    static void End(void* user, const char* name) {
        static_cast<Events*>(user)->log += "</" + std::string(name) + ">";
    }
    static void Text(void* user, const char* text, int length) {
        static_cast<Events*>(user)->log += "[" + std::string(text, size_t(length)) + "]";
    }
};

TEST(Hxml, ScannerEvents) {
    std::string xml =
        "<?xml version=\"1.0\"?>\n<s:Envelope xmlns:s=\"urn:x\">\n  <s:Body>\n"
        "    <a k=\"v 1\" j=bare/>\n    <b>  text with trailing  </b >\n  </s:Body></S:ENVELOPE>tail";
    // Value initialisation zeroes the remaining fields, depth among them. The input range, the
    // user pointer and the callbacks are set by hand because this test drives the scanner without
    // xxx_hxml_parse.
    HxmlParser parser{};
    Events events;
    parser.start = parser.pos = xml.data();
    parser.end = xml.data() + xml.size();
    parser.user = &events;
    parser.onStart = Events::Start;
    parser.onEnd = Events::End;
    parser.onText = Events::Text;
    ASSERT_EQ(HxmlSkipProlog(&parser), 0);
    ASSERT_EQ(HxmlParseLoop(&parser), 0);
    // The self-closing a yields a start and an end event, and its unquoted value stops at the
    // slash. White space between tags gives no event, and b loses its leading blanks but keeps its
    // trailing ones. The end tag S:ENVELOPE matches without regard to case and is reported with
    // the spelling of the start tag. The word tail after the top element is never reported.
    EXPECT_EQ(events.log,
              "<s:Envelope xmlns:s='urn:x'><s:Body><a k='v 1' j='bare'></a><b>[text with trailing  ]</b>"
              "</s:Body></s:Envelope>");
    EXPECT_EQ(parser.depth, 0);
}

TEST(Hxml, TreeOfAReply) {
    Parsed p(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
        "<env:Envelope xmlns:env=\"http://www.w3.org/2003/05/soap-envelope\">"
        "<env:Body><tds:GetDeviceInformationResponse>"
        "<tds:Manufacturer>Maker &amp; Co </tds:Manufacturer>"
        "<tds:Model>M1</tds:Model><tds:Empty></tds:Empty><tds:Self a=\"1\" b=2 />"
        "</tds:GetDeviceInformationResponse></env:Body></env:Envelope>\n<ignored>");
    ASSERT_NE(p.top, nullptr) << p.out;
    EXPECT_STREQ(p.top->name, "env:Envelope");
    EXPECT_EQ(Attrs(p.top), (std::vector<std::string>{"xmlns:env=http://www.w3.org/2003/05/soap-envelope"}));
    EXPECT_EQ(p.top->parent, nullptr);
    EXPECT_EQ(p.top->finished, 1);
    // The lookup ignores the prefix, so s:Body finds env:Body, and a name without a prefix finds
    // the tds: element.
    XmlNode* response = XmlFindChild(XmlFindChild(p.top, "s:Body"), "GetDeviceInformationResponse");
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(Text(response), "");  // white space and children make no text
    XmlNode* maker = XmlFindChild(response, "tt:Manufacturer");
    EXPECT_EQ(Text(maker), "Maker &amp; Co ");  // entities as written, trailing blank kept
    EXPECT_EQ(Text(XmlFindChild(response, "Model")), "M1");
    XmlNode* empty = XmlFindChild(response, "tds:Empty");
    ASSERT_NE(empty, nullptr);
    // An element with nothing between its tags has a null text, not an empty string, which the
    // Text helper would hide.
    EXPECT_EQ(empty->text, nullptr);
    XmlNode* self = XmlFindChild(response, "Self");
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(Attrs(self), (std::vector<std::string>{"a=1", "b=2"}));
    EXPECT_EQ(self->finished, 1);
    EXPECT_STREQ(XmlFindAttr(self, "B"), "2");
    EXPECT_EQ(XmlFindAttr(self, "c"), nullptr);
    EXPECT_EQ(self->parent, response);
    EXPECT_EQ(self->prev, empty);
    EXPECT_EQ(response->lastChild, self);
    // A successful parse prints nothing.
    EXPECT_EQ(p.out, "");
}

TEST(Hxml, MalformedTextsFail) {
    struct Case {
        const char* xml;
        bool ok;
    } cases[] = {
        {"<?xml version=\"1.0\"?><a>1</a>", true},
        {"  \r\n\t<a>1</a>  ", true},
        {"<A>1</a >", true},
        {"<a><b/><c x='1'/></a>", true},
        {"<a k=\"x>y\"/>", true},
        {"<a>1</a><b>2</b>", true},  // the rest after the top element is not read
        {"<!-- c --><a>1</a>", false},
        {"<a><!-- c --></a>", false},
        {"<a><!--/></a>", false},
        {"<a><![CDATA[x]]></a>", false},
        {"<a>x<!-- c --></a>", false},
        {"<?xml version=\"1.0\"?><?other?><a/>", false},
        {"<?xml version=\"1.0\"", false},
        {"text<a/>", false},
        {"<a>text<b/></a>", false},
        {"<a><b>1</b>text</a>", false},
        {"<a><b></a>", false},
        {"<a></b>", false},
        {"<a>", false},
        {"<a", false},
        {"<a x=\"1", false},
        {"<a x=", false},
        {"<a>1</a", false},
        {"<>", false},
        {"</a>", false},
        {"", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        std::string text = c.xml;
        // The callbacks stay null in this table, so these rows also run the scanner with nobody
        // listening.
        HxmlParser parser{};
        parser.start = parser.pos = text.data();
        parser.end = text.data() + text.size();
        int result = HxmlSkipProlog(&parser);
        if (result == 0) result = HxmlParseLoop(&parser);
        EXPECT_EQ(result, c.ok ? 0 : -1);
        // Only failing rows are parsed again through xxx_hxml_parse, which must then return no
        // tree, even where elements had been opened before the error.
        if (!c.ok) {
            Parsed p(c.xml);
            EXPECT_EQ(p.top, nullptr);
            // The line is searched for, not compared whole, because some errors print a more
            // specific line before it, as the mismatched end tag does.
            EXPECT_NE(p.out.find("xxx_hxml_parse::err[-1]\r\n"), std::string::npos) << p.out;
        }
    }
}

TEST(Hxml, MismatchedEndTagSaysSo) {
    Parsed p("<a><b>1</c></a>");
    EXPECT_EQ(p.top, nullptr);
    // The first name is the one in the end tag, the second that of the innermost open element.
    EXPECT_EQ(p.out,
              "hxml_parse_element_end::cur name[c] != stack name[b]!!!\r\nxxx_hxml_parse::err[-1]\r\n");
}

TEST(Hxml, NestingAndAttributeLimits) {
    auto nested = [](int depth) {
        std::string xml;
        for (int i = 0; i < depth; ++i) xml += "<e>";
        for (int i = 0; i < depth; ++i) xml += "</e>";
        return xml;
    };
    {
        // The limit itself is already refused: HXML_MAX_DEPTH - 1 nested elements parse,
        // HXML_MAX_DEPTH do not.
        Parsed ok(nested(HXML_MAX_DEPTH - 1));
        ASSERT_NE(ok.top, nullptr);
        // Counting starts at 1 for the top element, since the loop only counts the steps down from
        // it.
        int depth = 1;
        for (XmlNode* n = ok.top; n->firstChild; n = n->firstChild) ++depth;
        EXPECT_EQ(depth, HXML_MAX_DEPTH - 1);
    }
    Parsed deep(nested(HXML_MAX_DEPTH));
    EXPECT_EQ(deep.top, nullptr);
    EXPECT_EQ(deep.out, "xxx_hxml_parse::err[-1]\r\n");

    // For n = 2 this gives an element e with a0="0" and a1="1", so the last attribute carries the
    // number n - 1.
    auto attributes = [](int n) {
        std::string xml = "<e";
        for (int i = 0; i < n; ++i) xml += " a" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
        return xml + "/>";
    };
    Parsed full(attributes(HXML_MAX_ATTRS));
    ASSERT_NE(full.top, nullptr);
    EXPECT_EQ(Attrs(full.top).size(), size_t(HXML_MAX_ATTRS));
    // The literal fits a limit of 64 attributes and must change together with HXML_MAX_ATTRS.
    EXPECT_EQ(Attrs(full.top).back(), "a63=63");
    // One attribute too many fails the whole text; the surplus is not quietly dropped.
    Parsed over(attributes(HXML_MAX_ATTRS + 1));
    EXPECT_EQ(over.top, nullptr);
}

TEST(Hxml, NameComparison) {
    struct Case {
        const char* a;
        const char* b;
        int equal;
    } cases[] = {
        {"Name", "name", 1},
        {"tt:Name", "Name", 1},
        {"Name", "tt:Name", 1},
        {"tds:Name", "tt:NAME", 1},
        {"tt:Name", "tt:Other", 0},
        {"Names", "tt:Name", 0},
        {"tt:Name", "Nam", 0},
        {"a:", "b:", 1},
        {"x", "y", 0},
    };
    // XmlNameEquals returns 0 for equal names, like strcmp, while the table writes 1 for equal.
    // The row with "a:" and "b:" compares two empty names once the prefixes are gone.
    for (const Case& c : cases) EXPECT_EQ(XmlNameEquals(c.a, c.b) == 0, c.equal == 1) << c.a << " " << c.b;

    Parsed p("<r><x:Other/><y:Name>1</y:Name><Name>2</Name></r>");
    ASSERT_NE(p.top, nullptr);
    // Both y:Name and Name match, and the first in document order wins.
    EXPECT_EQ(Text(XmlFindChild(p.top, "tt:Name")), "1");
    EXPECT_EQ(XmlFindChild(p.top, "tt:Missing"), nullptr);
}

TEST(Hxml, BuildingAndFreeingNodes) {
    XmlNode* root = xml_node_add(nullptr, "root");
    XmlNode* a = xml_node_add(root, "a");
    XmlNode* b = xml_node_add(root, "b");
    XmlNode* c = xml_node_add(root, "c");
    xml_node_add(b, "deep");
    EXPECT_NE(xml_attr_add(b, "k", "v"), nullptr);
    // A null value or a null node adds nothing and returns null.
    EXPECT_EQ(xml_attr_add(b, "k", nullptr), nullptr);
    EXPECT_EQ(xml_attr_add(nullptr, "k", "v"), nullptr);
    EXPECT_EQ(root->firstChild, a);
    XmlNodeFree(b);  // its subtree and attribute go with it
    // Freeing the middle child must join its neighbours in both directions.
    EXPECT_EQ(a->next, c);
    EXPECT_EQ(c->prev, a);
    XmlNodeFree(a);
    // Freeing the first child moves the parent's firstChild on; freeing the last remaining one
    // clears both ends of the list.
    EXPECT_EQ(root->firstChild, c);
    XmlNodeFree(c);
    EXPECT_EQ(root->firstChild, nullptr);
    EXPECT_EQ(root->lastChild, nullptr);
    XmlNodeFree(root);
}

}  // namespace
