// Exports of the core: version, initialisation, login and the event registrations.
#include "BMSSessionStack.h"
#include "BMSSessionStackList.h"
#include "SdkLog.h"
#include "sessions/GetDevListVersionSession.h"
#include "sessions/LoginSession.h"
#include "ExportFrame.h"
#include "SdkUtil.h"

#include <cstring>

namespace {

// Steps of a first login: connect, log in, enter the list, ask for the data versions.
int LoginNewStack(void** outHandle, const char* address, int port, const char* user, const char* password,
                  int loginId) {
    CBMSSessionStackList* list = GetSessionStackList();
    auto* stack = new CBMSSessionStack;
    // The SDK's end reaches a login being made: it cuts the connect and the request short.
    if (!list->TrackMaking(stack)) {
        delete stack;
        return VMS_NOT_INITIALISED;
    }
    int rc = stack->Create(port, address, user, password, loginId);
    const bool requested = rc == 0;
    uint32_t ids[2] = {0, 0};
    if (requested) {
        CLoginSession session;
        rc = session.Request(stack, user, password, address, loginId, ids);
        if (stack->IsCutShort()) rc = VMS_NOT_INITIALISED;
    }
    const std::string where = AcpText(",IP[") + address + AcpText("],端口[") + std::to_string(port) +
                              AcpText("],用户[") + user + "]";
    if (rc == 0) {
        stack->SetIdentity(ids[0], ids[1]);
        // The queries' own reference, taken while no one else can reach the stack: once listed,
        // a logout or the SDK's end may drop the list's.
        stack->AddRef();
    }
    const bool queriesRef = rc == 0;
    // Joins the list unless the end began meanwhile.
    if (!list->EndMaking(stack, rc == 0)) {
        if (rc == 0 || stack->IsCutShort()) rc = VMS_NOT_INITIALISED;
        if (requested)
            WriteSdkLog(4, AcpText("登录远程服务失败") + where + AcpText(",错误码[") + std::to_string(rc) + "]");
        // The same deferred path as a logout: a link callback or a host notice of this login
        // may still run, and the stack goes when the last of them has returned.
        if (queriesRef) stack->Release();
        stack->Release();
        return rc;
    }
    WriteSdkLog(2, AcpText("登录远程服务成功") + where);
    *outHandle = stack;
    // The versions that later data-version pushes are compared with; failures leave them.
    const int dataTypes[DataVersionTable::GROUP1_SIZE] = {11, 12};
    for (int i = 0; i < DataVersionTable::GROUP1_SIZE; ++i) {
        CGetDevListVersionSession query;
        DataVersionEntry entry;
        if (query.Request(stack, dataTypes[i], &entry) == 0) DataVersionTable::Instance().SetGroup1(i, entry);
    }
    stack->Release();
    return 0;
}

}  // namespace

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

int ROZediv_SDK_Init(void) {
    return GetClientSDK()->Init();
}

int ROZediv_SDK_UnInit(void) {
    return GetClientSDK()->UnInit();
}

int ROZediv_SDK_Login(void** outHandle, const char* serverAddress, int port, const char* user,
                      const char* password, int loginId) {
    VMS_CHECK_INIT();
    // Texts of up to 255 bytes: no more than 256 are ever read.
    if (IsEmptyString(serverAddress) || IsEmptyString(user) || IsEmptyString(password) || port < 0 ||
        port > 65535 || strnlen(serverAddress, 256) > 255 || strnlen(user, 256) > 255 ||
        strnlen(password, 256) > 255)
        return VMS_BAD_ARGUMENT;
    if (!outHandle) return VMS_BAD_ARGUMENT;
    // Fails at once once the SDK's end has begun; the end waits for a login under way.
    CUseGuard use;
    if (!use) return VMS_NOT_INITIALISED;
    CBMSSessionStackList* list = GetSessionStackList();
    // Equal logins share one stack; a login racing an equal one waits for it.
    CBMSSessionStack* existing = nullptr;
    switch (list->BeginLogin(serverAddress, port, user, password, &existing)) {
        case CBMSSessionStackList::LOGIN_EXISTS:
            *outHandle = existing;
            return 0;
        case CBMSSessionStackList::LOGIN_ENDED:
            return VMS_NOT_INITIALISED;
        case CBMSSessionStackList::LOGIN_RESERVED:
            break;
    }
    int rc = LoginNewStack(outHandle, serverAddress, port, user, password, loginId);
    list->EndLogin(serverAddress, port, user, password);
    return rc;
}

int ROZediv_SDK_Relogin(void* loginHandle) {
    VMS_CHECK_INIT();
    CStackRef ref(loginHandle);
    if (!ref) return ref.Refusal();
    CBMSSessionStack* stack = ref.get();
    CLoginSession session;
    uint32_t ids[2] = {stack->GetPlatformId(), stack->GetLoginId()};
    int rc = session.Request(stack, stack->GetUser().c_str(), stack->GetPassword().c_str(),
                             stack->GetAddress().c_str(), stack->GetLoginIdArgument(), ids);
    if (rc == 0) stack->SetIdentity(ids[0], ids[1]);
    return rc;
}

int ROZediv_SDK_Logout(void* loginHandle) {
    VMS_CHECK_INIT();
    // The end releases every login itself, and waits for a logout under way (its client goes
    // before the network stack does).
    CUseGuard use;
    if (!use) return VMS_NOT_INITIALISED;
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
int ROZediv_SDK_ReqStreamToMatrix() {
    return VMS_OLD_MATRIX_ENTRY;
}
int ROZediv_SDK_AddMatrixScenario() __attribute__((alias("ROZediv_SDK_ReqStreamToMatrix")));
int ROZediv_SDK_GetMatrixScenario() __attribute__((alias("ROZediv_SDK_ReqStreamToMatrix")));

}  // extern "C"
