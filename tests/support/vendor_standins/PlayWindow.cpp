/*
 * Makes a test clip with a known picture and checks that a window really shows it. MakeQuarters
 * has ffmpeg encode four solid colour quarters as raw H.264, and AccessUnits cuts such a stream
 * into pieces at its delimiters. A PlayWindow provides the window to draw in; its Pixels saves the
 * window as a PNG and has a Python script read single points from it. ShowsQuartersAndMark joins
 * these, comparing the quarter centres, and on request the mark painted by DrawMark, with the
 * expected colours within a tolerance.
 */
#include "PlayWindow.h"

#include <cstdlib>
#include <sstream>

namespace vendortest {

// Order matters: top left, top right, bottom left, bottom right. The boxes in MakeQuarters and the
// points of QuarterCentres follow the same order, and ShowsQuartersAndMark pairs them by index.
const Rgb kQuarters[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}};

std::string MakeQuarters(const zvtest::TempDir& dir, const std::string& name, int width, int height,
                         int frames) {
    const std::string path = dir.File(name);
    const int w = width / 2, h = height / 2;
    auto box = [&](int x, int y, const char* colour) {
        return ",drawbox=x=" + std::to_string(x) + ":y=" + std::to_string(y) + ":w=" + std::to_string(w) +
               ":h=" + std::to_string(h) + ":color=" + colour + ":t=fill";
    };
    const std::string picture = "color=c=black:size=" + std::to_string(width) + "x" + std::to_string(height) +
                                ":rate=25" + box(0, 0, "red") + box(w, 0, "lime") + box(0, h, "blue") +
                                box(w, h, "yellow");
    // "-bf 0" rules out B-frames, so frames are stored in display order, and "-g 5" puts key
    // frames at most five frames apart. The aud=insert filter writes the delimiters that
    // AccessUnits depends on.
    auto r = zvtest::RunProcess({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", picture, "-frames:v",
                                 std::to_string(frames), "-c:v", "libx264", "-preset", "veryfast", "-g", "5", "-bf",
                                 "0", "-pix_fmt", "yuv420p", "-bsf:v", "h264_metadata=aud=insert", "-f", "h264",
                                 path});
    if (r.exitCode != 0) {
        // ADD_FAILURE does not end the test, so the caller still goes on and must be ready for an
        // empty path.
        ADD_FAILURE() << "ffmpeg could not make " << name << ": " << r.err;
        return {};
    }
    return path;
}

std::vector<std::string> AccessUnits(const std::string& stream) {
    // Each access unit starts with its delimiter (NAL type 9).
    std::vector<size_t> starts;
    for (size_t i = 0; i + 4 < stream.size(); ++i) {
        if (stream[i] != 0 || stream[i + 1] != 0) continue;
        // Index of the byte after a three-byte or four-byte start code, or 0 for neither; a real
        // index is at least 3. For 00 00 00 01 09 at i = 0 it is 4, and the low five bits of 09
        // give type 9.
        const size_t nal = stream[i + 2] == 1 ? i + 3 : (stream[i + 2] == 0 && stream[i + 3] == 1 ? i + 4 : 0);
        if (nal && nal < stream.size() && (stream[nal] & 0x1F) == 9) {
            starts.push_back(i);
            // Skips past the start code. Otherwise the last three bytes of 00 00 00 01 would match
            // again at i + 1 and the same delimiter would be counted twice.
            i = nal;
        }
    }
    std::vector<std::string> units;
    for (size_t k = 0; k < starts.size(); ++k) {
        // The last unit runs to the end of the stream. Bytes before the first delimiter are
        // dropped, and a stream without delimiters gives no units.
        const size_t end = k + 1 < starts.size() ? starts[k + 1] : stream.size();
        units.push_back(stream.substr(starts[k], end - starts[k]));
    }
    return units;
}

void DrawMark(void* dc) {
    if (!dc) return;
    HBRUSH white = CreateSolidBrush(RGB(kMarkColour.r, kMarkColour.g, kMarkColour.b));
    FillRect(static_cast<HDC>(dc), &kMark, white);
    // A brush is a GDI object that the process owns until it is deleted; drawing the mark on every
    // frame would otherwise use up the handle quota.
    DeleteObject(white);
}

bool Near(const Rgb& seen, const Rgb& want, int tolerance) {
    // The tolerance applies to each channel separately and includes its limit: 200 against 210
    // passes with a tolerance of 10, 199 does not.
    return std::abs(seen.r - want.r) <= tolerance && std::abs(seen.g - want.g) <= tolerance &&
           std::abs(seen.b - want.b) <= tolerance;
}

namespace {

LRESULT CALLBACK PlainProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

PlayWindow::PlayWindow(int width, int height, bool visible) : width_(width), height_(height) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &PlainProc;
    wc.lpszClassName = L"VendorTestPlayWindow";
    RegisterClassExW(&wc);  // again for every window: a second registration only fails
    // WS_POPUP gives no border or caption, so the client area is the full width by height and the
    // sample points need no offset.
    hwnd_ = CreateWindowExW(0, L"VendorTestPlayWindow", L"", WS_POPUP | (visible ? WS_VISIBLE : 0), 0, 0, width,
                            height, nullptr, nullptr, nullptr, nullptr);
    EXPECT_NE(hwnd_, nullptr);
}

PlayWindow::~PlayWindow() {
    Destroy();
}

void PlayWindow::Destroy() {
    // hwnd_ is not cleared, so IsWindow is what lets a test call Destroy early and the destructor
    // call it again. DestroyWindow works only on the thread that created the window.
    if (hwnd_ && IsWindow(hwnd_)) DestroyWindow(hwnd_);
}

// Returns colours in the order the script prints them, one line each for the points passed as
// "x,y". An unsaved PNG gives an empty list, and a failing script may give a short one, so compare
// sizes before indexing.
std::vector<Rgb> PlayWindow::Pixels(const std::vector<POINT>& points) const {
    const std::string png = dir_.File("window.png");
    if (!SaveWindowPng(hwnd_, png.c_str())) return {};
    std::vector<std::string> argv = {zvtest::Python(),
                                     zvtest::SourceDir() + "/tests/Monidesk/Exports/png_pixels.py", png};
    for (const POINT& p : points) argv.push_back(std::to_string(p.x) + "," + std::to_string(p.y));
    const zvtest::ProcessResult r = zvtest::RunProcess(argv);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<Rgb> out;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) {
        const long v = std::strtol(line.c_str(), nullptr, 16);
        // Each line is read as hexadecimal RRGGBB: ff8000 becomes 255, 128, 0.
        out.push_back({int(v >> 16) & 255, int(v >> 8) & 255, int(v) & 255});
    }
    return out;
}

std::vector<POINT> PlayWindow::QuarterCentres() const {
    // One and three quarters of each side, far from the edges where scaling and chroma subsampling
    // blend colours: a width of 320 gives x = 80 and 240.
    const int x0 = width_ / 4, x1 = width_ * 3 / 4, y0 = height_ / 4, y1 = height_ * 3 / 4;
    return {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}};
}

::testing::AssertionResult ShowsQuartersAndMark(const PlayWindow& window, bool mark) {
    std::vector<POINT> points = window.QuarterCentres();
    std::vector<Rgb> want(std::begin(kQuarters), std::end(kQuarters));
    if (mark) {
        // Points and colours must grow together, since the loop below pairs them by index.
        points.push_back({(kMark.left + kMark.right) / 2, (kMark.top + kMark.bottom) / 2});
        want.push_back(kMarkColour);
    }
    const std::vector<Rgb> seen = window.Pixels(points);
    // Guards the indexing of seen below; a list of any other length ends here, not just an empty
    // one.
    if (seen.size() != points.size()) return ::testing::AssertionFailure() << "no PNG of the window";
    auto result = ::testing::AssertionSuccess();
    bool ok = true;
    std::ostringstream why;
    for (size_t i = 0; i < points.size(); ++i) {
        // Goes on after a mismatch, so the failure message names every wrong point at once.
        if (Near(seen[i], want[i])) continue;
        ok = false;
        why << " (" << points[i].x << "," << points[i].y << ") shows " << seen[i].r << "," << seen[i].g << ","
            << seen[i].b << " instead of " << want[i].r << "," << want[i].g << "," << want[i].b << ";";
    }
    return ok ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << why.str();
}

}  // namespace vendortest
