// The presenter's thread: an SDL window with the software renderer that shows the composed
// desktop and feeds SDL's input into the injection. All SDL calls are made here, through ZV_SDL,
// which checks the calling thread.
#include "ZVGuiPresenter.h"

#include "ZVGdi.h"
#include "ZVGuiPresenterInput.h"
#include "ZVGuiPresenterModal.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define ZV_PRESENTER_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZV_PRESENTER_LSAN 1
#endif
#endif
#ifdef ZV_PRESENTER_LSAN
#include <sanitizer/lsan_interface.h>
#endif

namespace zvpresenter {

namespace {

constexpr auto kFrameInterval = std::chrono::microseconds(1000000 / 60);
constexpr int kEventWaitMs = 10;  // how long a stop may wait to be seen

std::atomic<std::thread::id> g_sdlThread{};
std::atomic<unsigned long long> g_sdlCalls{0};
std::atomic<unsigned long long> g_foreignSdlCalls{0};
std::atomic<unsigned long long> g_frames{0};
std::atomic<unsigned long long> g_starts{0};
std::atomic<int> g_windowWidth{0};
std::atomic<int> g_windowHeight{0};

void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Log(const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    fprintf(stderr, "ZVGuiPresenter: %s\n", line);
}

// SDL is not thread-safe: each call is counted and one made off the presenter's thread is
// reported (the tests require none).
void CheckSdlThread(const char* call) {
    g_sdlCalls.fetch_add(1, std::memory_order_relaxed);
    if (std::this_thread::get_id() != g_sdlThread.load()) {
        g_foreignSdlCalls.fetch_add(1);
        Log("SDL call off the presenter's thread: %s", call);
    }
}

#define ZV_SDL(call) (CheckSdlThread(#call), (call))

// SDL and the display and bus libraries under it leave small blocks behind for the process's life
// and on every start, from libraries SDL unloads again (so no suppression can name them): the
// leak checker does not count what the presenter's thread allocates. Its own blocks are owned
// by RAII members.
struct SystemLibraryAllocations {
#ifdef ZV_PRESENTER_LSAN
    SystemLibraryAllocations() {
        __lsan_disable();
    }
    ~SystemLibraryAllocations() {
        __lsan_enable();
    }
#endif
};

constexpr double kFitScale = 0;  // ZV_GUI_SCALE=fit: worked out when the display is known

double ScaleFromEnvironment() {
    const char* text = getenv("ZV_GUI_SCALE");
    if (!text || !*text) return 1.0;
    if (strcmp(text, "fit") == 0) return kFitScale;
    char* end = nullptr;
    const double scale = strtod(text, &end);
    if (end == text || *end || !(scale >= 0.1 && scale <= 4.0)) {
        Log("ZV_GUI_SCALE=%s is not a factor from 0.1 to 4; 1 is used", text);
        return 1.0;
    }
    return scale;
}

// The SDL side: window, renderer and the texture the desktop goes into.
class Screen {
public:
    ~Screen() { Close(); }

    bool Open(double scale) {
        ZV_SDL(SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1"));
        ZV_SDL(SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0"));
        ZV_SDL(SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1"));
        // The software renderer draws into the window's own surface, shown with X shared memory:
        // no GL driver (and its threads) is loaded behind it.
        ZV_SDL(SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0"));
        if (ZV_SDL(SDL_Init(SDL_INIT_VIDEO)) != 0) {
            Log("no display: %s", ZV_SDL(SDL_GetError()));
            return false;
        }
        video_ = true;
        desktopW_ = GetSystemMetrics(SM_CXSCREEN);
        desktopH_ = GetSystemMetrics(SM_CYSCREEN);
        scale_ = scale == kFitScale ? FitScale() : scale;
        ZV_SDL(SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, scale_ == 1.0 ? "nearest" : "linear"));
        const int w = WindowSide(desktopW_), h = WindowSide(desktopH_);
        window_ =
            ZV_SDL(SDL_CreateWindow("ZV desktop", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, w, h, 0));
        if (!window_) {
            Log("cannot open the window: %s", ZV_SDL(SDL_GetError()));
            return false;
        }
        renderer_ = ZV_SDL(SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE));
        if (!renderer_ || !MakeTexture()) {
            Log("cannot make the software renderer: %s", ZV_SDL(SDL_GetError()));
            return false;
        }
        g_windowWidth = w;
        g_windowHeight = h;
        return true;
    }

    void Close() {
        if (texture_) ZV_SDL(SDL_DestroyTexture(texture_));
        if (renderer_) ZV_SDL(SDL_DestroyRenderer(renderer_));
        if (window_) ZV_SDL(SDL_DestroyWindow(window_));
        if (video_) ZV_SDL(SDL_Quit());
        texture_ = nullptr;
        renderer_ = nullptr;
        window_ = nullptr;
        video_ = false;
        g_windowWidth = 0;
        g_windowHeight = 0;
    }

    // Composes the desktop and shows it; a changed desktop size resizes the window first.
    bool Show() {
        const int dw = GetSystemMetrics(SM_CXSCREEN), dh = GetSystemMetrics(SM_CYSCREEN);
        if (dw != desktopW_ || dh != desktopH_) {
            desktopW_ = dw;
            desktopH_ = dh;
            ZV_SDL(SDL_SetWindowSize(window_, WindowSide(dw), WindowSide(dh)));
            g_windowWidth = WindowSide(dw);
            g_windowHeight = WindowSide(dh);
            if (!MakeTexture()) return false;
        }
        pixels_.resize(static_cast<size_t>(desktopW_) * desktopH_);
        if (!ZVGui_ComposeScreen(nullptr, pixels_.data(), desktopW_ * 4)) return false;
        ZV_SDL(SDL_UpdateTexture(texture_, nullptr, pixels_.data(), desktopW_ * 4));
        return Present();
    }

    // Shows the last frame again (the window was uncovered).
    bool Present() {
        ZV_SDL(SDL_RenderClear(renderer_));
        ZV_SDL(SDL_RenderCopy(renderer_, texture_, nullptr, nullptr));
        ZV_SDL(SDL_RenderPresent(renderer_));
        return true;
    }

    double Scale() const { return scale_; }

private:
    // The largest factor (up to 1) at which the desktop fits the display's usable area.
    double FitScale() const {
        SDL_Rect area{};
        if (ZV_SDL(SDL_GetDisplayUsableBounds(0, &area)) != 0 || area.w <= 0 || area.h <= 0) return 1.0;
        const double fit = std::min({1.0, double(area.w) / desktopW_, double(area.h) / desktopH_});
        return std::max(0.1, fit);
    }

    int WindowSide(int desktopSide) const {
        const int side = static_cast<int>(desktopSide * scale_ + 0.5);
        return side > 0 ? side : 1;
    }

    bool MakeTexture() {
        if (texture_) ZV_SDL(SDL_DestroyTexture(texture_));
        // Premultiplied BGRA in memory; the desktop is opaque, so it is copied as it stands.
        texture_ = ZV_SDL(SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                            desktopW_, desktopH_));
        if (!texture_) return false;
        ZV_SDL(SDL_SetTextureBlendMode(texture_, SDL_BLENDMODE_NONE));
        return true;
    }

    bool video_ = false;
    double scale_ = 1.0;
    int desktopW_ = 0;
    int desktopH_ = 0;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    std::vector<uint32_t> pixels_;
};

class Presenter {
public:
    bool Start() {
        if (thread_.joinable()) return true;
        stop_ = false;
        std::promise<bool> opened;
        std::future<bool> result = opened.get_future();
        thread_ = std::thread([this, opened = std::move(opened)]() mutable { Run(opened); });
        if (!result.get()) {
            thread_.join();
            return false;
        }
        ++g_starts;
        ZVGui_SetInteractiveHandler(&ZVGuiPresenter_AnswerModal, nullptr);
        return true;
    }

    void Stop() {
        if (!thread_.joinable()) return;
        ZVGui_SetInteractiveHandler(nullptr, nullptr);
        EndOpenInteractions();
        stop_ = true;
        thread_.join();
    }

    bool Running() const { return thread_.joinable(); }

private:
    void Run(std::promise<bool>& opened) {
        g_sdlThread = std::this_thread::get_id();
        [[maybe_unused]] SystemLibraryAllocations unchecked;
        {
            Screen screen;
            const bool ok = screen.Open(ScaleFromEnvironment());
            opened.set_value(ok);
            if (ok) Loop(screen, screen.Scale());
        }
        g_sdlThread = std::thread::id();
    }

    void Loop(Screen& screen, double scale) {
        InputFeed feed(scale);
        ULONGLONG shown = ZVGui_GetChangeCounter() - 1;  // the first frame is shown at once
        auto lastFrame = std::chrono::steady_clock::now() - kFrameInterval;
        while (!stop_) {
            SDL_Event e;
            if (ZV_SDL(SDL_WaitEventTimeout(&e, kEventWaitMs))) {
                do {
                    if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_EXPOSED) {
                        screen.Present();
                    } else {
                        feed.Feed(e);
                    }
                } while (!stop_ && ZV_SDL(SDL_PollEvent(&e)));
            }
            const auto now = std::chrono::steady_clock::now();
            const ULONGLONG changes = ZVGui_GetChangeCounter();
            if (changes != shown && now - lastFrame >= kFrameInterval) {
                shown = changes;
                lastFrame = now;
                if (screen.Show()) ++g_frames;
            }
        }
    }

    std::thread thread_;
    std::atomic<bool> stop_{false};
};

std::mutex g_lock;

Presenter& ThePresenter() {
    static auto* p = new Presenter;  // stopped by the exit handler, never destroyed
    return *p;
}

void StopAtExit() {
    ZVGuiPresenter_Stop();
}

}  // namespace

}  // namespace zvpresenter

using namespace zvpresenter;

extern "C" {

BOOL ZVGuiPresenter_Start() {
    std::lock_guard<std::mutex> lock(g_lock);
    static std::once_flag exitHandler;
    std::call_once(exitHandler, [] { atexit(&StopAtExit); });
    return ThePresenter().Start() ? TRUE : FALSE;
}

void ZVGuiPresenter_Stop() {
    std::lock_guard<std::mutex> lock(g_lock);
    ThePresenter().Stop();
}

void ZVGuiPresenter_GetStats(ZVGuiPresenterStats* stats) {
    if (!stats) return;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        stats->running = ThePresenter().Running() ? TRUE : FALSE;
    }
    stats->starts = g_starts;
    stats->frames = g_frames;
    stats->sdlCalls = g_sdlCalls;
    stats->foreignSdlCalls = g_foreignSdlCalls;
    stats->windowWidth = g_windowWidth;
    stats->windowHeight = g_windowHeight;
}

}  // extern "C"
