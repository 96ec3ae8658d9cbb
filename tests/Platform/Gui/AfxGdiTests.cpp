// The MFC-shaped drawing classes: CPaintDC with a double buffer, object selection and temporary
// objects, fonts by point size, and CImage (the slice worker's thumbnail, saves read back, files
// that are no picture).
#include "DrawTestSupport.h"
#include "ZVAfx.h"
#include "picture_targets.h"
#include "zv_test_support.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <thread>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace guitest;

namespace {

class AfxGdi : public GuiTest {};

// Paints a frame and a filled box through a CMemDC; counts its paints.
class CPaintedWnd : public CWnd {
public:
    int paints = 0;
    afx_msg void OnPaint() {
        ++paints;
        CPaintDC dc(this);
        CMemDC mem(dc, this);
        CDC& d = mem.GetDC();
        CRect rc;
        GetClientRect(&rc);
        d.FillSolidRect(&rc, RGB(10, 10, 10));
        CPen pen(PS_SOLID, 1, RGB(45, 130, 184));
        CPen* oldPen = d.SelectObject(&pen);
        CBrush* oldBrush = static_cast<CBrush*>(d.SelectStockObject(NULL_BRUSH));
        d.Rectangle(5, 5, 45, 35);
        // The previous objects come back as temporary objects of the stock handles.
        EXPECT_EQ(d.SelectObject(oldPen)->m_hObject, pen.m_hObject);
        d.SelectObject(oldBrush);
        CBrush red(RGB(255, 0, 0));
        d.FillRect(CRect(60, 10, 70, 20), &red);
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CPaintedWnd, CWnd)
ON_WM_PAINT()
END_MESSAGE_MAP()

TEST_F(AfxGdi, PaintingThroughCPaintDCAndCMemDC) {
    CPaintedWnd wnd;
    ASSERT_TRUE(wnd.CreateEx(0, static_cast<LPCWSTR>(nullptr), L"", WS_POPUP | WS_VISIBLE, 50, 50, 100, 60,
                             nullptr, nullptr));
    // The compositor paints what is pending on the owner thread first.
    const Picture p = ComposeWindow(wnd.m_hWnd);
    EXPECT_EQ(wnd.paints, 1);
    EXPECT_EQ(p.Color(5, 5), RGB(45, 130, 184));
    EXPECT_EQ(p.Color(44, 34), RGB(45, 130, 184));
    EXPECT_EQ(p.Color(20, 20), RGB(10, 10, 10)) << "the NULL brush leaves the inside";
    EXPECT_EQ(p.Color(65, 15), RGB(255, 0, 0));
    EXPECT_EQ(p.Color(99, 59), RGB(10, 10, 10));
    wnd.DestroyWindow();
}

TEST_F(AfxGdi, FontsByPointSizeAndTextExtents) {
    CDC dc;
    ASSERT_TRUE(dc.CreateCompatibleDC(nullptr));
    CFont font;
    ASSERT_TRUE(font.CreatePointFont(90, L"宋体"));  // 9 points at 96 DPI: 12 pixels
    LOGFONTW lf{};
    ASSERT_EQ(font.GetLogFont(&lf), static_cast<int>(sizeof(lf)));
    EXPECT_EQ(lf.lfHeight, -12);
    wchar_t face[LF_FACESIZE] = {};
    ZVGetFaceName(&lf, face, LF_FACESIZE);
    EXPECT_STREQ(face, L"宋体");
    LOGFONTA la{};
    ASSERT_EQ(font.GetLogFont(&la), static_cast<int>(sizeof(la)));
    EXPECT_STREQ(la.lfFaceName, "\xCB\xCE\xCC\xE5") << "the ANSI record carries GBK";
    CFont* old = dc.SelectObject(&font);
    EXPECT_NEAR(dc.GetTextExtent(CStringW(L"中文测试")).cx, 48, 2);
    dc.SelectObject(old);
}

TEST_F(AfxGdi, CImageMakesAHalftoneThumbnail) {
    zvtest::TempDir dir;
    const std::string src = dir.File("frame.jpg");
    ASSERT_EQ(zvtest::RunProcess({"convert", "-size", "704x576", "gradient:red-blue", "-quality", "92", src})
                  .exitCode,
              0);
    CImage frame;
    ASSERT_EQ(frame.Load(src.c_str()), S_OK);
    ASSERT_EQ(frame.GetWidth(), 704);
    CImage thumb;
    ASSERT_TRUE(thumb.Create(176, 144, 24));
    HDC dc = thumb.GetDC();
    const int oldMode = SetStretchBltMode(dc, HALFTONE);
    SetBrushOrgEx(dc, 0, 0, nullptr);
    ASSERT_TRUE(frame.StretchBlt(dc, 0, 0, 176, 144, SRCCOPY));
    SetStretchBltMode(dc, oldMode);
    thumb.ReleaseDC();
    const std::string out = dir.File("thumb.jpg");
    ASSERT_EQ(thumb.Save(out.c_str()), S_OK);
    int w = 0, h = 0;
    const auto rgb = ImageMagickRgb(out, &w, &h);
    ASSERT_EQ(w, 176);
    ASSERT_EQ(h, 144);
    // A vertical gradient from red to blue: the top row red, the bottom blue, the middle between.
    auto at = [&](int x, int y) {
        return RGB(rgb[(y * w + x) * 3], rgb[(y * w + x) * 3 + 1], rgb[(y * w + x) * 3 + 2]);
    };
    EXPECT_LE(ColorDiff(at(88, 1), RGB(255, 0, 0)), 12);
    EXPECT_LE(ColorDiff(at(88, 142), RGB(0, 0, 255)), 12);
    EXPECT_NEAR(GetRValue(at(88, 72)), 127, 12);
    EXPECT_NEAR(GetBValue(at(88, 72)), 127, 12);
}

TEST_F(AfxGdi, CImageSavesReadBack) {
    zvtest::TempDir dir;
    const std::string src = dir.File("source.png");
    ASSERT_EQ(zvtest::RunProcess({"convert", "-size", "64x48", "-seed", "7", "plasma:", "-depth", "8", src})
                  .exitCode,
              0);
    CImage image;
    ASSERT_EQ(image.Load(src.c_str()), S_OK);
    // The section it was decoded into: 32 bits, no alpha channel for an opaque picture.
    EXPECT_EQ(image.GetBPP(), 32);
    EXPECT_FALSE(image.HasAlphaChannel());
    int w = 0, h = 0;
    const std::vector<uint8_t> original = ImageMagickRgb(src, &w, &h);
    ASSERT_EQ(original.size(), 64u * 48 * 3);
    struct Case {
        const char* file;
        GUID format;
        int tolerance;  // worst channel
        double mean;    // average channel difference
    };
    // The plasma is all fine detail: JPEG's 4:2:0 chroma costs it a few levels on average.
    const Case cases[] = {
        {"saved.png", GUID_NULL, 0, 0},
        {"saved.bmp", GUID_NULL, 0, 0},
        {"saved.jpg", GUID_NULL, 96, 8},
        {"forced-png.dat", Gdiplus::ImageFormatPNG, 0, 0},
    };
    for (const Case& c : cases) {
        const std::string out = dir.File(c.file);
        ASSERT_EQ(image.Save(out.c_str(), c.format), S_OK) << c.file;
        int rw = 0, rh = 0;
        const std::vector<uint8_t> back = ImageMagickRgb(out, &rw, &rh);
        ASSERT_EQ(back.size(), original.size()) << c.file;
        int worst = 0;
        long total = 0;
        for (size_t i = 0; i < back.size(); ++i) {
            worst = std::max(worst, std::abs(back[i] - original[i]));
            total += std::abs(back[i] - original[i]);
        }
        EXPECT_LE(worst, c.tolerance) << c.file;
        EXPECT_LE(static_cast<double>(total) / back.size(), c.mean) << c.file;
        CImage again;
        ASSERT_EQ(again.Load(out.c_str()), S_OK) << c.file << ": our own reader";
        EXPECT_EQ(again.GetWidth(), 64);
        if (c.tolerance == 0) {
            for (int y = 0; y < 48; y += 7)
                for (int x = 0; x < 64; x += 5)
                    EXPECT_EQ(again.GetPixel(x, y), image.GetPixel(x, y)) << c.file;
        }
    }
    // A file at the target stays as it was unless the saved picture is complete.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        zvtest::ExpectPictureTargetsKept(dir.File(std::string("targets-") + c.file), c.file,
                                         [&](const std::string& p) { return image.Save(p.c_str(), c.format) == S_OK; });
    }
    EXPECT_EQ(image.Save(dir.File("unknown.xyz").c_str()), E_FAIL) << "an unknown extension";
    EXPECT_EQ(image.Save("/nonexistent-dir/x.png"), E_FAIL);
    CImage big;
    EXPECT_FALSE(big.Create(16385, 10, 24)) << "more than 16384 pixels a side";
    EXPECT_TRUE(big.IsNull());
}

// A file named as a picture that is none is refused at once, whichever way its path is given: a
// FIFO without a writer, an endless device, a sparse file far larger than any picture, a folder.
// Each load runs in a child of its own, so one that reads without end or throws is ended.
TEST(AfxImageFiles, FilesThatAreNoPictureAreRefusedAtOnce) {
    zvtest::TempDir dir;
    const std::string fifo = dir.File("fifo.png");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string zero = dir.File("zero.png");
    ASSERT_EQ(symlink("/dev/zero", zero.c_str()), 0);
    const std::string sparse = dir.File("sparse.png");
    const int fd = open(sparse.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, off_t{1} << 40), 0);
    close(fd);
    const std::string folder = dir.File("folder.png");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    for (const std::string& path : {fifo, zero, sparse, folder}) {
        for (const bool wide : {false, true}) {
            SCOPED_TRACE(path + (wide ? " (wide)" : ""));
            const pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                CImage image;
                const HRESULT r = wide ? image.Load(ZVUtf8ToWide(path).c_str()) : image.Load(path.c_str());
                _exit(r == S_OK ? 1 : FAILED(r) ? 2 : 3);
            }
            int status = 0;
            pid_t done = 0;
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while ((done = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (done == 0) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
            }
            EXPECT_NE(done, 0) << "the load was still running after 10 s";
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << "status " << status;
        }
    }
}

// A stream whose end it claims far past the bytes it holds: memory is taken for what is read, so
// a small picture loads under an address-space limit far below the claimed length.
TEST(AfxImageFiles, AStreamsClaimedLengthTakesNoMemory) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer reserves more address space than any limit the test could set";
#else
    struct Claiming : IStream {
        std::string bytes;
        size_t pos = 0;
        ULONG AddRef() override { return 1; }
        ULONG Release() override { return 1; }
        HRESULT Read(void* pv, ULONG cb, ULONG* got) override {
            const size_t n = std::min<size_t>(cb, bytes.size() - pos);
            memcpy(pv, bytes.data() + pos, n);
            pos += n;
            if (got) *got = static_cast<ULONG>(n);
            return S_OK;
        }
        HRESULT Write(const void*, ULONG, ULONG*) override { return E_FAIL; }
        HRESULT Seek(LONGLONG move, DWORD origin, ULONGLONG* at) override {
            if (origin == 2) {
                pos = bytes.size();
                if (at) *at = 1ull << 30;
                return S_OK;
            }
            pos = origin == 0 ? static_cast<size_t>(move) : pos + static_cast<size_t>(move);
            if (at) *at = pos;
            return S_OK;
        }
    };
    zvtest::TempDir dir;
    ASSERT_EQ(zvtest::RunProcess({"convert", "-size", "16x16", "xc:red", dir.File("small.png")}).exitCode, 0);
    Claiming stream;
    stream.bytes = zvtest::ReadFile(dir.File("small.png"));
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The address space in use now and 256 MiB more: far below the claimed GiB.
        long pages = 0;
        if (FILE* f = fopen("/proc/self/statm", "r")) {
            if (fscanf(f, "%ld", &pages) != 1) pages = 0;
            fclose(f);
        }
        rlimit r{};
        r.rlim_cur = r.rlim_max = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + (256u << 20);
        if (pages == 0 || setrlimit(RLIMIT_AS, &r) != 0) _exit(3);
        CImage image;
        const HRESULT hr = image.Load(&stream);
        _exit(hr == S_OK && image.GetWidth() == 16 ? 0 : hr == E_OUTOFMEMORY ? 1 : 2);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: out of memory, 2: not loaded, 3: no limit set";
#endif
}

}  // namespace
