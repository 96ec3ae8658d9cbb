// The client options from the host's JSON and the settings of ZVClient.ini.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "MonideskTestUtil.h"
#include "ZVConfigFileMoudle/ZVConfigFile.h"
#include "ZVGuiDriver.h"
#include "ZVGuiUser.h"
#include "ZVWin32CodePage.h"
#include "ZVWin32Path.h"
#include "zv_test_support.h"

namespace {

// A snapshot of the six options, compared as a whole. Read(), kBaseOptions and the table rows fill
// it by position, so the member order is part of their meaning: swapping capture with save, or
// backSeconds with maxDownloads, would still compile and silently compare the wrong values.
struct Options {
    std::string capture;
    std::string save;
    bool replay;
    int backSeconds;
    int maxDownloads;
    bool keyboard;
    // Compares member by member, so a field added here takes part in each check without further
    // code.
    bool operator==(const Options&) const = default;
};

// Lets gtest print both sides of a failed EXPECT_EQ. It must stay in the namespace of Options to
// be found by argument-dependent lookup.
std::ostream& operator<<(std::ostream& out, const Options& o) {
    return out << "{" << o.capture << ", " << o.save << ", " << o.replay << ", " << o.backSeconds << ", "
               << o.maxDownloads << ", " << o.keyboard << "}";
}

// Copies the current values out of the process-wide instance, so a snapshot taken earlier does not
// follow later SetConfigParam calls.
Options Read() {
    CZVConfigFile* c = CZVConfigFile::GetInstance();
    return {c->GetCaptureSavePath(),    c->GetSavePath(),     c->m_bImmediateReplay,
            c->m_nImmediateBackSeconds, c->m_nMaxDownLoadNum, c->m_bAccessKeyboard};
}

// Sets all six options, so applying it wipes out whatever an earlier case left behind. Its numbers
// and flags differ from the defaults (30 against 50 seconds, 4 against 10 downloads, both flags
// on).
const char kBase[] =
    R"({"captureSavePath":"/cap","savePath":"/rec","isImmediateReplay":"on","immediateBackSeconds":30,)"
    R"("maxDownLoadNum":4,"isAccessKeyboard":1})";
const Options kBaseOptions{"/cap", "/rec", true, 30, 4, true};

TEST(ClientOptions, DefaultsBeforeAnySetting) {
    // In a process of its own: the options are process-wide.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The threadsafe style starts the test binary anew for this statement, so no SetConfigParam of
    // another test has touched the instance. The child can only answer through its exit code: 0
    // when all six defaults match, 1 otherwise, without showing which one differs.
    EXPECT_EXIT(
        {
            // The drive-rooted defaults live in the user's data folder.
            const std::string data = ZVGetAppDataFolder();
            exit(Read() == Options{data + "/Snapshot", data + "/VideoRecord", false, 50, 10, false} ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Each row is applied on top of kBase, so its expected options are the base values with only that
// row's changes.
TEST(ClientOptions, Table) {
    // Serves as both input and expected value: the path must come back byte for byte, not
    // converted to another encoding.
    const std::string gbkPath = mdtest::Gbk("/图片/抓拍");
    struct Case {
        std::string json;
        Options after;
        // Order counts, since the whole vector is compared.
        std::vector<std::string> traces;  // besides the trace of the whole text
    };
    const std::string typeTrace = mdtest::Gbk("用户配置项[%s]类型错误,已忽略");
    // Builds the expected trace by putting the key in place of the two characters "%s".
    auto wrongType = [&](const char* key) {
        std::string text = typeTrace;
        text.replace(text.find("%s"), 2, key);
        return text;
    };
    const std::string tooShort = mdtest::Gbk("设置即时回放缓冲时间长度不合法,强制置为15秒");
    // The rows mark the edges. 0 and -3 seconds become 15, yet 5 stays 5, so 15 is a replacement
    // and not a lower limit. "ON" turns replay off, as the match with "on" is case-sensitive. 3.0
    // counts as an integer, while 2.5 and 1e12 are traced as a wrong type.
    const Case cases[] = {
        {R"({"immediateBackSeconds": 0})", {"/cap", "/rec", true, 15, 4, true}, {tooShort}},
        {R"({"immediateBackSeconds": -3})", {"/cap", "/rec", true, 15, 4, true}, {tooShort}},
        {R"({"immediateBackSeconds": 5})", {"/cap", "/rec", true, 5, 4, true}, {}},
        {R"({"isImmediateReplay": "off"})", {"/cap", "/rec", false, 30, 4, true}, {}},
        {R"({"isImmediateReplay": "ON"})", {"/cap", "/rec", false, 30, 4, true}, {}},
        {R"({"isAccessKeyboard": 0, "maxDownLoadNum": 3})", {"/cap", "/rec", true, 30, 3, false}, {}},
        {R"({"isAccessKeyboard": -2})", kBaseOptions, {}},
        {"{\"captureSavePath\": \"" + gbkPath + "\", \"savePath\": \"D:\\\\rec\"}",
         {gbkPath, "D:\\rec", true, 30, 4, true},
         {}},
        // Comments are allowed; other keys are ignored.
        {"/* host */ {\"maxDownLoadNum\": 7, // seven\n \"other\": 1}",
         {"/cap", "/rec", true, 30, 7, true},
         {}},
        {R"({"maxDownLoadNum": 3.0})", {"/cap", "/rec", true, 30, 3, true}, {}},
        // Nothing changes for {}, a text that does not parse or a top level that is no object.
        {"{}", kBaseOptions, {}},
        {"not json", kBaseOptions, {}},
        {R"({"maxDownLoadNum": )", kBaseOptions, {}},
        {"[1, 2]", kBaseOptions, {}},
        {"", kBaseOptions, {}},
        // A key of another JSON type is skipped and traced; the others still apply.
        {R"({"immediateBackSeconds": "30", "maxDownLoadNum": 2})",
         {"/cap", "/rec", true, 30, 2, true},
         {wrongType("immediateBackSeconds")}},
        {R"({"savePath": 5, "captureSavePath": null})",
         kBaseOptions,
         {wrongType("captureSavePath"), wrongType("savePath")}},
        {R"({"isImmediateReplay": true})", kBaseOptions, {wrongType("isImmediateReplay")}},
        {R"({"isAccessKeyboard": true})", kBaseOptions, {wrongType("isAccessKeyboard")}},
        {R"({"maxDownLoadNum": 1e12})", kBaseOptions, {wrongType("maxDownLoadNum")}},
        {R"({"maxDownLoadNum": 2.5})", kBaseOptions, {wrongType("maxDownLoadNum")}},
        {R"({"immediateBackSeconds": [1]})", kBaseOptions, {wrongType("immediateBackSeconds")}},
    };
    CZVConfigFile* config = CZVConfigFile::GetInstance();
    const std::string wholeText = mdtest::Gbk("设置用户配置信息:");
    for (const Case& c : cases) {
        // An ASSERT, because a row judged from any other starting point would mean nothing.
        ASSERT_EQ(config->SetConfigParam(kBase), 0);
        ASSERT_EQ(Read(), kBaseOptions);
        // Created after the reset, so the trace of kBase itself is not among the captured texts.
        mdtest::TraceCapture traces;
        EXPECT_EQ(config->SetConfigParam(c.json.c_str()), 0) << c.json;
        EXPECT_EQ(Read(), c.after) << c.json;
        std::vector<std::string> want = c.traces;
        // The trace of the whole text comes last, after any warnings, and repeats the input
        // unchanged even when it does not parse.
        want.push_back(wholeText + c.json);
        EXPECT_EQ(traces.Texts(), want) << c.json;
    }
    mdtest::TraceCapture traces;
    // A null pointer gives the same result as an empty string: return value 0 and the bare prefix
    // as the trace.
    EXPECT_EQ(config->SetConfigParam(nullptr), 0);
    EXPECT_EQ(traces.Texts(), std::vector<std::string>{wholeText});
}

// ---- ZVClient.ini ---------------------------------------------------------------------------------

struct Box {
    std::wstring text;
    std::wstring caption;
    UINT type;
};

// The message boxes the responder logged since the fixture started.
std::vector<Box> Boxes() {
    // Other kinds of modal record are skipped. Text and caption are widened from UTF-8 so that
    // tests can compare them with L"" literals.
    std::vector<Box> boxes;
    for (int i = 0; i < ZVGui_GetModalLogCount(); ++i) {
        ZVGuiModalRecord r;
        if (ZVGui_GetModalLogEntry(i, &r) && r.kind == ZVGUI_MODAL_MESSAGEBOX)
            boxes.push_back({ZVUtf8ToWide(r.text), ZVUtf8ToWide(r.caption), r.flags});
    }
    return boxes;
}

class IniSettings : public ::testing::Test {
protected:
    // Boxes() reads the log from its first entry, so leftovers of an earlier test would spoil the
    // box counts.
    void SetUp() override { ZVGui_ClearModalLog(); }

    // Writes the expected bytes with python's GBK codec and compares the two files with cmp.
    void ExpectFile(const std::string& path, const std::string& utf8) {
        // The expected text passes through python's standard input and is written in binary mode,
        // so line ends stay as given. The ASSERT below leaves only this helper, not the calling
        // test.
        const std::string want = m_dir.File("want.ini");
        const auto w =
            zvtest::RunProcess({zvtest::Python(), "-c",
                                "import sys; open(sys.argv[1], "
                                "'wb').write(sys.stdin.buffer.read().decode('utf-8').encode('gbk'))",
                                want},
                               utf8);
        ASSERT_EQ(w.exitCode, 0) << w.err;
        const auto r = zvtest::RunProcess({"cmp", path, want});
        EXPECT_EQ(r.exitCode, 0) << r.out << "\n--- written:\n" << zvtest::ReadFile(path);
    }

    // The order is cpu, memory, compute, switch limit, capture interval; the expected lists below
    // rely on it.
    static std::vector<int> Values(const SClientIniConfig& s) {
        return {s.nCpu, s.nMemory, s.nCompute, s.nSwitchLimitTime, s.nCaptureIntervalTime};
    }

    zvtest::TempDir m_dir;
    // Shared by all tests of the process, and SaveIni depends on what was loaded last, so each
    // test loads its own file before it saves.
    CZVConfigFile* m_config = CZVConfigFile::GetInstance();
};

TEST_F(IniSettings, OnlyTheKeysOfTheLoadedFileAreWrittenBack) {
    const std::string path = m_dir.File("ZVClient.ini");
    zvtest::WriteFile(path, "[AUTOSWITCH]\ncpu=70\t# old note\n");
    SClientIniConfig settings;
    ASSERT_EQ(m_config->LoadIni(path.c_str(), settings), 1);
    // Only cpu comes from the file; 80, 1, 120 and 1000 are the defaults for the absent keys.
    EXPECT_EQ(Values(settings), (std::vector<int>{70, 80, 1, 120, 1000}));
    EXPECT_EQ(m_config->SaveIni(settings, path.c_str()), 1);
    // The cpu line loses its trailing comment; the missing keys are not added.
    ExpectFile(path, "[AUTOSWITCH]\ncpu = 70\n\n");
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(IniSettings, AFullFileGetsTheCommentsOfItsKeys) {
    const std::string path = m_dir.File("ZVClient.ini");
    zvtest::WriteFile(
        path,
        "# client settings\n[AUTOSWITCH]\ncpu = 90 # a\nmemory=85\ncompute = 3\nswitchlimitime=\n"
        "[VideoConfig]\nCaptureIntervalTime=500\n[Other]\nkey=value\n");
    SClientIniConfig settings;
    ASSERT_EQ(m_config->LoadIni(path.c_str(), settings), 1);
    // A present key with an empty value reads 0.
    EXPECT_EQ(Values(settings), (std::vector<int>{90, 85, 3, 0, 500}));
    // Changed after loading, so the saved 60 and 250 can only come from the struct and not from
    // the file's old text.
    settings.nSwitchLimitTime = 60;
    settings.nCaptureIntervalTime = 250;
    ASSERT_EQ(m_config->SaveIni(settings, path.c_str()), 1);
    // Sections and keys unknown to the settings, such as [Other], survive, and so does the comment
    // on a line of its own. The trailing "# a" of cpu is dropped, while compute, switchlimitime
    // and CaptureIntervalTime gain fixed comments.
    ExpectFile(
        path,
        "# client settings\n[AUTOSWITCH]\ncpu = 90\nmemory = 85\n"
        "compute = 3\t# "
        "计算方式，1：只计算cpu，2：只计算内存，3：CPU和内存同时计算；4：CPU和内存其中一个超过就切换\n"
        "switchlimitime = 60\t# 用户无操作时限，超过这个时限，开启自动切换主辅码流功能,单位为s\n\n"
        "[VideoConfig]\nCaptureIntervalTime = 250\t# 连续抓拍时间间隔（毫秒）\n\n[Other]\nkey = value\n\n");
}

TEST_F(IniSettings, AFileThatCannotBeReadIsReportedAndNeverOverwritten) {
    const std::string path = m_dir.File("missing.ini");
    SClientIniConfig settings;
    settings.nCpu = 5;
    EXPECT_EQ(m_config->LoadIni(path.c_str(), settings), 0);
    const std::vector<Box> boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, L"载入配置文件失败！");
    EXPECT_EQ(boxes[0].caption, L"启动失败");
    EXPECT_EQ(boxes[0].type, MB_ICONWARNING | MB_OK);
    // A failed load leaves the struct alone: cpu keeps its 5 and the other fields do not receive
    // the defaults.
    EXPECT_EQ(Values(settings), (std::vector<int>{5, 0, 0, 0, 0}));
    // Nothing was loaded: shutdown writes nothing, and shows nothing.
    EXPECT_EQ(m_config->SaveIni(settings, path.c_str()), 0);
    struct stat st;
    // stat must fail, which proves that the refused save did not create the file either.
    EXPECT_NE(stat(path.c_str(), &st), 0);
    EXPECT_EQ(Boxes().size(), 1u);

    // A later successful load makes the settings savable again.
    zvtest::WriteFile(path, "[AUTOSWITCH]\nmemory=60\n");
    ASSERT_EQ(m_config->LoadIni(path.c_str(), settings), 1);
    EXPECT_EQ(m_config->SaveIni(settings, path.c_str()), 1);
    // Only memory is written, although the struct holds values for the other settings too.
    ExpectFile(path, "[AUTOSWITCH]\nmemory = 60\n\n");
}

TEST_F(IniSettings, AFailedSaveIsReported) {
    const std::string path = m_dir.File("ZVClient.ini");
    zvtest::WriteFile(path, "[AUTOSWITCH]\ncpu=70\n");
    SClientIniConfig settings;
    ASSERT_EQ(m_config->LoadIni(path.c_str(), settings), 1);
    // The load succeeded, so this save is really attempted and fails on the missing parent folder.
    // Unlike a save with nothing loaded, it shows a box.
    EXPECT_EQ(m_config->SaveIni(settings, m_dir.File("no/such/folder/ZVClient.ini").c_str()), 0);
    const std::vector<Box> boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, L"保存配置文件失败！");
    EXPECT_EQ(boxes[0].caption, L"保存失败");
    EXPECT_EQ(boxes[0].type, MB_ICONWARNING | MB_OK);
}

}  // namespace
