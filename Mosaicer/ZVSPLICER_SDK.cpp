// The exports. Init and UnInit are not run beside other exports; the rest may run on any thread.
#include "ZVSPLICER_SDK.h"

#include <atomic>
#include <new>

#include "SplicerLog.h"
#include "SplicerMgt.h"

namespace {

// Null means not initialised. The atomic guards the pointer alone and not the life of the manager
// behind it, which is why UnInit must not overlap another export.
std::atomic<CSplicerMgt*> g_pSplicerMgt{nullptr};

}  // namespace

extern "C" {

int ZVSPLICER_SDK_Init(void) {
    if (!g_pSplicerMgt.load()) {
        // Without nothrow a failed allocation would throw through the C interface instead of
        // becoming a code.
        CSplicerMgt* manager = new (std::nothrow) CSplicerMgt;
        if (!manager) return SPLICER_ERR_NO_MEMORY;
        g_pSplicerMgt = manager;
    }
    return g_pSplicerMgt.load()->Init();
}

int ZVSPLICER_SDK_UnInit(void) {
    // Taken out first: a second UnInit finds null and answers SPLICER_OK, and later calls get
    // SPLICER_ERR_NOT_INIT.
    CSplicerMgt* manager = g_pSplicerMgt.exchange(nullptr);
    if (!manager) return SPLICER_OK;
    manager->UnInit();
    // The log goes after the splicers are closed, since a closing port may still log, and it is
    // unhooked before it is deleted so that nobody picks up a freed log.
    CSplicerLog* log = CurrentSplicerLog();
    SetCurrentSplicerLog(nullptr);
    delete log;
    delete manager;
    return SPLICER_OK;
}

int ZVSPLICER_SDK_CreateObj(const ZVSPLICER_INFO* info) {
    // Loaded once into a local, so the test and the call use the same pointer.
    CSplicerMgt* manager = g_pSplicerMgt.load();
    return manager ? manager->CreateObj(info) : SPLICER_ERR_NOT_INIT;
}

int ZVSPLICER_SDK_ReleaseObj(int splicerId) {
    CSplicerMgt* manager = g_pSplicerMgt.load();
    return manager ? manager->ReleaseObj(splicerId) : SPLICER_ERR_NOT_INIT;
}

int ZVSPLICER_SDK_MatixSwitch(int splicerId, int input, int output) {
    CSplicerMgt* manager = g_pSplicerMgt.load();
    return manager ? manager->MatixSwitch(splicerId, input, output) : SPLICER_ERR_NOT_INIT;
}

int ZVSPLICER_SDK_StartSplite(int splicerId, int startChannel, int endChannel) {
    CSplicerMgt* manager = g_pSplicerMgt.load();
    return manager ? manager->StartSplite(splicerId, startChannel, endChannel) : SPLICER_ERR_NOT_INIT;
}

int ZVSPLICER_SDK_StopSplite(int splicerId, int startChannel, int endChannel) {
    CSplicerMgt* manager = g_pSplicerMgt.load();
    return manager ? manager->StopSplite(splicerId, startChannel, endChannel) : SPLICER_ERR_NOT_INIT;
}

int ZVSPLICER_SDK_OpenSplite(int splicerId) {
    CSplicerMgt* manager = g_pSplicerMgt.load();
    return manager ? manager->OpenSplite(splicerId) : SPLICER_ERR_NOT_INIT;
}

int ZVSPLICER_SDK_CloseSplite(int splicerId) {
    CSplicerMgt* manager = g_pSplicerMgt.load();
    return manager ? manager->CloseSplite(splicerId) : SPLICER_ERR_NOT_INIT;
}

}  // extern "C"
