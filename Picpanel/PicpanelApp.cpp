// The application object, the shared scroll positions and the library's small helpers.
#include "PicpanelApp.h"

#include "ZVWin32Base.h"
#include "ZVWin32CodePage.h"

#include "ZVGdi.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

CPicpanelApp theApp;

std::atomic<int> g_rememberedScrollX{0};
std::atomic<int> g_rememberedScrollY{0};

std::string PicpanelTempFolder() {
    const char* dir = getenv("TMPDIR");
    std::string folder = dir && *dir ? dir : "/tmp";
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

bool PictureSizeAllowed(const std::string& utf8Path) {
    std::string bytes;
    if (FILE* f = fopen(utf8Path.c_str(), "rb")) {
        char buf[65536];
        size_t n;
        while ((n = fread(buf, 1, sizeof(buf), f)) > 0) bytes.append(buf, n);
        fclose(f);
    }
    int w = 0, h = 0;
    // A file the headers say nothing sane about is left to the loader to refuse.
    if (ZVGui_ImageSize(bytes.data(), bytes.size(), &w, &h) != ZVGUI_IMAGE_OK) return true;
    if (static_cast<long long>(w) * h <= kMaxPicturePixels) return true;
    PicpanelLog("%s is %d x %d pixels, more than %lld; not loaded", utf8Path.c_str(), w, h, kMaxPicturePixels);
    return false;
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
