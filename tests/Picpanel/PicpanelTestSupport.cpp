/*
 * Drives a picture viewer by injected input and judges it from outside, by the pixels of the files
 * it saves. The ViewerTest fixture makes host windows with a viewer in each, loads grey pictures
 * and saves results into a temporary folder. The mouse helpers turn client points into screen
 * points, inject the events and pump messages before they return. The reading helpers run ffmpeg
 * and report failure as an empty picture or a colour of -1s, which is neither red nor grey, so a
 * check for either colour fails on an unreadable file.
 */
#include "PicpanelTestSupport.h"

#include "PicpanelResource.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <sstream>

namespace picpanel_test {

bool g_viewerMade = false;

Rgb Picture::At(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return Rgb{-1, -1, -1};
    // Rows are packed without padding, three bytes a pixel: at width 960, pixel (2, 1) starts at
    // (960 + 2) * 3 = 2886. The casts below keep 0x80 at 128 where char is signed.
    const size_t i = (static_cast<size_t>(y) * width + x) * 3;
    return Rgb{static_cast<unsigned char>(rgb[i]), static_cast<unsigned char>(rgb[i + 1]),
               static_cast<unsigned char>(rgb[i + 2])};
}

std::pair<int, int> ProbeSize(const std::string& path) {
    const auto r = zvtest::RunProcess({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                       "stream=width,height", "-of", "csv=p=0:s=x", path});
    int w = 0, h = 0;
    if (r.exitCode != 0 || sscanf(r.out.c_str(), "%dx%d", &w, &h) != 2) return {0, 0};
    return {w, h};
}

Picture ReadPicture(const std::string& path) {
    Picture p;
    const auto [w, h] = ProbeSize(path);
    if (w <= 0) return p;
    const auto r =
        zvtest::RunProcess({"ffmpeg", "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    // Only a complete frame is accepted, so At can index rgb for every point inside width and
    // height.
    if (r.exitCode != 0 || r.out.size() != static_cast<size_t>(w) * h * 3) return p;
    p.width = w;
    p.height = h;
    p.rgb = r.out;
    return p;
}

Rgb MiddleOf(const std::string& path) {
    const auto r = zvtest::RunProcess({"ffmpeg", "-v", "error", "-i", path, "-vf", "crop=1:1:trunc(iw/2):trunc(ih/2)",
                                       "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    if (r.exitCode != 0 || r.out.size() != 3) return Rgb{-1, -1, -1};
    return Rgb{static_cast<unsigned char>(r.out[0]), static_cast<unsigned char>(r.out[1]),
               static_cast<unsigned char>(r.out[2])};
}

void MakePicture(const std::string& path, int width, int height, const std::string& source) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    // The size is the first option of a bare source and a further one otherwise: "testsrc" becomes
    // "testsrc=s=960x540", "color=c=0x808080" gets ":s=960x540" appended.
    const auto r = zvtest::FfmpegMade(
        {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
         source + (source.find('=') == std::string::npos ? "=s=" : ":s=") + size, "-frames:v", "1", path});
    ASSERT_EQ(r.exitCode, 0) << r.err;
}

bool IsRed(Rgb c) {
    return c.r > 200 && c.g < 70 && c.b < 70;
}

bool IsGrey(Rgb c) {
    return Near(c, Rgb{128, 128, 128}, 12);
}

bool Near(Rgb c, Rgb want, int tolerance) {
    return std::abs(c.r - want.r) <= tolerance && std::abs(c.g - want.g) <= tolerance &&
           std::abs(c.b - want.b) <= tolerance;
}

namespace {

std::string Show(Rgb c) {
    std::ostringstream s;
    s << "(" << c.r << "," << c.g << "," << c.b << ")";
    return s.str();
}

}  // namespace

// r and b are exclusive, hence r - 1 and b - 1 below. The frame needs at least width + 3 pixels of
// picture around it, since a probe off the picture reads as -1s and fails the grey check.
void ExpectFrame(const Picture& p, int l, int t, int r, int b, int width, const char* what) {
    const int midX = (l + r) / 2, midY = (t + b) / 2;
    // Each side: its outer pixel row or column and the direction out of the frame. The pen's band
    // is `width` wide, centred on the middle of that pixel: pixels it covers wholly are red, pixels
    // wholly beside it grey (those it cuts are not looked at).
    struct Edge {
        int x, y, dx, dy;
    };
    const Edge edges[] = {{l, midY, -1, 0}, {r - 1, midY, 1, 0}, {midX, t, 0, -1}, {midX, b - 1, 0, 1}};
    for (const Edge& e : edges) {
        const double half = width / 2.0;
        for (int k = -width - 3; k <= width + 3; ++k) {
            // Pixel k steps outward spans [k, k + 1] against the band [0.5 - half, 0.5 + half].
            const bool inside = k >= 0.5 - half && k + 1 <= 0.5 + half;
            const bool beside = k + 1 <= 0.5 - half || k >= 0.5 + half;
            const int x = e.x + e.dx * k, y = e.y + e.dy * k;
            const Rgb c = p.At(x, y);
            if (inside) {
                EXPECT_TRUE(IsRed(c)) << what << ": on the band at " << x << "," << y << " " << Show(c);
            } else if (beside) {
                EXPECT_TRUE(IsGrey(c)) << what << ": beside the band at " << x << "," << y << " " << Show(c);
            }
        }
    }
}

std::string ArtifactDir() {
    const std::string dir = std::string(ZV_TEST_BUILD_DIR) + "/test-data/picpanel";
    // mkdir makes one level at a time, so the parent comes first. The results are ignored because
    // the folders may exist from an earlier run.
    mkdir((std::string(ZV_TEST_BUILD_DIR) + "/test-data").c_str(), 0755);
    mkdir(dir.c_str(), 0755);
    return dir;
}

HWND ViewerOf(HWND parent) {
    return GetWindow(parent, GW_CHILD);
}

namespace {

struct FindBar {
    HWND owner;
    HWND found;
};

BOOL CALLBACK FindBarProc(HWND h, LPARAM l) {
    auto* f = reinterpret_cast<FindBar*>(l);
    char cls[32] = {};
    GetClassNameA(h, cls, sizeof(cls));
    // For a top-level pop-up GetParent returns its owner, which tells this viewer's bar from those
    // of other hosts. Returning FALSE ends the enumeration at the first match.
    if (GetParent(h) == f->owner && std::string(cls) == "MyWnd") {
        f->found = h;
        return FALSE;
    }
    return TRUE;
}

}  // namespace

HWND ToolBarOf(HWND viewer) {
    // A pop-up's owner is the top-level window of the one it was made for.
    FindBar f{GetAncestor(viewer, GA_ROOT), nullptr};
    EnumWindows(&FindBarProc, reinterpret_cast<LPARAM>(&f));
    return f.found;
}

POINT ToScreen(HWND hwnd, POINT client) {
    ClientToScreen(hwnd, &client);
    return client;
}

void ClickAt(HWND hwnd, POINT client) {
    const POINT s = ToScreen(hwnd, client);
    ZVGui_InjectClick(s.x, s.y);
    ZVGui_PumpMessages();
}

void ClickToolBar(HWND viewer, int id) {
    HWND control = GetDlgItem(ToolBarOf(viewer), id);
    ASSERT_NE(control, nullptr) << "tool bar control " << id;
    RECT r{};
    GetWindowRect(control, &r);
    ZVGui_InjectClick((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    ZVGui_PumpMessages();
}

// Sizes count from 1 and list items from 0, so size 3 selects item 2. CB_SETCURSEL does not notify
// the parent, so CBN_SELCHANGE is sent by hand.
void ChooseSize(HWND viewer, int size) {
    HWND bar = ToolBarOf(viewer);
    HWND list = GetDlgItem(bar, IDC_TB_SIZE);
    // What the list tells its parent when the user picks an item.
    SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(size - 1), 0);
    SendMessageW(bar, WM_COMMAND, MAKEWPARAM(IDC_TB_SIZE, CBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
}

void Drag(HWND viewer, POINT from, POINT to) {
    // Both ends are fixed on the screen before the press, so a window that moves with the drag,
    // such as the tool bar, does not shift the target.
    const POINT a = ToScreen(viewer, from), b = ToScreen(viewer, to);
    ZVGui_InjectMouseMove(a.x, a.y);
    ZVGui_InjectMouseButton(VK_LBUTTON, TRUE, a.x, a.y);
    ZVGui_InjectMouseMove((a.x + b.x) / 2, (a.y + b.y) / 2);
    ZVGui_InjectMouseMove(b.x, b.y);
    ZVGui_InjectMouseButton(VK_LBUTTON, FALSE, b.x, b.y);
    ZVGui_PumpMessages();
}

std::vector<std::pair<int, std::string>> ModalLog() {
    std::vector<std::pair<int, std::string>> out;
    for (int i = 0; i < ZVGui_GetModalLogCount(); ++i) {
        ZVGuiModalRecord r{};
        ZVGui_GetModalLogEntry(i, &r);
        out.emplace_back(r.kind, r.text);
    }
    return out;
}

void ViewerTest::SetUp() {
    guitest::GuiTest::SetUp();
    dir_ = std::make_unique<zvtest::TempDir>();
    const char* old = getenv("TMPDIR");
    // hadTmp_ tells an unset TMPDIR from an empty one. The value is copied before setenv, which
    // may invalidate the pointer from getenv.
    hadTmp_ = old != nullptr;
    if (old) oldTmp_ = old;
    setenv("TMPDIR", dir_->path().c_str(), 1);
}

void ViewerTest::TearDown() {
    // Viewers go before their hosts, and TMPDIR is restored before the folder it names is
    // released.
    for (HWND h : hosts_) {
        ZVIMG_DestroyWnd(h);
        DestroyWindow(h);
    }
    hosts_.clear();
    if (hadTmp_) {
        setenv("TMPDIR", oldTmp_.c_str(), 1);
    } else {
        unsetenv("TMPDIR");
    }
    dir_.reset();
    guitest::GuiTest::TearDown();
}

HWND ViewerTest::MakeHost(int width, int height, int x, int y) {
    HWND host = guitest::MakeWindow(WS_POPUP | WS_VISIBLE, x, y, width, height);
    // Recorded before the viewer is made, so TearDown destroys the host even if that fails.
    hosts_.push_back(host);
    g_viewerMade = true;
    EXPECT_EQ(ZVIMG_CreateWnd(host), ZVIMG_OK);
    ZVGui_PumpMessages();
    return host;
}

void ViewerTest::LoadGrey(HWND host, int width, int height) {
    const std::string path =
        dir_->File("grey-" + std::to_string(width) + "x" + std::to_string(height) + ".png");
    if (access(path.c_str(), R_OK) != 0) MakePicture(path, width, height);
    ASSERT_EQ(ZVIMG_ShowLocalImage(path.c_str(), host), ZVIMG_SHOWN);
    ZVGui_PumpMessages();
}

// The path is returned even when saving fails. A name used twice in one test means the same file.
std::string ViewerTest::Saved(HWND host, const std::string& name) {
    const std::string path = dir_->File(name);
    EXPECT_EQ(ZVIMG_SaveImage(path.c_str(), host), ZVIMG_OK);
    return path;
}

}  // namespace picpanel_test
