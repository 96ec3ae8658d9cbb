#pragma once
// A camera opened with login port 554: live video of its main stream over RTSP (channel 5), PTZ,
// presets, iris and focus as ONVIF SOAP requests to the endpoint at the camera's address + 1, the
// configuration requests and the AR rows answered from the profile database the camera serves.
// Login makes no traffic: the ONVIF endpoint is first asked by the first PTZ or preset request,
// the RTSP server by StartStream, the database by the first configuration or AR request.
//
// Locks: the stream lock guards the RTSP client and is never held while a client is stopped, so
// the client's callbacks may start, stop or close this session; the work lock serialises the SOAP
// exchanges and the database use of one session.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "onvif/GProfile.h"
#include "onvif/OnvifSoap.h"
#include "session/CClient.h"

struct RtspClient;

// Camera credentials and ports; camlink.ini's [Onvif] and [Profile] sections, these values by
// default.
struct OnvifSettings {
    char user[32] = "admin";
    char password[32] = "qorvt";
    int rtspPort = 554;
    int onvifPort = 81;
    // The account goes to an RTSP server in clear (a Basic challenge) only when allowed.
    bool allowBasic = false;
    char dbUser[32] = "root";
    char dbPassword[32] = "vxkq";
    char dbName[32] = "zidav";
    int dbPort = 3306;
};

enum {
    ONVIF_TRANS_DEV_INFO = 40001014,
    ONVIF_TRANS_WIRED_NET = 40001075,
    ONVIF_TRANS_SYS_BASE = 40001083,
    ONVIF_LABELS_SIZE = 65536,
    ONVIF_REFERENCE_SIZE = 30720,
    ONVIF_PROFILE_VALUE_SIZE = 10240,
    ONVIF_STREAM_CHANNEL = 5,
};

// PTZ command bytes.
enum {
    ONVIF_PTZ_UP = 110,
    ONVIF_PTZ_DOWN = 111,
    ONVIF_PTZ_LEFT = 112,
    ONVIF_PTZ_RIGHT = 113,
    ONVIF_PTZ_LEFT_UP = 114,
    ONVIF_PTZ_RIGHT_UP = 115,
    ONVIF_PTZ_LEFT_DOWN = 116,
    ONVIF_PTZ_RIGHT_DOWN = 117,
    ONVIF_PTZ_ZOOM_IN = 118,
    ONVIF_PTZ_ZOOM_OUT = 119,
    ONVIF_PTZ_FOCUS_NEAR = 120,
    ONVIF_PTZ_FOCUS_FAR = 121,
    ONVIF_PTZ_IRIS_CLOSE = 122,
    ONVIF_PTZ_IRIS_OPEN = 123,
    ONVIF_PTZ_STOP = 129,
};

class CClient_Onvif : public CClient {
public:
    explicit CClient_Onvif(CServer* server);
    ~CClient_Onvif() override;

    // Keeps the record and each non-null callback; sets up the RTSP and ONVIF addresses from
    // the record's address and the settings (the record's port, user and password are not
    // used). Always 0.
    int Login(const NET_DEVICE_LOGIN_INFO* info, NET_DEVICE_INFO* deviceInfo, DeviceMsgCallBack message,
              void* messageUser, SessionStatusCallBack status, void* statusUser) override;
    int Logout() override;
    // -1 once logged out, else 0; nothing is checked.
    int MaintainDeviceOnline() override;
    int IsOnline() override { return 1; }
    void DealCMD(const char*, uint32_t) override {}
    int SendMediaPacket(const char*, int) override { return -1; }
    int MediaConnect(bool) override { return 0; }
    void ReleaseConnections() override;

    // Channel 5 over RTSP: 0, or -1 when the client did not start. Replaces a running stream.
    // A closed session or a stopping manager: -308 at once.
    int StartStream(RealDataCallBack callback, void* user);
    // Closes the running stream's connection and leaves its thread to end by itself (it is
    // reaped later): nothing waits for a callback it is in.
    void AbandonRtsp();
    int StopStream();
    // Reply buffer: at least 304 bytes. 0, -1, or a profile store code.
    int TransConfig(uint32_t code, char* reply);
    // What TransConfig makes of value, the profile row it reads for code, without the database.
    static int TransConfigFromValue(uint32_t code, const char* value, char* reply);
    int PtzControl(int command, int argument1, int argument2);
    int GotoPreset(int preset);
    int SetPreset(int preset);
    int StoreLabels(const char* text);
    int LoadLabels(char* out);
    int LoadArState();
    int StoreReference(const char* text);
    int LoadReference(char* out);

    // For tests and the NET layer.
    bool IsStreaming() const { return m_nStreaming.load() != 0; }
    // Whether the session still keeps a password (the login record's, the RTSP or ONVIF one).
    bool HoldsPassword();
    RtspClient* Rtsp();
    std::string RtspUrl();
    // A copy of the ONVIF record's endpoint, under the work lock.
    OnvifEndpoint DeviceEndpoint();
    // Runs fn on the ONVIF record under the work lock.
    template <typename Fn>
    void WithDevice(Fn fn) {
        std::lock_guard<std::mutex> guard(m_workLock);
        fn(m_device);
    }

    // The AR layer's per-session state: the paired JYRH device (-1, none), the last face name it
    // reported and when (ms ticks).
    int PairedJyrhHandle() const { return m_nPairedJyrh.load(); }
    void SetPairedJyrhHandle(int handle) { m_nPairedJyrh = handle; }
    void SetFaceName(const char* name);
    std::string FaceName(uint32_t* time);

    // Doubles every backslash into out (2 * strlen + 1 bytes).
    static void EscapeBackslashes(const char* text, char* out);
    // The RTSP client's status callback: 0 and 2 of the stream started last reach the session
    // status callback.
    static int OnRtspStatus(int code, intptr_t rtspUser);
    void DealRtspStatus(int code, uint32_t serial);

protected:
    void TouchReception() override;

private:
    int TransConfigRead(const struct TransRow& row, char* reply);
    // Under the work lock: the database, opened when needed; null without one.
    GProfileHandle* DatabaseLocked();
    void CloseDatabaseLocked();
    // Value of an AR row; -1 without a database, else the store's code. A failed update or
    // read closes the database (a missing row too, unless missingRowKeeps).
    int UpdateArRow(const char* subType, const char* text);
    int ReadArRowLocked(const char* subType, char* out, int capacity, bool missingRowKeeps);
    // Under the work lock: connects when the record has no PTZ endpoint or no profile.
    bool EnsureConnectedLocked();
    // Takes the running client away (under the stream lock) and empties the stream callback; with
    // waitForDelivery a delivery in progress on another thread ends first.
    RtspClient* TakeRtsp(bool waitForDelivery);
    // Takes the running client away and stops it: its thread is joined, or left to end by itself
    // when that is the calling thread. Then no delivery of the stopped stream runs on another
    // thread.
    void StopRtsp();
    // Logged out or shut down: no password stays in the session.
    void WipePasswords();
    OnvifSettings Settings() const;

    GProfileHandle* m_pDatabase = nullptr;
    char m_szDeviceAddress[20] = {};
    OnvifDevice m_device;
    std::atomic<int> m_nLoggedOut{0};
    std::atomic<uint32_t> m_nLastRtspData{0};
    std::atomic<uint32_t> m_nRtspStart{0};
    std::atomic<int> m_nStreaming{0};
    // Set while a started stream's end is news to the caller.
    std::atomic<int> m_nReportRtspEnd{0};
    char m_szRtspUrl[256] = {};
    char m_szRtspHost[16] = {};
    uint16_t m_nRtspPort = 554;
    char m_szRtspUser[32] = "admin";
    char m_szRtspPassword[32] = {};
    RtspClient* m_pRtsp = nullptr;
    std::atomic<uint32_t> m_nRtspSerial{0};  // of the running client, 0 for none
    std::mutex m_streamLock;
    std::mutex m_workLock;
    NET_DEVICE_LOGIN_INFO m_login{};
    std::atomic<int> m_nPairedJyrh{-1};
    std::mutex m_faceLock;
    char m_szFaceName[32] = {};
    uint32_t m_nFaceTime = 0;
};
