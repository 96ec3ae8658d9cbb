// The framework's resources by id: templates, placeholder pictures, shared icons and cursors, and
// the idle background beside the module (never in the working directory).
#include "UiTestSupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "ZVGdiPlus.h"
#include "common_ui/UiResource.h"
#include "zv_test_support.h"

namespace {

using namespace uitest;
using namespace ZV_Common_Ui;

class Resources : public UiTest {};

TEST_F(Resources, EveryIdOfTheTableLoads) {
    RegisterUiTemplates();
    for (UINT id : {IDD_VIDEOPLAY_BASE, IDD_VIDEO_TOOLBAR, IDD_CLOSE_VIDEO, IDD_MAP_VIDEO,
                    IDD_CAPTURE_INTERVAL, IDD_COMMON_ASK})
        EXPECT_NE(ZVGui_FindDialogTemplate(ZVGuiThisModule(), id), nullptr) << id;
    for (UINT id : {IDB_LIVE_BK, IDB_MATRIX_BK, IDB_RECORD_BK}) {
        HBITMAP bmp = LoadUiBitmap(id);
        BITMAP bm{};
        ASSERT_TRUE(GetObjectW(bmp, sizeof(bm), &bm)) << id;
        EXPECT_GT(bm.bmWidth, 0);
        DeleteObject(bmp);
    }
    for (UINT id : {IDB_PNG_CLOSE_VIDEO, IDB_PNG_CANCEL, IDB_PNG_OK}) {
        Gdiplus::Bitmap* png = LoadPngResource(id);
        ASSERT_NE(png, nullptr) << id;
        EXPECT_GT(png->GetWidth(), 0u);
        delete png;
    }
    // Icons and cursors are shared: the same handle each time, a different one per id.
    std::set<HICON> handles;
    for (UINT id : {IDI_DRAG_OTHER, IDI_DRAG_SELF}) {
        EXPECT_EQ(LoadUiIcon(id), LoadUiIcon(id));
        handles.insert(LoadUiIcon(id));
    }
    for (UINT id : {IDC_PTZ_DOWN, IDC_PTZ_LEFT, IDC_PTZ_RIGHT, IDC_PTZ_UP}) handles.insert(LoadUiCursor(id));
    EXPECT_EQ(handles.size(), 6u);
    EXPECT_EQ(handles.count(nullptr), 0u);
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(LoadUiCursor(IDC_PTZ_UP), &info));
    EXPECT_EQ(info.xHotspot, 16u);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    // Ids of other kinds, or none at all.
    EXPECT_EQ(LoadUiBitmap(IDB_PNG_OK), nullptr);
    EXPECT_EQ(LoadPngResource(IDB_LIVE_BK), nullptr);
    EXPECT_EQ(LoadUiCursor(IDI_DRAG_SELF), nullptr);
    EXPECT_EQ(LoadUiIcon(4242), nullptr);
}

// Writes a one-colour BMP.
void WriteBmp(const std::string& path, int w, int h, DWORD bgra) {
    std::vector<DWORD> px(static_cast<size_t>(w) * h, bgra);
    ASSERT_EQ(ZVGui_EncodeImageFile(path.c_str(), px.data(), w, h, w * 4, FALSE, 0), 0);
}

TEST_F(Resources, IdleBackgroundComesFromBesideTheModule) {
    namespace fs = std::filesystem;
    const fs::path logo = fs::path(UiModuleFolder()) / "LogoBK";
    ASSERT_FALSE(fs::exists(logo)) << "the test makes and removes this folder";
    fs::create_directories(logo);
    WriteBmp((logo / "BMP_BK.bmp").string(), 10, 6, 0xFF00FF00u);  // green
    // A decoy in the working directory.
    zvtest::TempDir cwd;
    fs::create_directories(fs::path(cwd.path()) / "LogoBK");
    WriteBmp(cwd.File("LogoBK/BMP_BK.bmp"), 10, 6, 0xFFFF0000u);
    WriteBmp(cwd.File("LogoBK/REC_BK.bmp"), 10, 6, 0xFFFF0000u);
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof(old)), nullptr);
    ASSERT_EQ(chdir(cwd.path().c_str()), 0);
    HBITMAP live = LoadIdleBackground(SURFACE_KIND_LIVE);
    HBITMAP playback = LoadIdleBackground(SURFACE_KIND_PLAYBACK);
    EXPECT_EQ(chdir(old), 0);
    fs::remove_all(logo);
    BITMAP bm{};
    ASSERT_TRUE(GetObjectW(live, sizeof(bm), &bm));
    EXPECT_EQ(bm.bmWidth, 10);  // the module's file
    ASSERT_TRUE(GetObjectW(playback, sizeof(bm), &bm));
    EXPECT_EQ(bm.bmWidth, 96);  // no file beside the module: the resource
    HDC mem = CreateCompatibleDC(nullptr);
    HGDIOBJ was = SelectObject(mem, live);
    EXPECT_EQ(GetPixel(mem, 5, 3), RGB(0, 255, 0));
    SelectObject(mem, was);
    DeleteDC(mem);
    DeleteObject(live);
    DeleteObject(playback);
}

}  // namespace
