#include "onvif/CClient_Onvif.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "CamlinkError.h"
#include "CamlinkLog.h"
#include "CamlinkThread.h"
#include "onvif/CClient_Onvif_Mgr.h"
#include "rtsp/RtspClient.h"
#include "session/CServer.h"
#include "session/Managers.h"
#include "xml/XmlDom.h"

struct TransField {
    const char* name;
    int offset;
    int maxChars;
};

// A reply of TransConfig: the profile row it reads, the element that holds its fields, and where
// each field goes in the reply (zeroBytes cleared first).
struct TransRow {
    const char* reader;
    const char* type;
    const char* subType;
    const char* group;
    int zeroBytes;
    const TransField* fields;
    int fieldCount;
};

namespace {

// Every RTSP client of the process gets its own serial: units and ends of a client that was
// stopped or replaced are known as such.
std::atomic<uint32_t> g_rtspSerial{0};

uint32_t NextRtspSerial() {
    uint32_t serial;
    while ((serial = ++g_rtspSerial) == 0) {
    }
    return serial;
}

void CopyField(char* reply, const TransField& field, const char* text) {
    snprintf(reply + field.offset, size_t(field.maxChars) + 1, "%s", text);
}

const TransRow* FindTransRow(uint32_t code) {
    static const TransField devInfo[] = {{"ProductModel", 20, 32}, {"DeviceSerial", 53, 250}};
    static const TransField wiredNet[] = {{"IpAddr", 75, 15}, {"NetMask", 91, 15}, {"GateWayIp", 107, 15}};
    static const TransField sysBase[] = {{"DeviceName", 16, 140}};
    static const TransRow rows[] = {
        {"CClient_Onvif::TransConfig_GetDevInfo", "Device", "Infomation", "Device", 304, devInfo, 2},
        {"CClient_Onvif::TransConfig_GetWiredNetPara", "Network", "Parameters", "Network", 255, wiredNet, 3},
        {"CClient_Onvif::TransConfig_GetSysBasePara", "Device", "Infomation", "Device", 157, sysBase, 1},
    };
    switch (code) {
        case ONVIF_TRANS_DEV_INFO:
            return &rows[0];
        case ONVIF_TRANS_WIRED_NET:
            return &rows[1];
        case ONVIF_TRANS_SYS_BASE:
            return &rows[2];
        default:
            return nullptr;
    }
}

// The row's value (XML, from the camera's database) into the reply.
int ReadTransValue(const TransRow& row, const char* value, char* reply) {
    if (!value[0]) return 0;
    XmlDomTree tree(XmlDomParse(value));
    XmlDomNode* root = tree ? XmlDomTopElement(tree.get(), "Root") : nullptr;
    XmlDomNode* node = root ? XmlDomChild(root, row.group) : nullptr;
    if (!node) {
        CAMLINK_LOG(" (%s %d) %s:%d \n", row.reader, __LINE__, row.reader, __LINE__);
        return -1;
    }
    memset(reply, 0, size_t(row.zeroBytes));
    for (int i = 0; i < row.fieldCount; ++i) {
        const char* text = XmlDomChildText(row.fields[i].name, node);
        if (!text) {
            CAMLINK_LOG(" (%s %d) %s:%d \n", row.reader, __LINE__, row.reader, __LINE__);
            return -1;
        }
        CopyField(reply, row.fields[i], text);
    }
    return 0;
}

}  // namespace

CClient_Onvif::CClient_Onvif(CServer* server) : CClient(server) {
    OnvifDeviceInit(&m_device, "admin", "qorvt");
    snprintf(m_szRtspUrl, sizeof(m_szRtspUrl),
             "rtsp://%s:554/PSIA/Streaming/channels/%d?videoCodecType=H.264", "127.0.0.1", 1);
}

CClient_Onvif::~CClient_Onvif() {
    ReleaseConnections();
    std::lock_guard<std::mutex> guard(m_workLock);
    CloseDatabaseLocked();
    OnvifFreeProfiles(&m_device);
}

OnvifSettings CClient_Onvif::Settings() const {
    auto* manager = dynamic_cast<CClient_Onvif_Mgr*>(GetServer());
    return manager ? manager->Settings() : OnvifSettings();
}

int CClient_Onvif::Login(const NET_DEVICE_LOGIN_INFO* info, NET_DEVICE_INFO*, DeviceMsgCallBack message,
                         void* messageUser, SessionStatusCallBack status, void* statusUser) {
    if (info) m_login = *info;
    StoreCallbacks(message, messageUser, status, statusUser);
    const OnvifSettings settings = Settings();
    char address[sizeof(m_login.address) + 1] = {};
    memcpy(address, m_login.address, sizeof(m_login.address));
    {
        std::lock_guard<std::mutex> guard(m_streamLock);
        snprintf(m_szRtspUrl, sizeof(m_szRtspUrl),
                 "rtsp://%s:%d/PSIA/Streaming/channels/%d?videoCodecType=H.264", address, settings.rtspPort,
                 1);
        // A dotted IPv4 address fits; anything longer is no address.
        snprintf(m_szRtspHost, sizeof(m_szRtspHost), "%.15s", address);
        m_nRtspPort = static_cast<uint16_t>(settings.rtspPort);
        snprintf(m_szRtspUser, sizeof(m_szRtspUser), "%s", settings.user);
        snprintf(m_szRtspPassword, sizeof(m_szRtspPassword), "%s", settings.password);
    }
    {
        std::lock_guard<std::mutex> guard(m_workLock);
        snprintf(m_device.user, sizeof(m_device.user), "%s", settings.user);
        snprintf(m_device.password, sizeof(m_device.password), "%s", settings.password);
        in_addr camera{};
        m_device.device.host[0] = '\0';
        if (inet_pton(AF_INET, address, &camera) == 1) {
            in_addr next{htonl(ntohl(camera.s_addr) + 1)};
            inet_ntop(AF_INET, &next, m_device.device.host, sizeof(m_device.device.host));
        }
        m_device.device.port = settings.onvifPort;
        memcpy(m_szDeviceAddress, address, sizeof(m_szDeviceAddress));
        m_szDeviceAddress[sizeof(m_szDeviceAddress) - 1] = '\0';
    }
    return 0;
}

int CClient_Onvif::Logout() {
    m_nLoggedOut = 1;
    m_nClosed = 1;
    StopRtsp();
    WipePasswords();
    return 0;
}

void CClient_Onvif::WipePasswords() {
    std::lock_guard<std::mutex> stream(m_streamLock);
    std::lock_guard<std::mutex> work(m_workLock);
    explicit_bzero(m_login.password, sizeof m_login.password);
    explicit_bzero(m_szRtspPassword, sizeof m_szRtspPassword);
    explicit_bzero(m_device.password, sizeof m_device.password);
}

int CClient_Onvif::MaintainDeviceOnline() {
    RtspReapEnded(false);
    return m_nLoggedOut ? -1 : 0;
}

void CClient_Onvif::ReleaseConnections() {
    AbandonRtsp();
    WipePasswords();
}

void CClient_Onvif::TouchReception() {
    const uint32_t now = Now();
    m_nLastRtspData = now;
    m_nRtspStart = now;
}

RtspClient* CClient_Onvif::TakeRtsp(bool waitForDelivery) {
    RtspClient* client;
    {
        std::lock_guard<std::mutex> guard(m_streamLock);
        m_nReportRtspEnd = 0;
        m_nStreaming = 0;
        client = m_pRtsp;
        m_pRtsp = nullptr;
        m_nRtspSerial = 0;
    }
    SetRtspCallback(nullptr, nullptr, 0, waitForDelivery);
    return client;
}

void CClient_Onvif::AbandonRtsp() {
    // A delivery under way finishes into a callback slot that is already empty.
    RtspAbandon(TakeRtsp(false));
}

void CClient_Onvif::StopRtsp() {
    RtspStopAndFree(TakeRtsp(true));
    RtspReapEnded(false);
}

std::string CClient_Onvif::RtspUrl() {
    std::lock_guard<std::mutex> guard(m_streamLock);
    return m_szRtspUrl;
}

RtspClient* CClient_Onvif::Rtsp() {
    std::lock_guard<std::mutex> guard(m_streamLock);
    return m_pRtsp;
}

int CClient_Onvif::StartStream(RealDataCallBack callback, void* user) {
    auto* client = new (std::nothrow) RtspClient;
    const uint32_t serial = NextRtspSerial();
    RtspClient* old;
    bool started = false;
    {
        std::lock_guard<std::mutex> guard(m_streamLock);
        // A closed session, or a manager stopping (NET_Cleanup), starts nothing: whatever stream
        // it began would outlive the stop that is ending the streams.
        // Nor a stopped one (a handle kept across NET_Cleanup): nothing would end that stream.
        if (m_nLoggedOut || GetServer()->IsStopping() || GetServer()->IsStopped() || !CamlinkMayStart()) {
            delete client;
            return CAMLINK_ERR_OFFLINE;
        }
        old = m_pRtsp;
        m_pRtsp = nullptr;
        m_nStreaming = 0;
        m_nRtspSerial = 0;
        m_nReportRtspEnd = 0;
        // Units of the stopped client still under way are dropped by their serial.
        SetRtspCallback(callback, user, serial, false);
        if (client) {
            client->statusCallback = &CClient_Onvif::OnRtspStatus;
            client->dataCallback = &CClient::OnRtspData;
            client->user = RtspUser(StreamHandle(ONVIF_STREAM_CHANNEL), serial);
            client->basicAllowed = Settings().allowBasic;
            // A server that does not answer, or stops sending, ends the stream as a silent JYRH
            // camera ends its link.
            client->receiveTimeoutMs = GetServer()->ReceiveTimeoutMs();
            m_nRtspStart = Now();
            m_nRtspSerial = serial;
            m_nReportRtspEnd = 1;
            started =
                RtspStart(client, m_szRtspUrl, m_szRtspHost, m_nRtspPort, m_szRtspUser, m_szRtspPassword);
            if (started) {
                RtspPlay(client);
                m_pRtsp = client;
                m_nStreaming = 1;
            } else {
                m_nRtspSerial = 0;
                m_nReportRtspEnd = 0;
            }
        }
    }
    // Stopped outside the lock: its thread's callbacks may take it.
    RtspStopAndFree(old);
    if (!started) RtspStopAndFree(client);
    RtspReapEnded(false);
    return started ? 0 : -1;
}

int CClient_Onvif::StopStream() {
    StopRtsp();
    return 0;
}

int CClient_Onvif::OnRtspStatus(int code, intptr_t rtspUser) {
    const int streamHandle = static_cast<int>(static_cast<uint32_t>(rtspUser));
    const uint32_t serial = static_cast<uint32_t>(static_cast<uint64_t>(rtspUser) >> 32);
    const int slot = (streamHandle >> 16) - NET_HANDLE_BASE_ONVIF;
    CServer* server = OnvifManager();
    if (!server) return 0;
    CSlotReader reader(*server, slot, true);
    if (auto* session = static_cast<CClient_Onvif*>(reader.Session())) session->DealRtspStatus(code, serial);
    return 0;
}

void CClient_Onvif::DealRtspStatus(int code, uint32_t serial) {
    if (code != RTSP_STATUS_CLOSED && code != RTSP_STATUS_CONNECT_FAILED) return;
    // A stop asked for by the caller clears the flag first and is not reported; nor is the end
    // of a client that was replaced.
    if (serial != m_nRtspSerial || !m_nReportRtspEnd.exchange(0)) return;
    const Callbacks callbacks = CallbacksNow();
    if (callbacks.status)
        callbacks.status(DeviceHandle(), static_cast<uint32_t>(code), 0, callbacks.statusUser);
}

bool CClient_Onvif::HoldsPassword() {
    auto any = [](const char* field, size_t size) {
        for (size_t i = 0; i < size; ++i)
            if (field[i]) return true;
        return false;
    };
    std::lock_guard<std::mutex> stream(m_streamLock);
    std::lock_guard<std::mutex> work(m_workLock);
    return any(m_login.password, sizeof m_login.password) || any(m_szRtspPassword, sizeof m_szRtspPassword) ||
           any(m_device.password, sizeof m_device.password);
}

OnvifEndpoint CClient_Onvif::DeviceEndpoint() {
    std::lock_guard<std::mutex> guard(m_workLock);
    return m_device.device;
}

// ---- profile database ------------------------------------------------------------------------

GProfileHandle* CClient_Onvif::DatabaseLocked() {
    if (!m_szDeviceAddress[0]) return nullptr;
    if (!m_pDatabase) {
        const OnvifSettings settings = Settings();
        GProfileHandle* handle = nullptr;
        if (GProfile_OpenDB(settings.dbPassword, &handle, m_szDeviceAddress, settings.dbName, settings.dbUser,
                            settings.dbPort) != GPROFILE_OK)
            return nullptr;
        m_pDatabase = handle;
    }
    return m_pDatabase;
}

void CClient_Onvif::CloseDatabaseLocked() {
    if (m_pDatabase) GProfile_CloseDB(m_pDatabase);
    m_pDatabase = nullptr;
}

int CClient_Onvif::TransConfigRead(const TransRow& row, char* reply) {
    CamlinkExchangeScope cut(&m_nLoggedOut);
    std::lock_guard<std::mutex> guard(m_workLock);
    GProfileHandle* db = DatabaseLocked();
    if (!db) return -1;
    std::unique_ptr<char[]> value(new (std::nothrow) char[ONVIF_PROFILE_VALUE_SIZE]);
    if (!value) return -1;
    value[0] = '\0';
    int length = ONVIF_PROFILE_VALUE_SIZE;
    const int read = GProfile_GetStr(db, &length, row.subType, value.get(), row.type);
    if (read != GPROFILE_OK) {
        CloseDatabaseLocked();
        return read;
    }
    return ReadTransValue(row, value.get(), reply);
}

int CClient_Onvif::TransConfig(uint32_t code, char* reply) {
    if (!reply) return -1;
    const TransRow* row = FindTransRow(code);
    return row ? TransConfigRead(*row, reply) : 0;
}

int CClient_Onvif::TransConfigFromValue(uint32_t code, const char* value, char* reply) {
    const TransRow* row = FindTransRow(code);
    if (!row) return 0;
    if (!value || !reply) return -1;
    return ReadTransValue(*row, value, reply);
}

void CClient_Onvif::SetFaceName(const char* name) {
    std::lock_guard<std::mutex> guard(m_faceLock);
    snprintf(m_szFaceName, sizeof(m_szFaceName), "%s", name ? name : "");
    m_nFaceTime = Now();
}

std::string CClient_Onvif::FaceName(uint32_t* time) {
    std::lock_guard<std::mutex> guard(m_faceLock);
    if (time) *time = m_nFaceTime;
    return m_szFaceName;
}

void CClient_Onvif::EscapeBackslashes(const char* text, char* out) {
    for (; *text; ++text) {
        *out++ = *text;
        if (*text == '\\') *out++ = '\\';
    }
    *out = '\0';
}

int CClient_Onvif::UpdateArRow(const char* subType, const char* text) {
    CamlinkExchangeScope cut(&m_nLoggedOut);
    std::lock_guard<std::mutex> guard(m_workLock);
    GProfileHandle* db = DatabaseLocked();
    if (!db) return -1;
    if (GProfile_UpdateStr(text, db, subType) != GPROFILE_OK) {
        CloseDatabaseLocked();
        return -1;
    }
    return 0;
}

int CClient_Onvif::ReadArRowLocked(const char* subType, char* out, int capacity, bool missingRowKeeps) {
    GProfileHandle* db = DatabaseLocked();
    if (!db) return -1;
    int length = capacity;
    const int read = GProfile_GetStr(db, &length, subType, out, kGProfileArType);
    if (read != GPROFILE_OK && !(missingRowKeeps && read == GPROFILE_ERR_NO_ROW)) CloseDatabaseLocked();
    return read;
}

int CClient_Onvif::StoreLabels(const char* text) {
    if (!text) return -1;
    std::unique_ptr<char[]> escaped(new (std::nothrow) char[strlen(text) * 2 + 1]);
    if (!escaped) return -1;
    EscapeBackslashes(text, escaped.get());
    return UpdateArRow("Label", escaped.get());
}

int CClient_Onvif::StoreReference(const char* text) {
    return text ? UpdateArRow("Reference", text) : -1;
}

int CClient_Onvif::LoadLabels(char* out) {
    CamlinkExchangeScope cut(&m_nLoggedOut);
    if (!out) return -1;
    std::lock_guard<std::mutex> guard(m_workLock);
    return ReadArRowLocked("Label", out, ONVIF_LABELS_SIZE, false);
}

int CClient_Onvif::LoadArState() {
    CamlinkExchangeScope cut(&m_nLoggedOut);
    std::unique_ptr<char[]> value(new (std::nothrow) char[ONVIF_PROFILE_VALUE_SIZE]);
    if (!value) return -1;
    value[0] = '\0';
    {
        std::lock_guard<std::mutex> guard(m_workLock);
        const int read = ReadArRowLocked("Ptz", value.get(), ONVIF_PROFILE_VALUE_SIZE, false);
        if (read != GPROFILE_OK) return read;
    }
    if (value[0]) ArMgr().Parse(value.get());
    return 0;
}

int CClient_Onvif::LoadReference(char* out) {
    CamlinkExchangeScope cut(&m_nLoggedOut);
    if (!out) return -1;
    std::lock_guard<std::mutex> guard(m_workLock);
    const int read = ReadArRowLocked("Reference", out, ONVIF_REFERENCE_SIZE, true);
    // The row the camera lacks is made; the caller reads an empty list.
    if (read == GPROFILE_ERR_NO_ROW) return GProfile_AddStr(m_pDatabase);
    return read;
}

// ---- PTZ -------------------------------------------------------------------------------------

bool CClient_Onvif::EnsureConnectedLocked() {
    if (m_device.ptzCapable && m_device.current) return true;
    return OnvifConnect(&m_device) >= 0;
}

int CClient_Onvif::PtzControl(int command, int argument1, int argument2) {
    CamlinkExchangeScope cut(&m_nLoggedOut);
    std::lock_guard<std::mutex> guard(m_workLock);
    if (!EnsureConnectedLocked()) return -1;
    OnvifDevice& d = m_device;
    const float c = static_cast<float>(argument1 & 0xFF) / 63.0f;
    const float e = static_cast<float>(argument2 & 0xFF) / 63.0f;
    auto panTilt = [&d](float pan, float tilt) {
        d.moveKind = ONVIF_MOVE_PANTILT;
        d.panSpeed = pan;
        d.tiltSpeed = tilt;
    };
    if (command == ONVIF_PTZ_STOP) {
        bool ok = true;
        if (d.moveKind == ONVIF_MOVE_ZOOM) {
            panTilt(-10.0f / 63.0f, 0.0f);
            ok = OnvifSend(&d, ONVIF_CONTINUOUS_MOVE) == 1;
        }
        ok = OnvifSend(&d, ONVIF_STOP) == 1 && ok;
        return ok ? 0 : -1;
    }
    // value: the zoom speed, focus speed or iris value of its kind.
    struct Move {
        int command;
        int kind;
        float pan, tilt, value;
    };
    const Move moves[] = {
        {ONVIF_PTZ_UP, ONVIF_MOVE_PANTILT, 0.0f, e, 0},
        {ONVIF_PTZ_DOWN, ONVIF_MOVE_PANTILT, 0.0f, -e, 0},
        {ONVIF_PTZ_LEFT, ONVIF_MOVE_PANTILT, -c, 0.0f, 0},
        {ONVIF_PTZ_RIGHT, ONVIF_MOVE_PANTILT, c, 0.0f, 0},
        {ONVIF_PTZ_LEFT_UP, ONVIF_MOVE_PANTILT, -1.0f, 1.0f, 0},
        {ONVIF_PTZ_RIGHT_UP, ONVIF_MOVE_PANTILT, 1.0f, 1.0f, 0},
        {ONVIF_PTZ_LEFT_DOWN, ONVIF_MOVE_PANTILT, -1.0f, -1.0f, 0},
        {ONVIF_PTZ_RIGHT_DOWN, ONVIF_MOVE_PANTILT, 1.0f, -1.0f, 0},
        {ONVIF_PTZ_ZOOM_IN, ONVIF_MOVE_ZOOM, 0, 0, 1.0f},
        {ONVIF_PTZ_ZOOM_OUT, ONVIF_MOVE_ZOOM, 0, 0, -1.0f},
        {ONVIF_PTZ_FOCUS_NEAR, ONVIF_MOVE_FOCUS, 0, 0, -0.5f},
        {ONVIF_PTZ_FOCUS_FAR, ONVIF_MOVE_FOCUS, 0, 0, 0.5f},
        {ONVIF_PTZ_IRIS_CLOSE, ONVIF_MOVE_IRIS, 0, 0, -0.5f},
        {ONVIF_PTZ_IRIS_OPEN, ONVIF_MOVE_IRIS, 0, 0, 0.5f},
    };
    // Another command repeats the pending move.
    for (const Move& m : moves) {
        if (m.command != command) continue;
        d.moveKind = m.kind;
        if (m.kind == ONVIF_MOVE_PANTILT) panTilt(m.pan, m.tilt);
        if (m.kind == ONVIF_MOVE_ZOOM) d.zoomSpeed = m.value;
        if (m.kind == ONVIF_MOVE_FOCUS) d.focusSpeed = m.value;
        if (m.kind == ONVIF_MOVE_IRIS) d.iris = m.value;
    }
    const int type = d.moveKind == ONVIF_MOVE_PANTILT || d.moveKind == ONVIF_MOVE_ZOOM
                         ? ONVIF_CONTINUOUS_MOVE
                         : ONVIF_SET_IMAGING_SETTINGS;
    return OnvifSend(&d, type) == 1 ? 0 : -1;
}

int CClient_Onvif::GotoPreset(int preset) {
    CamlinkExchangeScope cut(&m_nLoggedOut);
    std::lock_guard<std::mutex> guard(m_workLock);
    if (!EnsureConnectedLocked()) return -1;
    m_device.preset = preset;
    return OnvifSend(&m_device, ONVIF_GOTO_PRESET) == 1 ? 0 : -1;
}

int CClient_Onvif::SetPreset(int preset) {
    CamlinkExchangeScope cut(&m_nLoggedOut);
    std::lock_guard<std::mutex> guard(m_workLock);
    if (!EnsureConnectedLocked()) return -1;
    m_device.preset = preset;
    return OnvifSend(&m_device, ONVIF_SET_PRESET) == 1 ? 0 : -1;
}
