#include "Managers.h"

#include <atomic>

#include "CCMDServer.h"
#include "CCMDServer4G.h"
#include "Camlink.h"
#include "onvif/CClient_Onvif_Mgr.h"

namespace {

// In one unit, so that they are built in this order and destroyed in the reverse one.
CCMDServer g_CMDServer;
CCMDServer4G g_CMDServer4G;
CClient_Onvif_Mgr g_OnvifMgr;

// Set before any constructor runs.
std::atomic<CServer*> g_pOnvifManager{&g_OnvifMgr};

}  // namespace

CCMDServer& TheCMDServer() {
    return g_CMDServer;
}

CCMDServer4G& TheCMDServer4G() {
    return g_CMDServer4G;
}

CClient_Onvif_Mgr& TheOnvifManager() {
    return g_OnvifMgr;
}

CServer* OnvifManager() {
    return g_pOnvifManager;
}

void RegisterOnvifManager(CServer* manager) {
    g_pOnvifManager = manager;
}

CServer* JyrhManagerOf(int deviceHandle, int* slot) {
    if (deviceHandle >= NET_HANDLE_BASE_DIRECT && deviceHandle < NET_HANDLE_BASE_DIRECT + CServer::kSlots) {
        *slot = deviceHandle - NET_HANDLE_BASE_DIRECT;
        return &g_CMDServer;
    }
    if (deviceHandle >= NET_HANDLE_BASE_4G && deviceHandle < NET_HANDLE_BASE_4G + CServer::kSlots) {
        *slot = deviceHandle - NET_HANDLE_BASE_4G;
        return &g_CMDServer4G;
    }
    return nullptr;
}
