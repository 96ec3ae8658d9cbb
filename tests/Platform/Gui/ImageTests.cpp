// Pictures: JPEG, PNG and BMP made by ImageMagick load as ImageMagick reads them; saves read back;
// oversized and broken files are refused; resources load from res/ beside the module.
#include "DrawTestSupport.h"
#include "ZVGdiPlus.h"

#include "ZVWin32CodePage.h"
#include "ZVWin32Module.h"
#include "zv_test_support.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace guitest;

namespace {

class ImageTest : public GuiTest {};

struct Loaded {
    int result = -1;
    int w = 0, h = 0;
    BOOL alpha = FALSE;
    std::vector<uint32_t> px;  // premultiplied
};

Loaded LoadFile(const std::string& path) {
    const std::string bytes = zvtest::ReadFile(path);
    Loaded l;
    DWORD* px = nullptr;
    l.result = ZVGui_DecodeImage(bytes.data(), bytes.size(), &l.w, &l.h, &l.alpha, &px);
    if (px) l.px.assign(px, px + static_cast<size_t>(l.w) * l.h);
    ZVGui_FreeImage(px);
    return l;
}

// Largest channel difference between our pixels (straight colour) and ImageMagick's bytes.
int MaxDiff(const Loaded& l, const std::vector<uint8_t>& im, int channels) {
    int worst = 0;
    for (size_t i = 0; i < l.px.size(); ++i) {
        const uint32_t v = l.px[i];
        const int a = static_cast<int>(v >> 24);
        int c[4] = {static_cast<int>((v >> 16) & 0xFF), static_cast<int>((v >> 8) & 0xFF),
                    static_cast<int>(v & 0xFF), a};
        if (channels == 4 && a == 0) {
            worst = std::max(worst, std::abs(im[i * 4 + 3]));  // colour of a transparent pixel is undefined
            continue;
        }
        for (int k = 0; k < 3; ++k) {
            int straight = (a && a != 255) ? (c[k] * 255 + a / 2) / a : c[k];
            // Premultiplying rounds: the straight value is known within 255 / alpha.
            const int slack = (a && a != 255) ? 255 / a + 1 : 0;
            const int d = std::abs(straight - im[i * channels + k]);
            worst = std::max(worst, std::max(0, d - slack));
        }
        if (channels == 4) worst = std::max(worst, std::abs(a - im[i * 4 + 3]));
    }
    return worst;
}

std::string MakeSource(const zvtest::TempDir& dir) {
    const std::string src = dir.File("source.png");
    const auto r =
        zvtest::RunProcess({"convert", "-size", "64x48", "-seed", "7", "plasma:", "-depth", "8", src});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return src;
}

TEST_F(ImageTest, PicturesFromImageMagickLoadAsImageMagickReadsThem) {
    zvtest::TempDir dir;
    const std::string src = MakeSource(dir);
    struct Case {
        const char* file;
        std::vector<std::string> args;  // between the source and the output
        const char* prefix;
        int channels;
        int tolerance;
    };
    const Case cases[] = {
        {"p.jpg", {"-quality", "90"}, "", 3, 2},
        {"p.png", {}, "", 3, 0},
        {"p24.bmp", {"-type", "TrueColor"}, "BMP3:", 3, 0},
        {"alpha.png", {"-alpha", "set", "-channel", "A", "-fx", "(i%8)/7", "+channel"}, "", 4, 0},
        {"alpha32.bmp", {"-alpha", "set", "-channel", "A", "-fx", "j/47", "+channel"}, "", 4, 0},
    };
    for (const Case& c : cases) {
        const std::string out = dir.File(c.file);
        std::vector<std::string> argv{"convert", src};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        argv.push_back(std::string(c.prefix) + out);
        ASSERT_EQ(zvtest::RunProcess(argv).exitCode, 0) << c.file;
        const Loaded l = LoadFile(out);
        ASSERT_EQ(l.result, ZVGUI_IMAGE_OK) << c.file;
        ASSERT_EQ(l.w, 64) << c.file;
        ASSERT_EQ(l.h, 48) << c.file;
        EXPECT_EQ(l.alpha != FALSE, c.channels == 4) << c.file;
        const auto im =
            zvtest::RunProcess({"convert", out, "-depth", "8", c.channels == 4 ? "rgba:-" : "rgb:-"});
        ASSERT_EQ(im.out.size(), static_cast<size_t>(64 * 48 * c.channels)) << c.file;
        const std::vector<uint8_t> bytes(im.out.begin(), im.out.end());
        EXPECT_LE(MaxDiff(l, bytes, c.channels), c.tolerance) << c.file;
    }
}

TEST_F(ImageTest, OversizedAndBrokenFilesAreRefused) {
    zvtest::TempDir dir;
    // ImageMagick's own limits stop below 16384: the oversized headers are patched in.
    ASSERT_EQ(zvtest::RunProcess({"convert", "-size", "2x2", "xc:red", dir.File("small.png")}).exitCode, 0);
    ASSERT_EQ(
        zvtest::RunProcess({"convert", "-size", "2x2", "xc:red", "BMP3:" + dir.File("small.bmp")}).exitCode,
        0);
    ASSERT_EQ(zvtest::RunProcess({"convert", "-size", "40x40", "xc:blue", dir.File("ok.jpg")}).exitCode, 0);
    auto patched = [&](const std::string& from, const std::string& to, size_t at, const std::string& value) {
        std::string bytes = zvtest::ReadFile(dir.File(from));
        bytes.replace(at, value.size(), value);
        zvtest::WriteFile(dir.File(to), bytes);
    };
    patched("small.png", "wide.png", 16, std::string("\x00\x00\x40\x01", 4));  // IHDR width 16385
    patched("small.png", "edge.png", 16, std::string("\x00\x00\x40\x00", 4));  // 16384: passes the size check
    patched("small.bmp", "tall.bmp", 22, std::string("\x01\x40\x00\x00", 4));  // height 16385
    const std::string jpeg = zvtest::ReadFile(dir.File("ok.jpg"));
    zvtest::WriteFile(dir.File("cut.jpg"), jpeg.substr(0, 20));
    zvtest::WriteFile(dir.File("noise.bin"), std::string("\x01\x02\x03\x04 not a picture"));
    const std::string png = zvtest::ReadFile(dir.File("small.png"));
    zvtest::WriteFile(dir.File("cut.png"), png.substr(0, png.size() - 20));
    struct Case {
        const char* file;
        int result;
    };
    const Case cases[] = {
        {"wide.png", ZVGUI_IMAGE_TOO_LARGE},
        {"tall.bmp", ZVGUI_IMAGE_TOO_LARGE},
        {"small.png", ZVGUI_IMAGE_OK},
        {"edge.png", ZVGUI_IMAGE_CORRUPT},  // allowed by size, refused as 2 x 2 data claiming 16384 x 2
        {"cut.jpg", ZVGUI_IMAGE_CORRUPT},
        {"cut.png", ZVGUI_IMAGE_CORRUPT},
        {"noise.bin", ZVGUI_IMAGE_UNKNOWN_FORMAT},
    };
    for (const Case& c : cases) EXPECT_EQ(LoadFile(dir.File(c.file)).result, c.result) << c.file;
    Gdiplus::Image wide(ZVUtf8ToWide(dir.File("wide.png")).c_str());
    EXPECT_NE(wide.GetLastStatus(), Gdiplus::Ok);
    EXPECT_EQ(wide.GetWidth(), 0u);
}

// A grey progressive JPEG of tests/support/progressive_jpeg.py: `scans` scans in a legal order, or
// one AC scan repeated.
std::string ProgressiveJpeg(const zvtest::TempDir& dir, const std::string& name, int width, int height, int scans,
                            bool repeat = false) {
    const std::string path = dir.File(name);
    std::vector<std::string> argv{zvtest::Python(), zvtest::SourceDir() + "/tests/support/progressive_jpeg.py", path,
                                  std::to_string(width), std::to_string(height), std::to_string(scans)};
    if (repeat) argv.push_back("--repeat");
    const auto r = zvtest::RunProcess(argv);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return path;
}

// JPEGs a hostile sender makes to hold the decoder: more progressive scans than libjpeg-turbo's
// limit for them (500), and data the decoder can only warn about, are refused; djpeg judges the
// same files with its -maxscans and -strict.
TEST_F(ImageTest, JpegsOfTooManyScansOrWithWarningsAreRefused) {
    zvtest::TempDir dir;
    ASSERT_EQ(zvtest::RunProcess({"convert", "-size", "64x64", "plasma:", "-quality", "90", dir.File("ok.jpg")}).exitCode,
              0);
    const std::string jpeg = zvtest::ReadFile(dir.File("ok.jpg"));
    zvtest::WriteFile(dir.File("short.jpg"), jpeg.substr(0, jpeg.size() * 2 / 3));  // headers whole, data cut
    struct Case {
        std::string path;
        bool djpegStrict;  // djpeg -strict -maxscans 500 takes it
        int result;
    } cases[] = {
        {dir.File("ok.jpg"), true, ZVGUI_IMAGE_OK},
        {ProgressiveJpeg(dir, "s500.jpg", 256, 256, 500), true, ZVGUI_IMAGE_OK},
        {ProgressiveJpeg(dir, "s501.jpg", 256, 256, 501), false, ZVGUI_IMAGE_CORRUPT},
        {ProgressiveJpeg(dir, "repeat.jpg", 256, 256, 2000, true), false, ZVGUI_IMAGE_CORRUPT},
        {dir.File("short.jpg"), false, ZVGUI_IMAGE_CORRUPT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const auto djpeg = zvtest::RunProcess({"djpeg", "-strict", "-maxscans", "500", "-outfile", "/dev/null", c.path});
        EXPECT_EQ(djpeg.exitCode == 0, c.djpegStrict) << djpeg.err;
        const Loaded l = LoadFile(c.path);
        EXPECT_EQ(l.result, c.result);
        if (c.result == ZVGUI_IMAGE_OK) {
            EXPECT_EQ(l.px.size(), static_cast<size_t>(l.w) * l.h);
        }
        // The size alone comes from the headers, whatever the scans hold.
        const std::string bytes = zvtest::ReadFile(c.path);
        int w = 0, h = 0;
        EXPECT_EQ(ZVGui_ImageSize(bytes.data(), bytes.size(), &w, &h), ZVGUI_IMAGE_OK);
    }
}

// A legal picture that still takes long (490 scans over 8000 x 8000 pixels: seconds of work) ends
// at the decoding limit of the thread that decodes it; other threads keep their own.
TEST_F(ImageTest, DecodingEndsAtTheThreadsLimit) {
    zvtest::TempDir dir;
    const std::string slow = zvtest::ReadFile(ProgressiveJpeg(dir, "slow.jpg", 8000, 8000, 490));
    const std::string quick = zvtest::ReadFile(ProgressiveJpeg(dir, "quick.jpg", 64, 64, 10));
    auto decode = [](const std::string& bytes) {
        int w = 0, h = 0;
        DWORD* px = nullptr;
        const int r = ZVGui_DecodeImage(bytes.data(), bytes.size(), &w, &h, nullptr, &px);
        ZVGui_FreeImage(px);
        return r;
    };
    ZVGui_LimitImageDecoding(500);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(decode(slow), ZVGUI_IMAGE_TOO_SLOW);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    // The limit has run out: no decode on this thread starts, the size alone is still read.
    EXPECT_EQ(decode(quick), ZVGUI_IMAGE_TOO_SLOW);
    int w = 0, h = 0;
    EXPECT_EQ(ZVGui_ImageSize(slow.data(), slow.size(), &w, &h), ZVGUI_IMAGE_OK);
    EXPECT_EQ(w, 8000);
    int other = -1;
    std::thread([&] { other = decode(quick); }).join();
    EXPECT_EQ(other, ZVGUI_IMAGE_OK);
    ZVGui_LimitImageDecoding(0);
    EXPECT_EQ(decode(quick), ZVGUI_IMAGE_OK);
}

// What one decode did in a process of its own: its result, the processor time it took and how far
// it raised the process's peak resident memory.
struct Bounded {
    int result = -1;
    long long cpuMs = -1;
    long long grewKiB = -1;
};

long long CpuMs(const rusage& r) {
    return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1000LL + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1000;
}

// `setUp` runs in the child before its processor time and peak memory are taken.
Bounded RunInChild(const std::function<int()>& work, DWORD limitMs, const std::function<void()>& setUp = {}) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        if (setUp) setUp();
        rusage before{};
        getrusage(RUSAGE_SELF, &before);
        ZVGui_LimitImageDecoding(limitMs);
        Bounded b;
        b.result = work();
        rusage after{};
        getrusage(RUSAGE_SELF, &after);
        b.cpuMs = CpuMs(after) - CpuMs(before);
        b.grewKiB = after.ru_maxrss - before.ru_maxrss;
        const bool sent = write(fds[1], &b, sizeof(b)) == static_cast<ssize_t>(sizeof(b));
        _exit(sent ? 0 : 1);
    }
    close(fds[1]);
    Bounded b;
    if (pid > 0 && read(fds[0], &b, sizeof(b)) != static_cast<ssize_t>(sizeof(b))) b = Bounded{};
    close(fds[0]);
    if (pid > 0) waitpid(pid, nullptr, 0);
    return b;
}

// Processor time a decode may take past its limit. The limit runs on the clock, so on a busy machine
// a decode reaches it having had little of the processor; what it did on its own counts here, not
// the time others took the processor away. The address sanitizer's allocator fills a new block
// itself, a second and more for 256 MiB, and the thread sanitizer keeps books on a block as large.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr long long kChildSlackMs = 8000;
#else
constexpr long long kChildSlackMs = 3000;
#endif

// The child's decode ended with `result` within its limit's worth of processor time (plus slack),
// its peak memory grown by at most maxGrowthKiB (not checked when negative).
void ExpectBounded(const Bounded& b, int result, DWORD limitMs, long long maxGrowthKiB) {
    EXPECT_EQ(b.result, result);
    EXPECT_GE(b.cpuMs, 0);
    EXPECT_LE(b.cpuMs, limitMs + kChildSlackMs);
    EXPECT_GE(b.grewKiB, 0);
    if (maxGrowthKiB >= 0) {
        EXPECT_LE(b.grewKiB, maxGrowthKiB);
    }
}

// The file's bytes as a caller holding them in memory passes them, mapped by the child and all read
// once before the decode is measured. A copy on the heap instead (up to 96 MB) takes tens of
// seconds a file under the thread sanitizer on a busy machine.
Bounded DecodeInChild(const std::string& path, DWORD limitMs, bool intoBitmap) {
    const void* bytes = MAP_FAILED;
    size_t size = 0;
    return RunInChild(
        [&] {
            if (bytes == MAP_FAILED) return -1;
            int w = 0, h = 0;
            DWORD* px = nullptr;
            HBITMAP bm = nullptr;
            return intoBitmap ? ZVGui_DecodeImageBitmap(bytes, size, &w, &h, nullptr, &bm, nullptr)
                              : ZVGui_DecodeImage(bytes, size, &w, &h, nullptr, &px);
        },
        limitMs,
        [&] {
            const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
            struct stat st {};
            if (fd < 0 || fstat(fd, &st) != 0 || st.st_size <= 0) return;
            size = static_cast<size_t>(st.st_size);
            // Populated: resident before the decode begins, as bytes in memory are.
            bytes = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
            close(fd);
        });
}

// Pictures of every format the loader takes, few bytes (or plain bytes) for many pixels, each
// decoded under a short limit: each ends with ZVGUI_IMAGE_TOO_SLOW soon after the limit, having
// touched little of its pixel memory; sizes past the bound take none.
TEST(ImageBounds, EveryFormatEndsAtTheLimitWithinItsMemory) {
    zvtest::TempDir dir;
    const auto made = zvtest::RunProcess(
        {zvtest::Python(), zvtest::SourceDir() + "/tests/Platform/Gui/hostile_pictures.py", dir.path()});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    ASSERT_EQ(
        zvtest::RunProcess({"convert", "-size", "8000x8000", "xc:gray50", "-quality", "30", dir.File("flat.jpg")})
            .exitCode,
        0);
    ProgressiveJpeg(dir, "scans.jpg", 8000, 8000, 490);
    std::string wide = zvtest::ReadFile(dir.File("flat.png"));
    wide.replace(16, 4, std::string("\x00\x00\x40\x01", 4));  // 16385 wide
    zvtest::WriteFile(dir.File("wide.png"), wide);
    constexpr DWORD kLimitMs = 10;
    // Every one of these takes many seconds without a limit (the memory bound catches a buffer
    // filled before the first row).
    // Of 64 to 256 MiB of pixels. The thread sanitizer keeps books of its own on a block as large.
#if defined(__SANITIZE_THREAD__)
    constexpr long long kMaxGrowthKiB = 192 * 1024;
#else
    constexpr long long kMaxGrowthKiB = 96 * 1024;
#endif
    const struct {
        const char* file;
        int result;
    } cases[] = {
        {"flat.jpg", ZVGUI_IMAGE_TOO_SLOW},  {"scans.jpg", ZVGUI_IMAGE_TOO_SLOW},
        {"flat.png", ZVGUI_IMAGE_TOO_SLOW},  {"adam7.png", ZVGUI_IMAGE_TOO_SLOW},
        {"flat-png.ico", ZVGUI_IMAGE_TOO_SLOW}, {"flat24.bmp", ZVGUI_IMAGE_TOO_SLOW},
        {"flat32.ico", ZVGUI_IMAGE_TOO_SLOW}, {"wide.png", ZVGUI_IMAGE_TOO_LARGE},
    };
    for (const auto& c : cases) {
        // Into pixels of its own, and straight into the bitmap that will show it.
        for (bool intoBitmap : {false, true}) {
            SCOPED_TRACE(std::string(c.file) + (intoBitmap ? " into a bitmap" : ""));
            // A size past the bound is refused by its header, whatever time is left: under a short
            // limit a slow start (a sanitizer's forked child) could end it as too slow first.
            const DWORD limitMs = c.result == ZVGUI_IMAGE_TOO_LARGE ? 60000 : kLimitMs;
            long long maxGrowthKiB = kMaxGrowthKiB;
#if defined(__SANITIZE_THREAD__)
            // The thread sanitizer's books on a mapped surface this large outgrow the picture
            // itself; the plain and address builds check the bitmap's memory.
            if (intoBitmap) maxGrowthKiB = -1;
#endif
            ExpectBounded(DecodeInChild(dir.File(c.file), limitMs, intoBitmap), c.result,
                          kLimitMs, maxGrowthKiB);
        }
    }
}

// A small picture at the head of a sparse 1 GiB file: reading the file is part of the decode, so
// every file loader ends soon after a short limit, holding only what it read by then.
TEST(ImageBounds, AHugeFileEndsAtTheLimitWhileRead) {
    zvtest::TempDir dir;
    const std::string path = dir.File("sparse.png");
    ASSERT_EQ(zvtest::RunProcess({"convert", "-size", "16x16", "xc:red", path}).exitCode, 0);
    ASSERT_EQ(truncate(path.c_str(), 1LL << 30), 0);
    constexpr DWORD kLimitMs = 10;
    constexpr long long kMaxGrowthKiB = 256 * 1024;
    const std::wstring wide = ZVUtf8ToWide(path);
    const struct {
        const char* name;
        std::function<int()> load;
    } loads[] = {
        {"DecodeImageFile",
         [&] {
             int w = 0, h = 0;
             DWORD* px = nullptr;
             return ZVGui_DecodeImageFile(path.c_str(), &w, &h, nullptr, &px);
         }},
        {"DecodeImageFileBitmap",
         [&] {
             int w = 0, h = 0;
             HBITMAP bm = nullptr;
             return ZVGui_DecodeImageFileBitmap(path.c_str(), &w, &h, nullptr, &bm, nullptr);
         }},
        {"LoadImage",
         [&] {
             return LoadImageW(nullptr, wide.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE) ? ZVGUI_IMAGE_OK
                                                                                          : ZVGUI_IMAGE_TOO_SLOW;
         }},
        {"GDI+",
         [&] {
             return Gdiplus::Image(wide.c_str()).GetLastStatus() == Gdiplus::Ok ? ZVGUI_IMAGE_OK
                                                                                 : ZVGUI_IMAGE_TOO_SLOW;
         }},
    };
    for (const auto& l : loads) {
        SCOPED_TRACE(l.name);
        ExpectBounded(RunInChild(l.load, kLimitMs), ZVGUI_IMAGE_TOO_SLOW, kLimitMs, kMaxGrowthKiB);
    }
}

// A picture file is opened once without waiting: a FIFO named as a picture fails at once for
// LoadImage and GDI+ instead of waiting for a writer.
TEST(ImageFiles, AFifoIsNoPictureAndHoldsNoCaller) {
    zvtest::TempDir dir;
    const std::string fifo = dir.File("fifo.bmp");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::wstring wide = ZVUtf8ToWide(fifo);
    const std::function<bool()> loads[] = {
        [&] { return LoadImageW(nullptr, wide.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE) != nullptr; },
        [&] { return Gdiplus::Image(wide.c_str()).GetLastStatus() == Gdiplus::Ok; },
    };
    for (const auto& load : loads) {
        std::atomic<int> state{0};  // 1 loaded, 2 refused
        std::thread t([&] { state = load() ? 1 : 2; });
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (state == 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const bool held = state == 0;
        // Let a reader waiting in its open through, so the thread ends either way.
        while (state == 0) {
            const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        t.join();
        EXPECT_FALSE(held) << "the load waited for a writer";
        EXPECT_EQ(state, 2);
    }
}

// Files put in res/ beside the test program, removed again.
class Resources {
public:
    explicit Resources(const std::string& folder) : dir_(folder + "/res") {
        zvtest::RunProcess({"mkdir", "-p", dir_});
    }
    ~Resources() {
        for (const auto& f : files_) remove(f.c_str());
        rmdir(dir_.c_str());
    }
    std::string Add(const std::string& name, const std::vector<std::string>& convertArgs) {
        const std::string path = dir_ + "/" + name;
        std::vector<std::string> argv{"convert"};
        argv.insert(argv.end(), convertArgs.begin(), convertArgs.end());
        argv.push_back((name.size() > 4 && name.substr(name.size() - 4) == ".bmp" ? "BMP3:" : "") + path);
        EXPECT_EQ(zvtest::RunProcess(argv).exitCode, 0) << name;
        files_.push_back(path);
        return path;
    }

private:
    std::string dir_;
    std::vector<std::string> files_;
};

TEST_F(ImageTest, ResourcesLoadFromResBesideTheModule) {
    HINSTANCE self = ZVGuiThisModule();
    Resources res(ZVGetModuleFolder(reinterpret_cast<const void*>(&ZVGuiThisModule)));
    const std::string pngPath = res.Add("9101.png", {"-size", "20x10", "xc:#336699"});
    res.Add("9102.bmp", {"-size", "8x6", "xc:#FF8000"});
    res.Add("9103.png", {"-size", "16x16", "xc:none", "-fill", "red", "-draw", "rectangle 4,4 11,11"});

    // The PNG resource the way a library loads it into a GDI+ image: through a global block.
    HRSRC info = FindResourceW(self, MAKEINTRESOURCEW(9101), L"PNG");
    ASSERT_TRUE(info);
    const DWORD size = SizeofResource(self, info);
    const void* data = LockResource(LoadResource(self, info));
    ASSERT_TRUE(data);
    EXPECT_EQ(std::string(static_cast<const char*>(data), size), zvtest::ReadFile(pngPath));
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
    memcpy(GlobalLock(block), data, size);
    GlobalUnlock(block);
    IStream* stream = nullptr;
    ASSERT_EQ(CreateStreamOnHGlobal(block, TRUE, &stream), S_OK);
    Gdiplus::Image* image = Gdiplus::Image::FromStream(stream);
    stream->Release();
    ASSERT_EQ(image->GetLastStatus(), Gdiplus::Ok);
    EXPECT_EQ(image->GetWidth(), 20u);
    EXPECT_EQ(image->GetHeight(), 10u);
    delete image;

    HBITMAP bm = LoadBitmapW(self, MAKEINTRESOURCEW(9102));
    ASSERT_TRUE(bm);
    BITMAP b{};
    ASSERT_EQ(GetObjectW(bm, sizeof(b), &b), static_cast<int>(sizeof(b)));
    EXPECT_EQ(b.bmWidth, 8);
    EXPECT_EQ(b.bmHeight, 6);
    HDC mem = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(mem, bm);
    EXPECT_EQ(GetPixel(mem, 3, 3), RGB(0xFF, 0x80, 0x00));
    SelectObject(mem, old);

    HICON icon = LoadIconW(self, MAKEINTRESOURCEW(9103));
    ASSERT_TRUE(icon);
    RECT all{0, 0, 1, 1};
    HBITMAP canvas = CreateCompatibleBitmap(nullptr, 16, 16);
    SelectObject(mem, canvas);
    all = RECT{0, 0, 16, 16};
    FillRect(mem, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    ASSERT_TRUE(DrawIconEx(mem, 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL));
    EXPECT_EQ(GetPixel(mem, 8, 8), RGB(255, 0, 0)) << "the icon's picture";
    EXPECT_EQ(GetPixel(mem, 1, 1), RGB(255, 255, 255)) << "its transparent part";
    SelectObject(mem, old);
    DeleteDC(mem);
    DeleteObject(canvas);
    DeleteObject(bm);

    EXPECT_EQ(FindResourceW(self, MAKEINTRESOURCEW(9199), L"PNG"), nullptr) << "a missing resource";
    EXPECT_EQ(LoadBitmapW(self, MAKEINTRESOURCEW(9199)), nullptr);
    EXPECT_EQ(LoadIconW(self, MAKEINTRESOURCEW(9199)), nullptr);
}

}  // namespace
