// The XML kit stand-in: the parsed tree's lookups, its errors, its nesting bound, and reads from
// several threads.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "XMLNode.h"

namespace {

// Feeds text to parseString and reads the resulting tree back through child, attribute and text
// lookups. Failure shows in two places that must agree: the error in the results and an empty top
// node. A lookup that finds nothing gives an empty node or a null string, so calls can be chained
// without checks. This helper turns null into a visible marker, because building a std::string
// from a null pointer is undefined.
std::string Text(const char* text) {
    return text ? text : "<null>";
}

// Writes all the opening strings and then all the closing ones, so depth 2 with the defaults gives
// one element inside another. With an empty close, the openings stay unclosed, or become siblings
// when each is complete in itself.
std::string Nested(int depth, const std::string& open = "<a>", const std::string& close = "</a>") {
    std::string xml;
    for (int i = 0; i < depth; ++i) xml += open;
    for (int i = 0; i < depth; ++i) xml += close;
    return xml;
}

TEST(XMLNode, TopLevelElementsAreChildrenOfTheParsedText) {
    const char* xml =
        "<?xml version=\"1.0\"?><!-- wall --><NUM> 2 </NUM>\n<config1><CONFIG ScreenId=\"7\" "
        "dcid='9'/></config1>"
        "<CONFIG2>text<!-- in between -->more<b/></CONFIG2><empty/><blank>  \n </blank>";
    // Starts out as an error, so the check for eXMLErrorNone passes only if the parser really
    // wrote its result.
    XMLResults results{eXMLErrorSyntax, -1, -1};
    const XMLNode top = XMLNode::parseString(xml, &results);
    ASSERT_EQ(results.error, eXMLErrorNone);
    ASSERT_FALSE(top.isEmpty());
    EXPECT_EQ(top.getName(), nullptr);
    EXPECT_EQ(top.getText(), nullptr);
    EXPECT_EQ(top.nChildNode(), 5) << "elements only";

    EXPECT_EQ(Text(top.getChildNode("num").getText()), "2") << "names in any case, blanks dropped";
    const XMLNode config = top.getChildNode("CONFIG1").getChildNode("config");
    EXPECT_EQ(Text(config.getName()), "CONFIG");
    EXPECT_EQ(Text(config.getAttribute("SCREENID")), "7");
    EXPECT_EQ(Text(config.getAttribute("DcId")), "9");
    EXPECT_EQ(config.getAttribute("CHN"), nullptr);
    EXPECT_EQ(config.getText(), nullptr);
    EXPECT_EQ(Text(top.getChildNode("CONFIG2").getText()), "text") << "the first text";
    EXPECT_EQ(top.getChildNode("CONFIG2").nChildNode(), 1);
    EXPECT_EQ(top.getChildNode("blank").getText(), nullptr);
    EXPECT_EQ(top.getChildNode("empty").getText(), nullptr);

    EXPECT_EQ(Text(top.getChildNode(1).getName()), "config1");
    // Indexes run from 0 to 4 here, so 5 is the first one past the end.
    EXPECT_TRUE(top.getChildNode(5).isEmpty());
    EXPECT_TRUE(top.getChildNode(-1).isEmpty());
    EXPECT_TRUE(top.getChildNode("CONFIG3").isEmpty());
    EXPECT_TRUE(top.getChildNode(nullptr).isEmpty());
    const XMLNode none = top.getChildNode("missing").getChildNode("CONFIG");
    EXPECT_TRUE(none.isEmpty());
    EXPECT_EQ(none.getAttribute("SCREENID"), nullptr);
    EXPECT_EQ(none.nChildNode(), 0);
}

TEST(XMLNode, ErrorsAndTheNestingBound) {
    // The last rows separate real nesting from text that looks like it. A closing tag inside a
    // quoted value must not lower the depth, and tags inside comments or CDATA must not raise it.
    // The 100000 unclosed openings must report the depth error, not the syntax error that their
    // missing ends would otherwise give.
    struct Case {
        std::string xml;
        XMLError error;
    } cases[] = {
        {"", eXMLErrorEmpty},
        {" \r\n\t", eXMLErrorEmpty},
        {"plain words", eXMLErrorEmpty},
        {"<NUM>1</NUMX>", eXMLErrorSyntax},
        {"<NUM>1", eXMLErrorSyntax},
        {"<a x=\"1></a>", eXMLErrorSyntax},
        {Nested(XMLNode::MAX_DEPTH), eXMLErrorNone},
        {Nested(XMLNode::MAX_DEPTH + 1), eXMLErrorTooDeep},
        {Nested(XMLNode::MAX_DEPTH + 1, "<a x='</a>'>"), eXMLErrorTooDeep},
        {Nested(100000, "<a>", ""), eXMLErrorTooDeep},
        {Nested(XMLNode::MAX_DEPTH + 1, "<!-- <a> --><a/>", ""), eXMLErrorNone},
        {"<r>" + Nested(XMLNode::MAX_DEPTH + 1, "<![CDATA[<a>]]>", "") + "</r>", eXMLErrorNone},
    };
    for (const Case& c : cases) {
        XMLResults results{};
        const XMLNode top = XMLNode::parseString(c.xml.c_str(), &results);
        EXPECT_EQ(results.error, c.error) << c.xml.substr(0, 60);
        EXPECT_EQ(top.isEmpty(), c.error != eXMLErrorNone) << c.xml.substr(0, 60);
    }
    XMLResults results{};
    EXPECT_TRUE(XMLNode::parseString(nullptr, &results).isEmpty());
    EXPECT_EQ(results.error, eXMLErrorEmpty);
    XMLNode::parseString("<a>\n<b></c></a>", &results);
    EXPECT_EQ(results.nLine, 2) << "where it stopped";
}

TEST(XMLNode, AnsiBytesPassThroughAndNodesKeepTheirDocument) {
    ASSERT_EQ(XMLNode::setGlobalOptions(char_encoding_GBK, 1, 1, 1), 0);
    // "屏幕" in GBK, in a text and an attribute value.
    const std::string gbk = "\xC6\xC1\xC4\xBB";
    XMLNode child;
    {
        // The concatenated string is a temporary that dies with this statement, and top dies with
        // the block. The child must therefore keep alive whatever its text and attributes point
        // to.
        const XMLNode top = XMLNode::parseString(("<w name=\"" + gbk + "\">" + gbk + "</w>").c_str());
        child = top.getChildNode("w");
    }
    EXPECT_EQ(Text(child.getText()), gbk);
    EXPECT_EQ(Text(child.getAttribute("NAME")), gbk);
    EXPECT_EQ(XMLNode::setGlobalOptions(char_encoding_error), 1);
    EXPECT_EQ(XMLNode::setGlobalOptions(static_cast<XMLCharEncoding>(9)), 1);
    // The option is global to the process, so the test ends on UTF8 rather than leaving GBK set
    // for later tests.
    EXPECT_EQ(XMLNode::setGlobalOptions(char_encoding_UTF8), 0);
}

TEST(XMLNode, ThreadsParseAndReadAtOnce) {
    const XMLNode shared = XMLNode::parseString("<NUM>3</NUM><CONFIG1><CONFIG SCREENID=\"4\"/></CONFIG1>");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&shared, t] {
            for (int i = 0; i < 200; ++i) {
                // Odd threads set GBK and even ones UTF8 while others are parsing. All the text
                // here is ASCII, so the expected values hold under either setting.
                XMLNode::setGlobalOptions(t % 2 ? char_encoding_GBK : char_encoding_UTF8);
                const XMLNode own = XMLNode::parseString(("<v>" + std::to_string(i) + "</v>").c_str());
                EXPECT_EQ(Text(own.getChildNode("v").getText()), std::to_string(i));
                EXPECT_EQ(
                    Text(shared.getChildNode("config1").getChildNode("config").getAttribute("screenid")),
                    "4");
            }
        });
    }
    for (std::thread& t : threads) t.join();
}

}  // namespace
