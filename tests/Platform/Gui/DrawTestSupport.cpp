/*
 * Backs the drawing tests with windows that paint through a test's own function and with pictures
 * held as straight 0xAARRGGBB pixels. MakePainted files the function in a map under its window
 * handle; PainterProc fetches it on WM_PAINT and erases it on WM_NCDESTROY, with one mutex around
 * the map so that windows may live on several threads. Compositor output arrives premultiplied and
 * is converted, while ImageMagick's text or raw bytes are parsed, so both kinds of picture can be
 * compared pixel by pixel. A source that fails gives a Picture whose Valid() is false.
 */
#include "DrawTestSupport.h"

#include "zv_test_support.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <sstream>

namespace guitest {

namespace {

std::mutex g_lock;
std::map<HWND, Painter> g_painters;

LRESULT CALLBACK PainterProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_PAINT) {
        Painter p;
        {
            // The function is copied under the lock and called after it is released: a painter
            // that creates or destroys another painted window takes g_lock again on the same
            // thread, and std::mutex is not recursive.
            std::lock_guard<std::mutex> lock(g_lock);
            auto it = g_painters.find(h);
            if (it != g_painters.end()) p = it->second;
        }
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(h, &ps);
        RECT rc{};
        GetClientRect(h, &rc);
        if (p && dc) p(dc, rc);
        EndPaint(h, &ps);
        return 0;
    }
    if (msg == WM_NCDESTROY) {
        // WM_NCDESTROY is the last message a window gets, so no later paint needs the entry and a
        // reused handle cannot find it.
        std::lock_guard<std::mutex> lock(g_lock);
        g_painters.erase(h);
    }
    return DefWindowProcW(h, msg, wParam, lParam);
}

}  // namespace

HWND MakePainted(DWORD style, DWORD exStyle, int x, int y, int cx, int cy, HWND parent, Painter paint) {
    static std::once_flag once;
    std::call_once(once, [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = PainterProc;
        wc.lpszClassName = L"GuiTestPainter";
        RegisterClassExW(&wc);
    });
    // WS_VISIBLE is held back until the painter is in the map; otherwise a first WM_PAINT could
    // find no function and leave the window blank.
    HWND h = CreateWindowExW(exStyle, L"GuiTestPainter", L"", style & ~WS_VISIBLE, x, y, cx, cy, parent,
                             nullptr, nullptr, nullptr);
    if (!h) return nullptr;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        g_painters[h] = std::move(paint);
    }
    if (style & WS_VISIBLE) ShowWindow(h, SW_SHOWNA);
    return h;
}

RECT Picture::Ink(COLORREF background) const {
    // Starts inside out so that the first differing pixel sets all four sides; right and bottom
    // are exclusive, so a lone pixel at (3, 5) gives {3, 5, 4, 6}.
    RECT r{w, h, -1, -1};
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (Color(x, y) == background) continue;
            r.left = std::min<LONG>(r.left, x);
            r.top = std::min<LONG>(r.top, y);
            r.right = std::max<LONG>(r.right, x + 1);
            r.bottom = std::max<LONG>(r.bottom, y + 1);
        }
    }
    if (r.right < 0) return RECT{};
    return r;
}

static Picture FromPremultiplied(const std::vector<uint32_t>& buf, int w, int h) {
    Picture p;
    p.w = w;
    p.h = h;
    p.px.resize(buf.size());
    for (size_t i = 0; i < buf.size(); ++i) {
        const uint32_t v = buf[i], a = v >> 24;
        uint32_t r = (v >> 16) & 0xFF, g = (v >> 8) & 0xFF, b = v & 0xFF;
        if (a && a != 255) {
            // Divides the alpha back out, rounded to nearest: channel 64 at alpha 128 gives (64 *
            // 255 + 64) / 128 = 128. The cap matters when a channel exceeds its alpha.
            r = std::min<uint32_t>(255, (r * 255 + a / 2) / a);
            g = std::min<uint32_t>(255, (g * 255 + a / 2) / a);
            b = std::min<uint32_t>(255, (b * 255 + a / 2) / a);
        }
        p.px[i] = (a << 24) | (r << 16) | (g << 8) | b;
    }
    return p;
}

Picture ComposeWindow(HWND hwnd) {
    RECT r{};
    GetWindowRect(hwnd, &r);
    const int w = r.right - r.left, h = r.bottom - r.top;
    std::vector<uint32_t> buf(static_cast<size_t>(w) * h);
    if (!ZVGui_ComposeWindow(hwnd, buf.data(), w, h, w * 4)) return Picture{};
    return FromPremultiplied(buf, w, h);
}

Picture ComposeScreen(const RECT& area) {
    const int w = area.right - area.left, h = area.bottom - area.top;
    std::vector<uint32_t> buf(static_cast<size_t>(w) * h);
    if (!ZVGui_ComposeScreen(&area, buf.data(), w * 4)) return Picture{};
    return FromPremultiplied(buf, w, h);
}

Picture ReadWithImageMagick(const std::string& png) {
    const auto r = zvtest::RunProcess({"convert", png, "txt:-"});
    Picture p;
    if (r.exitCode != 0) return p;
    std::istringstream in(r.out);
    std::string line;
    std::getline(in, line);  // "# ImageMagick pixel enumeration: W,H,255,srgb[a]"
    if (sscanf(line.c_str(), "# ImageMagick pixel enumeration: %d,%d", &p.w, &p.h) != 2) return Picture{};
    p.px.assign(static_cast<size_t>(p.w) * p.h, 0);
    while (std::getline(in, line)) {
        int x = 0, y = 0;
        if (sscanf(line.c_str(), "%d,%d:", &x, &y) != 2 || x < 0 || y < 0 || x >= p.w || y >= p.h) continue;
        const size_t hash = line.find('#');
        if (hash == std::string::npos) continue;
        const std::string hex = line.substr(hash + 1, line.find(' ', hash) - hash - 1);
        // Eight digits end in alpha, which moves to the top byte: FF000080 becomes 0x80FF0000. Six
        // digits get alpha 0xFF.
        uint32_t v = static_cast<uint32_t>(strtoul(hex.c_str(), nullptr, 16));
        // #RRGGBB or #RRGGBBAA
        v = hex.size() == 8 ? ((v & 0xFF) << 24) | (v >> 8) : (0xFF000000u | v);
        p.px[static_cast<size_t>(y) * p.w + x] = v;
    }
    return p;
}

std::vector<uint8_t> ImageMagickRgb(const std::string& file, int* w, int* h) {
    const auto size = zvtest::RunProcess({"identify", "-format", "%w %h", file});
    if (size.exitCode != 0 || sscanf(size.out.c_str(), "%d %d", w, h) != 2) return {};
    const auto r = zvtest::RunProcess({"convert", file, "-depth", "8", "rgb:-"});
    if (r.exitCode != 0) return {};
    return std::vector<uint8_t>(r.out.begin(), r.out.end());
}

Picture ReadRgbWithImageMagick(const std::string& file) {
    Picture p;
    const std::vector<uint8_t> rgb = ImageMagickRgb(file, &p.w, &p.h);
    // Raw RGB has no size of its own; a count other than three bytes per pixel means that a step
    // failed or the sizes disagree.
    if (rgb.size() != static_cast<size_t>(p.w) * p.h * 3) return Picture{};
    p.px.resize(static_cast<size_t>(p.w) * p.h);
    for (size_t i = 0; i < p.px.size(); ++i)
        p.px[i] =
            0xFF000000u | (uint32_t(rgb[i * 3]) << 16) | (uint32_t(rgb[i * 3 + 1]) << 8) | rgb[i * 3 + 2];
    return p;
}

std::string OutputPng(const std::string& name) {
    const std::string dir = std::string(ZV_TEST_BUILD_DIR) + "/test-data/gdi";
    zvtest::RunProcess({"mkdir", "-p", dir});
    return dir + "/" + name;
}

int ColorDiff(COLORREF a, COLORREF b) {
    return std::max({std::abs(int(GetRValue(a)) - int(GetRValue(b))),
                     std::abs(int(GetGValue(a)) - int(GetGValue(b))),
                     std::abs(int(GetBValue(a)) - int(GetBValue(b)))});
}

}  // namespace guitest
