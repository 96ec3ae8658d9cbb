#pragma once
// The ONVIF SOAP client: SOAP 1.2 requests over HTTP/1.1, one TCP connection per exchange, each
// with a WS-Security UsernameToken (PasswordDigest) header. Replies are read until complete
// (Content-Length, at most ONVIF_MAX_CONTENT), parsed with the SAX parser, and what each request
// type extracts goes into the session's OnvifDevice. OnvifConnect fills the device from the
// camera: information, endpoints, profiles with their stream URIs, the PTZ configuration and its
// ranges. No lock: a device is used by one exchange at a time (its session serialises them).
#include <cstddef>
#include <cstdint>

struct HttpMsg;
struct XmlNode;

enum {
    ONVIF_TYPE_COUNT = 19,
    ONVIF_BODY_SIZE = 10240,
    ONVIF_MAX_SEND_BODY = 4072,
    ONVIF_RECV_SIZE = 10240,
    ONVIF_MAX_CONTENT = 1 << 20,  // a longer announced body is refused
    ONVIF_IDLE_ROUNDS = 60,       // of ONVIF_ROUND_MS: the whole reply arrives within them
    ONVIF_ROUND_MS = 100,
    ONVIF_CONNECT_TIMEOUT_MS = 6000,
    ONVIF_TEXT_SIZE = 100,
};

enum OnvifRequestType {
    ONVIF_GET_DEVICE_INFORMATION = 1,
    ONVIF_GET_CAPABILITIES = 2,
    ONVIF_GET_PROFILES = 3,
    ONVIF_GET_STREAM_URI = 4,
    ONVIF_GET_NETWORK_INTERFACES = 5,
    ONVIF_GET_VIDEO_ENCODER_CONFIGURATIONS = 6,
    ONVIF_GET_PRESETS = 7,
    ONVIF_SET_PRESET = 8,
    ONVIF_GOTO_PRESET = 9,
    ONVIF_GOTO_HOME_POSITION = 10,
    ONVIF_SET_HOME_POSITION = 11,
    ONVIF_CONTINUOUS_MOVE = 12,
    ONVIF_STOP = 13,
    ONVIF_GET_CONFIGURATIONS = 14,
    ONVIF_GET_CONFIGURATION_OPTIONS = 15,
    ONVIF_GET_SYSTEM_DATE_AND_TIME = 16,
    ONVIF_SET_SYSTEM_DATE_AND_TIME = 17,
    ONVIF_SYSTEM_REBOOT = 18,
    ONVIF_SET_IMAGING_SETTINGS = 19,
};

enum OnvifMoveKind { ONVIF_MOVE_PANTILT = 0, ONVIF_MOVE_ZOOM = 1, ONVIF_MOVE_IRIS = 2, ONVIF_MOVE_FOCUS = 3 };

enum OnvifConnectResult {
    ONVIF_CONNECT_OK = 0,
    ONVIF_CONNECT_NO_INFORMATION = -2,
    ONVIF_CONNECT_NO_CAPABILITIES = -3,
    ONVIF_CONNECT_NO_PROFILES = -4,
};

struct OnvifEndpoint {
    int32_t port;
    char host[24];
    char path[128];
};

struct OnvifVideoSource {
    int32_t width, height, x, y;
    int32_t useCount;
    char token[ONVIF_TEXT_SIZE];
    char name[ONVIF_TEXT_SIZE];
    char sourceToken[ONVIF_TEXT_SIZE];
};

struct OnvifVideoEncoder {
    float quality;
    int32_t width, height;
    int32_t useCount;
    int32_t sessionTimeout;
    char name[ONVIF_TEXT_SIZE];
    char token[ONVIF_TEXT_SIZE];
    int32_t encoding;  // 0 JPEG, 1 MPEG4, 2 H264, 3 other
    int32_t frameRateLimit;
    int32_t encodingInterval;
    int32_t bitrateLimit;
    int32_t govLength;
    int32_t h264Profile;  // 0 Baseline (or unknown), 1 Main, 2 Extended, 3 High
};

struct OnvifPtzConfig {
    int32_t useCount;
    int32_t defaultTimeout;
    char name[ONVIF_TEXT_SIZE];
    char token[ONVIF_TEXT_SIZE];
    char nodeToken[ONVIF_TEXT_SIZE];
    int32_t defaultPanSpeed, defaultTiltSpeed, defaultZoomSpeed;
};

struct OnvifProfile {
    OnvifProfile* next;
    OnvifVideoSource* videoSource;
    OnvifVideoEncoder* videoEncoder;
    OnvifPtzConfig* ptz;
    char name[ONVIF_TEXT_SIZE];
    char token[ONVIF_TEXT_SIZE];
    char streamUri[512];
    int32_t fixed;
};

struct OnvifRange {
    int32_t min, max;
};

struct OnvifDevice {
    OnvifEndpoint device;
    char manufacturer[32];
    char model[32];
    char firmwareVersion[32];
    char serialNumber[32];
    char hardwareId[32];
    OnvifEndpoint media;
    int32_t rtpMulticast, rtpTcp, rtpRtspTcp;
    int32_t mediaCapable;
    OnvifEndpoint ptz;
    int32_t ptzCapable;
    OnvifProfile* profiles;
    // PTZ configuration.
    int32_t ptzUseCount;
    char ptzName[ONVIF_TEXT_SIZE];
    char ptzToken[ONVIF_TEXT_SIZE];
    char ptzNodeToken[ONVIF_TEXT_SIZE];
    OnvifRange panRange, tiltRange, zoomRange;
    int32_t optionsValid;
    // Option ranges: X then Y for the pan/tilt spaces.
    OnvifRange absPanTiltX, absPanTiltY, absZoomX;
    OnvifRange relPanTiltX, relPanTiltY, relZoomX;
    OnvifRange contPanTiltX, contPanTiltY, contZoomX;
    OnvifRange panTiltSpeedX, zoomSpeedX;
    OnvifRange ptzTimeout;  // seconds
    char user[32];
    char password[32];
    // The pending move.
    int32_t moveKind;  // OnvifMoveKind
    float panSpeed, tiltSpeed, zoomSpeed, iris, focusSpeed;
    int32_t preset;
    int32_t category;  // 0: All
    OnvifProfile* current;
};

struct OnvifRequest {
    int sock;
    OnvifDevice* device;
    int32_t port;
    char host[256];
    char path[256];
    char recv[ONVIF_RECV_SIZE];
    char* large;  // the enlarged receive buffer, owned
    int32_t received;
    int32_t headerLength;
    int32_t contentLength;
    char* buffer;  // in use
    int32_t capacity;
    HttpMsg* reply;
};

struct OnvifAction {
    int32_t type;
    char action[256];
};
extern const OnvifAction ONVIF_ACTION_TABLE[ONVIF_TYPE_COUNT];

// The device as a new session has it: endpoint port 80, path "/onvif/device_service", the
// credentials given.
void OnvifDeviceInit(OnvifDevice* device, const char* user, const char* password);

int OnvifConnect(OnvifDevice* device);
// A request over the endpoint (an empty path: "/onvif/device_service"), sock -1.
void OnvifRequestInit(OnvifRequest* request, OnvifDevice* device, const OnvifEndpoint& endpoint);
// One exchange: 1 success, 0 failure. Frees what the request gathered.
int OnvifExchange(OnvifRequest* request, int type);
// An exchange of that type over the endpoint the type uses.
int OnvifSend(OnvifDevice* device, int type);
int OnvifBuildBody(OnvifDevice* device, int type, char* out);
int OnvifSecurityHeader(OnvifDevice* device, char* out, int capacity);
int OnvifHttpPost(OnvifRequest* request, const char* action, const char* body, int length);
int OnvifHttpReceive(OnvifRequest* request);
// The reply's body after the checks of a complete exchange (status 200, SOAP content type, an
// s:Envelope with an s:Body): what OnvifParseBody decides, else 0. Changes the text in place.
int OnvifParseReply(OnvifDevice* device, char* body, int length, int type);
int OnvifParseBody(OnvifDevice* device, XmlNode* body, int type);
// The end of an exchange: the complete reply of the request into its device (see OnvifParseReply).
int OnvifReplyResult(OnvifRequest* request, int type);
void OnvifSplitXAddr(const char* text, OnvifEndpoint* endpoint);
const char* OnvifCategoryName(int code);
void OnvifFreeProfiles(OnvifDevice* device);
int TcpConnectTimeout(const char* address, int port);
int FindHeaderEnd(const char* text);
// Frees what a request still holds (socket, reply, enlarged buffer).
void OnvifRequestRelease(OnvifRequest* request);

// Test-only: rounds of 100 ms within which a reply must have arrived (0 restores
// ONVIF_IDLE_ROUNDS).
void OnvifSetIdleRoundsForTest(int rounds);

// SHA-1 of FIPS 180-4 into 20 bytes.
void OnvifSha1(const unsigned char* data, size_t length, unsigned char digest[20]);
