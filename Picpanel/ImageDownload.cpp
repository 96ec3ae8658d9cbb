// The download: a GET through the Internet library, read 1024 bytes at a time into a file that
// only this process can have made (mkstemp), so no other process can swap the picture. The whole
// download has a deadline, and a body announced or grown past the size limit is refused.
#include "ImageDownload.h"

#include "AnnouncedLength.h"
#include "PicpanelApp.h"
#include "WinINet.h"

#include "ZVIni.h"
#include "ZVUrlMask.h"
#include "ZVWin32Base.h"
#include "ZVWin32CodePage.h"
#include "ZVWin32Module.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<uint32_t> g_testDeadlineMs{0};

// Closes an Internet handle when it goes.
struct InternetHandle {
    explicit InternetHandle(HINTERNET h) : h(h) {}
    ~InternetHandle() {
        if (h) InternetCloseHandle(h);
    }
    InternetHandle(const InternetHandle&) = delete;
    InternetHandle& operator=(const InternetHandle&) = delete;
    HINTERNET h;
};

void Tell(HWND owner, const std::string& ansiText) {
    MessageBoxA(owner, ansiText.c_str(), nullptr, MB_OK);
}

// The body length the server announced, or -1 when it gave none.
long long AnnouncedLength(HINTERNET file) {
    char text[32] = {};
    DWORD size = sizeof(text) - 1;
    if (!HttpQueryInfoA(file, HTTP_QUERY_CONTENT_LENGTH, text, &size, nullptr)) return -1;
    return AnnouncedLengthOfText(text);
}

}  // namespace

uint32_t DownloadDeadlineMs(const std::string& folder) {
    ZVIni ini((folder + "/Picpanel.ini").c_str());
    if (ini.Parse() != ZVIni::E_SUCCESS) return kDefaultDownloadDeadlineMs;
    const int seconds = ini.GetInt("Download", "Deadline", static_cast<int>(kDefaultDownloadDeadlineMs / 1000));
    if (seconds <= 0 || seconds > 24 * 3600) return kDefaultDownloadDeadlineMs;
    return static_cast<uint32_t>(seconds) * 1000;
}

void PicpanelTest_SetDownloadDeadline(uint32_t ms) {
    g_testDeadlineMs = ms;
}

uint32_t PicpanelTest_DeadlineSetting(const char* folder) {
    return DownloadDeadlineMs(folder ? folder : "");
}

long long PictureDeadline::LeftMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
}

PictureDeadline PictureDeadlineFromNow() {
    PictureDeadline d;
    d.ms = g_testDeadlineMs ? g_testDeadlineMs.load()
                            : DownloadDeadlineMs(ZVGetModuleFolder(reinterpret_cast<const void*>(&DownloadDeadlineMs)));
    d.end = Clock::now() + std::chrono::milliseconds(d.ms);
    return d;
}

std::string DownloadPicture(const char* url, HWND owner, const PictureDeadline& until) {
    if (!url || !*url) return "";
    const uint32_t deadlineMs = until.ms;
    const Clock::time_point deadline = until.end;
    auto leftMs = [&until]() -> long long { return until.LeftMs(); };
    // A wait may last the usual time-out, but never past the deadline.
    auto waitMs = [](long long left) -> DWORD {
        return static_cast<DWORD>(std::clamp<long long>(left, 1, kDownloadTimeoutMs));
    };
    const std::string shown = ZVUrlForLog(url);
    InternetHandle net(InternetOpenA("Testing", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
    if (!net.h) {
        PicpanelLog("download: no Internet session (error %u)", GetLastError());
        Tell(owner, ZV_A("文件打开失败, 无法打开网络!"));
        return "";
    }
    // The connect, then the wait for the response, within what is left of the deadline.
    DWORD connectMs = waitMs(leftMs());
    DWORD receiveMs = waitMs(leftMs() - connectMs);
    InternetSetOptionA(net.h, INTERNET_OPTION_CONNECT_TIMEOUT, &connectMs, sizeof(connectMs));
    InternetSetOptionA(net.h, INTERNET_OPTION_RECEIVE_TIMEOUT, &receiveMs, sizeof(receiveMs));
    InternetHandle file(InternetOpenUrlA(
        net.h, url, nullptr, 0,
        INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_PRAGMA_NOCACHE, 0));
    DWORD status = 0;
    DWORD statusSize = sizeof(status);
    if (file.h) {
        HttpQueryInfoA(file.h, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &statusSize,
                       nullptr);
    }
    if (!file.h || status < 200 || status > 299) {
        PicpanelLog("download: cannot open %s (error %u, status %u)", shown.c_str(),
                    file.h ? 0u : GetLastError(), status);
        Tell(owner, ZV_A("打开图像URL失败, 请重新刷新页面!"));
        return "";
    }
    const long long announced = AnnouncedLength(file.h);
    if (announced > static_cast<long long>(kMaxDownloadBytes)) {
        PicpanelLog("download: %s announces %lld bytes, more than %llu; not read", shown.c_str(), announced,
                    static_cast<unsigned long long>(kMaxDownloadBytes));
        return "";
    }
    const std::string pattern = PicpanelTempFolder() + "/picpanel-XXXXXX";
    std::string path = pattern;
    const int fd = mkstemp(path.data());
    if (fd < 0) {
        PicpanelLog("download: cannot create %s (%s)", pattern.c_str(), strerror(errno));
        char text[1024];
        snprintf(text, sizeof(text), ZV_A("创建文件失败:%s"), ZVUtf8ToAnsi(pattern).c_str());
        Tell(owner, text);
        return "";
    }
    uint64_t total = 0;
    bool ok = true;
    for (;;) {
        // A read waits no longer than what is left; one that ends at the deadline is given up.
        const long long left = leftMs();
        DWORD readMs = waitMs(left);
        InternetSetOptionA(file.h, INTERNET_OPTION_RECEIVE_TIMEOUT, &readMs, sizeof(readMs));
        char buf[1024];
        DWORD got = 0;
        const bool read = Clock::now() < deadline && InternetReadFile(file.h, buf, sizeof(buf), &got);
        // A wait cut short to the deadline may time out a moment before the clock reaches it.
        const bool cutWaitTimedOut =
            !read && left <= static_cast<long long>(kDownloadTimeoutMs) && GetLastError() == ERROR_INTERNET_TIMEOUT;
        if (!read && (Clock::now() >= deadline || cutWaitTimedOut)) {
            PicpanelLog("download: %s took longer than %u ms; given up", shown.c_str(), deadlineMs);
            ok = false;
            break;
        }
        if (!read) {
            PicpanelLog("download: reading %s failed (error %u)", shown.c_str(), GetLastError());
            ok = false;
            break;
        }
        if (got == 0) break;
        total += got;
        if (total > kMaxDownloadBytes) {
            PicpanelLog("download: %s is larger than %llu bytes; cut off", shown.c_str(),
                        static_cast<unsigned long long>(kMaxDownloadBytes));
            ok = false;
            break;
        }
        if (write(fd, buf, got) != static_cast<ssize_t>(got)) {
            PicpanelLog("download: writing %s failed (%s)", path.c_str(), strerror(errno));
            ok = false;
            break;
        }
    }
    if (close(fd) != 0) ok = false;
    if (!ok) {
        unlink(path.c_str());
        return "";
    }
    return path;
}
