#pragma once
// The manager of the ONVIF sessions (device handles 20000..20999): the slots of CServer, one
// check worker and the scheduler every 5000 ms, no network service (each session has its own
// RTSP client and SOAP connections), and the camera settings read from camlink.ini. Building it
// sets up the message pools of the RTSP/HTTP stack.
#include <mutex>

#include "onvif/CClient_Onvif.h"
#include "session/CServer.h"

class CClient_Onvif_Mgr : public CServer {
public:
    enum { kOnvifWorkers = 1, kKeepAliveMs = 5000 };

    CClient_Onvif_Mgr();
    ~CClient_Onvif_Mgr() override;

    // Starts the worker and the scheduler once: 0, or kStartRefused while the manager stops or
    // NET_Cleanup runs.
    int Start();
    OnvifSettings Settings() const;
    void SetSettings(const OnvifSettings& settings);
    // [Onvif] and [Profile] of an ini file; missing keys keep the defaults. 1 when the file was
    // read.
    int LoadSettings(const char* iniPath);
    // The session of a slot, under the caller's CSlotReader.
    static CClient_Onvif* SessionOf(const CSlotReader& reader) {
        return static_cast<CClient_Onvif*>(reader.Session());
    }
    // The same for an export: none once the caller closed it.
    static CClient_Onvif* OpenSessionOf(const CSlotReader& reader) {
        return static_cast<CClient_Onvif*>(reader.Open());
    }

private:
    CClient* CreateSession() override;
    // The sessions' streams are closed as the manager stops and their threads waited for until
    // the deadline; the clients stopped from their own threads end with them.
    void OnBeginStop() override;
    void AfterStop(std::chrono::steady_clock::time_point deadline) override;

    mutable std::mutex m_settingsLock;
    OnvifSettings m_settings;
};
