// Loaded by Deskhost ahead of libMonidesk.so (--preload): the client SDK's live play returns only
// once the window's first picture has been decoded, as on a machine so loaded that the caller's
// thread runs again only after the player's. What the library does after the play (asking for the
// first-picture notice) then always comes after that picture.
#include "ROZediv_SDK.h"

#include <dlfcn.h>

#include <chrono>
#include <thread>

namespace {

// The client SDK's own export; the library has loaded it by the time it plays.
template <class F>
F* Real(const char* name) {
    void* lib = dlopen("libVmsclient.so", RTLD_LAZY | RTLD_NOLOAD);
    return lib ? reinterpret_cast<F*>(dlsym(lib, name)) : nullptr;
}

}  // namespace

int ROZediv_SDK_PlayRealVideo(VmsWindowHandle window, const char* url, DrawCallback draw, void* user) {
    static auto* const play = Real<decltype(ROZediv_SDK_PlayRealVideo)>("ROZediv_SDK_PlayRealVideo");
    static auto* const size =
        Real<decltype(ROZediv_SDK_GetPictureResolution)>("ROZediv_SDK_GetPictureResolution");
    if (!play || !size) return -1;
    const int rc = play(window, url, draw, user);
    if (rc != 0) return rc;
    // The player knows the picture's size once it has decoded one (and told the SDK of it).
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int width = 0, height = 0;
    while ((size(window, &width, &height) == 0 || width <= 0) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return rc;
}
