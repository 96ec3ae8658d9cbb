// Opening the presenter: libZVGuiPresenter.so beside this library, by absolute path and only when
// asked, so that the window system itself never needs SDL or a display.
#include "ZVGuiInternal.h"

#include "ZVWin32Module.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace zvgui {

namespace {

typedef BOOL (*StartFn)();
typedef void (*StopFn)();

struct Presenter {
    std::mutex lock;
    bool tried = false;
    StartFn start = nullptr;
    StopFn stop = nullptr;
};

Presenter& ThePresenter() {
    static auto* p = new Presenter;  // used from exit handlers
    return *p;
}

// Loads the library once; it stays loaded (its thread and handlers outlive any one start).
bool LoadLocked(Presenter& p) {
    if (p.tried) return p.start != nullptr;
    p.tried = true;
    const std::string path =
        ZVGetModuleFolder(reinterpret_cast<const void*>(&ZVGui_StartPresenter)) + "/libZVGuiPresenter.so";
    HMODULE module = LoadLibraryA(path.c_str());
    if (!module) {
        Log("presenter: cannot load %s: %s", path.c_str(), ZVGetLoadError().c_str());
        return false;
    }
    p.start = reinterpret_cast<StartFn>(GetProcAddress(module, "ZVGuiPresenter_Start"));
    p.stop = reinterpret_cast<StopFn>(GetProcAddress(module, "ZVGuiPresenter_Stop"));
    if (!p.start || !p.stop) {
        Log("presenter: %s lacks its start and stop functions", path.c_str());
        p.start = nullptr;
        p.stop = nullptr;
        return false;
    }
    return true;
}

}  // namespace

void StartPresenterIfAsked() {
    const char* want = getenv("ZV_GUI_PRESENTER");
    if (want && strcmp(want, "1") == 0) ZVGui_StartPresenter();
}

}  // namespace zvgui

using namespace zvgui;

extern "C" {

BOOL ZVGui_StartPresenter() {
    Presenter& p = ThePresenter();
    std::lock_guard<std::mutex> lock(p.lock);
    if (!LoadLocked(p)) return FALSE;
    return p.start();
}

void ZVGui_StopPresenter() {
    Presenter& p = ThePresenter();
    std::lock_guard<std::mutex> lock(p.lock);
    if (p.stop) p.stop();
}

}  // extern "C"
