// The XML reader: a corpus of camera texts read as python3's xml.etree reads them, the tolerated
// and refused inputs with their error codes, the lookups and the base64 decoder.
#include <dirent.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "XmlDomDump.h"
#include "xml/XmlDom.h"
#include "zv_test_support.h"

namespace {

// Sorted, because readdir promises no order and a stable one makes runs comparable. A folder that
// cannot be opened gives an empty list, which the count check of the corpus test turns into a
// failure.
std::vector<std::string> CorpusFiles() {
    const std::string dir = zvtest::SourceDir() + "/tests/Camlink/data/dom";
    std::vector<std::string> files;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name.size() > 4 && name.substr(name.size() - 4) == ".xml") files.push_back(dir + "/" + name);
        }
        closedir(d);
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::string Texts(const XmlDomNode* n) {
    std::string all;
    // The brackets show where one text ends: [one][two] is two texts, [onetwo] a single one.
    for (const std::string& t : n->texts) all += "[" + t + "]";
    return all;
}

// ONVIF-like replies, AR messages, GBK and UTF-8 texts: same elements, attributes and texts.
TEST(XmlDom, CorpusReadsAsEtreeReadsIt) {
    std::vector<std::pair<std::string, std::string>> texts;
    for (const std::string& f : CorpusFiles())
        texts.emplace_back(f.substr(f.rfind('/') + 1), zvtest::ReadFile(f));
    // Stops here if the data folder is missing or thin; comparing no texts would prove nothing.
    ASSERT_GE(texts.size(), 9u);
    const zvtest::ProcessResult r = domtest::CompareWithEtree(texts);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "ok " + std::to_string(texts.size()) + "\n") << r.err;
}

// What the reader tolerates and refuses, with the code it reports.
TEST(XmlDom, TolerantAndRefusedInputs) {
    struct Case {
        const char* name;
        std::string text;
        int error;
        // These return void because an ASSERT_ macro leaves its function with a bare return; a
        // failed one ends only its own case's check.
        std::function<void(const XmlDomNode*)> check;  // for the texts that give a tree
    };
    const std::vector<Case> cases = {
        {"root with an attribute and a short child is returned itself", "<Root a=\"1\"><b/></Root>",
         XML_DOM_OK,
         [](const XmlDomNode* n) {
             EXPECT_EQ(n->name, "Root");
             ASSERT_EQ(n->attributes.size(), 1u);
             EXPECT_EQ(*n->attributes[0].value, "1");
             ASSERT_EQ(n->children.size(), 1u);
             EXPECT_EQ(n->children[0]->name, "b");
         }},
        {"entities", "<a>x &amp; y &LT;&Gt; &quot;&apos; &#65;&#x42;&#X43;</a>", XML_DOM_OK,
         [](const XmlDomNode* n) { EXPECT_EQ(Texts(n), "[x & y <> \"' ABC]"); }},
        {"numeric reference kept to 8 bits, no digits gives 0", "<a>&#321;&#x;</a>", XML_DOM_OK,
         [](const XmlDomNode* n) { EXPECT_EQ(n->texts.at(0), std::string("A\0", 2)); }},
        {"declaration and two top-level elements give the document node",
         "<?xml version=\"1.0\" encoding='utf-8'?>\n<a/><b>t</b>", XML_DOM_OK,
         [](const XmlDomNode* n) {
             ASSERT_TRUE(n->IsDocument());
             ASSERT_EQ(n->children.size(), 3u);
             const XmlDomNode* decl = n->children[0].get();
             EXPECT_TRUE(decl->declaration);
             EXPECT_EQ(decl->name, "xml");
             ASSERT_EQ(decl->attributes.size(), 2u);
             EXPECT_EQ(*decl->attributes[1].value, "utf-8");
             EXPECT_EQ(n->children[2]->name, "b");
         }},
        {"declaration without blanks before ?>", "<?xml version=1.0?><r/>", XML_DOM_OK,
         [](const XmlDomNode* n) { EXPECT_EQ(*n->children[0]->attributes[0].value, "1.0"); }},
        {"CDATA keeps a start tag as text", "<a><![CDATA[<b>not an element</b>]]></a>", XML_DOM_OK,
         [](const XmlDomNode* n) {
             // The section's content is kept in clears, as read and with its closing mark, and
             // makes no child.
             EXPECT_TRUE(n->children.empty());
             ASSERT_EQ(n->clears.size(), 1u);
             EXPECT_EQ(n->clears[0].content, "<b>not an element</b>");
             EXPECT_STREQ(n->clears[0].close, "]]>");
         }},
        {"comment, PRE and Script sections, openers in any case",
         "<a>one<!-- <x> --><pre><y></PRE><SCRIPT>if (a<b) {}</script>two</a>", XML_DOM_OK,
         [](const XmlDomNode* n) {
             EXPECT_TRUE(n->children.empty());
             ASSERT_EQ(n->clears.size(), 3u);
             EXPECT_EQ(n->clears[1].content, "<y>");
             EXPECT_EQ(Texts(n), "[one][two]");
             // An entry is index * 4 + kind, with 2 for a text and 3 for a clear section. Read in
             // order: text 0, clears 0, 1 and 2, text 1, or 2, 3, 7, 11, 6.
             EXPECT_EQ(n->order,
                       (std::vector<int32_t>{0 * 4 + 2, 0 * 4 + 3, 1 * 4 + 3, 2 * 4 + 3, 1 * 4 + 2}));
         }},
        {"DOCTYPE with an internal subset ends at ]>", "<!DOCTYPE r [<!ENTITY e \"v\">]><r/>", XML_DOM_OK,
         [](const XmlDomNode* n) {
             ASSERT_TRUE(n->IsDocument());
             // The > that ends the ENTITY declaration does not end the section; the closing mark
             // is the two characters ]>.
             EXPECT_STREQ(n->clears.at(0).close, "]>");
             EXPECT_EQ(n->children.at(0)->name, "r");
         }},
        {"end tag matched without regard to case, blanks allowed", "<Root><Child>v</child ></ROOT>",
         XML_DOM_OK, [](const XmlDomNode* n) { EXPECT_EQ(n->children.at(0)->texts.at(0), "v"); }},
        {"attribute without a value, unquoted value, unclosed quote read as plain text",
         "<a flag b=plain c=\"x>text</a>", XML_DOM_OK,
         [](const XmlDomNode* n) {
             // The quote before x has no partner, so the value runs up to the > and the tag ends
             // there; text follows as usual.
             ASSERT_EQ(n->attributes.size(), 3u);
             EXPECT_FALSE(n->attributes[0].value.has_value());
             EXPECT_EQ(*n->attributes[1].value, "plain");
             EXPECT_EQ(*n->attributes[2].value, "x");
             EXPECT_EQ(Texts(n), "[text]");
         }},
        {"a tag inside an unclosed quote", "<a c=\"x<d/></a>", XML_DOM_UNEXPECTED_TOKEN, nullptr},
        {"unclosed child closed where the parent ends", "<a><b>text</a>", XML_DOM_MISSING_END_TAG,
         [](const XmlDomNode* n) {
             // The </a> closes b as well. The error code is set, yet the tree comes back with b's
             // text in it.
             EXPECT_EQ(n->name, "a");
             ASSERT_EQ(n->children.size(), 1u);
             EXPECT_EQ(n->children[0]->texts.at(0), "text");
         }},
        {"elements left open at the end", "<a><b><c>deep", XML_DOM_MISSING_END_TAG,
         [](const XmlDomNode* n) { EXPECT_EQ(n->children.at(0)->children.at(0)->texts.at(0), "deep"); }},
        {"end tag longer than the open name does not match", "<Root></RootX>", XML_DOM_UNMATCHED_END_TAG,
         nullptr},
        {"tag opener without a name", "<a>< =\"x\"></a>", XML_DOM_MISSING_TAG_NAME, nullptr},
        {"empty tag", "<>", XML_DOM_MISSING_TAG_NAME, nullptr},
        {"end tag without a name", "<a></ ></a>", XML_DOM_BAD_END_TAG, nullptr},
        {"end tag not closed by >", "<a></a b>", XML_DOM_BAD_END_TAG, nullptr},
        {"end tag nothing matches", "<a></a></b>", XML_DOM_UNMATCHED_END_TAG, nullptr},
        {"CDATA without its end", "<a><![CDATA[ never closed</a>", XML_DOM_UNCLOSED_CLEAR, nullptr},
        {"comment without its end", "<a><!-- never closed", XML_DOM_UNCLOSED_CLEAR, nullptr},
        {"equals without a value", "<a b= ></a>", XML_DOM_UNEXPECTED_TOKEN, nullptr},
        {"quoted text where a name belongs", "<a \"q\"></a>", XML_DOM_UNEXPECTED_TOKEN, nullptr},
        {"start tag cut short", "<a b=\"1\"", XML_DOM_UNEXPECTED_TOKEN, nullptr},
        {"unknown entity", "<a>x &nbsp; y</a>", XML_DOM_BAD_ENTITY, nullptr},
        {"bare ampersand", "<a>fish & chips</a>", XML_DOM_BAD_ENTITY, nullptr},
        {"numeric reference without ;", "<a b=\"&#12\"/>", XML_DOM_BAD_ENTITY, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XmlDomStatus status;
        XmlDomTree tree(XmlDomParse(c.text.c_str(), &status));
        EXPECT_EQ(status.error, c.error);
        // A missing end tag is the one error that still yields a tree; each other code in the
        // table goes with a null result.
        const bool tolerated = c.error == XML_DOM_OK || c.error == XML_DOM_MISSING_END_TAG;
        ASSERT_EQ(tree != nullptr, tolerated);
        if (tree && c.check) c.check(tree.get());
    }
    XmlDomStatus status;
    EXPECT_EQ(XmlDomParse(nullptr, &status), nullptr);
}

// Positions are byte offsets from 0. In the first text <a> takes 0 to 2 and <b> 3 to 5, so </a>
// begins at 6; c, left open at the end, is a later fault and does not move the position. In the
// second the ampersand also sits at 6, after <a> and "ok ".
TEST(XmlDom, ErrorPositionIsTheFirstFault) {
    XmlDomStatus status;
    XmlDomTree tree(XmlDomParse("<a><b></a><c>", &status));
    ASSERT_TRUE(tree);
    EXPECT_EQ(status.error, XML_DOM_MISSING_END_TAG);
    EXPECT_EQ(status.position, 6u);  // the </a> that closed b
    EXPECT_EQ(XmlDomParse("<a>ok &bad; </a>", &status), nullptr);
    EXPECT_EQ(status.position, 6u);
}

TEST(XmlDom, LookupsByName) {
    XmlDomTree tree(
        XmlDomParse("<Root Type=\"x\" operType=\"Auto\" OPERTYPE=\"Manual\">"
                    "<Item>one</Item><other/><ITEM>two</ITEM><Empty></Empty></Root>"));
    ASSERT_TRUE(tree);
    const XmlDomNode* root = tree.get();
    // A cursor: the search begins at this child index and a match leaves it one past the child
    // found. The children are Item 0, other 1, ITEM 2 and Empty 3, so it goes 0, 1, 3; a search
    // without a match leaves it alone.
    int at = 0;
    const XmlDomNode* first = XmlDomChild(root, "item", &at);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->texts[0], "one");
    EXPECT_EQ(at, 1);
    const XmlDomNode* second = XmlDomChild(root, "item", &at);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->texts[0], "two");
    EXPECT_EQ(at, 3);
    EXPECT_EQ(XmlDomChild(root, "item", &at), nullptr);
    EXPECT_EQ(at, 3);

    // Name first and node second here, unlike XmlDomChild. Of the two items, the first one's text
    // is given.
    EXPECT_STREQ(XmlDomChildText("ITEM", root), "one");
    EXPECT_EQ(XmlDomChildText("Empty", root), nullptr);  // no text
    EXPECT_EQ(XmlDomChildText("missing", root), nullptr);

    EXPECT_STREQ(XmlDomAttribute(root, "Type"), "x");
    EXPECT_EQ(XmlDomAttribute(root, "type"), nullptr);  // exact spelling only
    // This lookup does ignore case, unlike XmlDomAttribute: it finds operType and then OPERTYPE,
    // with the cursor moving over the attributes.
    at = 0;
    EXPECT_STREQ(XmlDomOperType(root, &at), "Auto");
    EXPECT_STREQ(XmlDomOperType(root, &at), "Manual");
    EXPECT_EQ(XmlDomOperType(root, &at), nullptr);

    // The parse gave the element itself, so its own name is what counts; below, a document node
    // has its children searched, past the declaration at 0.
    EXPECT_EQ(XmlDomTopElement(tree.get(), "root"), root);
    EXPECT_EQ(XmlDomTopElement(tree.get(), "Other"), nullptr);
    // A null node is an allowed argument, so callers may chain lookups without testing each step.
    EXPECT_EQ(XmlDomChild(nullptr, "a"), nullptr);
    EXPECT_EQ(XmlDomChildText("a", nullptr), nullptr);
    EXPECT_EQ(XmlDomAttribute(nullptr, "a"), nullptr);
    EXPECT_EQ(XmlDomOperType(nullptr), nullptr);

    XmlDomTree document(XmlDomParse("<?xml version='1.0'?><Root/>"));
    ASSERT_TRUE(document);
    EXPECT_EQ(XmlDomTopElement(document.get(), "ROOT"), document->children[1].get());
}

// Freed from any node, without recursion for deep trees; arrays trimmed to their use.
TEST(XmlDom, DeepAndWideTrees) {
    // None of the 200000 elements is closed, so each is the only child of the one before. A walk
    // that calls itself once per level could run out of stack here.
    std::string deep;
    for (int i = 0; i < 200000; ++i) deep += "<a>";
    XmlDomStatus status;
    XmlDomNode* tree = XmlDomParse(deep.c_str(), &status);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(status.error, XML_DOM_MISSING_END_TAG);
    XmlDomNode* leaf = tree;
    while (!leaf->children.empty()) leaf = leaf->children[0].get();
    // The tree is held by a plain pointer because the call on the leaf takes the whole tree with
    // it; freeing the root as well would free it twice.
    XmlDomFree(leaf);

    std::string wide = "<r>";
    // Each round adds one child and one text, so 1001 rounds make 2002 order entries: entry 2000
    // is child 1000 and entry 2001 is text 1000.
    for (int i = 0; i < 1001; ++i) wide += "<c i=\"" + std::to_string(i) + "\"/>t";
    wide += "</r>";
    XmlDomTree w(XmlDomParse(wide.c_str()));
    ASSERT_TRUE(w);
    ASSERT_EQ(w->children.size(), 1001u);
    // Growth by doubling from 1 would leave room for 1024, so this shows the trimming.
    EXPECT_EQ(w->children.capacity(), 1001u);
    EXPECT_EQ(w->order.size(), 2002u);
    EXPECT_EQ(w->order[2000], 1000 * 4 + XML_DOM_ORDER_CHILD);
    EXPECT_EQ(w->order[2001], 1000 * 4 + XML_DOM_ORDER_TEXT);
    EXPECT_STREQ(XmlDomAttribute(w->children[1000].get(), "i"), "1000");
}

TEST(XmlDom, Base64) {
    struct Case {
        const char* text;
        std::string bytes;
    };
    // Each character carries six bits, and a byte comes out when eight are gathered. QUJDRA has 36
    // bits: four bytes, with the last 4 bits dropped.
    const Case cases[] = {
        {"QUJD", "ABC"},
        {"QQ==", "A"},
        {"QUI=", "AB"},
        {"QUJDRA", "ABCD"},     // no padding at the end
        {"QUJD\nRA==", "ABC"},  // stops at a character outside the alphabet
        {"QUJD=QUJD", "ABC"},   // and at padding
        {"Q", ""},              // six bits make no byte
        {"", ""},
        {"AP8A/w==", std::string("\x00\xff\x00\xff", 4)},
        {"5Lit5paH", "\xe4\xb8\xad\xe6\x96\x87"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        int length = -1;
        std::unique_ptr<char[]> out = XmlDomBase64Decode(c.text, &length);
        ASSERT_EQ(length, int(c.bytes.size()));
        EXPECT_EQ(std::string(out.get(), size_t(length)), c.bytes);
        // A zero follows the bytes, outside the length, also when the result is empty.
        EXPECT_EQ(out[size_t(length)], 0);
    }
    // A length bound: nothing past it is read.
    int length = -1;
    // No terminating zero here. Four characters give three bytes; had the decoder read on, the 36
    // bits of all six would give four.
    const char unterminated[] = {'Q', 'U', 'J', 'D', 'Q', 'U'};
    std::unique_ptr<char[]> out = XmlDomBase64Decode(unterminated, 4, &length);
    EXPECT_EQ(length, 3);
}

}  // namespace
