// The exports. They run on the caller's thread (the wall's GUI thread), one at a time.
#include "ZVKB_SDK.h"

#include <new>

#include "JoylinkCommon.h"
#include "KeyBoardMgt.h"

namespace {

// Null until the first ZVKB_SDK_Init and again after ZVKB_SDK_UnInit; the other exports test it
// for that. No lock guards it, so calls must not overlap.
CKeyBoardMgt* g_pKeyBoardMgt = nullptr;

}  // namespace

extern "C" {

int ZVKB_SDK_Init(ZVKB_EventCallback callback, void* user) {
    // The nothrow form turns a failed allocation into an error code, so no bad_alloc from it
    // crosses the C interface.
    if (!g_pKeyBoardMgt) g_pKeyBoardMgt = new (std::nothrow) CKeyBoardMgt;
    if (!g_pKeyBoardMgt) return ZVKB_ERR_FAILED;
    // A failure keeps the manager, since a repeated call on a running SDK also ends here and its
    // keyboards must live on. Returning before SetEventCallback keeps their callback too.
    if (!g_pKeyBoardMgt->Init()) {
        KBLog("初始化SDK日志失败 (%s %d) ", "CKeyBoardMgt::Init", __LINE__);
        return ZVKB_ERR_FAILED;
    }
    SetEventCallback(callback, user);
    return ZVKB_OK;
}

int ZVKB_SDK_CreateKBObj(ZVKB_KEYBOARD_INFO info) {
    return g_pKeyBoardMgt ? g_pKeyBoardMgt->CreateKBObj(info) : ZVKB_ERR_FAILED;
}

int ZVKB_SDK_ReleaseKBObj(int keyboardId) {
    return g_pKeyBoardMgt ? g_pKeyBoardMgt->ReleaseKBObj(keyboardId) : ZVKB_ERR_FAILED;
}

int ZVKB_SDK_UnInit(void) {
    if (!g_pKeyBoardMgt) return ZVKB_OK;
    g_pKeyBoardMgt->UnInit();
    delete g_pKeyBoardMgt;
    // Cleared so that a second ZVKB_SDK_UnInit returns ZVKB_OK at once and a later ZVKB_SDK_Init
    // builds a new manager.
    g_pKeyBoardMgt = nullptr;
    return ZVKB_OK;
}

}  // extern "C"
