// The download: a GET through the Internet library, read 1024 bytes at a time into a file that
// only this process can have made (mkstemp), so no other process can swap the picture.
#include "ImageDownload.h"

#include "PicpanelApp.h"
#include "WinINet.h"

#include "ZVWin32Base.h"
#include "ZVWin32CodePage.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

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

}  // namespace

std::string DownloadPicture(const char* url, HWND owner) {
    if (!url || !*url) return "";
    InternetHandle net(InternetOpenA("Testing", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
    if (!net.h) {
        PicpanelLog("download: no Internet session (error %u)", GetLastError());
        Tell(owner, ZV_A("文件打开失败, 无法打开网络!"));
        return "";
    }
    DWORD timeout = kDownloadTimeoutMs;
    InternetSetOptionA(net.h, INTERNET_OPTION_CONNECT_TIMEOUT, &timeout, sizeof(timeout));
    InternetSetOptionA(net.h, INTERNET_OPTION_RECEIVE_TIMEOUT, &timeout, sizeof(timeout));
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
        PicpanelLog("download: cannot open %s (error %u, status %u)", url, file.h ? 0u : GetLastError(),
                    status);
        Tell(owner, ZV_A("打开图像URL失败, 请重新刷新页面!"));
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
        char buf[1024];
        DWORD got = 0;
        if (!InternetReadFile(file.h, buf, sizeof(buf), &got)) {
            PicpanelLog("download: reading %s failed (error %u)", url, GetLastError());
            ok = false;
            break;
        }
        if (got == 0) break;
        total += got;
        if (total > kMaxDownloadBytes) {
            PicpanelLog("download: %s is larger than %llu bytes; cut off", url,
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
