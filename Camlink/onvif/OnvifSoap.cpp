#include "OnvifSoap.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "CamlinkThread.h"
#include "rtsp/Base64.h"
#include "rtsp/Hxml.h"
#include "rtsp/MsgStack.h"

#define NS_PTZ20 "http://www.onvif.org/ver20/ptz/wsdl"
#define NS_DEV10 "http://www.onvif.org/ver10/device/wsdl"
#define NS_MEDIA10 "http://www.onvif.org/ver10/media/wsdl"
#define NS_IMAGING20 "http://www.onvif.org/ver20/imaging/wsdl"
#define NS_SCH10 "http://www.onvif.org/ver10/schema"
#define NS_WSSE "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd"
#define NS_WSU "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd"

const OnvifAction ONVIF_ACTION_TABLE[ONVIF_TYPE_COUNT] = {
    {ONVIF_GET_DEVICE_INFORMATION, NS_DEV10 "/GetDeviceInformation"},
    {ONVIF_GET_CAPABILITIES, NS_DEV10 "/GetCapabilities"},
    {ONVIF_GET_PROFILES, NS_MEDIA10 "/GetProfiles"},
    {ONVIF_GET_STREAM_URI, NS_MEDIA10 "/GetStreamUri"},
    {ONVIF_GET_NETWORK_INTERFACES, NS_DEV10 "/GetNetworkInterfaces"},
    {ONVIF_GET_VIDEO_ENCODER_CONFIGURATIONS, NS_MEDIA10 "/GetVideoEncoderConfigurations"},
    {ONVIF_GET_PRESETS, NS_PTZ20 "/GetPresets"},
    {ONVIF_SET_PRESET, NS_PTZ20 "/SetPreset"},
    {ONVIF_GOTO_PRESET, NS_PTZ20 "/GotoPreset"},
    {ONVIF_GOTO_HOME_POSITION, NS_PTZ20 "/GotoHomePosition"},
    {ONVIF_SET_HOME_POSITION, NS_PTZ20 "/SetHomePosition"},
    {ONVIF_CONTINUOUS_MOVE, NS_PTZ20 "/ContinuousMove"},
    {ONVIF_STOP, NS_PTZ20 "/Stop"},
    {ONVIF_GET_CONFIGURATIONS, NS_PTZ20 "/GetConfigurations"},
    {ONVIF_GET_CONFIGURATION_OPTIONS, NS_PTZ20 "/GetConfigurationOptions"},
    {ONVIF_GET_SYSTEM_DATE_AND_TIME, NS_DEV10 "/GetSystemDateAndTime"},
    {ONVIF_SET_SYSTEM_DATE_AND_TIME, NS_DEV10 "/SetSystemDateAndTime"},
    {ONVIF_SYSTEM_REBOOT, NS_DEV10 "/SystemReboot"},
    {ONVIF_SET_IMAGING_SETTINGS, NS_IMAGING20 "/SetImagingSettings"},
};

namespace {

const char kDefaultPath[] = "/onvif/device_service";
const char kNamespaces[] =
    "xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
    "xmlns:enc=\"http://www.w3.org/2003/05/soap-encoding\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
    "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
    "xmlns:wsa5=\"http://www.w3.org/2005/08/addressing\" "
    "xmlns:wsu=\"" NS_WSU
    "\" "
    "xmlns:xenc=\"http://www.w3.org/2001/04/xmlenc#\" "
    "xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\" "
    "xmlns:wsse=\"" NS_WSSE
    "\" "
    "xmlns:xmime=\"http://tempuri.org/xmime.xsd\" "
    "xmlns:tt=\"" NS_SCH10
    "\" "
    "xmlns:tds=\"" NS_DEV10
    "\" "
    "xmlns:trt=\"" NS_MEDIA10
    "\" "
    "xmlns:ns1=\"" NS_PTZ20
    "\" "
    "xmlns:ter=\"http://www.onvif.org/ver10/error\"";

std::atomic<uint16_t> g_nonceCounter{0x4a3c};
std::atomic<int> g_idleRounds{ONVIF_IDLE_ROUNDS};

// Appends to a fixed buffer; once it is full nothing more is written and the length stays.
class Writer {
public:
    Writer(char* out, int capacity) : m_out(out), m_capacity(capacity) {
        if (capacity > 0) out[0] = '\0';
    }
    void Put(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        if (m_full) return;
        va_list args;
        va_start(args, format);
        const int n = vsnprintf(m_out + m_length, size_t(m_capacity - m_length), format, args);
        va_end(args);
        if (n < 0 || n >= m_capacity - m_length) {
            m_out[m_length] = '\0';
            m_full = true;
            return;
        }
        m_length += n;
    }
    int Length() const { return m_length; }

private:
    char* m_out;
    int m_capacity;
    int m_length = 0;
    bool m_full = false;
};

const char* TokenOf(const OnvifProfile* profile) {
    return profile ? profile->token : "";
}

// ---- reply parsing ------------------------------------------------------------------------

XmlNode* Find(XmlNode* node, const char* name) {
    return XmlFindChild(node, name);
}

const char* Text(XmlNode* node) {
    return node && node->text && node->text[0] ? node->text : nullptr;
}

const char* ChildText(XmlNode* node, const char* name) {
    return Text(Find(node, name));
}

// Copies text cut to size - 1 characters; a null text leaves the field as it was.
void CopyTextIfAny(char* out, size_t size, const char* text) {
    if (!text) return;
    snprintf(out, size, "%s", text);
}

void CopyChild(char* out, size_t size, XmlNode* node, const char* name) {
    CopyTextIfAny(out, size, ChildText(node, name));
}

void IntChild(int32_t* out, XmlNode* node, const char* name) {
    if (const char* text = ChildText(node, name)) *out = static_cast<int32_t>(strtol(text, nullptr, 10));
}

int32_t Duration(const char* text) {
    return strlen(text) > 2 ? static_cast<int32_t>(strtol(text + 2, nullptr, 10)) : 0;
}

void DurationChild(int32_t* out, XmlNode* node, const char* name) {
    if (const char* text = ChildText(node, name)) *out = Duration(text);
}

int32_t IntAttr(XmlNode* node, const char* name) {
    const char* value = XmlFindAttr(node, name);
    return value ? static_cast<int32_t>(strtol(value, nullptr, 10)) : 0;
}

void Range(OnvifRange* range, XmlNode* node) {
    if (!node) return;
    IntChild(&range->min, node, "Min");
    IntChild(&range->max, node, "Max");
}

void FlagChild(int32_t* out, XmlNode* node, const char* name) {
    if (const char* text = ChildText(node, name)) *out = strcasecmp(text, "true") == 0 ? 1 : 0;
}

OnvifVideoSource* ParseVideoSource(XmlNode* node) {
    auto* source = new (std::nothrow) OnvifVideoSource();
    if (!source) return nullptr;
    CopyTextIfAny(source->token, sizeof(source->token), XmlFindAttr(node, "token"));
    CopyChild(source->name, sizeof(source->name), node, "Name");
    IntChild(&source->useCount, node, "UseCount");
    CopyChild(source->sourceToken, sizeof(source->sourceToken), node, "SourceToken");
    XmlNode* bounds = Find(node, "Bounds");
    if (bounds) {
        source->height = IntAttr(bounds, "height");
        source->width = IntAttr(bounds, "width");
        source->x = IntAttr(bounds, "x");
        source->y = IntAttr(bounds, "y");
    }
    if (!ChildText(node, "Name") || !ChildText(node, "SourceToken") || !bounds) {
        delete source;
        return nullptr;
    }
    return source;
}

int EncodingCode(const char* text) {
    if (strcasecmp(text, "JPEG") == 0) return 0;
    if (strcasecmp(text, "MPEG4") == 0) return 1;
    if (strcasecmp(text, "H264") == 0) return 2;
    return 3;
}

int H264ProfileCode(const char* text) {
    if (strcasecmp(text, "Main") == 0) return 1;
    if (strcasecmp(text, "Extended") == 0) return 2;
    if (strcasecmp(text, "High") == 0) return 3;
    return 0;
}

OnvifVideoEncoder* ParseVideoEncoder(XmlNode* node) {
    const char* name = ChildText(node, "Name");
    const char* encoding = ChildText(node, "Encoding");
    if (!name || !encoding) return nullptr;
    auto* encoder = new (std::nothrow) OnvifVideoEncoder();
    if (!encoder) return nullptr;
    CopyTextIfAny(encoder->token, sizeof(encoder->token), XmlFindAttr(node, "token"));
    CopyTextIfAny(encoder->name, sizeof(encoder->name), name);
    IntChild(&encoder->useCount, node, "UseCount");
    encoder->encoding = EncodingCode(encoding);
    XmlNode* resolution = Find(node, "Resolution");
    IntChild(&encoder->width, resolution, "Width");
    IntChild(&encoder->height, resolution, "Height");
    if (const char* quality = ChildText(node, "Quality"))
        encoder->quality = static_cast<float>(strtol(quality, nullptr, 10));
    XmlNode* rate = Find(node, "RateControl");
    IntChild(&encoder->frameRateLimit, rate, "FrameRateLimit");
    IntChild(&encoder->encodingInterval, rate, "EncodingInterval");
    IntChild(&encoder->bitrateLimit, rate, "BitrateLimit");
    if (encoder->encoding == 2) {
        XmlNode* h264 = Find(node, "H264");
        IntChild(&encoder->govLength, h264, "GovLength");
        if (const char* profile = ChildText(h264, "H264Profile"))
            encoder->h264Profile = H264ProfileCode(profile);
    }
    DurationChild(&encoder->sessionTimeout, node, "SessionTimeout");
    return encoder;
}

OnvifPtzConfig* ParsePtzConfig(XmlNode* node) {
    const char* name = ChildText(node, "Name");
    if (!name) return nullptr;
    auto* ptz = new (std::nothrow) OnvifPtzConfig();
    if (!ptz) return nullptr;
    CopyTextIfAny(ptz->token, sizeof(ptz->token), XmlFindAttr(node, "token"));
    CopyTextIfAny(ptz->name, sizeof(ptz->name), name);
    IntChild(&ptz->useCount, node, "UseCount");
    CopyChild(ptz->nodeToken, sizeof(ptz->nodeToken), node, "NodeToken");
    if (XmlNode* speed = Find(node, "DefaultPTZSpeed")) {
        if (XmlNode* panTilt = Find(speed, "PanTilt")) {
            ptz->defaultPanSpeed = IntAttr(panTilt, "x");
            ptz->defaultTiltSpeed = IntAttr(panTilt, "y");
        }
        if (XmlNode* zoom = Find(speed, "Zoom")) ptz->defaultZoomSpeed = IntAttr(zoom, "x");
    }
    DurationChild(&ptz->defaultTimeout, node, "DefaultPTZTimeout");
    return ptz;
}

void FreeProfile(OnvifProfile* profile) {
    delete profile->videoSource;
    delete profile->videoEncoder;
    delete profile->ptz;
    delete profile;
}

OnvifProfile* ParseProfile(XmlNode* node) {
    const char* name = ChildText(node, "Name");
    if (!name) return nullptr;
    auto* profile = new (std::nothrow) OnvifProfile();
    if (!profile) return nullptr;
    const char* fixed = XmlFindAttr(node, "fixed");
    profile->fixed = fixed && strcasecmp(fixed, "true") == 0 ? 1 : 0;
    CopyTextIfAny(profile->token, sizeof(profile->token), XmlFindAttr(node, "token"));
    CopyTextIfAny(profile->name, sizeof(profile->name), name);
    if (XmlNode* source = Find(node, "VideoSourceConfiguration"))
        profile->videoSource = ParseVideoSource(source);
    if (XmlNode* encoder = Find(node, "VideoEncoderConfiguration"))
        profile->videoEncoder = ParseVideoEncoder(encoder);
    if (XmlNode* ptz = Find(node, "PTZConfiguration")) profile->ptz = ParsePtzConfig(ptz);
    return profile;
}

int ParseCapabilities(OnvifDevice* device, XmlNode* reply) {
    XmlNode* caps = Find(reply, "Capabilities");
    if (!caps) return 0;
    if (XmlNode* media = Find(caps, "Media")) {
        const char* xaddr = Text(Find(media, "XAddr"));
        if (xaddr) OnvifSplitXAddr(xaddr, &device->media);
        XmlNode* streaming = Find(media, "StreamingCapabilities");
        if (streaming) {
            FlagChild(&device->rtpMulticast, streaming, "RTPMulticast");
            FlagChild(&device->rtpTcp, streaming, "RTP_TCP");
            FlagChild(&device->rtpRtspTcp, streaming, "RTP_RTSP_TCP");
        }
        device->mediaCapable = xaddr && streaming ? 1 : 0;
    }
    if (XmlNode* ptz = Find(caps, "PTZ")) {
        if (const char* xaddr = Text(Find(ptz, "XAddr"))) {
            OnvifSplitXAddr(xaddr, &device->ptz);
            device->ptzCapable = 1;
        }
    }
    return 1;
}

int ParseProfiles(OnvifDevice* device, XmlNode* reply) {
    OnvifProfile** tail = &device->profiles;
    while (*tail) tail = &(*tail)->next;
    for (XmlNode* node = Find(reply, "Profiles"); node; node = node->next) {
        OnvifProfile* profile = ParseProfile(node);
        if (!profile) continue;
        *tail = profile;
        tail = &profile->next;
    }
    return 1;
}

int ParseStreamUri(OnvifDevice* device, XmlNode* reply) {
    const char* uri = ChildText(Find(reply, "MediaUri"), "Uri");
    if (!uri || !device->current) return 0;
    CopyTextIfAny(device->current->streamUri, sizeof(device->current->streamUri), uri);
    return 1;
}

int ParsePtzConfiguration(OnvifDevice* device, XmlNode* reply) {
    XmlNode* config = Find(reply, "PTZConfiguration");
    if (!config) return 0;
    const char* token = XmlFindAttr(config, "token");
    CopyTextIfAny(device->ptzToken, sizeof(device->ptzToken), token ? token : "");
    CopyChild(device->ptzName, sizeof(device->ptzName), config, "Name");
    IntChild(&device->ptzUseCount, config, "UseCount");
    CopyChild(device->ptzNodeToken, sizeof(device->ptzNodeToken), config, "NodeToken");
    XmlNode* panTilt = Find(Find(config, "PanTiltLimits"), "Range");
    Range(&device->panRange, Find(panTilt, "XRange"));
    Range(&device->tiltRange, Find(panTilt, "YRange"));
    Range(&device->zoomRange, Find(Find(Find(config, "ZoomLimits"), "Range"), "XRange"));
    return 1;
}

int ParseConfigurationOptions(OnvifDevice* device, XmlNode* reply) {
    XmlNode* options = Find(reply, "PTZConfigurationOptions");
    XmlNode* spaces = Find(options, "Spaces");
    if (!spaces) return 0;
    struct Space {
        const char* name;
        OnvifRange* x;
        OnvifRange* y;
    } const table[] = {
        {"AbsolutePanTiltPositionSpace", &device->absPanTiltX, &device->absPanTiltY},
        {"AbsoluteZoomPositionSpace", &device->absZoomX, nullptr},
        {"RelativePanTiltTranslationSpace", &device->relPanTiltX, &device->relPanTiltY},
        {"RelativeZoomTranslationSpace", &device->relZoomX, nullptr},
        {"ContinuousPanTiltVelocitySpace", &device->contPanTiltX, &device->contPanTiltY},
        {"ContinuousZoomVelocitySpace", &device->contZoomX, nullptr},
        {"PanTiltSpeedSpace", &device->panTiltSpeedX, nullptr},
        {"ZoomSpeedSpace", &device->zoomSpeedX, nullptr},
    };
    for (const Space& space : table) {
        XmlNode* node = Find(spaces, space.name);
        if (!node) continue;
        Range(space.x, Find(node, "XRange"));
        if (space.y) Range(space.y, Find(node, "YRange"));
    }
    if (XmlNode* timeout = Find(options, "PTZTimeout")) {
        DurationChild(&device->ptzTimeout.min, timeout, "Min");
        DurationChild(&device->ptzTimeout.max, timeout, "Max");
    }
    device->optionsValid = 1;
    return 1;
}

// ---- the request elements ------------------------------------------------------------------

void PutElement(Writer& w, OnvifDevice* device, int type) {
    const char* token = TokenOf(device->current);
    switch (type) {
        case ONVIF_GET_DEVICE_INFORMATION:
            w.Put("<tds:GetDeviceInformation></tds:GetDeviceInformation>");
            break;
        case ONVIF_GET_CAPABILITIES: {
            const char* category = OnvifCategoryName(device->category);
            w.Put("<tds:GetCapabilities><tds:Category>%s</tds:Category></tds:GetCapabilities>",
                  category ? category : "");
            break;
        }
        case ONVIF_GET_PROFILES:
            w.Put("<trt:GetProfiles></trt:GetProfiles>");
            break;
        case ONVIF_GET_STREAM_URI:
            w.Put(
                "<trt:GetStreamUri><trt:StreamSetup><tt:Stream>RTP-Unicast</tt:Stream><tt:Transport>"
                "<tt:Protocol>RTSP</tt:Protocol></tt:Transport></trt:StreamSetup>"
                "<trt:ProfileToken>%s</trt:ProfileToken></trt:GetStreamUri>",
                token);
            break;
        case ONVIF_GET_NETWORK_INTERFACES:
            w.Put("<tds:GetNetworkInterfaces></tds:GetNetworkInterfaces>");
            break;
        case ONVIF_GET_VIDEO_ENCODER_CONFIGURATIONS:
            w.Put("<trt:GetVideoEncoderConfigurations></trt:GetVideoEncoderConfigurations>");
            break;
        case ONVIF_GET_PRESETS:
            w.Put("<GetPresets xmlns=\"" NS_PTZ20 "\" />");
            break;
        case ONVIF_SET_PRESET:
            w.Put("<SetPreset xmlns=\"" NS_PTZ20
                  "\"><ProfileToken>%s</ProfileToken><PresetName>%d</PresetName >"
                  "<PresetToken>%d</PresetToken></SetPreset>",
                  token, device->preset, device->preset);
            break;
        case ONVIF_GOTO_PRESET:
            w.Put("<GotoPreset xmlns=\"" NS_PTZ20
                  "\"><ProfileToken>%s</ProfileToken><PresetToken>%d</PresetToken></GotoPreset>",
                  token, device->preset);
            break;
        case ONVIF_GOTO_HOME_POSITION:
            w.Put("<GotoHomePosition xmlns=\"" NS_PTZ20 "\" />");
            break;
        case ONVIF_SET_HOME_POSITION:
            w.Put("<SetHomePosition xmlns=\"" NS_PTZ20 "\" />");
            break;
        case ONVIF_CONTINUOUS_MOVE:
            w.Put("<ContinuousMove xmlns=\"" NS_PTZ20 "\"><ProfileToken>%s</ProfileToken><Velocity>", token);
            if (device->moveKind == ONVIF_MOVE_PANTILT)
                w.Put("<PanTilt x=\"%0.1f\" y=\"%0.1f\" ", device->panSpeed, device->tiltSpeed);
            else if (device->moveKind == ONVIF_MOVE_ZOOM)
                w.Put("<Zoom x=\"%0.1f\" ", device->zoomSpeed);
            w.Put(
                "space=\"http://www.onvif.org/ver10/tptz/PanTiltSpaces/VelocityGenericSpace\" "
                "xmlns=\"" NS_SCH10 "\" />");
            w.Put("</Velocity><Timeout>PT%dS</Timeout></ContinuousMove>", 600);
            break;
        case ONVIF_STOP:
            w.Put("<Stop xmlns=\"" NS_PTZ20
                  "\"><ProfileToken>%s</ProfileToken><PanTilt>%s</PanTilt><Zoom>%s</Zoom></Stop>",
                  token, device->moveKind == ONVIF_MOVE_PANTILT ? "true" : "false",
                  device->moveKind == ONVIF_MOVE_ZOOM ? "true" : "false");
            break;
        case ONVIF_GET_CONFIGURATIONS:
            w.Put("<GetConfigurations xmlns=\"" NS_PTZ20 "\" />");
            break;
        case ONVIF_GET_CONFIGURATION_OPTIONS:
            w.Put("<GetConfigurationOptions xmlns=\"" NS_PTZ20
                  "\"><ConfigurationToken>%s</ConfigurationToken></GetConfigurationOptions>",
                  device->ptzToken);
            break;
        case ONVIF_GET_SYSTEM_DATE_AND_TIME:
            w.Put("<GetSystemDateAndTime xmlns=\"" NS_DEV10 "\" />");
            break;
        case ONVIF_SET_SYSTEM_DATE_AND_TIME: {
            const time_t now = time(nullptr);
            struct tm utc;
            gmtime_r(&now, &utc);
            w.Put("<SetSystemDateAndTime xmlns=\"" NS_DEV10
                  "\"><DateTimeType>Manual</DateTimeType>"
                  "<DaylightSavings>false</DaylightSavings><UTCDateTime><Time xmlns=\"" NS_SCH10
                  "\">"
                  "<Hour>%d</Hour><Minute>%d</Minute><Second>%d</Second></Time><Date xmlns=\"" NS_SCH10
                  "\">"
                  "<Year>%d</Year><Month>%d</Month><Day>%d</Day></Date></UTCDateTime></SetSystemDateAndTime>",
                  utc.tm_hour, utc.tm_min, utc.tm_sec, utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday);
            break;
        }
        case ONVIF_SYSTEM_REBOOT:
            w.Put("<tds:SystemReboot/>");
            break;
        case ONVIF_SET_IMAGING_SETTINGS:
            if (device->moveKind == ONVIF_MOVE_IRIS) {
                w.Put(
                    "<timg:SetImagingSettings>\n<timg:VideoSourceToken>%s</timg:VideoSourceToken>\n"
                    "<timg:ImagingSettings>\n<tt:Exposure>\n<tt:Iris>%f</tt:Iris>\n</tt:Exposure>\n"
                    "</timg:ImagingSettings>\n</timg:SetImagingSettings>\n",
                    token, device->iris);
            } else if (device->moveKind == ONVIF_MOVE_FOCUS) {
                w.Put(
                    "<timg:Move>\n<timg:VideoSourceToken>%s</timg:VideoSourceToken>\n<timg:Focus>\n"
                    "<tt:Continuous>\n<tt:Speed>%f</tt:Speed>\n</tt:Continuous>\n</timg:Focus>\n</"
                    "timg:Move>\n",
                    token, device->focusSpeed);
            }
            break;
        default:
            break;
    }
}

void CloseRequestSocket(OnvifRequest* request) {
    if (request->sock >= 0) close(request->sock);
    request->sock = -1;
}

// Takes a record and parses the received header into it: null when it does not parse whole.
HttpMsg* ParseHeader(OnvifRequest* request, HttpMsg* msg) {
    if (!msg) return nullptr;
    const int header = request->headerLength;
    if (header >= msg->textSize) {
        HttpFreeMsg(msg);
        return nullptr;
    }
    memcpy(msg->text, request->buffer, size_t(header));
    msg->text[header] = '\0';
    if (HttpParseHead(msg->text, header, msg) != header) {
        HttpFreeMsg(msg);
        return nullptr;
    }
    return msg;
}

}  // namespace

void OnvifSetIdleRoundsForTest(int rounds) {
    g_idleRounds = rounds > 0 ? rounds : ONVIF_IDLE_ROUNDS;
}

void OnvifDeviceInit(OnvifDevice* device, const char* user, const char* password) {
    memset(device, 0, sizeof(*device));
    device->device.port = 80;
    snprintf(device->device.path, sizeof(device->device.path), "%s", kDefaultPath);
    snprintf(device->user, sizeof(device->user), "%s", user ? user : "");
    snprintf(device->password, sizeof(device->password), "%s", password ? password : "");
}

const char* OnvifCategoryName(int code) {
    static const char* const names[] = {"All", "Media", "Device", "Analytics", "Events", "Imaging", "PTZ"};
    return code >= 0 && code < 7 ? names[code] : nullptr;
}

void OnvifFreeProfiles(OnvifDevice* device) {
    OnvifProfile* profile = device->profiles;
    while (profile) {
        OnvifProfile* next = profile->next;
        FreeProfile(profile);
        profile = next;
    }
    device->profiles = nullptr;
    device->current = nullptr;
}

void OnvifSplitXAddr(const char* text, OnvifEndpoint* endpoint) {
    endpoint->port = 80;
    if (!text || strlen(text) <= 7) return;
    const char* rest = text + 7;
    const char* slash = strchr(rest, '/');
    const char* colon = strchr(rest, ':');
    if (colon && (!slash || colon < slash)) {
        const size_t hostLength = size_t(colon - rest);
        snprintf(endpoint->host, sizeof(endpoint->host), "%.*s", int(hostLength), rest);
        endpoint->port = static_cast<int32_t>(strtol(colon + 1, nullptr, 10) & 0x7FFFFFFF);
        snprintf(endpoint->path, sizeof(endpoint->path), "%s", slash ? slash : "");
    } else {
        const size_t hostLength = slash ? size_t(slash - rest) : strlen(rest);
        snprintf(endpoint->host, sizeof(endpoint->host), "%.*s", int(hostLength), rest);
        snprintf(endpoint->path, sizeof(endpoint->path), "%s", slash ? slash : "");
    }
}

int FindHeaderEnd(const char* text) {
    const char* end = strstr(text, "\r\n\r\n");
    return end ? int(end - text) + 4 : 0;
}

int OnvifSecurityHeader(OnvifDevice* device, char* out, int capacity) {
    Writer w(out, capacity);
    if (!device->user[0] || !device->password[0]) return 0;
    uint32_t random = 0;
    if (getrandom(&random, sizeof(random), 0) != sizeof(random)) random = uint32_t(rand());
    char nonce[24];
    const uint16_t counter = g_nonceCounter.fetch_add(1);
    snprintf(nonce, sizeof(nonce), "%8.8x%4.4hx%8.8x", uint32_t(time(nullptr)), counter, random);
    const time_t now = time(nullptr);
    struct tm utc;
    gmtime_r(&now, &utc);
    char created[32];
    strftime(created, sizeof(created), "%Y-%m-%dT%H:%M:%SZ", &utc);
    unsigned char input[20 + sizeof(created) + sizeof(device->password)];
    size_t n = 0;
    memcpy(input, nonce, 20);
    n += 20;
    memcpy(input + n, created, strlen(created));
    n += strlen(created);
    const size_t passwordLength = strnlen(device->password, sizeof(device->password));
    memcpy(input + n, device->password, passwordLength);
    n += passwordLength;
    unsigned char digest[20];
    OnvifSha1(input, n, digest);
    explicit_bzero(input, sizeof input);  // it held the password
    char nonce64[32], digest64[32];
    Base64Encode(reinterpret_cast<const unsigned char*>(nonce), 20, nonce64, sizeof(nonce64));
    Base64Encode(digest, 20, digest64, sizeof(digest64));
    w.Put("<s:Header><wsse:Security xmlns:wsse=\"" NS_WSSE "\" xmlns:wsu=\"" NS_WSU
          "\"><wsse:UsernameToken>"
          "<wsse:Username>%s</wsse:Username>"
          "<wsse:Password Type=\"http://docs.oasis-open.org/wss/2004/01/"
          "oasis-200401-wss-username-token-profile-1.0#PasswordDigest\">%s</wsse:Password>"
          "<wsse:Nonce>%s</wsse:Nonce><wsu:Created>%s</wsu:Created>"
          "</wsse:UsernameToken></wsse:Security></s:Header>",
          device->user, digest64, nonce64, created);
    return w.Length();
}

int OnvifBuildBody(OnvifDevice* device, int type, char* out) {
    if (type < 1 || type > ONVIF_TYPE_COUNT) {
        out[0] = '\0';
        return 0;
    }
    const bool lines = type == ONVIF_SET_IMAGING_SETTINGS;
    const char* nl = lines ? "\n" : "";
    Writer w(out, ONVIF_BODY_SIZE);
    w.Put("<?xml version=\"1.0\" encoding=\"UTF-8\"?>%s<s:Envelope %s>%s", nl, kNamespaces, nl);
    char header[2048];
    OnvifSecurityHeader(device, header, sizeof(header));
    w.Put("%s%s<s:Body>%s", header, nl, nl);
    PutElement(w, device, type);
    w.Put("</s:Body>%s</s:Envelope>", nl);
    return w.Length();
}

int TcpConnectTimeout(const char* address, int port) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(port));
    if (!address || inet_pton(AF_INET, address, &to.sin_addr) != 1) return -1;
    const int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sock < 0) return -1;
    const int flags = fcntl(sock, F_GETFL);
    fcntl(sock, F_SETFL, flags | O_NONBLOCK);
    int rc = connect(sock, reinterpret_cast<sockaddr*>(&to), sizeof(to));
    if (rc != 0 && errno == EINPROGRESS) {
        pollfd p{sock, POLLOUT, 0};
        int error = -1;
        socklen_t size = sizeof(error);
        // In rounds, so that a cut exchange does not wait out the connect.
        int ready = 0;
        for (int waited = 0; ready == 0 && waited < ONVIF_CONNECT_TIMEOUT_MS && !CamlinkExchangeCut();
             waited += kCamlinkCutCheckMs)
            ready = poll(&p, 1, std::min<int>(kCamlinkCutCheckMs, ONVIF_CONNECT_TIMEOUT_MS - waited));
        if (ready == 1 && getsockopt(sock, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0)
            rc = 0;
    }
    if (rc != 0) {
        close(sock);
        return -1;
    }
    fcntl(sock, F_SETFL, flags);
    return sock;
}

int OnvifHttpPost(OnvifRequest* request, const char* action, const char* body, int length) {
    if (length < 0 || length > ONVIF_MAX_SEND_BODY || request->sock < 0) return 0;
    char message[ONVIF_MAX_SEND_BODY + 2048];
    const int header = snprintf(message, sizeof(message),
                                "POST %s HTTP/1.1\r\nHost: %s:%d\r\nUser-Agent: pqne/1.0\r\n"
                                "Content-Type: application/soap+xml; charset=utf-8; action=\"%s\"\r\n"
                                "Content-Length: %d\r\nConnection: close\r\n\r\n",
                                request->path, request->host, request->port, action, length);
    if (header < 0 || size_t(header) + size_t(length) > sizeof(message)) return 0;
    memcpy(message + header, body, size_t(length));
    const ssize_t total = header + length;
    return send(request->sock, message, size_t(total), MSG_NOSIGNAL) == total ? 1 : 0;
}

int OnvifHttpReceive(OnvifRequest* request) {
    if (!request->buffer) {
        request->buffer = request->recv;
        request->capacity = ONVIF_RECV_SIZE - 1;
    }
    const int room = request->capacity - request->received;
    ssize_t got = room > 0 ? recv(request->sock, request->buffer + request->received, size_t(room), 0) : -1;
    if (got <= 0) {
        CloseRequestSocket(request);
        return 0;
    }
    request->received += int(got);
    request->buffer[request->received] = '\0';
    if (request->received < 16) return 1;
    if (!HttpIsMessageStart(request->buffer)) return 0;
    HttpMsg* parsed = nullptr;
    if (request->headerLength == 0) {
        const int end = FindHeaderEnd(request->buffer);
        if (end == 0) return 1;
        request->headerLength = end;
        parsed = ParseHeader(request, get_msg_buf());
        if (!parsed) return 0;
        request->contentLength = parsed->contentLength;
        if (request->contentLength < 0 || request->contentLength > ONVIF_MAX_CONTENT) {
            HttpFreeMsg(parsed);
            return 0;
        }
    }
    const int total = request->headerLength + request->contentLength;
    if (total > request->capacity) {
        char* bigger = static_cast<char*>(malloc(size_t(total) + 1));
        if (!bigger) {
            if (parsed) HttpFreeMsg(parsed);
            return 0;
        }
        memcpy(bigger, request->buffer, size_t(request->received) + 1);
        free(request->large);
        request->large = bigger;
        request->buffer = bigger;
        request->capacity = total;
        if (parsed) HttpFreeMsg(parsed);
        return 1;
    }
    if (request->received < total) {
        if (parsed) HttpFreeMsg(parsed);
        return 1;
    }
    if (!parsed) {
        parsed = ParseHeader(request, total <= MSG_TEXT_SIZE ? get_msg_buf() : get_msg_large_buf(total + 1));
        if (!parsed) return 0;
    }
    if (total >= parsed->textSize) {
        // A pool record holds the header; the body needs the large one.
        HttpFreeMsg(parsed);
        parsed = ParseHeader(request, get_msg_large_buf(total + 1));
        if (!parsed) return 0;
    }
    char* body = parsed->text + request->headerLength;
    memcpy(body, request->buffer + request->headerLength, size_t(request->contentLength));
    body[request->contentLength] = '\0';
    if (http_msg_parse_part2(body, parsed) != request->contentLength) {
        HttpFreeMsg(parsed);
        return 0;
    }
    if (request->reply) HttpFreeMsg(request->reply);
    request->reply = parsed;
    return 1;
}

void OnvifRequestInit(OnvifRequest* request, OnvifDevice* device, const OnvifEndpoint& endpoint) {
    memset(request, 0, sizeof(*request));
    request->sock = -1;
    request->device = device;
    request->port = endpoint.port;
    snprintf(request->host, sizeof(request->host), "%s", endpoint.host);
    snprintf(request->path, sizeof(request->path), "%s", endpoint.path[0] ? endpoint.path : kDefaultPath);
}

void OnvifRequestRelease(OnvifRequest* request) {
    CloseRequestSocket(request);
    if (request->reply) HttpFreeMsg(request->reply);
    request->reply = nullptr;
    free(request->large);
    request->large = nullptr;
    request->buffer = nullptr;
}

int OnvifParseReply(OnvifDevice* device, char* body, int length, int type) {
    if (!body || length <= 0) return 0;
    XmlNode* root = xxx_hxml_parse(body, length);
    if (!root) return 0;
    int result = 0;
    if (XmlNameEquals(root->name, "s:Envelope") == 0) {
        if (XmlNode* soapBody = XmlFindChild(root, "s:Body")) result = OnvifParseBody(device, soapBody, type);
    }
    XmlNodeFree(root);
    return result;
}

int OnvifReplyResult(OnvifRequest* request, int type) {
    HttpMsg* reply = request->reply;
    if (!reply || reply->code != 200 || reply->contentType != HTTP_CTYPE_SOAP) return 0;
    char* text = const_cast<char*>(HttpBodyText(reply));
    return OnvifParseReply(request->device, text, text ? int(strlen(text)) : 0, type);
}

int OnvifExchange(OnvifRequest* request, int type) {
    if (type < 1 || type > ONVIF_TYPE_COUNT) return 0;
    const char* action = ONVIF_ACTION_TABLE[type - 1].action;
    char body[ONVIF_BODY_SIZE];
    const int length = OnvifBuildBody(request->device, type, body);
    if (CamlinkExchangeCut()) return 0;
    request->sock = TcpConnectTimeout(request->host, request->port);
    if (request->sock < 0) return 0;
    int result = 0;
    if (OnvifHttpPost(request, action, body, length)) {
        // The whole reply within the rounds' time, however it trickles in: one deadline, not one
        // per read.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(g_idleRounds * ONVIF_ROUND_MS);
        while (!request->reply && request->sock >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || CamlinkExchangeCut()) break;
            pollfd p{request->sock, POLLIN, 0};
            const int ready = poll(&p, 1, int(std::min<long long>(left.count(), ONVIF_ROUND_MS)));
            if (ready < 0) break;
            if (ready == 0) continue;
            if (!OnvifHttpReceive(request)) break;
        }
        result = OnvifReplyResult(request, type);
    }
    OnvifRequestRelease(request);
    return result;
}

int OnvifSend(OnvifDevice* device, int type) {
    const OnvifEndpoint* endpoint = &device->device;
    if (type == ONVIF_GET_STREAM_URI && device->mediaCapable) endpoint = &device->media;
    if ((type == ONVIF_GET_CONFIGURATIONS || type == ONVIF_GET_CONFIGURATION_OPTIONS) && device->ptzCapable)
        endpoint = &device->ptz;
    // The request holds a 10 KiB receive buffer: from the heap, not the caller's stack.
    auto* request = new (std::nothrow) OnvifRequest;
    if (!request) return 0;
    OnvifRequestInit(request, device, *endpoint);
    const int result = OnvifExchange(request, type);
    delete request;
    return result;
}

int OnvifParseBody(OnvifDevice* device, XmlNode* body, int type) {
    static const struct {
        int type;
        const char* reply;
        int (*parse)(OnvifDevice*, XmlNode*);
    } parsers[] = {
        {ONVIF_GET_CAPABILITIES, "GetCapabilitiesResponse", ParseCapabilities},
        {ONVIF_GET_PROFILES, "GetProfilesResponse", ParseProfiles},
        {ONVIF_GET_STREAM_URI, "GetStreamUriResponse", ParseStreamUri},
        {ONVIF_GET_CONFIGURATIONS, "GetConfigurationsResponse", ParsePtzConfiguration},
        {ONVIF_GET_CONFIGURATION_OPTIONS, "GetConfigurationOptionsResponse", ParseConfigurationOptions},
    };
    for (const auto& p : parsers) {
        if (p.type != type) continue;
        XmlNode* reply = Find(body, p.reply);
        return reply ? p.parse(device, reply) : 0;
    }
    switch (type) {
        case ONVIF_GET_DEVICE_INFORMATION: {
            XmlNode* reply = Find(body, "GetDeviceInformationResponse");
            if (!reply) return 0;
            CopyChild(device->manufacturer, sizeof(device->manufacturer), reply, "Manufacturer");
            CopyChild(device->model, sizeof(device->model), reply, "Model");
            CopyChild(device->firmwareVersion, sizeof(device->firmwareVersion), reply, "FirmwareVersion");
            CopyChild(device->serialNumber, sizeof(device->serialNumber), reply, "SerialNumber");
            CopyChild(device->hardwareId, sizeof(device->hardwareId), reply, "HardwareId");
            return 1;
        }
        default:
            return type >= 1 && type <= ONVIF_TYPE_COUNT ? 1 : 0;
    }
}

int OnvifConnect(OnvifDevice* device) {
    if (!OnvifSend(device, ONVIF_GET_DEVICE_INFORMATION)) return ONVIF_CONNECT_NO_INFORMATION;
    if (!OnvifSend(device, ONVIF_GET_CAPABILITIES)) return ONVIF_CONNECT_NO_CAPABILITIES;
    OnvifFreeProfiles(device);
    if (!OnvifSend(device, ONVIF_GET_PROFILES)) {
        OnvifFreeProfiles(device);
        return ONVIF_CONNECT_NO_PROFILES;
    }
    for (OnvifProfile* profile = device->profiles; profile; profile = profile->next) {
        device->current = profile;
        OnvifSend(device, ONVIF_GET_STREAM_URI);
    }
    device->current = device->profiles;
    if (device->ptzCapable && OnvifSend(device, ONVIF_GET_CONFIGURATIONS))
        OnvifSend(device, ONVIF_GET_CONFIGURATION_OPTIONS);
    return ONVIF_CONNECT_OK;
}

// ---- SHA-1 -------------------------------------------------------------------------------

namespace {

uint32_t Rotl(uint32_t value, int bits) {
    return (value << bits) | (value >> (32 - bits));
}

void Sha1Block(uint32_t h[5], const unsigned char* block) {
    uint32_t w[80];
    for (int i = 0; i < 16; ++i)
        w[i] = uint32_t(block[4 * i]) << 24 | uint32_t(block[4 * i + 1]) << 16 |
               uint32_t(block[4 * i + 2]) << 8 | uint32_t(block[4 * i + 3]);
    for (int i = 16; i < 80; ++i) w[i] = Rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int i = 0; i < 80; ++i) {
        uint32_t f, k;
        if (i < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1;
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDC;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6;
        }
        const uint32_t t = Rotl(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = Rotl(b, 30);
        b = a;
        a = t;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
}

}  // namespace

void OnvifSha1(const unsigned char* data, size_t length, unsigned char digest[20]) {
    uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    size_t done = 0;
    for (; length - done >= 64; done += 64) Sha1Block(h, data + done);
    unsigned char tail[128] = {};
    const size_t rest = length - done;
    memcpy(tail, data + done, rest);
    tail[rest] = 0x80;
    const size_t blocks = rest + 9 > 64 ? 2 : 1;
    const uint64_t bits = uint64_t(length) * 8;
    for (int i = 0; i < 8; ++i) tail[blocks * 64 - 1 - i] = static_cast<unsigned char>(bits >> (8 * i));
    for (size_t i = 0; i < blocks; ++i) Sha1Block(h, tail + 64 * i);
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 4; ++j) digest[4 * i + j] = static_cast<unsigned char>(h[i] >> (24 - 8 * j));
}
