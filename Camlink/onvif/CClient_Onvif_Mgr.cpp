#include "onvif/CClient_Onvif_Mgr.h"

#include <cstdio>
#include <new>

#include "Camlink.h"
#include "CamlinkLog.h"
#include "MonideskBase/IniFile.h"
#include "rtsp/MsgStack.h"
#include "rtsp/RtspClient.h"

CClient_Onvif_Mgr::CClient_Onvif_Mgr() : CServer(NET_HANDLE_BASE_ONVIF, kOnvifWorkers) {
    sys_buf_init();
    LoadSettings((GetModulePath() + "camlink.ini").c_str());
}

CClient_Onvif_Mgr::~CClient_Onvif_Mgr() {
    Stop();
}

CClient* CClient_Onvif_Mgr::CreateSession() {
    return new (std::nothrow) CClient_Onvif(this);
}

void CClient_Onvif_Mgr::OnBeginStop() {
    // Each stream's connection is closed now; its thread is waited for in AfterStop.
    for (int slot : UsedSlots()) {
        CSlotReader reader(*this, slot);
        if (CClient_Onvif* session = SessionOf(reader)) session->AbandonRtsp();
    }
}

void CClient_Onvif_Mgr::AfterStop(std::chrono::steady_clock::time_point deadline) {
    if (!RtspReapUntil(deadline))
        CAMLINK_LOG(" (%s %d) rtsp streams stopped with a thread still in a callback\n", __FUNCTION__, __LINE__);
}

int CClient_Onvif_Mgr::Start() {
    if (!IsStopped()) return 0;
    if (IsStopping()) return kStartRefused;
    std::lock_guard<std::mutex> start(StartLock());
    if (!IsStopped()) return 0;
    return StartLocked(nullptr);
}

OnvifSettings CClient_Onvif_Mgr::Settings() const {
    std::lock_guard<std::mutex> guard(m_settingsLock);
    return m_settings;
}

void CClient_Onvif_Mgr::SetSettings(const OnvifSettings& settings) {
    std::lock_guard<std::mutex> guard(m_settingsLock);
    m_settings = settings;
}

int CClient_Onvif_Mgr::LoadSettings(const char* iniPath) {
    CIniFile ini;
    if (!iniPath || ini.Load(iniPath, '#') != 1) return 0;
    OnvifSettings s;
    auto text = [&ini](const char* section, const char* key, char* out, size_t size) {
        const std::string value = ini.GetString(section, key, out);
        snprintf(out, size, "%s", value.c_str());
    };
    text("Onvif", "User", s.user, sizeof(s.user));
    text("Onvif", "Password", s.password, sizeof(s.password));
    s.rtspPort = ini.GetInt("Onvif", "RtspPort", s.rtspPort);
    s.onvifPort = ini.GetInt("Onvif", "OnvifPort", s.onvifPort);
    s.allowBasic = ini.GetInt("Onvif", "AllowBasic", 0) != 0;
    text("Profile", "User", s.dbUser, sizeof(s.dbUser));
    text("Profile", "Password", s.dbPassword, sizeof(s.dbPassword));
    text("Profile", "Database", s.dbName, sizeof(s.dbName));
    s.dbPort = ini.GetInt("Profile", "Port", s.dbPort);
    SetSettings(s);
    return 1;
}
