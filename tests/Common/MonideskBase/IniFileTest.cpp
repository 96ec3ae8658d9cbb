// CIniFile: the loading rules as a table (what each line becomes and how Save writes it back), the
// key operations, a byte-exact round trip checked with cmp; the tokenizer, the trims and the
// processor-load arithmetic.
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MonideskBase/CpuUsage.h"
#include "MonideskBase/IniFile.h"
#include "MonideskBase/StringTokenizer.h"
#include "zv_test_support.h"

namespace {

// Runs CIniFile on real files in a temporary folder and compares both the parsed keys and sections
// and the bytes Save writes. The load table holds input, expected parse and expected output side
// by side, so one row follows a text through Load, FindKey, Sections and Save. The key tests run
// as one sequence on a single object, where later expectations depend on earlier changes. The last
// three tests need no ini file: they call the trims, the splitter and the processor-load functions
// directly.
struct KeyCheck {
    const char* section;
    const char* key;
    std::string value, trailing, comment;
};
struct SectionCheck {
    std::string name, comment, trailing;
};
// A row's saved text often differs from its file text, because Save writes one normal form: " = "
// around the sign, a tab and "# " before a trailing comment, and an empty line after each section.
struct LoadCase {
    const char* name;
    std::string file;
    std::vector<KeyCheck> keys;
    std::vector<SectionCheck> sections;  // every section, in order
    std::string saved;
};

// Must stay above kLoadCases: objects in one source file are built in order of definition, and the
// table joins this string into its rows.
const std::string kLong(300, 'v');

// Comments above a key are kept without their first '#' but otherwise unchanged, and further lines
// are joined with "\n#". So "# first" and "#second" become " first\n#second", and putting a single
// '#' in front gives both lines back. Trailing comments are trimmed instead: "80#x" holds "x" and
// is saved as "80\t# x".
const LoadCase kLoadCases[] = {
    {"tab and comment after the value",
     "[CPU]\ncpu = 80\t# limit\n",
     {{"CPU", "cpu", "80", "limit", ""}},
     {{"CPU", "", ""}},
     "[CPU]\ncpu = 80\t# limit\n\n"},
    {"comment character right after the value keeps the value whole",
     "[CPU]\ncpu=80#x\n",
     {{"CPU", "cpu", "80", "x", ""}},
     {{"CPU", "", ""}},
     "[CPU]\ncpu = 80\t# x\n\n"},
    {"key before any header goes to an unnamed section",
     "top = 1\n[A]\nk = v\n",
     {{"", "top", "1", "", ""}, {"A", "k", "v", "", ""}},
     {{"", "", ""}, {"A", "", ""}},
     "top = 1\n\n[A]\nk = v\n\n"},
    {"two comment lines become one comment",
     "[A]\n# first\n#second\nk = v\n",
     {{"A", "k", "v", "", " first\n#second"}},
     {{"A", "", ""}},
     "[A]\n# first\n#second\nk = v\n\n"},
    {"'[' without ']' is dropped with the comments above it",
     "[A]\n#lost\n[broken\nk = v\n",
     {{"A", "k", "v", "", ""}},
     {{"A", "", ""}},
     "[A]\nk = v\n\n"},
    {"section comment and trailing comment",
     "#about A\n[ A ]   # note \nk = v\n",
     {{"A", "k", "v", "", ""}},
     {{"A", "about A", "note"}},
     "#about A\n[A]\t# note\nk = v\n\n"},
    {"CR LF lines, and stray carriage returns at a line end",
     "[A]\r\nk = v\r\n#c\r\r\r\n#d\r\nj=w\r\n",
     {{"A", "k", "v", "", ""}, {"A", "j", "w", "", "c\n#d"}},
     {{"A", "", ""}},
     "[A]\nk = v\n#c\n#d\nj = w\n\n"},
    {"line without '=' is a value without a name",
     "[A]\nplain text\n",
     {{"A", "", "plain text", "", ""}},
     {{"A", "", ""}},
     "[A]\nplain text\n\n"},
    {"a line longer than 255 characters is one value",
     "[A]\nlong = " + kLong + "\n",
     {{"A", "long", kLong, "", ""}},
     {{"A", "", ""}},
     "[A]\nlong = " + kLong + "\n\n"},
    {"indents, blank lines and blanks around names",
     "  [A]  \n\n \t \n   k   =  v w  \n",
     {{"A", "k", "v w", "", ""}},
     {{"A", "", ""}},
     "[A]\nk = v w\n\n"},
    {"empty value and value with '='",
     "[A]\nk =\nurl = a=b\n",
     {{"A", "k", "", "", ""}, {"A", "url", "a=b", "", ""}},
     {{"A", "", ""}},
     "[A]\nk = \nurl = a=b\n\n"},
};

// GoogleTest builds a new fixture for each test, so every test gets its own folder and file names
// cannot clash between tests.
class IniFileTest : public testing::Test {
protected:
    std::string Write(const std::string& name, const std::string& text) {
        const std::string path = tmp_.File(name);
        zvtest::WriteFile(path, text);
        return path;
    }
    zvtest::TempDir tmp_;
};

TEST_F(IniFileTest, LoadAndSaveTable) {
    for (const LoadCase& c : kLoadCases) {
        SCOPED_TRACE(c.name);
        // A new object per row is required, because Load adds to what the object already holds.
        CIniFile ini;
        // The string Write returns lives until the end of this statement, so its c_str() is valid
        // during Load.
        ASSERT_EQ(ini.Load(Write("in.ini", c.file).c_str(), '#'), 1);
        for (const KeyCheck& k : c.keys) {
            const CIniFile::SKey* key = ini.FindKey(k.section, k.key);
            // ASSERT rather than EXPECT, since the pointer is read next; a failure ends the whole
            // test, including the rows still to come.
            ASSERT_NE(key, nullptr) << k.key;
            EXPECT_EQ(key->value, k.value);
            EXPECT_EQ(key->trailingComment, k.trailing);
            EXPECT_EQ(key->comment, k.comment);
        }
        std::vector<SectionCheck> sections;
        for (const auto& s : ini.Sections()) sections.push_back({s.name, s.comment, s.trailingComment});
        // Equal sizes must be established first, because the loop below indexes both lists with
        // the same i.
        ASSERT_EQ(sections.size(), c.sections.size());
        for (size_t i = 0; i < sections.size(); ++i) {
            EXPECT_EQ(sections[i].name, c.sections[i].name);
            EXPECT_EQ(sections[i].comment, c.sections[i].comment);
            EXPECT_EQ(sections[i].trailing, c.sections[i].trailing);
        }
        const std::string out = tmp_.File("out.ini");
        ASSERT_EQ(ini.Save(out.c_str()), 1);
        EXPECT_EQ(zvtest::ReadFile(out), c.saved);
    }
}

TEST_F(IniFileTest, KeyOperations) {
    CIniFile ini;
    ASSERT_EQ(ini.Load(Write("ops.ini", "[A]\nk = v\nempty =\nn = 1\t# one\n[B]\nk2 = w\n").c_str(), '#'), 1);

    EXPECT_EQ(ini.GetString("A", "k", "d"), "v");
    // An empty value counts as missing for GetString, which returns the default, while GetInt
    // below turns the same empty value into 0 and uses its default just for a missing key.
    EXPECT_EQ(ini.GetString("A", "empty", "d"), "d");
    EXPECT_EQ(ini.GetString("A", "missing", nullptr), "");
    // A null section searches across sections: k2 is found although it is in B and not in the
    // first section.
    EXPECT_EQ(ini.GetString(nullptr, "k2", "d"), "w");
    EXPECT_EQ(ini.GetString("A", "k2", "d"), "d");
    EXPECT_EQ(ini.GetInt("A", "empty", 7), 0);
    EXPECT_EQ(ini.GetInt("A", "missing", 7), 7);
    // Key and section names are matched with their case.
    EXPECT_EQ(ini.FindKey("A", "K"), nullptr);
    EXPECT_EQ(ini.FindKey("a", "k"), nullptr);
    EXPECT_EQ(ini.FindKey("A", nullptr), nullptr);

    // SetInt changes existing keys and does not create one; adding is left to AddString and
    // AddInt.
    EXPECT_FALSE(ini.SetInt("A", "missing", 1, nullptr));
    EXPECT_FALSE(ini.SetInt("A", nullptr, 1, nullptr));
    EXPECT_TRUE(ini.SetInt("A", "n", 42, nullptr));  // keeps "one"
    EXPECT_TRUE(ini.SetInt(nullptr, "k2", -3, "minus"));

    EXPECT_EQ(ini.AddString("A", "k", "x", nullptr), 0);
    // The null section again covers all sections for the duplicate check, so k2 in B blocks the
    // add, even though a new key would go to the first section.
    EXPECT_EQ(ini.AddString(nullptr, "k2", "x", nullptr), 0);
    EXPECT_EQ(ini.AddString("A", nullptr, "x", nullptr), 0);
    EXPECT_EQ(ini.AddString("A", "z", nullptr, nullptr), 0);
    EXPECT_EQ(ini.AddString(nullptr, "first", "1", nullptr), 1);  // the first section
    EXPECT_EQ(ini.AddString("C", "new", "2", "made"), 1);         // a new section at the end
    EXPECT_EQ(ini.AddInt("B", "i", -5, nullptr), 1);
    EXPECT_EQ(ini.GetString("A", "k", "d"), "v");

    const std::string out = tmp_.File("ops-out.ini");
    ASSERT_EQ(ini.Save(out.c_str()), 1);
    // Shows the combined effect of the calls above: refused calls left no trace, and a null
    // comment kept "# one" while "minus" was added to k2.
    EXPECT_EQ(zvtest::ReadFile(out),
              "[A]\nk = v\nempty = \nn = 42\t# one\nfirst = 1\n\n"
              "[B]\nk2 = -3\t# minus\ni = -5\n\n"
              "[C]\nnew = 2\t# made\n\n");

    // With no section to add to, a null section name creates an unnamed one, which is saved
    // without a header line.
    CIniFile fresh;
    EXPECT_EQ(fresh.AddInt(nullptr, "alone", 1, nullptr), 1);
    ASSERT_EQ(fresh.Save(out.c_str()), 1);
    EXPECT_EQ(zvtest::ReadFile(out), "alone = 1\n\n");
    fresh.Clear();
    EXPECT_TRUE(fresh.Sections().empty());
}

// A file in the form Save writes comes back byte for byte, whether saved under another name or
// over itself; saving over it keeps its permissions and leaves no temporary file.
TEST_F(IniFileTest, ByteExactRoundTrip) {
    // Already in Save's normal form, otherwise the bytes could not match. It also carries bytes
    // outside ASCII, which must pass through without conversion.
    const std::string text =
        "unnamed = first\t# before any section\n"
        "\n"
        "#ZVClient\n"
        "#\xb2\xe2\xca\xd4 GBK\n"
        "[AutoSwitch]\t# stream switch\n"
        "#cpu load that switches to the sub stream\n"
        "cpu = 80\t# percent\n"
        "memory = 90\n"
        "url = rtsp://10.0.0.1:554/a=b\n"
        "plain line\n"
        "long = " +
        kLong +
        "\n"
        "\n"
        "[Capture]\n"
        "interval = 500\n"
        "\n";
    const std::string original = Write("ZVClient.ini", text);
    // A second copy that is never loaded or saved, so it remains a reference after the original is
    // overwritten.
    const std::string pristine = Write("pristine.ini", text);
    // Under the common umask 022 a newly created file would get 0644, so 0640 makes a lost mode
    // visible.
    ASSERT_EQ(chmod(original.c_str(), 0640), 0);

    CIniFile ini;
    ASSERT_EQ(ini.Load(original.c_str(), '#'), 1);
    EXPECT_EQ(ini.FileName(), original);
    const std::string copy = tmp_.File("copy.ini");
    ASSERT_EQ(ini.Save(copy.c_str()), 1);
    EXPECT_EQ(zvtest::RunProcess({"cmp", pristine, copy}).exitCode, 0);

    ASSERT_EQ(ini.Save(nullptr), 1);
    const zvtest::ProcessResult cmp = zvtest::RunProcess({"cmp", pristine, original});
    EXPECT_EQ(cmp.exitCode, 0) << cmp.out;
    struct stat st;
    ASSERT_EQ(stat(original.c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also holds.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(tmp_.path())) files += e.is_regular_file();
    EXPECT_EQ(files, 3u);  // ZVClient.ini, pristine.ini, copy.ini
}

TEST_F(IniFileTest, LoadAndSaveFailures) {
    CIniFile ini;
    EXPECT_EQ(ini.Load(nullptr, '#'), 0);
    EXPECT_EQ(ini.Load(tmp_.File("missing.ini").c_str(), '#'), 0);
    // A failed Load does not leave its path behind as the name for a later Save(nullptr).
    EXPECT_EQ(ini.FileName(), "");
    EXPECT_EQ(ini.Save(nullptr), 0);  // no name to save under
    ASSERT_EQ(ini.AddString("A", "k", "v", nullptr), 1);
    EXPECT_EQ(ini.Save(tmp_.File("no/such/folder.ini").c_str()), 0);

    // Load appends: a second load adds its sections behind the first ones.
    const std::string path = Write("twice.ini", "[A]\nk = second\n");
    ASSERT_EQ(ini.Load(path.c_str(), '#'), 1);
    // Sections are not merged by name: both are called A, and the lookup below returns the value
    // from the earlier one.
    EXPECT_EQ(ini.Sections().size(), 2u);
    EXPECT_EQ(ini.GetString("A", "k", ""), "v");
}

TEST(IniTrimTest, Trims) {
    // Space, tab, CR and LF are removed at the ends; blanks between the words stay.
    EXPECT_EQ(CIniFile::Trim(" \t\r\n a b \r\n\t "), "a b");
    EXPECT_EQ(CIniFile::TrimLeft(" \ta \t"), "a \t");
    EXPECT_EQ(CIniFile::TrimRight(" \ta \t\n"), " \ta");
    EXPECT_EQ(CIniFile::Trim(" \t\r\n"), "");
    EXPECT_EQ(CIniFile::Trim(""), "");
}

TEST(StringTokenizerTest, SplitTable) {
    struct Row {
        const char* text;
        const char* delimiters;
        std::vector<std::string> tokens;
    };
    // Delimiters are a set of characters, and runs of them yield no empty tokens: "1_2#_3" splits
    // at '_', then at "#_". With no delimiters the whole text is one token.
    const Row rows[] = {
        {"a,,b,", ",", {"a", "b"}},        {",,,", ",", {}},     {"", ",", {}},
        {"1_2#_3", "_#", {"1", "2", "3"}}, {"abc", "", {"abc"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        // The old entry shows that SplitString replaces the contents of the vector instead of
        // appending.
        std::vector<std::string> tokens{"left over"};
        SplitString(row.text, row.delimiters, tokens);
        EXPECT_EQ(tokens, row.tokens);
    }
    CStringTokenizer t("x;y", ";");
    EXPECT_TRUE(t.NextToken());
    EXPECT_EQ(t.GetToken(), "x");
    EXPECT_TRUE(t.NextToken());
    EXPECT_EQ(t.GetToken(), "y");
    EXPECT_FALSE(t.NextToken());
    // Asking again after the end must keep returning false.
    EXPECT_FALSE(t.NextToken());
}

TEST(CpuUsageTest, LoadFromTwoSamples) {
    zvtest::TempDir tmp;
    const std::string before = tmp.File("stat1"), after = tmp.File("stat2");
    // user nice system idle iowait irq softirq steal guest guest_nice
    zvtest::WriteFile(before, "cpu  100 0 50 800 50 0 0 0 0 0\ncpu0 1 2 3 4 5 6 7 8 0 0\n");
    zvtest::WriteFile(after, "cpu  160 10 70 960 60 0 0 0 0 0\n");
    SCpuTimes a{}, b{};
    ASSERT_TRUE(ReadCpuTimes(before.c_str(), &a));
    ASSERT_TRUE(ReadCpuTimes(after.c_str(), &b));
    // Idle includes iowait: 800 + 50.
    EXPECT_EQ(a.idle, 850);
    EXPECT_EQ(a.user, 100);
    // Kernel time includes idle, 50 + 850, so user plus kernel is the total. Between the samples
    // user grows by 70, kernel by 190 and idle by 170: 260 in total, 90 of it busy, which integer
    // division turns into 34 percent.
    EXPECT_EQ(a.kernel, 900);
    // busy 60 + 10 + 20 out of 260
    EXPECT_EQ(CpuLoadPercent(a, b), 100 * 90 / 260);
    EXPECT_EQ(CpuLoadPercent(a, a), 0);  // nothing advanced: no division by zero
    EXPECT_FALSE(ReadCpuTimes(tmp.File("none").c_str(), &a));

    // Starts outside the valid range, so the checks below fail if GetCpuUsage reports success
    // without writing a value. The live load is unpredictable, hence only its range is checked.
    int percent = -1;
    EXPECT_EQ(GetCpuUsage(&percent), 0);
    EXPECT_GE(percent, 0);
    EXPECT_LE(percent, 100);
}

}  // namespace
