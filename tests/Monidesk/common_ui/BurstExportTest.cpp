// The export of a burst capture: the burst's folder lands inside the chosen folder, checked with
// diff -r; every failure answers false.
#include "UiTestSupport.h"

#include <sys/stat.h>

#include "ZVWin32CodePage.h"
#include "common_ui/BurstExport.h"
#include "zv_test_support.h"

namespace {

using namespace uitest;
using namespace ZV_Common_Ui;

class BurstExport : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        capture = tmp.File("Snapshot");
        target = tmp.File("export");
        burst = ZVUtf8ToAnsi("连续抓图20200101_000000_0");
        mkdir(capture.c_str(), 0755);
        mkdir(target.c_str(), 0755);
        const std::string folder = capture + "/" + burst;
        mkdir(folder.c_str(), 0755);
        mkdir((folder + "/sub").c_str(), 0755);
        zvtest::WriteFile(folder + "/" + ZVUtf8ToAnsi("1_2_3_4_101_2020-1-1_0-0-0_大门_0.jpg"),
                          std::string(5000, 'j'));
        zvtest::WriteFile(folder + "/b.jpg", "second");
        zvtest::WriteFile(folder + "/sub/c.jpg", std::string(1, '\0') + "third");
    }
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
    EXPECT_FALSE(ExportBurstFolder(capture, burst, tmp.File("missing")));
    EXPECT_FALSE(ExportBurstFolder(capture, "", target));  // never the whole capture folder
    EXPECT_FALSE(ExportBurstFolder(capture, "..", target));
    // A file where the copy's folder must go.
    zvtest::WriteFile(target + "/" + burst, "in the way");
    EXPECT_FALSE(ExportBurstFolder(capture, burst, target));
}

}  // namespace
