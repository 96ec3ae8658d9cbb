// The AR manager: the texts it builds (byte-exact, and read back by Camlink's reader, by a second
// manager and by python3's xml.etree), the camera messages it applies, its label slots, screen
// points, references and measures, and exports running beside the stream path.
#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ArTestUtil.h"
#include "CamlinkLog.h"
#include "XmlDomDump.h"
#include "ar/ArGeometry.h"
#include "ar/CARMgr.h"
#include "xml/XmlDom.h"

namespace {

using artest::Gbk;

// Passed to builders as an in/out value: the buffer size going in, the text length with its NUL
// coming out.
constexpr int kCapacity = 10228;

// The id starts at -1 until a slot is assigned. pointCount takes the vector's size even when fewer
// points are copied, so 21 points give a count of 21. Clearing the record first leaves each text
// terminated after strncpy to size - 1.
AR_LABEL_EX Label(int type, const std::string& content, std::vector<AR_POINT> points, int level = 1,
                  const std::string& sub = "s", const std::string& link = "l", const std::string& cmd = "c") {
    AR_LABEL_EX l;
    memset(&l, 0, sizeof l);
    l.type = type;
    l.id = -1;
    l.level = level;
    l.pointCount = int(points.size());
    for (size_t i = 0; i < points.size() && i < AR_LABEL_MAX_POINTS; ++i) l.points[i] = points[i];
    strncpy(l.content, content.c_str(), sizeof l.content - 1);
    strncpy(l.subContent, sub.c_str(), sizeof l.subContent - 1);
    strncpy(l.link, link.c_str(), sizeof l.link - 1);
    strncpy(l.cmdLine, cmd.c_str(), sizeof l.cmdLine - 1);
    return l;
}

// Holds the contract shared by the builders: a result of 1, and a capacity rewritten to the text
// length plus its NUL. The checks do not stop the test, so the text is returned even after a
// mismatch.
std::string Built(int result, const std::vector<char>& buffer, int capacity) {
    EXPECT_EQ(result, 1);
    EXPECT_EQ(size_t(capacity), strlen(buffer.data()) + 1);
    return buffer.data();
}

// Runs a builder with a fresh buffer of the usual capacity.
template <class F>
std::string Build(F build) {
    // The filler is not zero, so the terminating NUL has to come from the builder.
    std::vector<char> buffer(kCapacity, '\x7f');
    int capacity = kCapacity;
    // Every builder is called as (capacity, text). The lambdas passed in reorder these, because
    // the manager's methods do not agree on the argument order.
    const int result = build(&capacity, buffer.data());
    return Built(result, buffer, capacity);
}

// The whole message must stay under 512 characters, since snprintf cuts a longer one and the
// closing tags would be lost. Extra elements go after the Ptz element.
std::string PtzMessage(float pan, float tilt, float angleH, const std::string& more = "") {
    char text[512];
    snprintf(text, sizeof text,
             "<Root type=\"Post\"><Ptz "
             "OperType=\"Auto\"><Pan>%f</Pan><Tilt>%f</Tilt><AngleH>%f</AngleH></Ptz>%s</Root>",
             double(pan), double(tilt), double(angleH), more.c_str());
    return text;
}

// Searches again one character after each hit, so overlapping matches count as well.
int Count(const std::string& s, const std::string& what) {
    int n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
    return n;
}

// Gives each test its own log folder. The log is closed in TearDown, before the folder member is
// destroyed, and LabelSlots reads a trace line back from it.
class ArManager : public ::testing::Test {
protected:
    void SetUp() override { CamlinkLogOpen(m_dir.path().c_str()); }
    void TearDown() override { CamlinkLogClose(); }
    zvtest::TempDir m_dir;
};

TEST_F(ArManager, TextsAreByteExact) {
    // One manager serves the whole table, so each built text depends on the calls made before it.
    CARMgr mgr;
    // A new manager looks at pan 0, tilt 0, so the screen centre (960, 540) gives a position of
    // exactly 0.000000 for both angles.
    AR_LABEL_EX label = Label(AR_LABEL_POINT, "gate", {{960, 540}});
    const std::string lable =
        "<Lable type=\"Point\" ID=\"0\" FartherID=\"0\" AttrInfo=\"\" Level=\"1\" PosNum=\"1\">\n"
        "<pos><Pan type=\"float\">0.000000</Pan><Tilt type=\"float\">0.000000</Tilt></pos>\n"
        "<Content type=\"string\">gate</Content>\n<SubLable type=\"Point\">\n<Content "
        "type=\"string\">s</Content>\n"
        "</SubLable>\n<Link type=\"string\">l</Link>\n<CmdLine type=\"string\">c</CmdLine>\n</Lable>\n";
    const std::string head =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Root type=\"Update\" Ver=\"1.00\" "
        "ID=\"0x0026c5000001\" "
        "AttrInfo=\"Attribute description\">\n";
    // These values are exact in binary, so their six printed decimals can be written down without
    // rounding doubts.
    const AR_REFERENCE ref{0.5f, 12.25f, 30, 45.5f, 20.125f};
    const int id = 0;
    struct Case {
        const char* name;
        std::string built;
        std::string expected;
    };
    // Braced lists are evaluated from left to right, so the add runs first and writes id 0 into
    // the label before the update uses it. An update text leaves out the positions. Shifts are
    // given in tenths of a degree: 5 and 10 add 0.5 and 1.0.
    const std::vector<Case> cases = {
        {"label added", Build([&](int* c, char* t) { return mgr.Net_Lable_Add(c, &label, t); }),
         head + lable + "</Root>\n"},
        {"label updated", Build([&](int* c, char* t) { return mgr.UpdateLabel(t, &label, c); }),
         head + lable.substr(0, lable.find("<pos>")) + lable.substr(lable.find("<Content")) + "</Root>\n"},
        {"label list", std::string(65536, '\0'),
         "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Root CmdType=\"Sei\" type=\"Post\" Ver=\"1.00\" "
         "ID=\"0x0026c5000001\" AttrInfo=\"Attribute description\">\n" +
             lable + "</Root>\n"},
        {"labels shifted", Build([&](int* c, char* t) { return mgr.ShiftLabels(t, c, &id, 1, 5, 10); }),
         head + "<Lable type=\"Point\" ID=\"0\" FartherID=\"0\" AttrInfo=\"\" Level=\"1\" "
                "PosNum=\"1\">\n<pos><Pan "
                "type=\"float\">0.500000</Pan><Tilt type=\"float\">1.000000</Tilt></pos></Lable>\n</Root>\n"},
        {"label deleted", Build([&](int* c, char* t) { return mgr.DeleteLabel(t, c, 5); }),
         "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Root type=\"Delete\" Ver=\"1.00\" "
         "ID=\"0x0026c5000001\" "
         "AttrInfo=\"Attribute description\">\n<Lable ID=\"5\" FartherID=\"0\" "
         "AttrInfo=\"\"></Lable>\n</Root>"},
        {"AR state query", Build([](int* c, char* t) { return ArBuildQuery(AR_QUERY_STATE, c, t); }),
         "<?xml version='1.0' encoding='utf-8' ?><Root CmdType='Sei' type='Get'></Root>"},
        {"location query", Build([](int* c, char* t) { return ArBuildQuery(AR_QUERY_LOCATION, c, t); }),
         "<?xml version='1.0' encoding='utf-8' ?><Root CmdType='Gps' type='Get'></Root>"},
        {"PTZ query", Build([](int* c, char* t) { return ArBuildQuery(AR_QUERY_PTZ, c, t); }),
         "<?xml version='1.0' encoding='utf-8' ?><Root CmdType='Ptz' type='Get'></Root>"},
        {"reference query", Build([](int* c, char* t) { return ArBuildQuery(AR_QUERY_REFERENCE, c, t); }),
         "<?xml version='1.0' encoding='utf-8' ?><Root CmdType='Sei' type='Get' "
         "CmdToken='Reference'></Root>"},
        {"location set", Build([](int* c, char* t) {
             // The members are mode, longitude, latitude and altitude, and mode 1 is written as
             // "Auto".
             return ArBuildLocation({1, 113.25f, 23.5f, 21.5f}, c, t);
         }),
         "<?xml version='1.0' encoding='utf-8' ?><Root CmdType='Gps' type='update'><Location OperType='Auto'>"
         "<Longitude type='float'>113.250000</Longitude><latitude type='float'>23.500000</latitude><Altitude "
         "type='float'>21.500000</Altitude></Location></Root>"},
        {"north finding", Build([](int* c, char* t) { return ArBuildCtrl(AR_CTRL_FIND_NORTH, 1, c, t); }),
         "<?xml version='1.0' encoding='utf-8' ?><Root CmdType='Ptz' "
         "type='Ctrl'><Ctrl><FindNorth>1</FindNorth>"
         "</Ctrl></Root>"},
        {"lens initialisation", Build([](int* c, char* t) { return ArBuildCtrl(AR_CTRL_LEN_INIT, 0, c, t); }),
         "<?xml version='1.0' encoding='utf-8' ?><Root CmdType='Ptz' type='Ctrl'><Ctrl><LenInit>0</LenInit>"
         "</Ctrl></Root>"},
        {"auto focus", Build([](int* c, char* t) { return ArBuildCtrl(AR_CTRL_AUTO_FOCUS, 2, c, t); }),
         "<?xml version='1.0' encoding='utf-8' ?><Root CmdType='Ptz' "
         "type='Ctrl'><Ctrl><AutoFocus>2</AutoFocus>"
         "</Ctrl></Root>"},
        {"PTZ set", Build([](int* c, char* t) {
             // The first record fills Ptz and the second PtzCheck. Each carries mode, pan, tilt
             // and horizontal angle; the other three elements are written as a plain 0.
             return ArBuildPtz({0, 12.5f, -3.25f, 59}, {1, 0.5f, 0.25f, 2}, c, t);
         }),
         "<?xml version='1.0' encoding='utf-8' ?><Root CmdType='Ptz' type='update'><Ptz "
         "OperType='Manual'><Pan "
         "type='float'>12.500000</Pan><Tilt type='float'>-3.250000</Tilt><AngleH "
         "type='float'>59.000000</AngleH>"
         "<AngleV type='float'>0</AngleV><Distance type='float'>0</Distance><ZoomValue "
         "type='float'>0</ZoomValue>"
         "</Ptz><PtzCheck OperType='Auto'><Pan type='float'>0.500000</Pan><Tilt type='float'>0.250000</Tilt>"
         "<AngleH type='float'>2.000000</AngleH><AngleV type='float'>0</AngleV><Distance type='float'>0"
         "</Distance><ZoomValue type='float'>0</ZoomValue></PtzCheck></Root>"},
        {"go to position", Build([](int* c, char* t) { return ArBuildGoto(10.5f, 20, 0, -1, c, t); }),
         "<?xml version='1.0' encoding='utf-8' ?><Root type='Ctrl'><Ctrl><Pos><Pan "
         "type='float'>10.500000</Pan>"
         "<Tilt type='float'>20.000000</Tilt><Distance type='float'>0.000000</Distance><ZoomValue "
         "type='float'>-1.000000</ZoomValue></Pos></Ctrl></Root>"},
        {"references set", Build([&](int* c, char* t) { return mgr.BuildReferences(c, &ref, 1, t); }),
         "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<Root CmdType=\"Sei\" type=\"update\" "
         "CmdToken=\"Reference\">\n<Reference>\n<DeltT type=\"float\">0.500000</DeltT>\n<Height "
         "type=\"float\">12.250000</Height>\n<Radius type=\"float\">30.000000</Radius>\n<Pan "
         "type=\"float\">45.500000</Pan>\n<Tilt type=\"float\">20.125000</Tilt>\n</Reference>\n</Root>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The list is built here with its own larger buffer, because it does not follow the in/out
        // capacity contract that Build checks. The zeros in the table just hold its place.
        if (std::string(c.name) == "label list") {
            // The label deleted above was slot 5, so slot 0 is still listed.
            std::vector<char> out(CARMgr::kLabelListCapacity);
            const int length = mgr.BuildLabelList(out.data());
            // A failed build returns -1, and max turns that into an empty string, so the case
            // fails on the comparison instead of asking for a huge length.
            EXPECT_EQ(std::string(out.data(), size_t(std::max(length, 0))), c.expected);
            continue;
        }
        EXPECT_EQ(c.built, c.expected);
    }
}

// Every text, with label texts holding XML's special characters, backslashes and Chinese, read
// back by Camlink's reader, by a second manager and by python3's xml.etree.
TEST_F(ArManager, TextsRoundTrip) {
    CARMgr mgr;
    // Aims the lens away from zero first, because the manager turns a label's screen points into
    // angles with its current lens state.
    ASSERT_EQ(mgr.Parse(PtzMessage(20, 15, 59).c_str()), 0);
    const std::string content = Gbk("东门 & <gate> \"A\" 'b' C:\\dir\\");
    const std::string sub = Gbk("车位 <12> & 'x'");
    const std::string link = "http://h/x?a=1&b=\"2\"";
    const std::string cmd = "C:\\tools\\run.exe --name='a b' <in >out";
    AR_LABEL_EX label =
        Label(AR_LABEL_POLYGON, content, {{100, 200}, {960, 540}, {1800, 1000}}, 4, sub, link, cmd);
    // Covers empty texts in the same run, next to the label full of special characters.
    AR_LABEL_EX other = Label(AR_LABEL_VECTOR, Gbk("北塔"), {{10, 10}}, 0, "", "", "");

    // Collects each text with its name for the final comparison with python3, so a text left out
    // here is not checked there.
    std::vector<std::pair<std::string, std::string>> texts;
    texts.emplace_back("added", Build([&](int* c, char* t) { return mgr.Net_Lable_Add(c, &label, t); }));
    ASSERT_EQ(label.id, 0);
    // Without a text or capacity the label is just stored. It takes slot 1, as the first label
    // holds slot 0.
    ASSERT_EQ(mgr.Net_Lable_Add(nullptr, &other, nullptr), 1);
    AR_LABEL_POS positions[AR_LABEL_MAX_POINTS];
    ASSERT_EQ(mgr.LabelPositions(0, positions), 3);

    // The added text: the label's texts come back unescaped, its positions as stored.
    {
        // Reads texts.back(), so this block has to come before the next text is added. The nodes
        // belong to the tree and are used within its scope.
        XmlDomTree tree(XmlDomParse(texts.back().second.c_str()));
        const XmlDomNode* lable = XmlDomChild(XmlDomTopElement(tree.get(), "Root"), "Lable");
        ASSERT_NE(lable, nullptr);
        EXPECT_STREQ(XmlDomAttribute(lable, "PosNum"), "3");
        EXPECT_EQ(XmlDomChildText("Content", lable), content);
        EXPECT_EQ(XmlDomChildText("Content", XmlDomChild(lable, "SubLable")), sub);
        EXPECT_EQ(XmlDomChildText("Link", lable), link);
        EXPECT_EQ(XmlDomChildText("CmdLine", lable), cmd);
        // The cursor makes each lookup go on after the previous pos element; without it the first
        // one would be found three times.
        int at = 0;
        for (int i = 0; i < 3; ++i) {
            const XmlDomNode* pos = XmlDomChild(lable, "pos", &at);
            ASSERT_NE(pos, nullptr);
            // The text keeps six decimals, which can move an angle by up to 0.0000005, so the
            // comparison needs a small tolerance.
            EXPECT_NEAR(atof(XmlDomChildText("Pan", pos)), positions[i].pan, 1e-5);
            EXPECT_NEAR(atof(XmlDomChildText("Tilt", pos)), positions[i].tilt, 1e-5);
        }
    }

    texts.emplace_back("updated", Build([&](int* c, char* t) { return mgr.UpdateLabel(t, &label, c); }));
    // Slot 9 is empty, yet the text is still built, and the two stored labels remain for the list
    // below.
    texts.emplace_back("deleted", Build([&](int* c, char* t) { return mgr.DeleteLabel(t, c, 9); }));
    const int ids[] = {0, 1};
    texts.emplace_back("shifted",
                       Build([&](int* c, char* t) { return mgr.ShiftLabels(t, c, ids, 2, 3, -4); }));
    texts.emplace_back("centred", Build([&](int* c, char* t) { return mgr.CentreLabel(0, t, c); }));
    std::vector<char> list(CARMgr::kLabelListCapacity);
    ASSERT_GT(mgr.BuildLabelList(list.data()), 0);
    texts.emplace_back("list", list.data());

    // The list read by another manager gives the same labels and positions.
    CARMgr copy;
    // The list is a message of type Post, the type that makes a manager store labels. An Update
    // would leave this copy empty.
    ASSERT_EQ(copy.Parse(list.data()), 0);
    AR_LABEL_EX stored[AR_LABEL_SLOTS], copied[AR_LABEL_SLOTS];
    ASSERT_EQ(mgr.CopyLabels(stored), 2);
    ASSERT_EQ(copy.CopyLabels(copied), 2);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(copied[i].id, stored[i].id);
        EXPECT_EQ(copied[i].type, stored[i].type);
        EXPECT_EQ(copied[i].level, stored[i].level);
        EXPECT_EQ(copied[i].pointCount, stored[i].pointCount);
        EXPECT_STREQ(copied[i].content, stored[i].content);
        EXPECT_STREQ(copied[i].subContent, stored[i].subContent);
        EXPECT_STREQ(copied[i].link, stored[i].link);
        EXPECT_STREQ(copied[i].cmdLine, stored[i].cmdLine);
        AR_LABEL_POS a[AR_LABEL_MAX_POINTS], b[AR_LABEL_MAX_POINTS];
        // Looks positions up by label id, not by the index in the copied array, since CopyLabels
        // packs used slots together.
        const int n = mgr.LabelPositions(stored[i].id, a);
        ASSERT_EQ(copy.LabelPositions(stored[i].id, b), n);
        for (int k = 0; k < n; ++k) {
            EXPECT_NEAR(a[k].pan, b[k].pan, 1e-5);
            EXPECT_NEAR(a[k].tilt, b[k].tilt, 1e-5);
        }
    }

    // Lens, location and references come back through the manager's own parsing.
    const AR_PTZ_INFO ptz{1, 123.25f, -12.5f, 48.75f}, check{0, 0.5f, 0.25f, 1.5f};
    texts.emplace_back("ptz", Build([&](int* c, char* t) { return ArBuildPtz(ptz, check, c, t); }));
    ASSERT_EQ(copy.Parse(texts.back().second.c_str()), 0);
    const AR_PTZ_STATE gotPtz = copy.Ptz();
    // The size is that of the smaller AR_PTZ_INFO, so mode, pan, tilt and horizontal angle are
    // compared and the state's further members are not.
    EXPECT_EQ(memcmp(&ptz, &gotPtz, sizeof ptz), 0);
    const AR_PTZ_STATE gotCheck = copy.PtzCheck();
    EXPECT_EQ(memcmp(&check, &gotCheck, sizeof check), 0);

    // These coordinates are not exact in binary, so they are compared with a tolerance, unlike the
    // lens values above.
    const AR_LOCATION location{0, 113.264381f, 23.129112f, -21.5f};
    texts.emplace_back("location", Build([&](int* c, char* t) { return ArBuildLocation(location, c, t); }));
    ASSERT_EQ(copy.Parse(texts.back().second.c_str()), 0);
    EXPECT_TRUE(copy.LocationValid());
    EXPECT_EQ(copy.Location().mode, 0);
    EXPECT_NEAR(copy.Location().longitude, location.longitude, 1e-5);
    EXPECT_NEAR(copy.Location().latitude, location.latitude, 1e-5);
    EXPECT_NEAR(copy.Location().altitude, location.altitude, 1e-5);

    // All ten numbers are exact in binary and survive six decimals, which allows the byte
    // comparison after parsing.
    const AR_REFERENCE refs[] = {{0.5f, 12.25f, 30, 45.5f, 20.125f}, {-0.25f, 8, 12.5f, 300, 35}};
    texts.emplace_back("references",
                       Build([&](int* c, char* t) { return mgr.BuildReferences(c, refs, 2, t); }));
    AR_REFERENCE parsed[AR_REFERENCE_MAX];
    // Going in, the count is the room in the array; coming out, it is the number of references
    // read.
    int count = AR_REFERENCE_MAX;
    ASSERT_EQ(copy.ParseReferences(parsed, &count, texts.back().second.c_str()), 1);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(memcmp(parsed, refs, sizeof refs), 0);

    texts.emplace_back("goto", Build([](int* c, char* t) { return ArBuildGoto(359.5f, -45, 12, 3, c, t); }));
    for (ArCtrl ctrl : {AR_CTRL_FIND_NORTH, AR_CTRL_LEN_INIT, AR_CTRL_AUTO_FOCUS})
        texts.emplace_back("ctrl", Build([&](int* c, char* t) { return ArBuildCtrl(ctrl, 1, c, t); }));
    for (ArQuery query : {AR_QUERY_STATE, AR_QUERY_LOCATION, AR_QUERY_PTZ, AR_QUERY_REFERENCE})
        texts.emplace_back("query", Build([&](int* c, char* t) { return ArBuildQuery(query, c, t); }));

    // The label contents are GBK bytes although the text headers say utf-8, so the encoding is
    // passed on separately.
    const zvtest::ProcessResult r = domtest::CompareWithEtree(texts, "gbk");
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    // The script reports how many texts it compared. Here that is 17: ten named ones, three
    // controls and four queries.
    EXPECT_EQ(r.out, "ok " + std::to_string(texts.size()) + "\n") << r.err;
}

TEST_F(ArManager, BuildersRefuseWhatDoesNotFit) {
    CARMgr mgr;
    const std::string query = "<?xml version='1.0' encoding='utf-8' ?><Root CmdType='Ptz' type='Get'></Root>";
    // The text and its NUL need room to spare.
    for (int capacity : {int(query.size()), int(query.size()) + 1, int(query.size()) + 2}) {
        SCOPED_TRACE(capacity);
        std::vector<char> buffer(size_t(capacity) + 8, 'x');
        int in = capacity;
        const int result = ArBuildQuery(AR_QUERY_PTZ, &in, buffer.data());
        const bool fits = capacity == int(query.size()) + 2;
        EXPECT_EQ(result, fits ? 1 : 0);
        // On success the capacity becomes the length plus 1. On refusal both the capacity and the
        // buffer stay as they were.
        EXPECT_EQ(in, fits ? int(query.size()) + 1 : capacity);
        EXPECT_EQ(buffer[0], fits ? '<' : 'x');
    }
    // A label is stored even when its text does not fit; without a text or capacity only stored.
    AR_LABEL_EX label = Label(AR_LABEL_POINT, std::string(2047, '&'), {{1, 1}});
    std::vector<char> small(100, 'x');
    int capacity = 100;
    // Here 0 means that the text did not fit, not that the label was refused: id 0 is taken. A
    // caller that adds the label again gets a second slot, as the next call shows.
    EXPECT_EQ(mgr.Net_Lable_Add(&capacity, &label, small.data()), 0);
    EXPECT_EQ(small[0], 'x');
    EXPECT_EQ(label.id, 0);
    capacity = 0;
    // A capacity of 0 counts as no text wanted, so the call succeeds.
    EXPECT_EQ(mgr.Net_Lable_Add(&capacity, &label, small.data()), 1);
    EXPECT_EQ(label.id, 1);
    // Escaped, a full label takes five times its length; the list reports what does not fit.
    for (int i = 2; i < AR_LABEL_SLOTS; ++i) ASSERT_EQ(mgr.Net_Lable_Add(nullptr, &label, nullptr), 1);
    std::vector<char> list(CARMgr::kLabelListCapacity, 'x');
    // Each '&' becomes "&amp;", so one content takes 2047 * 5 = 10235 characters, and 32 of them
    // need 327520. The list is refused whole, with nothing written to the buffer.
    EXPECT_EQ(mgr.BuildLabelList(list.data()), -1);
    EXPECT_EQ(list[0], 'x');
    std::vector<char> big(1 << 20);
    // The same labels fit into 1 MiB. The lower bound counts the contents alone, so the markup
    // makes the length greater.
    EXPECT_GT(mgr.BuildLabelList(big.data(), int(big.size())), 32 * 2047 * 5);
}

// Runs a chain of messages through one manager. Each step relies on what the earlier ones left
// behind, so the order of the blocks matters.
TEST_F(ArManager, AppliesCameraMessages) {
    CARMgr mgr;
    AR_LABEL_EX labels[AR_LABEL_SLOTS];
    AR_LABEL_POS positions[AR_LABEL_MAX_POINTS];

    // A Post stores label 3 and ignores 40; longer texts are cut to their fields.
    std::string many;
    // Gives point i the pan i, so the kept points can be recognised by value.
    for (int i = 0; i < 25; ++i) many += "<Pos><Pan>" + std::to_string(i) + "</Pan><Tilt>1</Tilt></Pos>";
    const std::string post =
        "<?xml version=\"1.0\"?><Root type=\"Post\" Ver=\"1.00\" AttrInfo=\"first\">"
        "<Lable type=\"Vector\" ID=\"3\" Level=\"7\" PosNum=\"25\">" +
        many + "<Content>" + std::string(3000, 'c') + "</Content><Link>" + std::string(300, 'l') +
        "</Link></Lable><Lable ID=\"40\"><Content>x</Content></Lable>"
        "<Lable type=\"Bogus\" ID=\"5\"><pos><pan>9</pan></pos></Lable></Root>";
    ASSERT_EQ(mgr.Parse(post.c_str()), 0);
    EXPECT_EQ(mgr.LastMessageType(), CARMgr::MSG_POST);
    EXPECT_EQ(mgr.Version(), "1.00");
    EXPECT_EQ(mgr.AttrInfo(), "first");
    // Ids run from 0 to 31, so 40 is dropped, while 3 and 5 are stored and copied out in slot
    // order.
    ASSERT_EQ(mgr.CopyLabels(labels), 2);
    EXPECT_EQ(labels[0].id, 3);
    EXPECT_EQ(labels[0].type, AR_LABEL_VECTOR);
    EXPECT_EQ(labels[0].level, 7);
    // Of the 25 points the first 20 are kept, so the last stored one has pan 19.
    EXPECT_EQ(labels[0].pointCount, 20);
    // One byte of each text field is kept for the NUL, so 3000 characters are cut to 2047 and the
    // link's 300 to 255.
    EXPECT_EQ(strlen(labels[0].content), 2047u);
    EXPECT_EQ(strlen(labels[0].link), 255u);
    EXPECT_EQ(mgr.LabelPositions(3, positions), 20);
    EXPECT_EQ(positions[19].pan, 19);
    EXPECT_EQ(labels[1].id, 5);
    // An unknown label type is stored as a point.
    EXPECT_EQ(labels[1].type, AR_LABEL_POINT);
    EXPECT_EQ(labels[1].pointCount, 1);  // PosNum absent: 1
    EXPECT_EQ(mgr.LabelPositions(5, positions), 1);
    // The lower-case "pan" element is read like "Pan", so element names are matched without regard
    // to case.
    EXPECT_EQ(positions[0].pan, 9);

    // Other types change no label.
    ASSERT_EQ(mgr.Parse("<Root type=\"Update\"><Lable ID=\"3\"><Content>new</Content></Lable></Root>"), 0);
    EXPECT_EQ(mgr.LastMessageType(), CARMgr::MSG_UPDATE);
    ASSERT_EQ(mgr.CopyLabels(labels), 2);
    // The type of the message is recorded, but label 3 still has the content from the Post.
    EXPECT_EQ(labels[0].content[0], 'c');

    // Lens state, pixel offset and location.
    ASSERT_EQ(
        mgr.Parse(
            "<Root type=\"Add\"><PTZ opertype=\"Auto\"><pan>12.5</pan><TILT>-3</TILT><AngleH>50</AngleH>"
            "<AngleV>30</AngleV><Distance>7</Distance></PTZ><PxOffset><Pan>6.9</Pan><Tilt>-2.5</Tilt>"
            "</PxOffset><Location OperType=\"Manual\"><Longitude>113.5</Longitude><Latitude>23.25"
            "</Latitude><Altitude>8</Altitude><Time>2016-04-18T20:52:08.125</Time></Location></Root>"),
        0);
    EXPECT_EQ(mgr.LastMessageType(), CARMgr::MSG_ADD);
    EXPECT_TRUE(mgr.PtzValid());
    EXPECT_TRUE(mgr.LocationValid());
    // Values come from elements in mixed case, such as PTZ and TILT, and the mode from a
    // lower-case "opertype" attribute.
    const AR_PTZ_STATE ptz{1, 12.5f, -3, 50, 30, 7};
    const AR_PTZ_STATE got = mgr.Ptz();
    EXPECT_EQ(memcmp(&got, &ptz, sizeof ptz), 0);
    // The offset is stored with its fraction. It is cut to whole pixels when points are placed, as
    // QueryClipAndFailPoint shows.
    EXPECT_EQ(mgr.PixelOffset().pan, 6.9f);
    EXPECT_EQ(mgr.PixelOffset().tilt, -2.5f);
    EXPECT_EQ(mgr.Location().mode, 0);
    EXPECT_EQ(mgr.Location().latitude, 23.25f);
    // The fraction of the second is read as milliseconds, so ".125" gives 125.
    const AR_TIME t = mgr.LocationTime();
    EXPECT_EQ(t.year, 2016);
    EXPECT_EQ(t.month, 4);
    EXPECT_EQ(t.day, 18);
    EXPECT_EQ(t.hour, 20);
    EXPECT_EQ(t.minute, 52);
    EXPECT_EQ(t.second, 8);
    EXPECT_EQ(t.milliseconds, 125);

    // A Root without type, or no XML, changes nothing but the valid flags and version texts.
    const std::string untyped =
        "<Root Ver=\"2.00\" AttrInfo=\"" + std::string(40, 'a') + "\"><Ptz><Pan>99</Pan></Ptz></Root>";
    // Validity flags and version texts change even though the message is refused, while the old
    // lens values stay. Callers should therefore test PtzValid rather than look at the pan.
    EXPECT_EQ(mgr.Parse(untyped.c_str()), -1);
    EXPECT_FALSE(mgr.PtzValid());
    EXPECT_FALSE(mgr.LocationValid());
    EXPECT_EQ(mgr.Version(), "2.00");
    // The attribute text is cut to 32 characters, from 40 here.
    EXPECT_EQ(mgr.AttrInfo(), std::string(32, 'a'));
    EXPECT_EQ(mgr.Ptz().pan, 12.5f);
    EXPECT_EQ(mgr.CopyLabels(labels), 2);
    EXPECT_EQ(mgr.Parse("<Root type=\"Post\"><Ptz>"), 0);  // tolerated: the Ptz is closed at the end
    // A closing tag that does not match is an error, unlike an element left open at the end of the
    // text.
    EXPECT_EQ(mgr.Parse("<Root type=\"Post\"><a></b></Root>"), -1);
    EXPECT_EQ(mgr.Parse("<Other type=\"Post\"/>"), -1);
    EXPECT_EQ(mgr.Parse(nullptr), -1);
    // An unknown type is a Post: labels are replaced (here by none).
    EXPECT_EQ(mgr.Parse("<Root type=\"Something\"/>"), 0);
    EXPECT_EQ(mgr.LastMessageType(), CARMgr::MSG_POST);
    EXPECT_EQ(mgr.CopyLabels(labels), 0);
}

// Follows the slots through add, update and delete. An add takes the lowest free slot, and its
// number becomes the label's id.
TEST_F(ArManager, LabelSlots) {
    CARMgr mgr;
    AR_LABEL_EX a = Label(AR_LABEL_POINT, "a", {{960, 540}});
    AR_LABEL_EX b = Label(AR_LABEL_POINT, "b", {});
    AR_LABEL_EX c = Label(AR_LABEL_POINT, "c", std::vector<AR_POINT>(21, AR_POINT{960, 540}));
    EXPECT_EQ(mgr.Net_Lable_Add(nullptr, &a, nullptr), 1);
    EXPECT_EQ(mgr.Net_Lable_Add(nullptr, &b, nullptr), 1);
    // The count is above the 20 points a label can hold, and such a count is stored as 1 instead
    // of being cut to 20.
    c.pointCount = 21;
    std::vector<char> text(kCapacity);
    int capacity = kCapacity;
    EXPECT_EQ(mgr.Net_Lable_Add(&capacity, &c, text.data()), 1);
    EXPECT_EQ(a.id, 0);
    EXPECT_EQ(b.id, 1);
    EXPECT_EQ(c.id, 2);  // written back into the caller's record
    // The id is assigned before the text is built, so the text names the slot actually taken.
    EXPECT_NE(std::string(text.data()).find("ID=\"2\""), std::string::npos);
    AR_LABEL_POS positions[AR_LABEL_MAX_POINTS];
    EXPECT_EQ(mgr.LabelPositions(1, positions), 1);  // a count of 0 is stored as 1
    EXPECT_EQ(mgr.LabelPositions(2, positions), 1);  // and so is 21
    // The trace line of an added label lands in the log folder.
    EXPECT_NE(zvtest::ReadFile(m_dir.File("sdk.log")).find("CARMgr::Net_Lable_Add pan=0.000000"),
              std::string::npos);

    // Slots 0 to 2 are in use, so 29 more adds fill the 32 slots and the next one must fail.
    for (int i = 3; i < AR_LABEL_SLOTS; ++i) ASSERT_EQ(mgr.Net_Lable_Add(nullptr, &a, nullptr), 1);
    EXPECT_EQ(mgr.Net_Lable_Add(nullptr, &a, nullptr), 0);  // the 33rd

    AR_LABEL_EX update = Label(AR_LABEL_VECTOR, "updated", {{1, 2}, {3, 4}});
    // Checks the ids just below and just above the valid range of 0 to 31.
    for (int id : {-1, 32}) {
        update.id = id;
        EXPECT_EQ(mgr.UpdateLabel(nullptr, &update, nullptr), 0);
    }
    update.id = 7;
    EXPECT_EQ(mgr.UpdateLabel(nullptr, &update, nullptr), 1);
    AR_LABEL_EX labels[AR_LABEL_SLOTS];
    ASSERT_EQ(mgr.CopyLabels(labels), 32);
    // Index 7 is also slot 7 here because every slot is in use and the copied array has no gaps.
    EXPECT_STREQ(labels[7].content, "updated");
    EXPECT_EQ(labels[7].points[1].y, 4);
    // An update stores the new screen points and count but does not work out new angles, so the
    // positions keep their earlier values.
    EXPECT_EQ(mgr.LabelPositions(7, positions), 2);  // positions kept, count as given

    EXPECT_EQ(mgr.DeleteLabel(nullptr, nullptr, 32), 0);
    EXPECT_EQ(mgr.DeleteLabel(nullptr, nullptr, 7), 1);
    EXPECT_EQ(mgr.CopyLabels(labels), 31);
    EXPECT_EQ(mgr.Net_Lable_Add(nullptr, &a, nullptr), 1);
    EXPECT_EQ(a.id, 7);  // the freed slot is taken again

    // A negative id deletes every label, and the text then names all 32 slots.
    const std::string all = Build([&](int* cap, char* t) { return mgr.DeleteLabel(t, cap, -5); });
    EXPECT_EQ(Count(all, "<Lable ID="), 32);
    EXPECT_NE(all.find("<Lable ID=\"0\""), std::string::npos);
    EXPECT_NE(all.find("<Lable ID=\"31\""), std::string::npos);
    EXPECT_EQ(mgr.CopyLabels(labels), 0);
}

// Screen points: the query clips to (-1, -1), a point that cannot be placed is (-961, -541) plus
// the pixel offsets.
TEST_F(ArManager, QueryClipAndFailPoint) {
    // Shows the same labels through the callback and through the queries, which treat points
    // outside the screen differently.
    CARMgr mgr;
    mgr.SetHandle(9);
    artest::Recorder r;
    r.Attach(mgr);
    // The lens looks at pan 0 with a view 59 degrees wide, so about 29.5 to each side. Label 0 is
    // dead ahead, label 1 at 170 is behind, and label 2 starts at 40, outside the view, with a
    // second point inside it.
    const std::string post = PtzMessage(0, 10, 59,
                                        "<PxOffset><Pan>5.7</Pan><Tilt>-3.2</Tilt></PxOffset>"
                                        "<Lable ID=\"0\"><Pos><Pan>0</Pan><Tilt>10</Tilt></Pos></Lable>"
                                        "<Lable ID=\"1\"><Pos><Pan>170</Pan><Tilt>10</Tilt></Pos></Lable>"
                                        "<Lable ID=\"2\" PosNum=\"2\"><Pos><Pan>40</Pan><Tilt>10</Tilt></Pos>"
                                        "<Pos><Pan>1</Pan><Tilt>11</Tilt></Pos></Lable>");
    ASSERT_EQ(mgr.Parse(post.c_str()), 0);
    mgr.Notify();
    ASSERT_EQ(r.labelArrays.size(), 1u);
    const std::vector<AR_LABEL_EX>& notified = r.labelArrays[0];
    ASSERT_EQ(notified.size(), 3u);
    // The offsets 5.7 and -3.2 lose their fractions: 960 + 5 = 965 and 540 - 3 = 537.
    EXPECT_EQ(notified[0].points[0].x, 965);
    EXPECT_EQ(notified[0].points[0].y, 537);
    EXPECT_EQ(notified[1].points[0].x, -961 + 5);  // behind the camera
    EXPECT_EQ(notified[1].points[0].y, -541 - 3);
    EXPECT_GT(notified[2].points[0].x, 1919);  // off the screen, not clipped here

    AR_LABEL simple[AR_LABEL_SLOTS];
    // The count goes in as the room in the array and comes back as the number of labels written.
    int count = AR_LABEL_SLOTS;
    ASSERT_EQ(mgr.QueryLabels(simple, &count), 1);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(simple[0].x, 965);
    EXPECT_EQ(simple[0].y, 537);
    // Label 1 cannot be placed and label 2 falls off the screen, and the query gives (-1, -1) for
    // both.
    EXPECT_EQ(simple[1].x, -1);
    EXPECT_EQ(simple[1].y, -1);
    EXPECT_EQ(simple[2].x, -1);
    EXPECT_EQ(simple[2].y, -1);

    AR_LABEL_EX extended[AR_LABEL_SLOTS];
    // With room for two, the query succeeds with the first two labels and does not report the
    // third.
    count = 2;
    ASSERT_EQ(mgr.QueryLabelsEx(extended, &count), 1);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(extended[1].points[0].x, -1);
    // The call above left 2 in count, so the full room has to be set again.
    count = AR_LABEL_SLOTS;
    ASSERT_EQ(mgr.QueryLabelsEx(extended, &count), 1);
    // Clipping works point by point: label 2 loses its first point and keeps its second.
    EXPECT_EQ(extended[2].points[0].x, -1);
    EXPECT_GT(extended[2].points[1].x, 960);
    EXPECT_EQ(mgr.QueryLabels(nullptr, &count), 0);
    EXPECT_EQ(mgr.QueryLabelsEx(extended, nullptr), 0);

    // The first reference lies where the camera looks, the second behind it. They enter the
    // manager through ParseReferences, which stores what it reads.
    AR_REFERENCE refs[2] = {{0, 10, 5, 0, 10}, {0, 10, 5, 170, 10}};
    count = 2;
    ASSERT_EQ(mgr.ParseReferences(refs, &count, Build([&](int* c, char* t) {
                                                    return mgr.BuildReferences(c, refs, 2, t);
                                                }).c_str()),
              1);
    AR_POINT points[4];
    count = 4;
    ASSERT_EQ(mgr.ReferencePositions(points, &count), 1);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(points[0].x, 965);
    EXPECT_EQ(points[1].x, -1);
    // References follow the clipping rule of the queries, so the one behind the camera gives (-1,
    // -1).
    EXPECT_EQ(points[1].y, -1);
    for (int32_t h : r.handles) EXPECT_EQ(h, 9);
}

TEST_F(ArManager, ShiftAndCentre) {
    CARMgr mgr;
    // Label 4 holds pans and tilts next to the limits for the shift. Label 6 serves the centre
    // check: its pans count as -0.5, 10 and 2, and halfway between the extremes is (-0.5 + 10) / 2
    // = 4.75. Tilts 3 and -3 give 0.
    ASSERT_EQ(
        mgr.Parse("<Root type=\"Post\"><Lable ID=\"4\" PosNum=\"2\" "
                  "Level=\"3\"><Pos><Pan>359.8</Pan><Tilt>89.5</Tilt>"
                  "</Pos><Pos><Pan>10</Pan><Tilt>-89.5</Tilt></Pos></Lable><Lable ID=\"6\" PosNum=\"3\">"
                  "<Pos><Pan>359.5</Pan><Tilt>3</Tilt></Pos><Pos><Pan>10</Pan><Tilt>-3</Tilt></Pos>"
                  "<Pos><Pan>2</Pan><Tilt>1</Tilt></Pos></Lable></Root>"),
        0);
    // Slot 9 is empty and -1 is no slot. Both are skipped without failing the call, so one label
    // is written.
    const int ids[] = {4, 9, -1};
    const std::string shifted = Build([&](int* c, char* t) { return mgr.ShiftLabels(t, c, ids, 3, 5, 10); });
    EXPECT_EQ(Count(shifted, "<Lable "), 1);
    // 359.8 + 0.5 passes 360 and wraps to 0.3, while 89.5 + 1.0 would be 90.5 and stops at 90.
    EXPECT_NE(shifted.find("<Pan type=\"float\">0.300000</Pan><Tilt type=\"float\">90.000000</Tilt>"),
              std::string::npos);
    EXPECT_NE(shifted.find("<Pan type=\"float\">10.500000</Pan><Tilt type=\"float\">-88.500000</Tilt>"),
              std::string::npos);
    // A shift of -1 in both directions is a special value that writes zero positions; it is not a
    // move of a tenth of a degree.
    const std::string zeros = Build([&](int* c, char* t) { return mgr.ShiftLabels(t, c, ids, 1, -1, -1); });
    EXPECT_EQ(
        Count(zeros, "<pos><Pan type=\"float\">0.000000</Pan><Tilt type=\"float\">0.000000</Tilt></pos>"), 2);
    AR_LABEL_POS positions[AR_LABEL_MAX_POINTS];
    ASSERT_EQ(mgr.LabelPositions(4, positions), 2);
    // Shifting writes a text for the camera and leaves the manager's own positions alone.
    EXPECT_EQ(positions[0].pan, 359.8f);  // not changed by shifting

    // The centre across north: 359.5 counts as -0.5.
    EXPECT_EQ(
        Build([&](int* c, char* t) { return mgr.CentreLabel(6, t, c); }),
        "<?xml version='1.0' encoding='utf-8' ?><Root type='Ctrl'><Ctrl><Pos><Pan type='float'>4.750000</Pan>"
        "<Tilt type='float'>0.000000</Tilt><Distance type='float'>0.000000</Distance><ZoomValue "
        "type='float'>-1.000000</ZoomValue></Pos></Ctrl></Root>");
    // Each of the three ids is refused: two are outside the range and slot 3 holds no label.
    std::vector<char> text(kCapacity);
    int capacity = kCapacity;
    for (int id : {-1, 3, 32}) EXPECT_EQ(mgr.CentreLabel(id, text.data(), &capacity), 0);
}

TEST_F(ArManager, References) {
    CARMgr mgr;
    const std::string reply =
        zvtest::ReadFile(zvtest::SourceDir() + "/tests/Camlink/data/dom/ar_references.xml");
    // One element longer than the limit, so the count of 51 tried first matches the real array.
    AR_REFERENCE refs[AR_REFERENCE_MAX + 1];
    int count = 51;
    EXPECT_EQ(mgr.ParseReferences(refs, &count, reply.c_str()), 0);
    EXPECT_EQ(mgr.ParseReferences(refs, nullptr, reply.c_str()), 0);
    // The refused call used 51, so the count is set to the largest accepted value, 50.
    count = 50;
    ASSERT_EQ(mgr.ParseReferences(refs, &count, reply.c_str()), 1);
    ASSERT_EQ(count, 2);
    // ParseReferences both fills the caller's array and replaces the manager's stored list.
    EXPECT_EQ(mgr.ReferenceCount(), 2);
    EXPECT_EQ(refs[1].pan, 300);
    EXPECT_EQ(refs[1].deltT, -0.25f);

    // The four lens states set pan and tilt; their angles and distance stay 0.
    const AR_PTZ_STATE r1{0, 10, 30, 0, 0, 0}, r2{0, 0, 20, 0, 0, 0}, r3{0, 40, 35, 0, 0, 0},
        r4{0, 0, 22, 0, 0, 0};
    AR_REFERENCE added{}, expected{};
    // The value 0 makes the computation fail, and nothing is stored, as the count of 3 after the
    // next add confirms.
    EXPECT_EQ(mgr.AddReference(&added, r1, r2, r3, r4, 0), 0);
    ASSERT_TRUE(ArComputeReference(r1, r2, r3, r4, 12.5f, &expected));
    ASSERT_EQ(mgr.AddReference(&added, r1, r2, r3, r4, 12.5f), 1);
    // The expected record comes from the same geometry function with the same input, so the bytes
    // must match exactly.
    EXPECT_EQ(memcmp(&added, &expected, sizeof added), 0);
    EXPECT_EQ(mgr.ReferenceCount(), 3);

    EXPECT_EQ(mgr.DeleteReference(3), 0);  // the index equal to the count
    EXPECT_EQ(mgr.DeleteReference(-1), 0);
    // Removing entry 0 moves the others down, so the reference with pan 300 is now first.
    ASSERT_EQ(mgr.DeleteReference(0), 1);
    EXPECT_EQ(mgr.ReferenceCount(), 2);
    // A null array with a count of 0 asks for the stored list.
    const std::string two = Build([&](int* c, char* t) { return mgr.BuildReferences(c, nullptr, 0, t); });
    EXPECT_EQ(Count(two, "<Reference>"), 2);
    EXPECT_NE(two.find("<Pan type=\"float\">300.000000</Pan>"), std::string::npos);

    // The text carries the stored list only while it stays within 10231 characters.
    const size_t entry =
        Build([&](int* c, char* t) { return mgr.BuildReferences(c, &expected, 1, t); }).size() -
        Build([&](int* c, char* t) { return mgr.BuildReferences(c, &expected, 0, t); }).size();
    // Starts at 2 because two references are stored, and adds until there are 50. The buffer of
    // 65536 is far larger than the text limit, so the limit and not the buffer decides what is
    // left out.
    for (int i = 2; i < AR_REFERENCE_MAX; ++i) {
        SCOPED_TRACE(i);
        std::vector<char> text(65536);
        int capacity = 65536;
        ASSERT_EQ(mgr.AppendReference(expected, &capacity, text.data()), 1);
        const std::string t = text.data();
        // The closing "</Root>" is not part of the limit, so a text may reach 10231 + 7 = 10238
        // characters.
        EXPECT_LE(t.size(), 10231u + strlen("</Root>"));
        // Entries may be missing only if one more would have passed the limit, so a list that is
        // cut too early fails here.
        if (Count(t, "<Reference>") < i + 1)
            EXPECT_GT(t.size() - strlen("</Root>") + entry, 10231u);
        else
            EXPECT_EQ(Count(t, "<Reference>"), i + 1);
    }
    // The length limit applies to the text alone: all 50 references are stored even when the text
    // leaves some out.
    EXPECT_EQ(mgr.ReferenceCount(), AR_REFERENCE_MAX);
    std::vector<char> text(65536);
    int capacity = 65536;
    EXPECT_EQ(mgr.AppendReference(expected, &capacity, text.data()), 0);  // the 51st
    EXPECT_EQ(mgr.AddReference(nullptr, r1, r2, r3, r4, 12.5f), 0);

    // Entries are written only while the text stays within 10231 characters.
    std::vector<AR_REFERENCE> wide(AR_REFERENCE_MAX, AR_REFERENCE{1e30f, 1e30f, 1e30f, 1e30f, 1e30f});
    // Each number prints as 38 characters, which makes an entry about 358 long. Fewer than 30 of
    // the 50 therefore fit, inside the bounds checked below.
    const std::string limited =
        Build([&](int* c, char* t) { return mgr.BuildReferences(c, wide.data(), AR_REFERENCE_MAX, t); });
    EXPECT_LE(limited.size(), 10231u + strlen("</Root>"));
    EXPECT_GT(Count(limited, "<Reference>"), 20);
    EXPECT_LT(Count(limited, "<Reference>"), AR_REFERENCE_MAX);
}

TEST_F(ArManager, PointsAndMeasures) {
    CARMgr mgr;
    ASSERT_EQ(mgr.Parse(PtzMessage(100, 30, 59, "<PxOffset><Pan>5</Pan><Tilt>-3</Tilt></PxOffset>").c_str()),
              0);
    double pan = 0, tilt = 0;
    // Taking the offsets 5 and -3 off (965, 537) gives the screen centre, so the result is the
    // direction the lens looks in.
    ASSERT_EQ(mgr.PointToAngles(&pan, &tilt, 965, 537), 1);
    EXPECT_NEAR(pan, 100, 1e-3);
    EXPECT_NEAR(tilt, 30, 1e-9);
    EXPECT_EQ(mgr.PointToAngles(nullptr, &tilt, 965, 537), 0);

    // The measures read the points less the offsets, with the PTZ tilt corrected.
    const auto angles = [](double x, double y, double* p, double* t) {
        // Repeats the steps the measures must take: x less 5, y less -3, and the correction of 1.5
        // added to the tilt of 30.
        ASSERT_TRUE(ArScreenToAngle(x - 5, y + 3, 100, 30 + 1.5, 59, p, t));
    };
    double p1, t1, p2, t2;
    angles(900, 300, &p1, &t1);
    angles(1000, 800, &p2, &t2);
    float expected = 0, out = -1;
    // The angles are narrowed to float before the call, as the results are compared for exact
    // equality.
    ASSERT_TRUE(ArObjectHeight(12, float(t1), float(t2), &expected));
    ASSERT_EQ(mgr.MeasureHeight(&out, 12, 1.5f, 900, 300, 1000, 800), 1);
    EXPECT_EQ(out, expected);
    // Unlike the height, the ground length also needs both pans.
    ASSERT_TRUE(ArGroundLength(12, float(t1), float(t2), float(p1), float(p2), &expected));
    ASSERT_EQ(mgr.MeasureLength(&out, 12, 1.5f, 900, 300, 1000, 800), 1);
    EXPECT_EQ(out, expected);

    // Off the screen (both ends count as on it), a null output, or a failed computation: 0.
    EXPECT_EQ(mgr.MeasureHeight(&out, 12, 0, 0, 0, 1920, 1080), 1);
    EXPECT_EQ(mgr.MeasureHeight(&out, 12, 0, 1921, 0, 100, 100), 0);
    EXPECT_EQ(mgr.MeasureLength(&out, 12, 0, 100, -1, 100, 100), 0);
    EXPECT_EQ(mgr.MeasureLength(nullptr, 12, 0, 100, 100, 200, 200), 0);
    out = -1;
    EXPECT_EQ(mgr.MeasureHeight(&out, 0, 0, 100, 100, 200, 200), 0);
    // A failed computation writes 0 to the output, so the earlier -1 is gone. The return value
    // tells this apart from a real result.
    EXPECT_EQ(out, 0);
    EXPECT_EQ(mgr.MeasureLength(&out, 0, 0, 100, 100, 200, 200), 0);

    // References: none stored, none within reach, the nearest.
    float height = -7, deltT = -7;
    // This method takes y before x, the other way round from PointToAngles and the measures.
    EXPECT_EQ(mgr.CompareToReferences(540, 960, &height, &deltT), 0);
    // Members run deltT, height, radius, pan, tilt. The first lies at the lens direction with a
    // radius of 4, the second 80 degrees away with a radius of 1.
    AR_REFERENCE refs[] = {{0.5f, 12, 4, 100, 30}, {0, 20, 1, 180, 20}};
    int count = 2;
    ASSERT_EQ(mgr.ParseReferences(refs, &count, Build([&](int* c, char* t) {
                                                    return mgr.BuildReferences(c, refs, 2, t);
                                                }).c_str()),
              1);
    // The point maps to pan 100, tilt 30, which is the first reference's own direction.
    EXPECT_EQ(mgr.CompareToReferences(540 - 3, 960 + 5, &height, &deltT), 1);
    EXPECT_EQ(height, 12);
    EXPECT_EQ(deltT, 0.5f);
    height = deltT = -7;
    EXPECT_EQ(mgr.CompareToReferences(1000, 100, &height, &deltT), 0);
    // When no reference is within reach the outputs keep their values, unlike those of a failed
    // measure.
    EXPECT_EQ(height, -7);
}

// Exports and the stream path on one manager at once; callbacks that call back into the manager
// do not deadlock, since they run outside its lock.
TEST_F(ArManager, ExportsBesideTheStream) {
    const artest::Frame f = artest::MakeFrame(R"({"units": [{"marker": "ZV1ARV01.0100000",
        "ptz": ["Auto", 10, 20, 59, 33, 0],
        "labels": [[1, "Point", 0, "a", "", "", "", [[10, 20, 0]]], [2, "Point", 0, "b", "", "", "", [[12, 22, 0]]]],
        "pictures": [[3, 32, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0]]}]})");
    CARMgr mgr;
    // The counter is atomic because the stream thread raises it while this thread owns the object.
    struct Context {
        CARMgr* mgr;
        std::atomic<int> calls{0};
    } context{&mgr};
    mgr.SetLableExCallBack(
        [](int32_t, int32_t, AR_LABEL_EX*, int32_t, void* user) {
            auto* c = static_cast<Context*>(user);
            AR_LABEL copy[AR_LABEL_SLOTS];
            int count = AR_LABEL_SLOTS;
            // Takes the manager's lock from inside a callback, so the test would hang here if the
            // callback ran with the lock held.
            c->mgr->QueryLabels(copy, &count);
            ++c->calls;
        },
        &context);
    mgr.SetPictureCallBack(
        [](int32_t, AR_PICTURE* p, int32_t, void* user) {
            auto* c = static_cast<Context*>(user);
            // The picture is 32x16 in I420, which is 768 bytes.
            EXPECT_EQ(p->size, 32 * 16 * 3 / 2);
            double pan, tilt;
            c->mgr->PointToAngles(&pan, &tilt, p->x, p->y);
        },
        &context);
    std::atomic<bool> done{false};
    std::thread stream([&] {
        for (int i = 0; i < 200; ++i) artest::Scan(mgr, f);
        done = true;
    });
    int rounds = 0;
    // Runs until the stream is done, and for at least 50 rounds even if the stream finishes first.
    while (!done || rounds < 50) {
        AR_LABEL_EX label = Label(AR_LABEL_POINT, "x", {{500, 500}});
        mgr.Net_Lable_Add(nullptr, &label, nullptr);
        std::vector<char> list(CARMgr::kLabelListCapacity);
        // Results are not checked here: each scanned Post replaces the labels, so the one just
        // added may already be gone.
        mgr.BuildLabelList(list.data());
        const int ids[] = {1, 2};
        // Build still checks this call, so shifting must return 1 and a correct length whatever
        // labels the stream has left in place.
        Build([&](int* c, char* t) { return mgr.ShiftLabels(t, c, ids, 2, 1, 1); });
        AR_LABEL_EX labels[AR_LABEL_SLOTS];
        int count = AR_LABEL_SLOTS;
        mgr.QueryLabelsEx(labels, &count);
        mgr.DeleteLabel(nullptr, nullptr, label.id);
        ++rounds;
    }
    // The thread uses the manager, the frame and the context by reference, so it must end before
    // they are destroyed and before the count is read.
    stream.join();
    // One label callback for each of the 200 scans shows that labels changed by the other thread
    // cause no extra calls and that no frame is lost.
    EXPECT_EQ(context.calls, 200);
}

}  // namespace
