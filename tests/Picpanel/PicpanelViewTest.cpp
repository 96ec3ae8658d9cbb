// The viewer through its exports: the result codes of every export, loading, the two displays as
// the screen shows them (kept as PNGs under build/test-data/picpanel), saving and the hex export,
// and what of a host-given file is read.
#include "PicpanelResource.h"
#include "PicpanelTestSupport.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

using namespace picpanel_test;

namespace {

class PicpanelView : public ViewerTest {};

// Both windows of a pair are measured in screen coordinates, so subtracting two results gives the
// offset of one inside the other, such as the tool bar's 5, 5 in the viewer.
RECT WindowRect(HWND h) {
    RECT r{};
    GetWindowRect(h, &r);
    return r;
}

// The screen around the host and its tool bar, as composed.
Picture Screen(const std::string& path, const RECT& area) {
    // EXPECT rather than ASSERT, because a fatal assertion needs a function that returns void;
    // after a failed capture the caller still gets whatever ReadPicture makes of the path.
    EXPECT_TRUE(SaveScreenPng(&area, path.c_str()));
    return ReadPicture(path);
}

}  // namespace

// One table of calls against one shared state: the rows run from top to bottom, and later ones
// rely on what earlier ones left behind (the viewer, the shown picture, the text with id 7).
// Moving, adding or removing a row can change the result expected further down.
TEST_F(PicpanelView, ExportResultCodes) {
    // The flag outlives the test, so the absolute ids 2345 and 2346 are checked only when no
    // viewer was recorded before this test. Otherwise only the step of one between two viewers is
    // checked.
    const bool first = !g_viewerMade;
    g_viewerMade = true;
    HWND barBefore = nullptr;
    // This host is given no viewer in any row, so the first group of rows can ask each export
    // about a window without one.
    HWND bare = guitest::MakeWindow(WS_POPUP | WS_VISIBLE, 50, 50, 400, 300);
    hosts_.push_back(bare);
    const std::string picture = dir_->File("p.png");
    MakePicture(picture, 640, 360, "testsrc");
    const std::string text = dir_->File("not-a-picture.png");
    zvtest::WriteFile(text, "just some text, not a picture\n");
    char hex[64];
    int hexLength = sizeof(hex);
    ZVIMG_TEXT_INFO info{};
    // The remove rows below depend on this id: 7 is found once, 8 is not found, and -1 stands for
    // all texts.
    info.nID = 7;
    MSG msg{};
    HWND host = nullptr;
    // Both handles stay null until the "create" row fills them. The lambdas capture them by
    // reference, so they see the value at the time of the call and not the one at the time the
    // table is built.
    HWND viewer = nullptr;
    auto bar = [&] { return ToolBarOf(viewer); };
    auto barWidth = [&] {
        const RECT r = WindowRect(bar());
        return r.right - r.left;
    };
    auto moveShown = [&] { return IsWindowVisible(GetDlgItem(bar(), IDC_TB_MOVE)) != FALSE; };

    // `call` gives the code compared with `result`, and `after` looks at the windows once pending
    // messages have been handled. A nullptr `after` becomes an empty std::function, which the loop
    // skips.
    struct Row {
        const char* what;
        std::function<int()> call;
        int result;
        std::function<void()> after;
    };
    const Row rows[] = {
        // No viewer anywhere.
        {"pre-translation with no viewer", [&] { return ZVIMG_PreTranslateMessage(&msg); }, ZVIMG_NO_VIEWERS,
         nullptr},
        {"destroy", [&] { return ZVIMG_DestroyWnd(bare); }, ZVIMG_FAILED, nullptr},
        {"show local", [&] { return ZVIMG_ShowLocalImage(picture.c_str(), bare); }, ZVIMG_FAILED, nullptr},
        {"show http", [&] { return ZVIMG_ShowHttpImage("http://127.0.0.1:9/p.png", bare); }, ZVIMG_FAILED,
         nullptr},
        {"save", [&] { return ZVIMG_SaveImage(dir_->File("x.jpg").c_str(), bare); }, ZVIMG_FAILED, nullptr},
        {"hex of the viewer's picture", [&] { return ZVIMG_GetImageBinCode(nullptr, hex, &hexLength, bare); },
         ZVIMG_FAILED, nullptr},
        {"hex without a buffer",
         [&] { return ZVIMG_GetImageBinCode(picture.c_str(), nullptr, &hexLength, bare); },
         ZVIMG_NULL_ARGUMENT, nullptr},
        {"hex without a length", [&] { return ZVIMG_GetImageBinCode(picture.c_str(), hex, nullptr, bare); },
         ZVIMG_NULL_ARGUMENT, nullptr},
        {"set text", [&] { return ZVIMG_SetImageText(info, bare); }, ZVIMG_FAILED, nullptr},
        {"remove text", [&] { return ZVIMG_RemoveImageText(-1, bare); }, ZVIMG_FAILED, nullptr},
        {"move", [&] { return ZVIMG_MoveWnd(0, 0, 100, 100, bare); }, ZVIMG_FAILED, nullptr},
        {"tool bar", [&] { return ZVIMG_ShowToolBar(TRUE, bare); }, ZVIMG_FAILED, nullptr},
        {"actual size", [&] { return ZVIMG_DisplayOriginalSize(bare); }, ZVIMG_FAILED, nullptr},
        {"fit", [&] { return ZVIMG_DisplayAllSize(bare); }, ZVIMG_FAILED, nullptr},
        // A viewer: made once, over the host's client area, with its tool bar at (5, 5).
        {"create",
         [&] {
             // Assigned to the captured variable inside the call, so the host first exists when
             // this row runs; the rows after it read the same variable.
             host = guitest::MakeWindow(WS_POPUP | WS_VISIBLE, 100, 100, 960, 540);
             hosts_.push_back(host);
             return ZVIMG_CreateWnd(host);
         },
         ZVIMG_OK,
         [&] {
             viewer = ViewerOf(host);
             // A fatal assertion in a lambda leaves just the lambda. The remaining rows still run,
             // and then fail on a null viewer.
             ASSERT_NE(viewer, nullptr);
             if (first) {
                 EXPECT_EQ(GetDlgCtrlID(viewer), 2345);
             }
             EXPECT_TRUE(IsWindowVisible(viewer));
             const RECT v = WindowRect(viewer), b = WindowRect(bar());
             EXPECT_EQ(v.right - v.left, 960);
             EXPECT_EQ(b.left - v.left, 5);
             EXPECT_EQ(b.top - v.top, 5);
             // 274 is the bar's width in the fitted display, with the move button hidden. The
             // actual size rows expect 303 with the button shown, 29 more.
             EXPECT_EQ(barWidth(), 274);
             EXPECT_EQ(b.bottom - b.top, 34);
             EXPECT_FALSE(moveShown());
         }},
        {"create again", [&] { return ZVIMG_CreateWnd(host); }, ZVIMG_OK,
         [&] {
             EXPECT_EQ(ViewerOf(host), viewer);
             // No window follows the viewer among its siblings, so the second create has put no
             // further viewer beneath it.
             EXPECT_EQ(GetWindow(viewer, GW_HWNDNEXT), nullptr) << "one viewer";
         }},
        {"a second host's viewer takes the next id",
         [&] {
             HWND other = guitest::MakeWindow(WS_POPUP | WS_VISIBLE, 1200, 100, 300, 200);
             hosts_.push_back(other);
             // The result is kept while the second viewer is checked and destroyed again, so the
             // rows that follow have just the first host's viewer to deal with.
             const int r = ZVIMG_CreateWnd(other);
             EXPECT_EQ(GetDlgCtrlID(ViewerOf(other)), GetDlgCtrlID(viewer) + 1);
             if (first) {
                 EXPECT_EQ(GetDlgCtrlID(ViewerOf(other)), 2346);
             }
             EXPECT_EQ(ZVIMG_DestroyWnd(other), ZVIMG_OK);
             return r;
         },
         ZVIMG_OK, nullptr},
        {"pre-translation", [&] { return ZVIMG_PreTranslateMessage(&msg); }, ZVIMG_OK, nullptr},
        {"hide the tool bar", [&] { return ZVIMG_ShowToolBar(FALSE, host); }, ZVIMG_OK,
         [&] { EXPECT_FALSE(IsWindowVisible(bar())); }},
        {"show the tool bar", [&] { return ZVIMG_ShowToolBar(TRUE, host); }, ZVIMG_OK,
         [&] { EXPECT_TRUE(IsWindowVisible(bar())); }},
        {"move", [&] { return ZVIMG_MoveWnd(40, 30, 480, 270, host); }, ZVIMG_OK,
         [&] {
             // The arguments are x, y, width and height within the host: 40, 30, 480, 270 puts the
             // left edge 40 to the right of the host's and makes the viewer 480 wide. The host is
             // a popup without a border, so its window rectangle can stand for its client area.
             // The bar has to move along and keep its 5, 5.
             const RECT v = WindowRect(viewer), h = WindowRect(host), b = WindowRect(bar());
             EXPECT_EQ(v.left - h.left, 40);
             EXPECT_EQ(v.top - h.top, 30);
             EXPECT_EQ(v.right - v.left, 480);
             EXPECT_EQ(b.left - v.left, 5);
             EXPECT_EQ(b.top - v.top, 5);
         }},
        {"show a file that is not there",
         [&] { return ZVIMG_ShowLocalImage(dir_->File("none.jpg").c_str(), host); }, ZVIMG_FAILED, nullptr},
        {"show text", [&] { return ZVIMG_ShowLocalImage(text.c_str(), host); }, ZVIMG_FAILED, nullptr},
        {"show no path", [&] { return ZVIMG_ShowLocalImage(nullptr, host); }, ZVIMG_FAILED, nullptr},
        {"save with no picture", [&] { return ZVIMG_SaveImage(dir_->File("empty.png").c_str(), host); },
         ZVIMG_FAILED, nullptr},
        {"show a picture", [&] { return ZVIMG_ShowLocalImage(picture.c_str(), host); }, ZVIMG_SHOWN, nullptr},
        {"fit when fitted already", [&] { return ZVIMG_DisplayAllSize(host); }, ZVIMG_OK,
         [&] { EXPECT_EQ(barWidth(), 274); }},
        {"actual size", [&] { return ZVIMG_DisplayOriginalSize(host); }, ZVIMG_OK,
         [&] {
             EXPECT_EQ(barWidth(), 303);
             EXPECT_TRUE(moveShown());
         }},
        {"actual size again", [&] { return ZVIMG_DisplayOriginalSize(host); }, ZVIMG_OK,
         [&] { EXPECT_EQ(barWidth(), 303); }},
        {"fit", [&] { return ZVIMG_DisplayAllSize(host); }, ZVIMG_OK,
         [&] {
             EXPECT_EQ(barWidth(), 274);
             EXPECT_FALSE(moveShown());
         }},
        {"save to an empty path", [&] { return ZVIMG_SaveImage("", host); }, ZVIMG_EMPTY_PATH, nullptr},
        {"save to no path", [&] { return ZVIMG_SaveImage(nullptr, host); }, ZVIMG_EMPTY_PATH, nullptr},
        {"save as an unknown format", [&] { return ZVIMG_SaveImage(dir_->File("x.unknown").c_str(), host); },
         ZVIMG_FAILED, nullptr},
        {"save into a missing folder", [&] { return ZVIMG_SaveImage(dir_->File("no/x.png").c_str(), host); },
         ZVIMG_FAILED, nullptr},
        {"save", [&] { return ZVIMG_SaveImage(dir_->File("saved.png").c_str(), host); }, ZVIMG_OK,
         [&] { EXPECT_EQ(ProbeSize(dir_->File("saved.png")), std::make_pair(640, 360)); }},
        {"set a text", [&] { return ZVIMG_SetImageText(info, host); }, ZVIMG_OK, nullptr},
        {"remove a text that is not there", [&] { return ZVIMG_RemoveImageText(8, host); },
         ZVIMG_TEXT_NOT_FOUND, nullptr},
        {"remove the text", [&] { return ZVIMG_RemoveImageText(7, host); }, ZVIMG_OK, nullptr},
        {"remove it again", [&] { return ZVIMG_RemoveImageText(7, host); }, ZVIMG_TEXT_NOT_FOUND, nullptr},
        {"remove every text", [&] { return ZVIMG_RemoveImageText(-1, host); }, ZVIMG_OK, nullptr},
        {"destroy",
         [&] {
             // The bar is looked up through the viewer, so its handle has to be taken before the
             // viewer is destroyed.
             barBefore = bar();
             return ZVIMG_DestroyWnd(host);
         },
         ZVIMG_OK,
         [&] {
             EXPECT_FALSE(IsWindow(viewer));
             EXPECT_FALSE(IsWindow(barBefore));
         }},
        {"destroy again", [&] { return ZVIMG_DestroyWnd(host); }, ZVIMG_FAILED, nullptr},
    };
    // EXPECT lets the table go on after a wrong code, and the trace names the row. Messages are
    // pumped before `after`, so that work posted by the call is done when the windows are
    // inspected.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(row.call(), row.result);
        ZVGui_PumpMessages();
        if (row.after) row.after();
    }
}

// The screen as a person sees it: the picture fitted (every other pixel of a picture twice the
// window's size) and at actual size (scrolled: one to one from the scroll position), with the
// tool bar over the picture's top-left corner. Both pictures are kept for people to look at.
TEST_F(PicpanelView, ScreenShowsBothDisplaysWithTheToolBar) {
    const std::string source = dir_->File("testsrc.png");
    // Exactly twice the 960 x 540 host in both directions, so the fitted display maps one shown
    // pixel to a block of 2 x 2 source pixels.
    MakePicture(source, 1920, 1080, "testsrc");
    const Picture src = ReadPicture(source);
    ASSERT_EQ(src.width, 1920);
    HWND host = MakeHost(960, 540, 100, 100);
    HWND viewer = ViewerOf(host);
    ASSERT_EQ(ZVIMG_ShowLocalImage(source.c_str(), host), ZVIMG_SHOWN);
    ZVGui_PumpMessages();
    // The host covers 100..1060 by 100..640, so the captured area has a margin of 10 pixels on
    // each side and is 980 x 560.
    const RECT area{90, 90, 1070, 650};
    const std::string dir = ArtifactDir();
    const POINT origin = ToScreen(viewer, POINT{0, 0});
    const RECT barRect = WindowRect(ToolBarOf(viewer));
    // Takes a point of the viewer's client area to the screen and then into the shot: with the
    // origin at 100, 100, client 400, 300 is shot pixel 410, 310. One source pixel within the
    // tolerance of 6 is enough. A mismatch is recorded here, so the callers can ignore the return
    // value.
    auto matches = [&](const Picture& shot, POINT client, std::initializer_list<POINT> sources) {
        const Rgb seen = shot.At(origin.x + client.x - area.left, origin.y + client.y - area.top);
        for (POINT s : sources) {
            if (Near(seen, src.At(s.x, s.y), 6)) return true;
        }
        ADD_FAILURE() << "client " << client.x << "," << client.y << " shows " << seen.r << "," << seen.g
                      << "," << seen.b;
        return false;
    };
    // Coordinates count from the bar's top-left corner, using the rectangle taken in the fitted
    // display before the bar grows.
    auto barPixel = [&](const Picture& shot, int x, int y) {
        return shot.At(barRect.left + x - area.left, barRect.top + y - area.top);
    };

    const Picture fit = Screen(dir + "/viewer-fit.png", area);
    ASSERT_EQ(fit.width, area.right - area.left);
    // Client 400, 300 may show source 800, 600 or 801, 601, as either pixel of the 2 x 2 block may
    // be the one kept. The points lie outside the bar, which spans 5..279 by 5..39 in the viewer.
    for (POINT p : {POINT{400, 300}, POINT{700, 100}, POINT{900, 500}, POINT{20, 520}})
        matches(fit, p, {POINT{2 * p.x, 2 * p.y}, POINT{2 * p.x + 1, 2 * p.y + 1}});
    EXPECT_TRUE(IsRed(barPixel(fit, 257, 16))) << "the colour swatch";
    EXPECT_TRUE(Near(barPixel(fit, 200, 31), Rgb{200, 212, 228}, 30)) << "the tool bar's background";

    ASSERT_EQ(ZVIMG_DisplayOriginalSize(host), ZVIMG_OK);
    // The thumb position goes in the high word of wParam. Scrolled to 500, 300, client 400, 300
    // shows source 900, 600.
    SendMessageW(viewer, WM_HSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 500), 0);
    SendMessageW(viewer, WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 300), 0);
    ZVGui_PumpMessages();
    const Picture actual = Screen(dir + "/viewer-actual.png", area);
    // The lowest point is at y 500 here instead of 520, which leaves more room for the horizontal
    // scroll bar at the bottom.
    for (POINT p : {POINT{400, 300}, POINT{700, 100}, POINT{900, 500}, POINT{20, 500}})
        matches(actual, p, {POINT{p.x + 500, p.y + 300}});
    RECT client{};
    GetClientRect(viewer, &client);
    EXPECT_LT(client.right, 960) << "a vertical scroll bar";
    EXPECT_LT(client.bottom, 540) << "a horizontal scroll bar";
    // The left edge was measured in the fitted display, so this checks that the bar grew to the
    // right without moving.
    EXPECT_EQ(WindowRect(ToolBarOf(viewer)).right - barRect.left, 303);
}

namespace {

// The path is passed to the shell as $0 and not pasted into the command, so spaces or quotes in it
// need no escaping. Removing the line breaks gives one run of digits like the export's.
std::string Xxd(const std::string& path) {
    const auto r = zvtest::RunProcess({"sh", "-c", "xxd -p \"$0\" | tr -d '\\n'", path});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
}

// The hex text of a file through the export, with a buffer one larger than the text needs.
std::string Hex(const char* path, HWND host, int* result) {
    // Filled with a byte other than zero, so the check for the closing zero below can't pass on
    // untouched memory.
    std::vector<char> out(16u << 20, '\x7f');
    // In and out: the call is given the size of the buffer and leaves the number of hex digits,
    // without the zero. That makes it the index of the zero afterwards.
    int length = static_cast<int>(out.size());
    *result = ZVIMG_GetImageBinCode(path, out.data(), &length, host);
    if (*result != ZVIMG_OK) return "";
    EXPECT_EQ(out[static_cast<size_t>(length)], '\0');
    return std::string(out.data(), static_cast<size_t>(length));
}

}  // namespace

TEST_F(PicpanelView, HexExportIsXxdTextAndKeepsTheLengthRule) {
    HWND host = MakeHost();
    const std::string three = dir_->File("three.bin");
    // 01 shows that the leading zero digit is kept; AB and FF are negative where char is signed,
    // and must still give two lower-case digits each.
    zvtest::WriteFile(three, std::string("\x01\xAB\xFF", 3));
    // Three bytes need 6 digits and a closing zero, so 7 is the smallest length that works and 6
    // is one short. Zero and negative lengths count as too small, and a larger one such as 100
    // gives the same text.
    struct Case {
        int length;
        int result;
        const char* text;
    } cases[] = {{7, ZVIMG_OK, "01abff"},
                 {6, ZVIMG_BUFFER_TOO_SMALL, nullptr},
                 {0, ZVIMG_BUFFER_TOO_SMALL, nullptr},
                 {-1, ZVIMG_BUFFER_TOO_SMALL, nullptr},
                 {100, ZVIMG_OK, "01abff"}};
    for (const Case& c : cases) {
        // Index 6 holds a 'z' beforehand, so the zero found there after a good call was written by
        // the export.
        char out[8] = "zzzzzzz";
        int length = c.length;
        EXPECT_EQ(ZVIMG_GetImageBinCode(three.c_str(), out, &length, host), c.result) << c.length;
        if (c.text) {
            // Seven characters are compared on both sides, which takes in the literal's own
            // closing zero.
            EXPECT_EQ(std::string(out, 7), std::string(c.text, 7)) << "the text and its zero";
            EXPECT_EQ(length, 6);
        } else {
            // A refusal doesn't report the size needed: the caller's length comes back unchanged.
            EXPECT_EQ(length, c.length) << "left as it was";
        }
    }
    int result = -1;
    zvtest::WriteFile(dir_->File("empty.bin"), "");
    Hex(dir_->File("empty.bin").c_str(), host, &result);
    EXPECT_EQ(result, ZVIMG_FAILED) << "an empty file";
    Hex(dir_->File("missing.bin").c_str(), host, &result);
    EXPECT_EQ(result, ZVIMG_FAILED) << "a missing file";
    // The host has a viewer but nothing has been shown in it yet, so there is no picture to fall
    // back on.
    Hex(nullptr, host, &result);
    EXPECT_EQ(result, ZVIMG_FAILED) << "no path and no picture";

    // A picture file, as xxd writes it without its line breaks.
    const std::string jpeg = dir_->File("pattern.jpg");
    MakePicture(jpeg, 960, 540, "testsrc");
    EXPECT_EQ(Hex(jpeg.c_str(), host, &result), Xxd(jpeg));
    EXPECT_EQ(result, ZVIMG_OK);

    // Without a path: the annotated picture as JPEG, through a private file of the temporary folder
    // that is gone afterwards. Whatever already holds the old fixed name there is left alone.
    const std::string blocker = dir_->File("ZVImageExp.jpg");
    // A folder can't be opened for writing as a file, so an export that still used this fixed name
    // would fail.
    ASSERT_EQ(mkdir(blocker.c_str(), 0700), 0);
    ASSERT_EQ(ZVIMG_ShowLocalImage(jpeg.c_str(), host), ZVIMG_SHOWN);
    ChooseSize(ViewerOf(host), 5);
    ZVIMG_ShowToolBar(FALSE, host);
    SendMessageW(ViewerOf(host), WM_COMMAND, ID_VIEW_RECT, 0);
    // Draws the rectangle whose left edge is looked for at 101, 300 in the exported picture: next
    // to x 100, and between y 100 and 450.
    Drag(ViewerOf(host), POINT{100, 100}, POINT{900, 450});
    const std::string text = Hex(nullptr, host, &result);
    ASSERT_EQ(result, ZVIMG_OK);
    const std::string exported = dir_->File("exported.jpg");
    // Turns the hex text back into bytes, so the export is judged as a picture that other programs
    // can read.
    const auto unhex = zvtest::RunProcess({"xxd", "-r", "-p", "-", exported}, text);
    ASSERT_EQ(unhex.exitCode, 0) << unhex.err;
    EXPECT_EQ(ProbeSize(exported), std::make_pair(960, 540));
    // JPEG is lossy and blurs thin coloured lines, hence the wide tolerance of 60.
    EXPECT_TRUE(Near(ReadPicture(exported).At(101, 300), Rgb{255, 0, 0}, 60)) << "with its frame";
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(dir_->path()))
        if (e.path().filename().string().rfind("picpanel-", 0) == 0) left.push_back(e.path().string());
    EXPECT_TRUE(left.empty()) << left.size() << " left, the first " << (left.empty() ? "" : left[0]);
    struct stat st {};
    EXPECT_TRUE(stat(blocker.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
}

// A picture whose headers claim more than 8000 x 8000 pixels is refused before any pixel memory is
// taken (a flat PNG of that size is some tens of KB, and decoding it takes a gigabyte).
TEST_F(PicpanelView, PicturesOverThePixelLimitAreRefusedBeforeDecoding) {
    HWND host = MakeHost();
    // Writes an 8-bit greyscale PNG of zeros. Each row is one filter byte and w pixels, thus w + 1
    // bytes, and rows are compressed one at a time so that the script doesn't hold the whole
    // picture.
    const char* script =
        "import struct, sys, zlib\n"
        "w, h = int(sys.argv[2]), int(sys.argv[3])\n"
        "def chunk(t, d): return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d))\n"
        "z = zlib.compressobj(9)\n"
        "row = bytes(w + 1)\n"
        "data = b''.join(z.compress(row) for _ in range(h)) + z.flush()\n"
        "open(sys.argv[1], 'wb').write(b'\\x89PNG\\r\\n\\x1a\\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, "
        "8, 0, 0, 0, 0)) + chunk(b'IDAT', data) + chunk(b'IEND', b''))\n";
    // 8001 x 8000 is 64,008,000 pixels and 16000 x 4001 is 64,016,000, both just over the
    // 64,000,000 of 8000 x 8000. The small one shows that the viewer accepts files from this
    // script. It comes last, because the refusals also expect a viewer with no picture.
    const struct {
        int w, h;
        int result;
    } cases[] = {{8001, 8000, ZVIMG_FAILED}, {16000, 4001, ZVIMG_FAILED}, {3000, 20, ZVIMG_SHOWN}};
    for (const auto& c : cases) {
        const std::string size = std::to_string(c.w) + "x" + std::to_string(c.h);
        SCOPED_TRACE(size);
        const std::string png = dir_->File(size + ".png");
        const auto made = zvtest::RunProcess(
            {zvtest::Python(), "-c", script, png, std::to_string(c.w), std::to_string(c.h)});
        ASSERT_EQ(made.exitCode, 0) << made.err;
        // Shows that the file is well formed, so a refusal below isn't owed to a broken PNG.
        ASSERT_EQ(ProbeSize(png), std::make_pair(c.w, c.h)) << "ffprobe reads the picture";
        EXPECT_EQ(ZVIMG_ShowLocalImage(png.c_str(), host), c.result);
        if (c.result == ZVIMG_FAILED) {
            EXPECT_EQ(ZVIMG_SaveImage(dir_->File("none.png").c_str(), host), ZVIMG_FAILED) << "the viewer is empty";
        }
    }
}

namespace {

using zvtest::BytesRead;

// Opens and closes a FIFO's writing end until stopped, so that a reader blocked in its open gets
// through (to an empty file), and tells whether one was blocked for longer than `patience`.
class FifoUnblocker {
public:
    FifoUnblocker(std::string path, std::chrono::milliseconds patience)
        : thread_([this, path, patience] {
              std::unique_lock<std::mutex> lock(mu_);
              // Returns at once when Finish comes within `patience`, so a call that doesn't block
              // leaves the FIFO untouched.
              if (cv_.wait_for(lock, patience, [this] { return done_; })) return;
              stuck_ = true;
              while (!done_) {
                  // With O_NONBLOCK, opening a FIFO for writing fails while nobody has it open for
                  // reading, so this can't block in turn. Once a reader waits, the open succeeds
                  // and releases it, and the close gives it end of file. Repeated every 20 ms,
                  // since a reader may come later or more than once.
                  const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
                  if (fd >= 0) close(fd);
                  cv_.wait_for(lock, std::chrono::milliseconds(20), [this] { return done_; });
              }
          }) {}
    // Whether the reader had to be let through.
    bool Finish() {
        {
            // Set under the mutex so that the thread can't miss it between testing done_ and going
            // to sleep.
            std::lock_guard<std::mutex> lock(mu_);
            done_ = true;
        }
        cv_.notify_all();
        thread_.join();
        // Read without the lock, which is fine after the join: the thread that writes it has
        // ended.
        return stuck_;
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    bool done_ = false;
    bool stuck_ = false;
    // Declared last, because members are initialised in this order and the thread uses the mutex,
    // the condition and both flags as soon as it starts.
    std::thread thread_;
};

}  // namespace

// A host-given file is read no further than the headers that give its size, and one that is not a
// plain file (a FIFO would wait for a writer for ever) is not read at all: for showing and for
// the hex export alike.
TEST_F(PicpanelView, LocalFilesAreReadNoFurtherThanTheirHeaders) {
    HWND host = MakeHost();
    // A 9000 x 9000 BMP's headers followed by 48 MiB that are never needed (a sparse file).
    const std::string big = dir_->File("big.bmp");
    {
        std::string head = "BM";
        // BMP numbers are stored low byte first: 9000, which is 0x2328, becomes 28 23 00 00.
        auto put32 = [&head](uint32_t v) {
            for (int i = 0; i < 4; ++i) head += static_cast<char>(v >> (8 * i));
        };
        auto put16 = [&head](uint16_t v) {
            head += static_cast<char>(v);
            head += static_cast<char>(v >> 8);
        };
        // The file header is 14 bytes and the info header 40, so the pixels start at 54. 9000 x
        // 9000 is 81,000,000 pixels, over the limit.
        put32(54 + 48u * 1024 * 1024);
        put32(0);
        put32(54);
        put32(40);
        put32(9000);
        put32(9000);
        put16(1);
        put16(24);
        for (int i = 0; i < 6; ++i) put32(0);
        zvtest::WriteFile(big, head);
        // Growing the file adds zeros without writing them, yet reading it all would still count
        // as 48 MiB, far above the 8 MiB allowed below.
        std::filesystem::resize_file(big, 54 + 48ull * 1024 * 1024);
    }
    long long before = BytesRead();
    EXPECT_EQ(ZVIMG_ShowLocalImage(big.c_str(), host), ZVIMG_FAILED);
    EXPECT_LT(BytesRead() - before, 8ll << 20) << "bytes read to refuse a picture by its headers";
    std::vector<char> out(100);
    int length = static_cast<int>(out.size());
    before = BytesRead();
    // A buffer of 100 holds the hex of at most 49 bytes, so the file's size alone settles the
    // answer.
    EXPECT_EQ(ZVIMG_GetImageBinCode(big.c_str(), out.data(), &length, host), ZVIMG_BUFFER_TOO_SMALL);
    EXPECT_LT(BytesRead() - before, 8ll << 20) << "bytes read for a hex text that cannot fit";

    // A small picture's headers before more bytes than any picture of the allowed size needs.
    const std::string padded = dir_->File("padded.png");
    MakePicture(padded, 64, 48);
    // The PNG in front stays valid and small at 64 x 48, so here it is the length of the file that
    // leads to the refusal.
    std::filesystem::resize_file(padded, 300ull << 20);
    before = BytesRead();
    EXPECT_EQ(ZVIMG_ShowLocalImage(padded.c_str(), host), ZVIMG_FAILED);
    EXPECT_LT(BytesRead() - before, 8ll << 20) << "bytes read to refuse a file larger than any picture";

    const std::string fifo = dir_->File("fifo.jpg");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    {
        // Started before the call, so that a viewer that waits in the FIFO's open is released
        // after 3 seconds and the test fails instead of hanging.
        FifoUnblocker unblocker(fifo, std::chrono::seconds(3));
        EXPECT_EQ(ZVIMG_ShowLocalImage(fifo.c_str(), host), ZVIMG_FAILED);
        EXPECT_FALSE(unblocker.Finish()) << "showing a FIFO waited for a writer";
    }
    {
        FifoUnblocker unblocker(fifo, std::chrono::seconds(3));
        // The length is in and out, so it is set again before each use.
        length = static_cast<int>(out.size());
        EXPECT_EQ(ZVIMG_GetImageBinCode(fifo.c_str(), out.data(), &length, host), ZVIMG_FAILED);
        EXPECT_FALSE(unblocker.Finish()) << "the hex export of a FIFO waited for a writer";
    }
}

// The file a host names is checked and decoded through one open: a FIFO or a picture past the
// pixel limit swapped in for a small picture between the two (renameat2's exchange, over and over)
// neither holds the caller nor gets shown.
TEST_F(PicpanelView, ALocalPictureIsDecodedFromTheOpenThatWasChecked) {
    HWND host = MakeHost();
    const std::string shown = dir_->File("shown.png");
    MakePicture(shown, 64, 48);
    const std::string fifo = dir_->File("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string big = dir_->File("big.png");
    const auto made = zvtest::RunProcess(
        {zvtest::Python(), "-c",
         "import struct, sys, zlib\n"
         "def chunk(t, d): return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d))\n"
         "data = zlib.compress(bytes(8002) * 8000, 9)\n"
         "open(sys.argv[1], 'wb').write(b'\\x89PNG\\r\\n\\x1a\\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 8001, "
         "8000, 8, 0, 0, 0, 0)) + chunk(b'IDAT', data) + chunk(b'IEND', b''))\n",
         big});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    HWND viewer = ViewerOf(host);
    // Each round swaps the small picture with one of the two files while the main thread keeps
    // showing the name; a second thread swaps and a third looks for calls that hang.
    for (const std::string& other : {fifo, big}) {
        SCOPED_TRACE(other);
        std::atomic<bool> stop{false};
        // The start of the call in progress, or -1 between calls. It also serves the watchdog as
        // the call's identity.
        std::atomic<long long> callStartedMs{-1};
        std::atomic<int> stuck{0};
        // A steady clock, so that setting the system time can't make a call look held.
        auto nowMs = [] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                .count();
        };
        // The exchange is atomic, so both names exist at every moment and a failed call isn't due
        // to a missing file.
        std::thread swapper([&] {
            while (!stop) renameat2(AT_FDCWD, shown.c_str(), AT_FDCWD, other.c_str(), RENAME_EXCHANGE);
        });
        // A call held for seconds with a reader in the FIFO is one waiting in its open: let it
        // through, and count it. A FIFO opens for writing without waiting only while it has a reader,
        // so a call that is merely slow on a loaded machine is not counted.
        std::thread watchdog([&] {
            // Remembers the call counted last, so one held call adds one to `stuck` even if
            // several rounds of 20 ms find it.
            long long counted = -1;
            while (!stop) {
                const long long started = callStartedMs;
                if (started >= 0 && nowMs() - started > 2000) {
                    // The swapper is still running, so the FIFO may be under either name.
                    for (const std::string& p : {shown, other}) {
                        const int fd = open(p.c_str(), O_WRONLY | O_NONBLOCK);
                        if (fd < 0) continue;
                        struct stat st {};
                        // The open also succeeds on a regular file, which it leaves unchanged as
                        // it doesn't truncate. The type is taken from the descriptor, since the
                        // name may already belong to the other file.
                        if (fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode) && started != counted) {
                            ++stuck;
                            counted = started;
                        }
                        close(fd);
                    }
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        int showns = 0, wrong = 0, wrongWidth = 0;
        for (int i = 0; i < 150; ++i) {
            callStartedMs = nowMs();
            const int r = ZVIMG_ShowLocalImage(shown.c_str(), host);
            callStartedMs = -1;
            // A refusal is expected whenever the other file was met; what counts is which picture
            // was shown after a success.
            if (r != ZVIMG_SHOWN) continue;
            ++showns;
            // The picture's width is the range of the horizontal bar at its original size.
            ZVIMG_DisplayOriginalSize(host);
            SCROLLINFO si{};
            si.cbSize = sizeof(si);
            si.fMask = SIF_RANGE;
            GetScrollInfo(viewer, SB_HORZ, &si);
            // The small picture is 64 wide, whereas the one past the limit would give 8001.
            if (si.nMax != 64) {
                ++wrong;
                wrongWidth = si.nMax;
            }
            ZVIMG_DisplayAllSize(host);
        }
        stop = true;
        // Both threads must have ended before the counters are judged, and before the names are
        // put in order below.
        swapper.join();
        watchdog.join();
        EXPECT_EQ(stuck, 0) << "calls held in a FIFO's open";
        EXPECT_EQ(wrong, 0) << "pictures shown other than the one checked, one " << wrongWidth << " wide";
        // Without one success the check for wrong pictures would have looked at nothing.
        EXPECT_GT(showns, 0);
        // The small picture back at its name for the next round.
        struct stat st {};
        // After the FIFO's round the name may hold the FIFO, which isn't a regular file, so one
        // more exchange brings the picture back.
        if (stat(shown.c_str(), &st) == 0 && !(S_ISREG(st.st_mode) && st.st_size < 100000))
            renameat2(AT_FDCWD, shown.c_str(), AT_FDCWD, other.c_str(), RENAME_EXCHANGE);
    }
}
