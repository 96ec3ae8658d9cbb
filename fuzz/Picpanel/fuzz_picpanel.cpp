// Outside bytes as a picture file the host asks the viewer to show: every input is shown (2) or
// refused (1), and a shown one survives both displays and a repaint.
#include "FuzzQuiet.h"
#include "Picpanel.h"
#include "ZVGuiDriver.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

HWND g_host = nullptr;
std::string g_path;

LRESULT CALLBACK HostProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    return DefWindowProcW(h, msg, w, l);
}

HWND MakeHost() {
    return CreateWindowExW(0, L"PicpanelFuzzHost", L"", WS_POPUP | WS_VISIBLE, 0, 0, 160, 120, nullptr,
                           nullptr, nullptr, nullptr);
}

// The viewer and its host go when the thread ends, before the window system's own thread state
// (made earlier, so it goes later): atexit handlers would come too late.
struct Teardown {
    ~Teardown() {
        ZVIMG_DestroyWnd(g_host);
        DestroyWindow(g_host);
        unlink(g_path.c_str());
    }
};

}  // namespace

// fontconfig (text on the tool bar) keeps its caches behind encoded pointers the leak checker
// cannot follow; they live until exit and are not the viewer's to free.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    QuietLibraryDiagnostics();
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = HostProc;
    wc.lpszClassName = L"PicpanelFuzzHost";
    RegisterClassExW(&wc);
    // A window made and destroyed first sets up all of the window system's thread state.
    DestroyWindow(MakeHost());
    g_host = MakeHost();
    // The tool bar is not what is fuzzed: hidden, it is not painted for every input.
    if (!g_host || ZVIMG_CreateWnd(g_host) != ZVIMG_OK || ZVIMG_ShowToolBar(FALSE, g_host) != ZVIMG_OK)
        abort();
    const char* tmp = getenv("TMPDIR");
    g_path = std::string(tmp && *tmp ? tmp : "/tmp") + "/picpanel-fuzz-XXXXXX";
    const int fd = mkstemp(g_path.data());
    if (fd < 0) abort();
    close(fd);
    static thread_local Teardown teardown;
    (void)teardown;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* f = fopen(g_path.c_str(), "wb");
    if (!f) abort();
    if (size && fwrite(data, 1, size, f) != size) abort();
    fclose(f);
    const int r = ZVIMG_ShowLocalImage(g_path.c_str(), g_host);
    if (r != ZVIMG_SHOWN && r != ZVIMG_FAILED) abort();
    if (r == ZVIMG_SHOWN) {
        ZVIMG_DisplayOriginalSize(g_host);
        ZVGui_PumpMessages();
        ZVIMG_DisplayAllSize(g_host);
    }
    ZVGui_PumpMessages();
    return 0;
}
