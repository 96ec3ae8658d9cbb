// The application object, the shared scroll positions and the library's small helpers.
#include "PicpanelApp.h"

#include "ZVWin32Base.h"
#include "ZVWin32CodePage.h"

#include "ZVGdi.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

CPicpanelApp theApp;

std::atomic<int> g_rememberedScrollX{0};
std::atomic<int> g_rememberedScrollY{0};

std::string PicpanelTempFolder() {
    const char* dir = getenv("TMPDIR");
    std::string folder = dir && *dir ? dir : "/tmp";
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

namespace {

// Up to `limit` bytes from the start of an open file.
bool ReadStart(int fd, size_t limit, std::string* bytes) {
    bytes->resize(limit);
    size_t got = 0;
    while (got < bytes->size()) {
        const ssize_t n = pread(fd, bytes->data() + got, bytes->size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            bytes->clear();
            return false;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    bytes->resize(got);
    return true;
}

// A plain file opened without waiting, and its size; -1 with errno.
int OpenPlainFile(const std::string& utf8Path, uint64_t* fileSize) {
    const int fd = open(utf8Path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        errno = EINVAL;
        return -1;
    }
    *fileSize = static_cast<uint64_t>(st.st_size);
    return fd;
}

}  // namespace

bool ReadFileStart(const std::string& utf8Path, size_t limit, std::string* bytes, uint64_t* fileSize) {
    bytes->clear();
    const int fd = OpenPlainFile(utf8Path, fileSize);
    if (fd < 0) return false;
    const bool ok = ReadStart(fd, static_cast<size_t>(std::min<uint64_t>(limit, *fileSize)), bytes);
    const int error = errno;
    close(fd);
    errno = error;
    return ok;
}

int OpenAllowedPicture(const std::string& utf8Path, uint64_t* fileSize) {
    constexpr size_t kHeaderBytes = 1u << 20;
    const int fd = OpenPlainFile(utf8Path, fileSize);
    if (fd < 0) {
        PicpanelLog("%s cannot be read as a plain file (%s)", utf8Path.c_str(), strerror(errno));
        return -1;
    }
    if (*fileSize > kMaxPictureFileBytes) {
        PicpanelLog("%s has %llu bytes, more than %llu; not loaded", utf8Path.c_str(),
                    static_cast<unsigned long long>(*fileSize), static_cast<unsigned long long>(kMaxPictureFileBytes));
        close(fd);
        return -1;
    }
    std::string head;
    if (!ReadStart(fd, static_cast<size_t>(std::min<uint64_t>(kHeaderBytes, *fileSize)), &head)) {
        PicpanelLog("%s cannot be read (%s)", utf8Path.c_str(), strerror(errno));
        close(fd);
        return -1;
    }
    int w = 0, h = 0;
    const int r = ZVGui_ImageSize(head.data(), head.size(), &w, &h);
    if (r != ZVGUI_IMAGE_OK) {
        PicpanelLog("%s: no picture size in its first %zu bytes (%d)", utf8Path.c_str(), head.size(), r);
        close(fd);
        return -1;
    }
    if (static_cast<long long>(w) * h > kMaxPicturePixels) {
        PicpanelLog("%s is %d x %d pixels, more than %lld; not loaded", utf8Path.c_str(), w, h, kMaxPicturePixels);
        close(fd);
        return -1;
    }
    return fd;
}

void PicpanelLog(const char* format, ...) {
    char line[1024];
    int n = snprintf(line, sizeof(line), "[Picpanel] ");
    va_list args;
    va_start(args, format);
    vsnprintf(line + n, sizeof(line) - static_cast<size_t>(n) - 1, format, args);
    va_end(args);
    size_t len = strlen(line);
    line[len] = '\n';
    line[len + 1] = '\0';
    OutputDebugStringA(line);
}

namespace {

// The bytes of the character starting at `lead`, in the ANSI code page.
size_t CharLength(unsigned char lead) {
    if (GetACP() == CP_UTF8) {
        if (lead >= 0xF0) return 4;
        if (lead >= 0xE0) return 3;
        if (lead >= 0xC0) return 2;
        return 1;
    }
    return lead >= 0x81 && lead <= 0xFE ? 2 : 1;
}

}  // namespace

void CopyAnsiBounded(char* out, size_t outSize, const char* in, size_t inLength) {
    if (!out || outSize == 0) return;
    size_t n = 0;
    while (in && n < inLength && in[n]) {
        const size_t len = CharLength(static_cast<unsigned char>(in[n]));
        if (n + len > inLength || n + len > outSize - 1) break;
        n += len;
    }
    if (n) memcpy(out, in, n);
    out[n] = '\0';
}
