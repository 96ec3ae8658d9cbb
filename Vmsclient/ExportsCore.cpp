// Exports of the core: version, initialisation, login and the event registrations.
#include "BMSSessionStackList.h"
#include "ExportFrame.h"
#include "SdkUtil.h"

#include <cstring>

PushCallbacks& GetPushCallbacks() {
    static PushCallbacks* p = new PushCallbacks;
    return *p;
}

extern "C" {

int ROZediv_SDK_GetSDKVersion(char* buffer, int* size) {
    if (!size) return VMS_BAD_ARGUMENT;
    // The needed size counts the terminating NUL.
    const int needed = int(sizeof(kVmsclientVersion));
    if (!buffer || *size < needed) {
        *size = needed;
        return VMS_BUFFER_TOO_SMALL;
    }
    memcpy(buffer, kVmsclientVersion, sizeof(kVmsclientVersion));
    return 0;
}

int ROZediv_SDK_Init(void) { return GetClientSDK()->Init(); }

int ROZediv_SDK_UnInit(void) { return GetClientSDK()->UnInit(); }

int ROZediv_SDK_Login(void** outHandle, const char* serverAddress, int port, const char* user, const char* password,
                      int loginId) {
    VMS_CHECK_INIT();
    if (IsEmptyString(serverAddress) || IsEmptyString(user) || IsEmptyString(password) || port < 0 ||
        strlen(serverAddress) > 255 || strlen(user) > 255 || strlen(password) > 255)
        return VMS_BAD_ARGUMENT;
    // The network stack is not started yet: logins fail as without Netweave.
    return VMS_NOT_INITIALISED;
}

int ROZediv_SDK_Relogin(void* loginHandle) {
    VMS_CHECK_INIT();
    CStackRef ref(loginHandle);
    if (!ref) return VMS_LOGIN_NOT_FOUND;
    return VMS_NOT_INITIALISED;
}

int ROZediv_SDK_Logout(void* loginHandle) {
    VMS_CHECK_INIT();
    return GetSessionStackList()->Logout(loginHandle);
}

int ROZediv_SDK_SetNetEventNotify(NetEventNotifyCallback callback, void* user) {
    VMS_CHECK_INIT();
    GetPushCallbacks().netEvent = {callback, user};
    return 0;
}

int ROZediv_SDK_SetSrvEventNotify(SrvEventNotifyCallback callback, void* user) {
    VMS_CHECK_INIT();
    GetPushCallbacks().srvEvent = {callback, user};
    return 0;
}

int ROZediv_SDK_SetSyncEventNotify(SyncEventNotifyCallback callback, void* user) {
    VMS_CHECK_INIT();
    GetPushCallbacks().syncEvent = {callback, user};
    return 0;
}

// Old TV-wall entries: one function under three names, -1 always.
int ROZediv_SDK_ReqStreamToMatrix() { return VMS_OLD_MATRIX_ENTRY; }
int ROZediv_SDK_AddMatrixScenario() __attribute__((alias("ROZediv_SDK_ReqStreamToMatrix")));
int ROZediv_SDK_GetMatrixScenario() __attribute__((alias("ROZediv_SDK_ReqStreamToMatrix")));

}  // extern "C"
