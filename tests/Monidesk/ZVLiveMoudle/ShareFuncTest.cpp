// Capture names on the manual clock, and the date helpers against python's time.mktime.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <sstream>

#include "LiveTestSupport.h"
#include "VideoSDKMgt/VideoSDKMgt.h"
#include "ZVConfigFileMoudle/ZVConfigFile.h"
#include "common_ui/ShareFunc.h"
#include "zv_test_support.h"

namespace {

class CaptureNames : public ::testing::Test {
protected:
    void SetUp() override {
        vmsfake::Reset();
        CVideoSDKMgt::GetInstance()->SetLoginHandle(reinterpret_cast<void*>(0x5000));
        livetest::LoadTree();
        SYSTEMTIME t{};
        t.wYear = 2024;
        t.wMonth = 3;
        t.wDay = 5;
        t.wHour = 9;
        t.wMinute = 7;
        t.wSecond = 2;
        ZVWin32_SetManualClock(TRUE, 1000000, &t);
        CZVConfigFile::GetInstance()->SetConfigParam(
            (R"({"captureSavePath":")" + dir.path() + R"("})").c_str());
    }
    void TearDown() override {
        ZVWin32_SetManualClock(FALSE, 0, nullptr);
        CVideoSDKMgt::GetInstance()->SetLoginHandle(nullptr);
        vmsfake::Reset();
    }
    zvtest::TempDir dir;
};

TEST_F(CaptureNames, CarryTheLocalTimeWithoutLeadingZerosAndTheNodeName) {
    EXPECT_EQ(MakeCapturePath("1_3_200_1_101"), dir.path() + "/1_3_200_1_101_2024-3-5_9-7-2_Cam.jpg");
    // A second capture in the same second gets its own name, also when the first file is not
    // written yet; so does one whose name lies on disk.
    EXPECT_EQ(MakeCapturePath("1_3_200_1_101"), dir.path() + "/1_3_200_1_101_2024-3-5_9-7-2_Cam_2.jpg");
    zvtest::WriteFile(dir.path() + "/1_3_200_1_101_2024-3-5_9-7-2_Cam_3.jpg", "x");
    EXPECT_EQ(MakeCapturePath("1_3_200_1_101"), dir.path() + "/1_3_200_1_101_2024-3-5_9-7-2_Cam_4.jpg");
    ZVWin32_AdvanceClock(1000);
    EXPECT_EQ(MakeCapturePath("1_3_200_1_101"), dir.path() + "/1_3_200_1_101_2024-3-5_9-7-3_Cam.jpg");
    // A node the tree does not hold has an empty name part.
    EXPECT_EQ(MakeCapturePath("9_9_9_9_101"), dir.path() + "/9_9_9_9_101_2024-3-5_9-7-3_.jpg");
}

TEST_F(CaptureNames, AHostileNodeNameStaysInsideTheFolder) {
    const std::string path = MakeCapturePath("1_3_200_2_101");
    EXPECT_EQ(path, dir.path() + "/1_3_200_2_101_2024-3-5_9-7-2_____x_y_______.jpg");
    EXPECT_EQ(path.rfind('/'), dir.path().size());
    EXPECT_EQ(path.find(".."), std::string::npos);
    EXPECT_EQ(CleanFileNamePart("a..b...c"), "a_b_.c");
}

TEST(DateTexts, ParseAsTheHostWritesThem) {
    struct Case {
        const char* text;
        bool ok;
        SDateTimeFields want;
    };
    const Case cases[] = {
        {"2024-03-05 09:07:02", true, {2024, 3, 5, 9, 7, 2, 0}},
        {"  2024-3-5_9:7:2", true, {2024, 3, 5, 9, 7, 2, 0}},  // leading spaces skipped
        {"2024-3-5 9:7:2:", true, {2024, 3, 5, 9, 7, 2, 0}},   // six separators
        {"2024-3-5 9:7:", false, {}},                          // no second
        {"2024-3-5 9:7", false, {}},
        {"2024/3/5 9:7:2", false, {}},  // another separator
        {"2024-3-5 9:7:2x", false, {}},
        {"", false, {}},
    };
    for (const Case& c : cases) {
        SDateTimeFields f;
        EXPECT_EQ(ParseDateTimeStr(c.text, &f), c.ok) << c.text;
        if (!c.ok) continue;
        EXPECT_EQ(
            std::vector<int>({f.wYear, f.wMonth, f.wDay, f.wHour, f.wMinute, f.wSecond, f.wMilliseconds}),
            std::vector<int>(
                {c.want.wYear, c.want.wMonth, c.want.wDay, c.want.wHour, c.want.wMinute, c.want.wSecond, 0}))
            << c.text;
    }
    SDateTimeFields f;
    EXPECT_FALSE(ParseDateTimeStr(nullptr, &f));
    EXPECT_FALSE(ParseDateTimeStr("2024-3-5 9:7:2", nullptr));
    EXPECT_EQ(ConvertStrToTime("not a time"), -1);
}

TEST(DateTexts, SecondsAgreeWithPythonInShanghai) {
    const char* old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    setenv("TZ", "Asia/Shanghai", 1);
    tzset();
    const char* texts[] = {"1970-1-1 8:0:0",     "2000-02-29 23:59:59", "2024-03-05 09:07:02",
                           "1988-6-15 12:00:00", "2038-1-19 11:14:07",  "2024-12-31_23:59:59"};
    std::string input;
    std::vector<int> ours;
    for (const char* t : texts) {
        SDateTimeFields f;
        ASSERT_TRUE(ParseDateTimeStr(t, &f)) << t;
        input += std::to_string(f.wYear) + " " + std::to_string(f.wMonth) + " " + std::to_string(f.wDay) +
                 " " + std::to_string(f.wHour) + " " + std::to_string(f.wMinute) + " " +
                 std::to_string(f.wSecond) + "\n";
        ours.push_back(ConvertStrToTime(t));
    }
    const zvtest::ProcessResult r =
        zvtest::RunProcess({ZV_PYTHON, ZV_TEST_SOURCE_DIR "/tests/Monidesk/ZVLiveMoudle/mktime_ref.py"},
                           input, {"TZ=Asia/Shanghai"});
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::istringstream in(r.out);
    for (size_t i = 0; i < ours.size(); ++i) {
        long long want = 0;
        ASSERT_TRUE(in >> want);
        EXPECT_EQ(ours[i], want) << texts[i];
    }
}

TEST(DrawRectangle, UsesThePenAndBrushOfTheContext) {
    HDC dc = CreateCompatibleDC(nullptr);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = 20;
    bi.bmiHeader.biHeight = -20;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ oldBmp = SelectObject(dc, bmp);
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
    HBRUSH brush = CreateSolidBrush(RGB(0, 0, 255));
    HGDIOBJ oldPen = SelectObject(dc, pen);
    HGDIOBJ oldBrush = SelectObject(dc, brush);
    DrawRect(RECT{2, 2, 12, 12}, dc);
    EXPECT_EQ(GetPixel(dc, 2, 5), RGB(255, 0, 0));  // edge: the pen
    EXPECT_EQ(GetPixel(dc, 6, 6), RGB(0, 0, 255));  // inside: the brush
    EXPECT_EQ(GetPixel(dc, 15, 15), RGB(0, 0, 0));  // outside untouched
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldBmp);
    DeleteObject(pen);
    DeleteObject(brush);
    DeleteObject(bmp);
    DeleteDC(dc);
}

}  // namespace
