#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ZVIni.h"
#include "zv_test_support.h"

namespace {

using Sections = std::map<std::string, ZVIni::KeyValueMap>;

std::string Unhex(const std::string& hex) {
    if (hex == "-") return "";
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// What python3's configparser reads from the file.
Sections PeerRead(const std::string& path) {
    zvtest::ProcessResult r =
        zvtest::RunProcess({zvtest::Python(), zvtest::SourceDir() + "/tests/Common/Util/ini_peer.py", path});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    Sections sections;
    std::istringstream in(r.out);
    std::string tag, a, b, current;
    while (in >> tag) {
        if (tag == "S") {
            in >> a;
            current = Unhex(a);
            sections[current];
        } else {
            in >> a >> b;
            sections[current][Unhex(a)] = Unhex(b);
        }
    }
    return sections;
}

// Every section the peer knows must hold exactly the same keys and values here.
void ExpectSameAsPeer(const ZVIni& ini, const std::string& path) {
    Sections peer = PeerRead(path);
    ASSERT_FALSE(peer.empty());
    for (const auto& [name, keys] : peer) EXPECT_EQ(ini.GetSetion(name.c_str()), keys) << "section " << name;
}

struct IniFile {
    zvtest::TempDir dir;
    std::string path = dir.File("test.ini");
    explicit IniFile(const std::string& text) { zvtest::WriteFile(path, text); }
};

TEST(ZVIni, TypedLookups) {
    IniFile f(
        "; client settings\n"
        "[LOGLEVEL]\n"
        "CONSOLE_LEVEL=3\n"
        "LOGFILE_LEVEL = 2 ; file\n"
        "[A];c\n"
        "k=value;comment\n"
        "num=12abc\n"
        "neg = -7\n"
        "word=abc\n"
        "pi = 3.25\n"
        "b1=1\nb0=0\nbt=true\nbf=false\nbyes=yes\nb2=2\n"
        "bare\n"
        "empty=\n");
    ZVIni ini(f.path.c_str());
    ASSERT_EQ(ini.Parse(), ZVIni::E_SUCCESS);

    EXPECT_EQ(ini.GetInt("LOGLEVEL", "LOGFILE_LEVEL", 1), 2);
    EXPECT_EQ(ini.GetInt("LOGLEVEL", "CONSOLE_LEVEL", 1), 3);
    EXPECT_EQ(ini.GetInt("LOGLEVEL", "MISSING", 1), 1);
    EXPECT_EQ(ini.GetInt("NOSECTION", "CONSOLE_LEVEL", 1), 1);
    EXPECT_EQ(ini.GetInt(nullptr, "CONSOLE_LEVEL", 9), 9);
    EXPECT_EQ(ini.GetInt("LOGLEVEL", nullptr, 9), 9);

    EXPECT_STREQ(ini.GetString("A", "k", "x"), "value");
    EXPECT_EQ(ini.GetInt("A", "num", 0), 12);
    EXPECT_EQ(ini.GetInt("A", "neg", 0), -7);
    EXPECT_EQ(ini.GetInt("A", "word", 5), 5);  // no number at all: the default
    EXPECT_DOUBLE_EQ(ini.GetDouble("A", "pi", 0), 3.25);
    EXPECT_DOUBLE_EQ(ini.GetDouble("A", "word", 1.5), 1.5);
    EXPECT_STREQ(ini.GetString("A", "bare", "x"), "");
    EXPECT_STREQ(ini.GetString("A", "empty", "x"), "");
    EXPECT_STREQ(ini.GetString("A", "none", "dflt"), "dflt");

    struct {
        const char* key;
        bool def;
        bool expected;
    } bools[] = {{"b1", false, true},   {"b0", true, false}, {"bt", false, true},  {"bf", true, false},
                 {"byes", true, false}, {"b2", true, true},  {"b2", false, false}, {"none", true, true}};
    for (const auto& c : bools)
        EXPECT_EQ(ini.GetBool("A", c.key, c.def), c.expected) << c.key << " " << c.def;

    ZVIni::KeyValueMap log = ini.GetSetion("LOGLEVEL");
    EXPECT_EQ(log, (ZVIni::KeyValueMap{{"CONSOLE_LEVEL", "3"}, {"LOGFILE_LEVEL", "2"}}));
    EXPECT_TRUE(ini.GetSetion("NOSECTION").empty());
    EXPECT_TRUE(ini.GetSetion(nullptr).empty());
}

TEST(ZVIni, ParseResults) {
    struct {
        const char* name;
        const char* text;
        ZVIni::ErrorCode expected;
    } cases[] = {
        {"key before any section", "; c\nk=v\n[A]\n", ZVIni::E_FORMAT},
        {"header without closing bracket", "[A\nk=v\n", ZVIni::E_FORMAT},
        {"closing bracket inside the comment", "[A;]\n", ZVIni::E_FORMAT},
        {"same key twice", "[A]\nk=1\nk=2\n", ZVIni::E_KEY_EXIST},
        {"same key twice in a repeated section", "[A]\nk=1\n[B]\n[A]\nk=2\n", ZVIni::E_KEY_EXIST},
        {"empty file", "", ZVIni::E_SUCCESS},
        {"comments only", "; a\n# b\n", ZVIni::E_SUCCESS},
    };
    for (const auto& c : cases) {
        IniFile f(c.text);
        ZVIni ini(f.path.c_str());
        EXPECT_EQ(ini.Parse(), c.expected) << c.name;
    }

    zvtest::TempDir dir;
    EXPECT_EQ(ZVIni(dir.File("missing.ini").c_str()).Parse(), ZVIni::E_FILE);
    EXPECT_EQ(ZVIni(nullptr).Parse(), ZVIni::E_FILE);
    EXPECT_EQ(ZVIni("").Parse(), ZVIni::E_FILE);
    EXPECT_EQ(ZVIni(dir.path().c_str()).Parse(), ZVIni::E_FILE);

    // A parse keeps what it read before its error; a second parse finds the sections again.
    IniFile f("[A]\nk=1\n[B]\nk=2\nk=3\n");
    ZVIni ini(f.path.c_str());
    EXPECT_EQ(ini.Parse(), ZVIni::E_KEY_EXIST);
    EXPECT_STREQ(ini.GetString("A", "k", ""), "1");
    EXPECT_STREQ(ini.GetString("B", "k", ""), "2");
    EXPECT_EQ(ini.Parse(), ZVIni::E_SECTION_EXIST);
}

TEST(ZVIni, SectionsAndLineShapes) {
    IniFile f(
        "[A]\r\n"
        "url=[x]\r\n"
        "after=1\r\n"
        "  [ B ]  \r\n"
        "b=2\r\n"
        "[A]\r\n"
        "again=3\r\n"
        "=orphan\r\n"
        "[C]\r\n"
        "last=4");
    ZVIni ini(f.path.c_str());
    ASSERT_EQ(ini.Parse(), ZVIni::E_SUCCESS);
    // A value in brackets stays a value and the keys after it stay in their section.
    EXPECT_EQ(ini.GetSetion("A"),
              (ZVIni::KeyValueMap{{"url", "[x]"}, {"after", "1"}, {"again", "3"}, {"", "orphan"}}));
    EXPECT_TRUE(ini.GetSetion("x").empty());
    EXPECT_STREQ(ini.GetString("B", "b", ""), "2");
    EXPECT_STREQ(ini.GetString("C", "last", ""), "4");
}

TEST(ZVIni, ReadsAsConfigparserDoes) {
    // The two formats differ where configparser continues values on indented lines, takes ":"
    // as a separator, needs a blank before an inline comment and keeps blanks inside "[ ]";
    // the corpus stays clear of those.
    const char* corpus[] = {
        "[LOGLEVEL]\nCONSOLE_LEVEL=3\nLOGFILE_LEVEL = 2 ; file\n",
        "; top comment\n# another\n\n[Server]\nhost = 127.0.0.1\nport=8000\n\n; inside\n"
        "path = /var/lib/zv data/\nflag\nempty =\n[Client]\nname = \xc9\xe3\xcf\xf1\xbb\xfa 1\n"
        "Mixed_Case=Value With  Spaces\n",
        "[A]\nk=1\n[B]\nx = y = z\n[A]\nk2 = 2 # note\n",
        "[net]\r\nurl = http://host/path?q=1&r=%20\r\nretry=5000\r\n\r\n[empty]\r\n[tail]\r\nt=1",
        "[s]\nk\t=\tv\t\n  \n; c\n#c\nlast=x",
    };
    for (const char* text : corpus) {
        SCOPED_TRACE(text);
        IniFile f(text);
        ZVIni ini(f.path.c_str());
        ASSERT_EQ(ini.Parse(), ZVIni::E_SUCCESS);
        ExpectSameAsPeer(ini, f.path);
    }
}

TEST(ZVIni, SaveReproducesTheFile) {
    const char* files[] = {
        "; settings of the client\n# written by hand\n[LOGLEVEL]\n; level 1 is a trace\nCONSOLE_LEVEL=3\n"
        "LOGFILE_LEVEL = 2 ; file\n\n   indented = kept ; as is\n[Other] ; trailing\n\n\n#end\n",
        "[A]\r\nk=v ; c\r\n\r\n[B]\r\nx=1\r\n",
        "[A]\nk=1\n[B]\n[A]\nk2=2\n=empty key\njust a line\n",
    };
    for (const char* text : files) {
        SCOPED_TRACE(text);
        IniFile f(text);
        ZVIni ini(f.path.c_str());
        ASSERT_EQ(ini.Parse(), ZVIni::E_SUCCESS);
        std::string out = f.dir.File("out.ini");
        ASSERT_EQ(ini.SaveToFile(out.c_str()), ZVIni::E_SUCCESS);
        EXPECT_EQ(zvtest::RunProcess({"cmp", f.path, out}).exitCode, 0);
        // Saving again to the constructor's path and reading it back changes nothing.
        ASSERT_EQ(ini.SaveToFile(nullptr), ZVIni::E_SUCCESS);
        EXPECT_EQ(zvtest::RunProcess({"cmp", f.path, out}).exitCode, 0);
    }

    // Before the first header empty lines go and leading blanks are removed; a last line without
    // a line break gets one.
    IniFile f("\n  ; lead\n\n  [A]\nk=1");
    ZVIni ini(f.path.c_str());
    ASSERT_EQ(ini.Parse(), ZVIni::E_SUCCESS);
    ASSERT_EQ(ini.SaveToFile(nullptr), ZVIni::E_SUCCESS);
    EXPECT_EQ(zvtest::ReadFile(f.path), "; lead\n[A]\nk=1\n");

    EXPECT_EQ(ini.SaveToFile((f.dir.path() + "/no/such/dir/x.ini").c_str()), ZVIni::E_FILE);
    EXPECT_EQ(ZVIni(nullptr).SaveToFile(nullptr), ZVIni::E_FILE);
    EXPECT_EQ(ini.SaveToFile("/dev/full"), ZVIni::E_FILE);
}

TEST(ZVIni, EditsAreSavedAndReadBack) {
    IniFile f(
        "; head\n"
        "[First]\n"
        "a=1\n"
        "k=old\n"
        "gone = 1 ; keep this note\n"
        "[Middle]\n"
        "m=2\n"
        "[Last]\n"
        "z=3\n");
    ZVIni ini(f.path.c_str());
    ASSERT_EQ(ini.Parse(), ZVIni::E_SUCCESS);

    EXPECT_EQ(ini.Set("First", "k", "new"), ZVIni::E_SUCCESS);
    EXPECT_STREQ(ini.GetString("First", "k", ""), "new");
    EXPECT_EQ(ini.DeleteKey("First", "gone"), ZVIni::E_SUCCESS);
    EXPECT_STREQ(ini.GetString("First", "gone", "none"), "none");
    EXPECT_EQ(ini.Add("First", "b", "two words"), ZVIni::E_SUCCESS);
    EXPECT_EQ(ini.DeleteSection("Middle"), ZVIni::E_SUCCESS);
    EXPECT_EQ(ini.Add("New", "k", "v"), ZVIni::E_SUCCESS);
    EXPECT_EQ(ini.Add("New", "raw line"), ZVIni::E_SUCCESS);
    EXPECT_EQ(ini.Set("New", "raw line", "now set"), ZVIni::E_SUCCESS);
    EXPECT_EQ(ini.Add("Last", "; a note"), ZVIni::E_SUCCESS);
    ASSERT_EQ(ini.SaveToFile(nullptr), ZVIni::E_SUCCESS);

    EXPECT_EQ(zvtest::ReadFile(f.path),
              "; head\n"
              "[First]\n"
              "a=1\n"
              "k= new\n"
              "; keep this note\n"
              "b = two words\n"
              "[Last]\n"
              "z=3\n"
              "; a note\n"
              "[New]\n"
              "k = v\n"
              "raw line = now set\n");
    EXPECT_TRUE(ini.GetSetion("Middle").empty());
    ExpectSameAsPeer(ini, f.path);
    ZVIni again(f.path.c_str());
    ASSERT_EQ(again.Parse(), ZVIni::E_SUCCESS);
    EXPECT_EQ(again.GetSetion("First"), ini.GetSetion("First"));
    EXPECT_EQ(again.GetSetion("New"), ini.GetSetion("New"));
}

// Whatever the edits, the saved text reads back into itself: a second parse and save writes the
// same bytes. Deleting the file's first section makes the next header the first, which a parse
// keeps without its leading blanks.
TEST(ZVIni, SavedTextIsStable) {
    struct {
        const char* name;
        const char* text;
        const char* deleted;
        const char* saved;
    } cases[] = {
        {"indented header after the first", "[[[[[]\n [a]\n", "[[[[", "[a]\n"},
        {"comments before the deleted section", "; c\n[A]\nk=1\n\t[B]\nx=2\n", "A", "; c\n[B]\nx=2\n"},
        {"repeated first section", "[A]\n  [B] ; b\n[A]\nk=1\n", "A", "[B] ; b\n"},
        {"carriage return before the next header", "[A]\r\n\r[B]\r\n", "A", "[B]\r\n"},
        {"middle section", "[A]\n [B]\n  [C]\n", "B", "[A]\n  [C]\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        IniFile f(c.text);
        ZVIni ini(f.path.c_str());
        ASSERT_EQ(ini.Parse(), ZVIni::E_SUCCESS);
        ASSERT_EQ(ini.DeleteSection(c.deleted), ZVIni::E_SUCCESS);
        ASSERT_EQ(ini.SaveToFile(nullptr), ZVIni::E_SUCCESS);
        std::string first = zvtest::ReadFile(f.path);
        EXPECT_EQ(first, c.saved);

        ZVIni again(f.path.c_str());
        ASSERT_EQ(again.Parse(), ZVIni::E_SUCCESS);
        std::string out = f.dir.File("again.ini");
        ASSERT_EQ(again.SaveToFile(out.c_str()), ZVIni::E_SUCCESS);
        EXPECT_EQ(zvtest::ReadFile(out), first);
        EXPECT_EQ(again.GetSetion(c.deleted), ZVIni::KeyValueMap());
    }
}

TEST(ZVIni, EditResults) {
    IniFile f("[A]\nk=1\nc=old ;c\n; x=commented\n[B]\n[A]\nk2=2\n");
    ZVIni ini(f.path.c_str());
    ASSERT_EQ(ini.Parse(), ZVIni::E_SUCCESS);
    struct {
        const char* name;
        ZVIni::ErrorCode got;
        ZVIni::ErrorCode expected;
    } cases[] = {
        {"add present key", ini.Add("A", "k", "9"), ZVIni::E_KEY_EXIST},
        {"add key of the repeated block", ini.Add("A", "k2", "9"), ZVIni::E_KEY_EXIST},
        {"add raw present key", ini.Add("A", "k"), ZVIni::E_KEY_EXIST},
        {"set in missing section", ini.Set("Z", "k", "1"), ZVIni::E_SECTION_NOT_FOUND},
        {"set missing key", ini.Set("A", "nope", "1"), ZVIni::E_KEY_NOT_FOUND},
        {"set commented key", ini.Set("A", "x", "1"), ZVIni::E_KEY_NOT_FOUND},
        {"delete key of missing section", ini.DeleteKey("Z", "k"), ZVIni::E_SECTION_NOT_FOUND},
        {"delete missing key", ini.DeleteKey("A", "nope"), ZVIni::E_KEY_NOT_FOUND},
        {"delete missing section", ini.DeleteSection("Z"), ZVIni::E_SECTION_NOT_FOUND},
        {"null section", ini.Add(nullptr, "k", "v"), ZVIni::E_NULL_ARG},
        {"null key", ini.Add("A", nullptr, "v"), ZVIni::E_NULL_ARG},
        {"null value", ini.Set("A", "k", nullptr), ZVIni::E_NULL_ARG},
        {"null text", ini.Add("A", nullptr), ZVIni::E_NULL_ARG},
        {"null delete", ini.DeleteKey("A", nullptr), ZVIni::E_NULL_ARG},
        {"null section delete", ini.DeleteSection(nullptr), ZVIni::E_NULL_ARG},
        {"line break in value", ini.Add("A", "n", "1\n[Evil]"), ZVIni::E_UNWRITABLE_TEXT},
        {"line break in set", ini.Set("A", "k", "1\r\nx=2"), ZVIni::E_UNWRITABLE_TEXT},
        {"comment char in value", ini.Set("A", "k", "a;b"), ZVIni::E_UNWRITABLE_TEXT},
        {"equals in key", ini.Add("A", "a=b", "c"), ZVIni::E_UNWRITABLE_TEXT},
        {"bracket in section", ini.Add("A]x", "a", "c"), ZVIni::E_UNWRITABLE_TEXT},
        {"raw header text", ini.Add("A", "[C]"), ZVIni::E_UNWRITABLE_TEXT},
        {"key in repeated block", ini.Set("A", "k2", "5"), ZVIni::E_SUCCESS},
        {"value before a comment", ini.Set("A", "c", "new"), ZVIni::E_SUCCESS},
        {"section without keys", ini.DeleteSection("B"), ZVIni::E_SUCCESS},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.expected) << c.name;

    // Refused edits left the text alone; the accepted ones are read back.
    ASSERT_EQ(ini.SaveToFile(nullptr), ZVIni::E_SUCCESS);
    EXPECT_EQ(zvtest::ReadFile(f.path), "[A]\nk=1\nc= new;c\n; x=commented\n[A]\nk2= 5\n");
    EXPECT_EQ(ini.GetSetion("A"), (ZVIni::KeyValueMap{{"k", "1"}, {"c", "new"}, {"k2", "5"}}));
}

TEST(ZVIni, MarkerTextInTheFileSurvives) {
    IniFile f("[A]\nnote=<$$$>\n<$$$>x=1\n[B]\ny=2\n");
    ZVIni ini(f.path.c_str());
    ASSERT_EQ(ini.Parse(), ZVIni::E_SUCCESS);
    EXPECT_STREQ(ini.GetString("A", "note", ""), "<$$$>");
    EXPECT_EQ(ini.Add("A", "z", "3"), ZVIni::E_SUCCESS);
    std::string out = f.dir.File("out.ini");
    ASSERT_EQ(ini.SaveToFile(out.c_str()), ZVIni::E_SUCCESS);
    EXPECT_EQ(zvtest::ReadFile(out), "[A]\nnote=<$$$>\n<$$$>x=1\nz = 3\n[B]\ny=2\n");
}

}  // namespace
