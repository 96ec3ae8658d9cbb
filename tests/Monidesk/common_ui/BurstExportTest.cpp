// The export of a burst capture: the burst's folder lands inside the chosen folder, checked with
// diff -r; every failure answers false.
#include "UiTestSupport.h"

#include <sys/stat.h>

#include <filesystem>

#include "ZVConfigFileMoudle/ZVConfigFile.h"
#include "ZVGuiCommDlg.h"
#include "ZVWin32CodePage.h"
#include "common_ui/BurstExport.h"
#include "zv_test_support.h"

namespace {

using namespace uitest;
using namespace ZV_Common_Ui;

// Each test gets a fresh temporary folder with a capture folder, one filled burst folder in it and
// an empty export target beside it. The tests export by folder name and compare the trees.
class BurstExport : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        capture = tmp.File("Snapshot");
        target = tmp.File("export");
        // Converted from the UTF-8 source text to ANSI bytes, the form in which the pane's own
        // burst name is compared with it later.
        burst = ZVUtf8ToAnsi("连续抓图20200101_000000_0");
        mkdir(capture.c_str(), 0755);
        mkdir(target.c_str(), 0755);
        const std::string folder = capture + "/" + burst;
        mkdir(folder.c_str(), 0755);
        mkdir((folder + "/sub").c_str(), 0755);
        zvtest::WriteFile(folder + "/" + ZVUtf8ToAnsi("1_2_3_4_101_2020-1-1_0-0-0_大门_0.jpg"),
                          std::string(5000, 'j'));
        zvtest::WriteFile(folder + "/b.jpg", "second");
        // The subfolder shows that the copy descends, and the leading zero byte would expose a
        // copy that treats file contents as a C string.
        zvtest::WriteFile(folder + "/sub/c.jpg", std::string(1, '\0') + "third");
    }
    // diff exits with 0 for equal trees, 1 for differences and 2 for trouble such as a missing
    // folder, so expecting 0 also proves that both sides exist.
    int Diff(const std::string& a, const std::string& b) {
        return zvtest::RunProcess({"diff", "-r", a, b}).exitCode;
    }

    zvtest::TempDir tmp;
    std::string capture, target, burst;
};

TEST_F(BurstExport, TheBurstFolderIsCopiedIntoTheChosenFolder) {
    ASSERT_TRUE(ExportBurstFolder(capture, burst, target));
    EXPECT_EQ(Diff(capture + "/" + burst, target + "/" + burst), 0);
    // Again over the first copy: files are replaced without asking.
    zvtest::WriteFile(target + "/" + burst + "/b.jpg", "stale");
    ASSERT_TRUE(ExportBurstFolder(capture, burst, target));
    EXPECT_EQ(Diff(capture + "/" + burst, target + "/" + burst), 0);
}

TEST_F(BurstExport, FailuresAnswerFalse) {
    EXPECT_FALSE(ExportBurstFolder(capture, ZVUtf8ToAnsi("连续抓图19990101_000000_0"), target));
    // The target must already exist; the export is expected to fail rather than create it.
    EXPECT_FALSE(ExportBurstFolder(capture, burst, tmp.File("missing")));
    EXPECT_FALSE(ExportBurstFolder(capture, "", target));  // never the whole capture folder
    // Here ".." would lead from the capture folder to the temporary folder, which exists and
    // contains the target itself, so finding the source on disk is not enough to accept a name.
    EXPECT_FALSE(ExportBurstFolder(capture, "..", target));
    // A file where the copy's folder must go.
    zvtest::WriteFile(target + "/" + burst, "in the way");
    EXPECT_FALSE(ExportBurstFolder(capture, burst, target));
}

// Answers the export question, picks the folder and acknowledges the result; keeps what the
// folder browser showed.
struct ExportScript {
    std::string folder;  // empty: the browser is cancelled
    std::string prompt, title, status;
    // Visits the browser's child windows and records the picked path once one of them shows
    // exactly that text. If none does, status stays empty and the test's comparison fails.
    // Returning TRUE keeps the enumeration going.
    static BOOL CALLBACK Child(HWND h, LPARAM user) {
        wchar_t text[512] = {};
        ::GetWindowTextW(h, text, 512);
        auto* self = reinterpret_cast<ExportScript*>(user);
        if (ZVWideToUtf8(text) == self->folder) self->status = self->folder;
        return TRUE;
    }
    // Runs for each modal window. Those that are not folder browsers, such as the question and the
    // result message, get IDOK at once; the browser is inspected and then answered or cancelled.
    static int Answer(const ZVGuiModalInfo* info, void* user) {
        auto* self = static_cast<ExportScript*>(user);
        if (info->kind != ZVGUI_MODAL_FOLDER) return IDOK;
        self->prompt = info->text;
        // The starting 'x' tells a title that was read as empty from a buffer that was never
        // written, since the test expects an empty title.
        wchar_t title[64] = {L'x'};
        ::GetWindowTextW(info->hwnd, title, 64);
        self->title = ZVWideToUtf8(title);
        if (self->folder.empty()) return IDCANCEL;
        // The answer is given before the children are read, because the status text being looked
        // for is the path just picked.
        ZVGui_AnswerFolder(self->folder.c_str());
        ::EnumChildWindows(info->hwnd, &Child, reinterpret_cast<LPARAM>(self));
        return IDOK;
    }
};

TEST_F(BurstExport, StoppingABurstExportsItIntoThePickedFolder) {
    const std::string before = CZVConfigFile::GetInstance()->GetCaptureSavePath();
    CZVConfigFile::GetInstance()->SetConfigParam(("{\"captureSavePath\":\"" + capture + "\"}").c_str());
    TestContainer* c = MakeContainer(400, 300, 1, 1);
    TestPane* pane = c->Pane(1);
    // Starting fixes the burst's name from the manual clock. The fixture has already put files
    // under that name, so the export on stopping has known content to copy.
    pane->StartBurstCapture();
    ASSERT_EQ(pane->m_strBurstName, burst);  // the manual clock's time: the fixture's folder
    ExportScript script{target};
    // The script is a local object passed by address, so it is installed just around the stop and
    // removed before the object goes away. The dialogs therefore have to run inside
    // StopBurstCapture.
    ZVGui_SetModalScript(&ExportScript::Answer, &script);
    pane->StopBurstCapture();
    ZVGui_SetModalScript(nullptr, nullptr);
    CZVConfigFile::GetInstance()->SetConfigParam(("{\"captureSavePath\":\"" + before + "\"}").c_str());
    EXPECT_EQ(Diff(capture + "/" + burst, target + "/" + burst), 0);
    EXPECT_EQ(script.prompt, "请选择连续抓图导出目录:");
    EXPECT_EQ(script.title, "");  // cleared when the browser opened
    EXPECT_EQ(script.status, target);
    // Question, browser and result message, logged in the order they opened.
    ASSERT_EQ(ZVGui_GetModalLogCount(), 3);
    ZVGuiModalRecord r{};
    const char* const captions[] = {"询问", "浏览文件夹", "提示"};
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(ZVGui_GetModalLogEntry(i, &r));
        EXPECT_STREQ(r.caption, captions[i]);
        EXPECT_EQ(r.result, IDOK);
    }
}

TEST_F(BurstExport, NoFolderNoCopyNoMessage) {
    const std::string before = CZVConfigFile::GetInstance()->GetCaptureSavePath();
    CZVConfigFile::GetInstance()->SetConfigParam(("{\"captureSavePath\":\"" + capture + "\"}").c_str());
    TestContainer* c = MakeContainer(400, 300, 1, 1);
    c->Pane(1)->StartBurstCapture();
    // An empty folder makes Answer return IDCANCEL for the browser, while the question before it
    // is still accepted.
    ExportScript script{""};
    ZVGui_SetModalScript(&ExportScript::Answer, &script);
    c->Pane(1)->StopBurstCapture();
    ZVGui_SetModalScript(nullptr, nullptr);
    CZVConfigFile::GetInstance()->SetConfigParam(("{\"captureSavePath\":\"" + before + "\"}").c_str());
    EXPECT_FALSE(std::filesystem::exists(target + "/" + burst));
    EXPECT_EQ(ZVGui_GetModalLogCount(), 2);  // the question and the browser
}

}  // namespace
