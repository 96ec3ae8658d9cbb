// ZVGuiSample: the sample desktop as a program. It prints one line per event on standard output.
//   --png PATH   write the desktop as seen to PATH as the program ends; without --seconds it ends
//                right after its first full draw
//   --seconds N  end by itself after N seconds
// With ZV_GUI_PRESENTER=1 the desktop is shown in a real window and answers a person's input.
// SIGTERM and SIGINT end it as closing the frame does.
#include "ZVGuiSampleDesktop.h"

#include "ZVGdi.h"
#include "ZVGuiDriver.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

volatile sig_atomic_t g_stop = 0;

void OnSignal(int) {
    g_stop = 1;
}

void PrintLine(const char* line, void*) {
    printf("%s\n", line);
    fflush(stdout);
}

constexpr UINT_PTR kPollTimer = 1, kEndTimer = 2;
constexpr UINT kPollMs = 100;

// Ends the program from the frame's thread: a signal seen, or --seconds over.
void CALLBACK OnTimer(HWND frame, UINT, UINT_PTR id, DWORD) {
    if (id == kEndTimer || g_stop) {
        KillTimer(frame, kPollTimer);
        KillTimer(frame, kEndTimer);
        PostMessageW(frame, WM_CLOSE, 0, 0);
    }
}

struct Ending {
    std::string png;
    int status = 0;
};

// The desktop is written while it is still whole: as the frame is asked to close.
void WritePng(void* user) {
    auto* e = static_cast<Ending*>(user);
    if (e->png.empty()) return;
    if (SaveScreenPng(nullptr, e->png.c_str())) {
        printf("png %s\n", e->png.c_str());
        fflush(stdout);
    } else {
        fprintf(stderr, "ZVGuiSample: cannot write %s\n", e->png.c_str());
        e->status = 1;
    }
    e->png.clear();
}

int Usage() {
    fprintf(stderr, "usage: ZVGuiSample [--png PATH] [--seconds N]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    Ending ending;
    std::string& png = ending.png;
    int seconds = -1;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--png") == 0 && i + 1 < argc) {
            png = argv[++i];
        } else if (strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
            char* end = nullptr;
            const long n = strtol(argv[++i], &end, 10);
            if (*end || n < 0 || n > 86400) return Usage();
            seconds = static_cast<int>(n);
        } else {
            return Usage();
        }
    }
    struct sigaction sa {};
    sa.sa_handler = &OnSignal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);

    {
        zvsample::Desktop desktop(&PrintLine, nullptr, true);
        if (!desktop.Create()) {
            fprintf(stderr, "ZVGuiSample: the desktop could not be made\n");
            return 1;
        }
        desktop.SetCloseHandler(&WritePng, &ending);
        ZVGui_PumpMessages();
        PrintLine("ready", nullptr);
        if (!png.empty() && seconds < 0) {
            PostMessageW(desktop.frame(), WM_CLOSE, 0, 0);
        } else {
            SetTimer(desktop.frame(), kPollTimer, kPollMs, &OnTimer);
            if (seconds >= 0)
                SetTimer(desktop.frame(), kEndTimer, static_cast<UINT>(seconds) * 1000, &OnTimer);
        }
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        desktop.Destroy();
    }
    ZVGui_StopPresenter();
    PrintLine("bye", nullptr);
    return ending.status;
}
