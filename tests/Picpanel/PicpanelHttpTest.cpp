// Pictures from python's http.server on 127.0.0.1: shown, stored byte for byte in a private file
// of the temporary folder, failures told to the user, oversized bodies cut off, and two viewers
// downloading at once on two GUI threads.
#include "AnnouncedLength.h"
#include "ImageDownload.h"
#include "PicpanelTestSupport.h"

#include "ZVWin32Base.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <filesystem>
#include <mutex>
#include <latch>
#include <thread>

using namespace picpanel_test;

namespace {

constexpr uint64_t kCap = 64ull * 1024 * 1024;

class PicpanelHttp : public ViewerTest {
protected:
    void SetUp() override {
        ViewerTest::SetUp();
        served_ = dir_->File("served");
        mkdir(served_.c_str(), 0755);
    }
    void TearDown() override {
        PicpanelTest_SetDownloadDeadline(0);
        server_.Stop();
        ViewerTest::TearDown();
    }
    // python3 -m http.server on port 0 over the served folder; its port from its first line.
    void StartServer() {
        ASSERT_TRUE(server_.Start(
            {zvtest::Python(), "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory", served_},
            {"PYTHONUNBUFFERED=1"}));
        std::string line;
        ASSERT_TRUE(server_.ReadLine(line, zvtest::kPeerStartMs));
        const size_t at = line.find(" port ");
        ASSERT_NE(at, std::string::npos) << line;
        port_ = atoi(line.c_str() + at + 6);
        ASSERT_GT(port_, 0) << line;
    }
    std::string Url(const std::string& name) const {
        return "http://127.0.0.1:" + std::to_string(port_) + "/" + name;
    }
    std::string Served(const std::string& name) const { return served_ + "/" + name; }
    // The private download files in the temporary folder.
    std::vector<std::string> Downloads() const {
        std::vector<std::string> out;
        if (DIR* d = opendir(dir_->path().c_str())) {
            while (dirent* e = readdir(d)) {
                if (std::string(e->d_name).rfind("picpanel-", 0) == 0) out.push_back(dir_->File(e->d_name));
            }
            closedir(d);
        }
        return out;
    }

    std::string served_;
    zvtest::ChildProcess server_;
    int port_ = 0;
};

// A port on 127.0.0.1 that nothing listens on.
int ClosedPort() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    socklen_t len = sizeof(a);
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    close(s);
    return ntohs(a.sin_port);
}

// A JPEG padded with zeros to the size (the decoder stops at its end).
void PaddedJpeg(const std::string& jpeg, const std::string& path, uint64_t size) {
    std::filesystem::copy_file(jpeg, path, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::resize_file(path, size);
}

}  // namespace

TEST_F(PicpanelHttp, DownloadShowsThePictureAndKeepsItsBytes) {
    StartServer();
    MakePicture(Served("pic.jpg"), 640, 360, "testsrc");
    std::string blob(3000, '\0');
    for (size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<char>(i * 7 + 3);
    zvtest::WriteFile(Served("blob.bin"), blob);
    HWND host = MakeHost();

    ASSERT_EQ(ZVIMG_ShowHttpImage(Url("pic.jpg").c_str(), host), ZVIMG_SHOWN);
    auto files = Downloads();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(zvtest::RunProcess({"cmp", files[0], Served("pic.jpg")}).exitCode, 0) << "the stored file";
    struct stat st {};
    stat(files[0].c_str(), &st);
    EXPECT_EQ(st.st_mode & 077, 0u) << "only its owner may read it";
    EXPECT_EQ(ProbeSize(Saved(host, "shown.png")), std::make_pair(640, 360));

    // 3000 bytes that are no picture: stored whole, replacing the last download, and not shown.
    EXPECT_EQ(ZVIMG_ShowHttpImage(Url("blob.bin").c_str(), host), ZVIMG_FAILED);
    files = Downloads();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(zvtest::ReadFile(files[0]), blob);
    EXPECT_EQ(ZVIMG_SaveImage(dir_->File("none.png").c_str(), host), ZVIMG_FAILED) << "the viewer is empty";
    EXPECT_EQ(ZVGui_GetModalLogCount(), 0) << "no message box";

    ASSERT_EQ(ZVIMG_DestroyWnd(host), ZVIMG_OK);
    EXPECT_TRUE(Downloads().empty()) << "the viewer takes its file with it";
}

TEST_F(PicpanelHttp, FailedDownloadsGiveOneAndTellTheUser) {
    StartServer();
    const std::string jpeg = dir_->File("small.jpg");
    MakePicture(jpeg, 320, 240, "testsrc");
    PaddedJpeg(jpeg, Served("cap.jpg"), kCap);
    PaddedJpeg(jpeg, Served("over.jpg"), kCap + 1);
    const std::string openFailed = "打开图像URL失败, 请重新刷新页面!";
    const std::string missingTmp = dir_->File("no-such-folder");
    struct Case {
        const char* what;
        std::string url;
        std::string tmp;  // TMPDIR for the case, else the test's folder
        int result;
        std::string box;  // the message box's text, else none
    } cases[] = {
        {"exactly the largest size", Url("cap.jpg"), "", ZVIMG_SHOWN, ""},
        {"not found", Url("missing.jpg"), "", ZVIMG_FAILED, openFailed},
        {"connection refused", "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/p.jpg", "",
         ZVIMG_FAILED, openFailed},
        {"not an http address", "file:///etc/hostname", "", ZVIMG_FAILED, openFailed},
        {"no temporary folder", Url("cap.jpg"), missingTmp, ZVIMG_FAILED,
         "创建文件失败:" + missingTmp + "/picpanel-XXXXXX"},
        {"one byte too large: cut off", Url("over.jpg"), "", ZVIMG_FAILED, ""},
    };
    HWND host = MakeHost();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZVGui_ClearModalLog();
        if (!c.tmp.empty()) setenv("TMPDIR", c.tmp.c_str(), 1);
        EXPECT_EQ(ZVIMG_ShowHttpImage(c.url.c_str(), host), c.result);
        setenv("TMPDIR", dir_->path().c_str(), 1);
        const auto log = ModalLog();
        if (c.box.empty()) {
            EXPECT_TRUE(log.empty());
        } else {
            ASSERT_EQ(log.size(), 1u);
            EXPECT_EQ(log[0].first, ZVGUI_MODAL_MESSAGEBOX);
            EXPECT_EQ(log[0].second, c.box);
        }
        if (c.result != ZVIMG_SHOWN) {
            EXPECT_TRUE(Downloads().empty()) << "no file left behind";
        }
    }
}

// Each thread makes its host and viewer and downloads its own picture while the other does.
TEST_F(PicpanelHttp, TwoViewersDownloadingAtOnceKeepTheirOwnPictures) {
    StartServer();
    MakePicture(Served("red.png"), 320, 200, "color=c=red");
    MakePicture(Served("blue.png"), 200, 320, "color=c=blue");
    struct Side {
        std::string url, saved;
        int created = -1, shown = -1, save = -1;
    } sides[2] = {{Url("red.png"), dir_->File("red-saved.png")},
                  {Url("blue.png"), dir_->File("blue-saved.png")}};
    std::latch ready(2);
    auto run = [&ready](Side* s, int x) {
        HWND host = guitest::MakeWindow(WS_POPUP | WS_VISIBLE, x, 100, 400, 300);
        s->created = ZVIMG_CreateWnd(host);
        ZVGui_PumpMessages();
        ready.arrive_and_wait();
        s->shown = ZVIMG_ShowHttpImage(s->url.c_str(), host);
        s->save = ZVIMG_SaveImage(s->saved.c_str(), host);
        ZVIMG_DestroyWnd(host);
        DestroyWindow(host);
        ZVGui_PumpMessages();
    };
    std::thread a(run, &sides[0], 100), b(run, &sides[1], 600);
    a.join();
    b.join();
    for (const Side& s : sides) {
        EXPECT_EQ(s.created, ZVIMG_OK);
        EXPECT_EQ(s.shown, ZVIMG_SHOWN);
        EXPECT_EQ(s.save, ZVIMG_OK);
    }
    EXPECT_EQ(ProbeSize(sides[0].saved), std::make_pair(320, 200));
    EXPECT_EQ(ProbeSize(sides[1].saved), std::make_pair(200, 320));
    EXPECT_TRUE(IsRed(ReadPicture(sides[0].saved).At(100, 100)));
    EXPECT_TRUE(Near(ReadPicture(sides[1].saved).At(100, 100), Rgb{0, 0, 255}, 10));
    EXPECT_TRUE(Downloads().empty());
}

namespace {
// Processor time of this process, all its threads, in milliseconds.
long long ProcessCpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000LL +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
}

// Processor time a show given up at a deadline of 1 s may take. The sanitizers' allocators keep
// books of their own on the pixel memory of 8000 x 8000 pictures: seconds more.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr long long kGivenUpCpuMs = 9000;
#else
constexpr long long kGivenUpCpuMs = 3000;
#endif
}  // namespace

// Legal pictures that take seconds to decode (490 progressive scans over 8000 x 8000 pixels; 8 KB
// of deflated 1-bit rows for as many) are given up at the deadline, downloaded or local alike.
TEST_F(PicpanelHttp, APictureSlowToDecodeIsGivenUpAtTheDeadline) {
    StartServer();
    const auto made = zvtest::RunProcess({zvtest::Python(), zvtest::SourceDir() + "/tests/support/progressive_jpeg.py",
                                          Served("slow.jpg"), "8000", "8000", "490"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const auto png = zvtest::RunProcess(
        {zvtest::Python(), zvtest::SourceDir() + "/tests/Platform/Gui/hostile_pictures.py", served_, "flat.png"});
    ASSERT_EQ(png.exitCode, 0) << png.err;
    HWND host = MakeHost();
    PicpanelTest_SetDownloadDeadline(1000);
    for (const char* name : {"slow.jpg", "flat.png"}) {
        for (bool download : {true, false}) {
            SCOPED_TRACE(std::string(name) + (download ? " downloaded" : " local"));
            // The deadline runs on the clock; what the show did until it gave up is counted in the
            // processor time of this process (the server is another), which a busy machine does not
            // stretch.
            const long long cpuStart = ProcessCpuMs();
            EXPECT_EQ(download ? ZVIMG_ShowHttpImage(Url(name).c_str(), host)
                               : ZVIMG_ShowLocalImage(Served(name).c_str(), host),
                      ZVIMG_FAILED);
            EXPECT_LT(ProcessCpuMs() - cpuStart, kGivenUpCpuMs) << "its decoding takes seconds";
            EXPECT_EQ(ZVIMG_SaveImage(dir_->File("none.png").c_str(), host), ZVIMG_FAILED) << "the viewer is empty";
        }
    }
    EXPECT_TRUE(ModalLog().empty());
}

// The decoding limit the host set on its own thread bounds a show call too, and is the host's again
// after it: one far off stays, one passed still refuses.
TEST_F(PicpanelHttp, TheHostsDecodingLimitIsKeptAndHeld) {
    const std::string picture = dir_->File("small.png");
    ASSERT_EQ(zvtest::RunProcess({"convert", "-size", "40x30", "xc:red", picture}).exitCode, 0);
    HWND host = MakeHost();
    const struct {
        DWORD limitMs;
        int result;
    } cases[] = {{0, ZVIMG_SHOWN}, {600000, ZVIMG_SHOWN}, {1, ZVIMG_FAILED}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limitMs);
        ZVGui_LimitImageDecoding(c.limitMs);
        DWORD left = 0;
        while (c.limitMs == 1 && ZVGui_ImageDecodingLeft(&left) && left > 0) std::this_thread::yield();
        EXPECT_EQ(ZVIMG_ShowLocalImage(picture.c_str(), host), c.result);
        EXPECT_EQ(ZVGui_ImageDecodingLeft(&left), c.limitMs ? TRUE : FALSE);
        if (c.limitMs > 1) {
            EXPECT_GT(left, c.limitMs - 60000);
            EXPECT_LE(left, c.limitMs);
        }
        if (c.limitMs == 1) {
            while (ZVGui_ImageDecodingLeft(&left) && left > 0) std::this_thread::yield();
            const std::string bytes = zvtest::ReadFile(picture);
            EXPECT_EQ(ZVGui_DecodeImage(bytes.data(), bytes.size(), nullptr, nullptr, nullptr, nullptr),
                      ZVGUI_IMAGE_TOO_SLOW)
                << "the passed limit is still the thread's";
        }
    }
    ZVGui_LimitImageDecoding(0);
}

namespace {

// Lines the library writes to the debugger output, while one exists.
class DebugLines {
public:
    DebugLines() { ZVWin32_SetDebugSink(&DebugLines::Sink, this); }
    ~DebugLines() { ZVWin32_SetDebugSink(nullptr, nullptr); }
    std::string Text() {
        std::lock_guard<std::mutex> lock(mu_);
        return text_;
    }

private:
    static void Sink(const char* text, void* user) {
        auto* self = static_cast<DebugLines*>(user);
        std::lock_guard<std::mutex> lock(self->mu_);
        self->text_ += text;
    }
    std::mutex mu_;
    std::string text_;
};

// A server that trickles, or that announces and pours far more than a picture can be.
class PicpanelHostile : public ViewerTest {
protected:
    void SetUp() override {
        ViewerTest::SetUp();
        port_ = peer_.StartServer({zvtest::Python(), zvtest::SourceDir() + "/tests/Picpanel/hostile_http.py"});
        ASSERT_GT(port_, 0);
    }
    void TearDown() override {
        PicpanelTest_SetDownloadDeadline(0);
        peer_.Stop();
        ViewerTest::TearDown();
    }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    bool NoDownloadLeft() const {
        for (const auto& e : std::filesystem::directory_iterator(dir_->path()))
            if (e.path().filename().string().rfind("picpanel-", 0) == 0) return false;
        return true;
    }

    zvtest::ChildProcess peer_;
    int port_ = 0;
};

}  // namespace

// One byte every 200 ms never lets a read wait long, but the whole download has its deadline.
TEST_F(PicpanelHostile, ATricklingServerIsGivenUpAtTheDeadline) {
    HWND host = MakeHost();
    PicpanelTest_SetDownloadDeadline(3000);
    DebugLines lines;
    EXPECT_EQ(ZVIMG_ShowHttpImage(Url("/trickle").c_str(), host), ZVIMG_FAILED);
    EXPECT_NE(lines.Text().find("took longer than 3000 ms"), std::string::npos) << lines.Text();
    EXPECT_TRUE(NoDownloadLeft());
    EXPECT_TRUE(ModalLog().empty());
}

// Redirects that each answer within 500 ms, none slow on its own, end with the whole download at
// its deadline instead of after every hop's own waits.
TEST_F(PicpanelHostile, SlowRedirectsEndAtTheDeadline) {
    HWND host = MakeHost();
    ASSERT_EQ(ZVIMG_ShowHttpImage(Url("/slow?hops=1&ms=0").c_str(), host), ZVIMG_SHOWN) << "redirects are followed";
    ZVGui_ClearModalLog();
    PicpanelTest_SetDownloadDeadline(1000);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ZVIMG_ShowHttpImage(Url("/slow?hops=8&ms=500").c_str(), host), ZVIMG_FAILED);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::milliseconds(3000)) << "the eight hops take 4 s";
    const auto log = ModalLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].second, "打开图像URL失败, 请重新刷新页面!");
    EXPECT_TRUE(NoDownloadLeft());
}

// A transfer coding that inflates 256 KiB to 256 MiB is refused before its body is read: it never
// takes the memory of what it would inflate to.
TEST_F(PicpanelHostile, ACompressedTransferIsRefusedUninflated) {
    HWND host = MakeHost();
    PicpanelTest_SetDownloadDeadline(6000);
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    EXPECT_EQ(ZVIMG_ShowHttpImage(Url("/gzip-bomb").c_str(), host), ZVIMG_FAILED);
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 32 * 1024) << "peak resident KiB grew this much";
    const auto log = ModalLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].second, "打开图像URL失败, 请重新刷新页面!");
    EXPECT_TRUE(NoDownloadLeft());
}

// The deadline setting: "Picpanel.ini" beside the library, [Download] Deadline in seconds.
TEST(PicpanelSetting, DeadlineComesFromTheIniOrIsThirtySeconds) {
    zvtest::TempDir dir;
    const struct {
        const char* ini;  // null: no file
        uint32_t ms;
    } cases[] = {{nullptr, 30000},
                 {"[Download]\nDeadline=5\n", 5000},
                 {"[Download]\nDeadline=0\n", 30000},
                 {"[Download]\nDeadline=-3\n", 30000},
                 {"[Other]\nDeadline=5\n", 30000}};
    for (const auto& c : cases) {
        if (c.ini) zvtest::WriteFile(dir.File("Picpanel.ini"), c.ini);
        EXPECT_EQ(PicpanelTest_DeadlineSetting(dir.path().c_str()), c.ms) << (c.ini ? c.ini : "no file");
    }
}

// A body announced past the size limit is refused before it is read: the server gets no further
// than what the sockets hold.
TEST_F(PicpanelHostile, AnAnnouncedLengthPastTheLimitIsRefusedUnread) {
    HWND host = MakeHost();
    DebugLines lines;
    EXPECT_EQ(ZVIMG_ShowHttpImage(Url("/huge").c_str(), host), ZVIMG_FAILED);
    std::string line;
    ASSERT_TRUE(peer_.ReadLine(line, 20000));
    ASSERT_EQ(line.rfind("sent ", 0), 0u) << line;
    EXPECT_LT(std::stoll(line.substr(5)), static_cast<long long>(kMaxDownloadBytes / 2)) << line;
    EXPECT_NE(lines.Text().find("announces 10737418240 bytes"), std::string::npos) << lines.Text();
    EXPECT_TRUE(NoDownloadLeft());
    EXPECT_TRUE(ModalLog().empty());
}

// A Content-Length text gives its number, or LLONG_MAX (refused) when a long long cannot hold it
// or it has a minus, however many digits follow: none wraps round to a length under the limit.
TEST(PicpanelAnnouncedLength, IsTheTextsNumberOrRefused) {
    const struct {
        const char* text;
        long long length;
    } cases[] = {{"5000", 5000},
                 {"10737418240", 10737418240ll},
                 {"-1", LLONG_MAX},
                 {"-18446744073709551615", LLONG_MAX},
                 {"-12071312854927752107", LLONG_MAX},
                 {"18446744073709551616", LLONG_MAX}};
    for (const auto& c : cases) EXPECT_EQ(AnnouncedLengthOfText(c.text), c.length) << c.text;
}

// A user name and password in the address never reach the log, whatever the password holds: all up
// to the address's last '@' is masked (an '@' of the path too, as "127.0.0.1:1/x" might be a
// password), and the whole authority when no host follows it.
TEST_F(PicpanelHostile, LoggedAddressesLeaveTheUserInformationOut) {
    HWND host = MakeHost();
    const std::string port = std::to_string(port_);
    const struct {
        std::string url, logged;
    } cases[] = {
        {"http://viewer:s3cret@127.0.0.1:" + port + "/huge", "http://******@127.0.0.1:" + port + "/huge"},
        {"http://viewer:s3/cret@127.0.0.1:" + port + "/huge", "http://******@127.0.0.1:" + port + "/huge"},
        {"http://viewer:s3?c#ret@127.0.0.1:" + port + "/huge", "http://******@127.0.0.1:" + port + "/huge"},
        {"http://viewer:s3cret@127.0.0.1:1/x@y", "http://******@y"},
        {"http://s3cret@127.0.0.1:1?a@b", "http://******@b"},
        {"127.0.0.1:" + port + "/s3cret@127.0.0.1:" + port + "/huge", "******@127.0.0.1:" + port + "/huge"},
        {"http://viewer:s3cret@/huge", "http://******/huge"},
    };
    for (const auto& c : cases) {
        DebugLines lines;
        ZVIMG_ShowHttpImage(c.url.c_str(), host);
        EXPECT_EQ(lines.Text().find("s3cret"), std::string::npos) << lines.Text();
        EXPECT_NE(lines.Text().find(c.logged), std::string::npos) << lines.Text();
    }
}


// A big picture that decodes quickly (flat grey, 8000 x 8000 pixels in 375 KB of JPEG): what follows
// its decoding (the bitmap, the drawing for the window) is inside the deadline too. With a deadline
// half as long again as the decoding alone takes on this machine, the call shows the picture by the
// deadline or gives it up by then with nothing of it on the screen; a small picture is shown within
// the same deadline, and the big one within a long deadline.
TEST_F(PicpanelHttp, WorkAfterDecodingEndsAtTheDeadline) {
    using std::chrono::milliseconds;
    using std::chrono::steady_clock;
    StartServer();
    MakePicture(Served("big.jpg"), 8000, 8000);
    MakePicture(Served("small.jpg"), 640, 360);
    const std::string bytes = zvtest::ReadFile(Served("big.jpg"));
    long long decodeMs = LLONG_MAX;
    for (int i = 0; i < 2; ++i) {
        const auto start = steady_clock::now();
        DWORD* px = nullptr;
        ASSERT_EQ(ZVGui_DecodeImage(bytes.data(), bytes.size(), nullptr, nullptr, nullptr, &px), ZVGUI_IMAGE_OK);
        ZVGui_FreeImage(px);
        decodeMs = std::min<long long>(
            decodeMs, std::chrono::duration_cast<milliseconds>(steady_clock::now() - start).count());
    }
    const uint32_t deadlineMs = static_cast<uint32_t>(std::clamp<long long>(decodeMs * 3 / 2, 1000, 20000));
    const milliseconds bound(deadlineMs + std::max<long long>(1000, decodeMs));
    HWND host = MakeHost();
    HWND viewer = ViewerOf(host);
    // The middle of the viewer as a person sees it.
    auto middle = [&](const std::string& name) {
        const std::string path = ArtifactDir() + "/" + name;
        EXPECT_TRUE(SaveWindowPng(viewer, path.c_str()));
        const Picture p = ReadPicture(path);
        return p.At(p.width / 2, p.height / 2);
    };
    PicpanelTest_SetDownloadDeadline(deadlineMs);
    for (bool download : {true, false}) {
        SCOPED_TRACE(std::string(download ? "downloaded" : "local") + ", deadline " + std::to_string(deadlineMs) +
                     " ms, decoding alone " + std::to_string(decodeMs) + " ms");
        ASSERT_EQ(ZVIMG_ShowLocalImage(Served("small.jpg").c_str(), host), ZVIMG_SHOWN);
        const auto start = steady_clock::now();
        const int r = download ? ZVIMG_ShowHttpImage(Url("big.jpg").c_str(), host)
                               : ZVIMG_ShowLocalImage(Served("big.jpg").c_str(), host);
        const auto took = steady_clock::now() - start;
        EXPECT_LT(took, bound) << "answered " << r << " after "
                               << std::chrono::duration_cast<milliseconds>(took).count() << " ms";
        ZVGui_PumpMessages();
        if (r == ZVIMG_SHOWN) {
            EXPECT_TRUE(IsGrey(middle("deadline-shown.png")));
        } else {
            EXPECT_EQ(r, ZVIMG_FAILED);
            EXPECT_TRUE(Near(middle("deadline-given-up.png"), Rgb{255, 255, 255}, 0)) << "nothing half drawn";
            EXPECT_EQ(ZVIMG_SaveImage(dir_->File("none.png").c_str(), host), ZVIMG_FAILED) << "the viewer is empty";
        }
    }
    MakePicture(Served("red.jpg"), 640, 360, "color=c=red");
    EXPECT_EQ(ZVIMG_ShowHttpImage(Url("red.jpg").c_str(), host), ZVIMG_SHOWN) << "in time";
    ZVGui_PumpMessages();
    EXPECT_TRUE(IsRed(middle("deadline-small.png")));
    PicpanelTest_SetDownloadDeadline(120000);
    EXPECT_EQ(ZVIMG_ShowHttpImage(Url("big.jpg").c_str(), host), ZVIMG_SHOWN);
    ZVGui_PumpMessages();
    EXPECT_TRUE(IsGrey(middle("deadline-big.png")));
    EXPECT_TRUE(ModalLog().empty());
}

// Painting a picture into a viewer of 3840 x 2160 takes long too: with deadlines across the whole
// show, a picture shown was shown by its deadline (painted included), and one given up leaves the
// viewer empty.
TEST_F(PicpanelHttp, APictureShownWasPaintedByTheDeadline) {
    using std::chrono::milliseconds;
    using std::chrono::steady_clock;
    MakePicture(Served("big.jpg"), 3840, 2160, "testsrc");
    HWND host = MakeHost(3840, 2160, 0, 0);
    HWND viewer = ViewerOf(host);
    ASSERT_EQ(ZVIMG_MoveWnd(0, 0, 3840, 2160, host), ZVIMG_OK);
    auto show = [&](long long* tookMs) {
        const auto start = steady_clock::now();
        const int r = ZVIMG_ShowLocalImage(Served("big.jpg").c_str(), host);
        *tookMs = std::chrono::duration_cast<milliseconds>(steady_clock::now() - start).count();
        return r;
    };
    PicpanelTest_SetDownloadDeadline(120000);
    long long whole = LLONG_MAX;
    for (int i = 0; i < 2; ++i) {
        long long took = 0;
        ASSERT_EQ(show(&took), ZVIMG_SHOWN);
        whole = std::min(whole, took);
    }
    // From the check that lets the picture stay to the answer: no work, but a loaded machine.
    constexpr long long kSlackMs = 150;
    for (int tenths : {3, 5, 7, 9, 11}) {
        const uint32_t deadlineMs = static_cast<uint32_t>(std::max<long long>(1, whole * tenths / 10));
        SCOPED_TRACE("deadline " + std::to_string(deadlineMs) + " ms, the whole show " + std::to_string(whole) +
                     " ms");
        PicpanelTest_SetDownloadDeadline(deadlineMs);
        long long took = 0;
        const int r = show(&took);
        if (r == ZVIMG_SHOWN) {
            EXPECT_LE(took, deadlineMs + kSlackMs) << "shown after " << took << " ms";
        } else {
            EXPECT_EQ(r, ZVIMG_FAILED);
            ZVGui_PumpMessages();
            const std::string path = ArtifactDir() + "/painted-given-up.png";
            ASSERT_TRUE(SaveWindowPng(viewer, path.c_str()));
            EXPECT_TRUE(Near(MiddleOf(path), Rgb{255, 255, 255}, 0)) << "nothing of it painted";
            EXPECT_EQ(ZVIMG_SaveImage(dir_->File("none.png").c_str(), host), ZVIMG_FAILED) << "the viewer is empty";
        }
    }
    PicpanelTest_SetDownloadDeadline(0);
}
