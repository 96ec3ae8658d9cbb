#include "CARMgr.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string_view>

#include "CamlinkLog.h"
#include "CamlinkText.h"
#include "xml/XmlDom.h"

namespace {

// The templates of the texts sent with the AR request, kept byte for byte.
const char kStateQuery[] = "<?xml version='1.0' encoding='utf-8' ?><Root CmdType='Sei' type='Get'></Root>";
const char kLocationQuery[] = "<?xml version='1.0' encoding='utf-8' ?><Root CmdType='Gps' type='Get'></Root>";
const char kPtzQuery[] = "<?xml version='1.0' encoding='utf-8' ?><Root CmdType='Ptz' type='Get'></Root>";
const char kReferenceQuery[] =
    "<?xml version='1.0' encoding='utf-8' ?><Root CmdType='Sei' type='Get' CmdToken='Reference'></Root>";

const char kLabelHead[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Root type=\"Update\" Ver=\"1.00\" ID=\"0x0026c5000001\" "
    "AttrInfo=\"Attribute description\">\n";
const char kLabelListHead[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Root CmdType=\"Sei\" type=\"Post\" Ver=\"1.00\" "
    "ID=\"0x0026c5000001\" AttrInfo=\"Attribute description\">\n";
const char kLabelOpen[] =
    "<Lable type=\"%s\" ID=\"%d\" FartherID=\"0\" AttrInfo=\"\" Level=\"%d\" PosNum=\"%d\">\n";
const char kLabelPosition[] = "<pos><Pan type=\"float\">%f</Pan><Tilt type=\"float\">%f</Tilt></pos>\n";
const char kShiftPosition[] = "<pos><Pan type=\"float\">%f</Pan><Tilt type=\"float\">%f</Tilt></pos>";
const char kLabelTail[] = "</Lable>\n";
const char kRootTail[] = "</Root>\n";
const char kDeleteHead[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Root type=\"Delete\" Ver=\"1.00\" ID=\"0x0026c5000001\" "
    "AttrInfo=\"Attribute description\">\n";
const char kDeleteLabel[] = "<Lable ID=\"%d\" FartherID=\"0\" AttrInfo=\"\"></Lable>";
const char kDeleteTail[] = "\n</Root>";

const char kLocationSet[] =
    "<?xml version='1.0' encoding='utf-8' ?><Root CmdType='Gps' type='update'><Location OperType='%s'>"
    "<Longitude type='float'>%f</Longitude><latitude type='float'>%f</latitude><Altitude "
    "type='float'>%f</Altitude></Location></Root>";
const char kCtrl[] =
    "<?xml version='1.0' encoding='utf-8' ?><Root CmdType='Ptz' type='Ctrl'><Ctrl><%s>%d</%s></Ctrl></Root>";
const char kPtzSet[] =
    "<?xml version='1.0' encoding='utf-8' ?><Root CmdType='Ptz' type='update'><Ptz OperType='%s'><Pan "
    "type='float'>%f</Pan><Tilt type='float'>%f</Tilt><AngleH type='float'>%f</AngleH><AngleV "
    "type='float'>0</AngleV><Distance type='float'>0</Distance><ZoomValue type='float'>0</ZoomValue></Ptz>"
    "<PtzCheck OperType='%s'><Pan type='float'>%f</Pan><Tilt type='float'>%f</Tilt><AngleH "
    "type='float'>%f</AngleH><AngleV type='float'>0</AngleV><Distance type='float'>0</Distance><ZoomValue "
    "type='float'>0</ZoomValue></PtzCheck></Root>";
const char kGoto[] =
    "<?xml version='1.0' encoding='utf-8' ?><Root type='Ctrl'><Ctrl><Pos><Pan type='float'>%f</Pan><Tilt "
    "type='float'>%f</Tilt><Distance type='float'>%f</Distance><ZoomValue "
    "type='float'>%f</ZoomValue></Pos></Ctrl></Root>";

const char kReferencesHead[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<Root CmdType=\"Sei\" type=\"update\" "
    "CmdToken=\"Reference\">\n";
// Also the scanning format of a reference in a reply.
const char kReference[] =
    "<Reference>\n<DeltT type=\"float\">%f</DeltT>\n<Height type=\"float\">%f</Height>\n<Radius "
    "type=\"float\">%f</Radius>\n<Pan type=\"float\">%f</Pan>\n<Tilt "
    "type=\"float\">%f</Tilt>\n</Reference>\n";
const char kReferencesTail[] = "</Root>";
constexpr size_t kReferencesTextMax = 10231;

// AR units in the video stream.
const char kUnitStart[] = {0, 0, 0, 1, 6};
const char kStartCode[] = {0, 0, 0, 1};
constexpr size_t kMarkerSize = 16;
constexpr size_t kArvHeaderSize = 32;
constexpr size_t kMinMessageLength = 10;
const char* const kTextMarkers[] = {"ZV0AugmentRealit", "ZV1AugmentRealit", "ZVAugmentReality"};
const char* const kPictureMarkers[] = {"ZV0ARV01.0100000", "ZV1ARV01.0100000"};

const char* const kLabelTypes[] = {"Point", "Vector", "Polygon"};

const char* TypeName(int type) {
    return type >= AR_LABEL_POINT && type <= AR_LABEL_POLYGON ? kLabelTypes[type] : kLabelTypes[0];
}

const char* OperType(int mode) {
    return mode == 1 ? "Auto" : "Manual";
}

void Append(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Append(std::string& out, const char* format, ...) {
    char small[512];
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int n = vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (n >= 0 && size_t(n) < sizeof small) {
        out.append(small, size_t(n));
    } else if (n >= 0) {
        const size_t at = out.size();
        out.resize(at + size_t(n) + 1);
        vsnprintf(&out[at], size_t(n) + 1, format, again);
        out.resize(at + size_t(n));
    }
    va_end(again);
}

// Label texts go into element content: the characters XML gives meaning to are escaped. A field
// without its NUL ends at its size.
void AppendEscaped(std::string& out, const char* field, size_t size) {
    const size_t n = strnlen(field, size);
    for (size_t i = 0; i < n; ++i) {
        switch (field[i]) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                out += field[i];
        }
    }
}

// The builders' contract: the text and its NUL with room to spare.
int Commit(const std::string& s, int* capacity, char* text) {
    if (!capacity || !text || int64_t(s.size()) + 1 >= int64_t(*capacity)) return 0;
    memcpy(text, s.c_str(), s.size() + 1);
    *capacity = int(s.size() + 1);
    return 1;
}

int PositionCount(const AR_LABEL_EX& label) {
    return std::clamp(label.pointCount, 0, AR_LABEL_MAX_POINTS);
}

// The label element of the added, updated and list texts; positions only when given.
void AppendLabel(std::string& out, const AR_LABEL_EX& label, int id, const AR_LABEL_POS* positions) {
    Append(out, kLabelOpen, TypeName(label.type), id, label.level, label.pointCount);
    if (positions) {
        for (int i = 0; i < PositionCount(label); ++i)
            Append(out, kLabelPosition, double(positions[i].pan), double(positions[i].tilt));
    }
    out += "<Content type=\"string\">";
    AppendEscaped(out, label.content, sizeof label.content);
    out += "</Content>\n";
    Append(out, "<SubLable type=\"%s\">\n<Content type=\"string\">", TypeName(label.type));
    AppendEscaped(out, label.subContent, sizeof label.subContent);
    out += "</Content>\n</SubLable>\n<Link type=\"string\">";
    AppendEscaped(out, label.link, sizeof label.link);
    out += "</Link>\n<CmdLine type=\"string\">";
    AppendEscaped(out, label.cmdLine, sizeof label.cmdLine);
    out += "</CmdLine>\n";
    out += kLabelTail;
}

void EmptySlot(AR_LABEL_EX& slot) {
    memset(&slot, 0, sizeof slot);
    slot.id = -1;
}

long ClampedLong(const char* text) {
    if (!text) return 0;
    return strtol(text, nullptr, 10);
}

int IntOf(const char* text) {
    return int(std::clamp<long>(ClampedLong(text), INT_MIN, INT_MAX));
}

int ChildInt(const XmlDomNode* node, const char* name) {
    return IntOf(XmlDomChildText(name, node));
}

float ChildFloat(const XmlDomNode* node, const char* name) {
    const char* text = XmlDomChildText(name, node);
    return text ? strtof(text, nullptr) : 0.0f;
}

// Pixel offsets and sums of them with screen points stay in range whatever a camera reports.
int64_t TruncOffset(float value) {
    if (!std::isfinite(value)) return 0;
    return int64_t(std::clamp(double(value), double(INT_MIN), double(INT_MAX)));
}

int ClampInt(int64_t value) {
    return int(std::clamp<int64_t>(value, INT_MIN, INT_MAX));
}

void ReadPtz(const XmlDomNode* node, AR_PTZ_STATE* out, bool withMode) {
    if (withMode) {
        const char* oper = XmlDomOperType(node);
        out->mode = oper && strcmp(oper, "Auto") == 0 ? 1 : 0;
    }
    out->pan = ChildFloat(node, "Pan");
    out->tilt = ChildFloat(node, "Tilt");
    out->angleH = ChildFloat(node, "AngleH");
    out->angleV = ChildFloat(node, "AngleV");
    out->distance = ChildFloat(node, "Distance");
}

bool ReadDigits(const uint8_t* data, size_t count, uint64_t* value) {
    *value = 0;
    for (size_t i = 0; i < count; ++i) {
        if (data[i] < '0' || data[i] > '9') return false;
        *value = *value * 10 + (data[i] - '0');
    }
    return true;
}

bool MarkerIs(const uint8_t* data, const char* const* markers, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (memcmp(data, markers[i], kMarkerSize) == 0) return true;
    return false;
}

// One line per label added, in the log folder beside Camlink's own log.
void TraceLabelAdd(const AR_PTZ_STATE& ptz) {
    static std::mutex s_traceLock;
    const std::string folder = CamlinkLogFolder();
    if (folder.empty()) return;  // no folder to write in
    std::lock_guard<std::mutex> guard(s_traceLock);
    mkdir(folder.c_str(), 0755);
    FILE* file = fopen((folder + "/sdk.log").c_str(), "a");
    if (!file) return;
    char stamp[32] = "";
    const time_t now = time(nullptr);
    tm local{};
    if (localtime_r(&now, &local)) strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    fprintf(file, "%s CARMgr::Net_Lable_Add pan=%f tilt=%f angleH=%f\n", stamp, double(ptz.pan),
            double(ptz.tilt), double(ptz.angleH));
    fclose(file);
}

}  // namespace

int ArBuildQuery(ArQuery query, int* capacity, char* text) {
    switch (query) {
        case AR_QUERY_STATE:
            return Commit(kStateQuery, capacity, text);
        case AR_QUERY_LOCATION:
            return Commit(kLocationQuery, capacity, text);
        case AR_QUERY_PTZ:
            return Commit(kPtzQuery, capacity, text);
        case AR_QUERY_REFERENCE:
            return Commit(kReferenceQuery, capacity, text);
    }
    return 0;
}

int ArBuildLocation(const AR_LOCATION& location, int* capacity, char* text) {
    std::string s;
    Append(s, kLocationSet, OperType(location.mode), double(location.longitude), double(location.latitude),
           double(location.altitude));
    return Commit(s, capacity, text);
}

int ArBuildCtrl(ArCtrl control, int value, int* capacity, char* text) {
    const char* name = control == AR_CTRL_FIND_NORTH   ? "FindNorth"
                       : control == AR_CTRL_LEN_INIT   ? "LenInit"
                       : control == AR_CTRL_AUTO_FOCUS ? "AutoFocus"
                                                       : nullptr;
    if (!name) return 0;
    std::string s;
    Append(s, kCtrl, name, value, name);
    return Commit(s, capacity, text);
}

int ArBuildPtz(const AR_PTZ_INFO& ptz, const AR_PTZ_INFO& check, int* capacity, char* text) {
    std::string s;
    Append(s, kPtzSet, OperType(ptz.mode), double(ptz.pan), double(ptz.tilt), double(ptz.angleH),
           OperType(check.mode), double(check.pan), double(check.tilt), double(check.angleH));
    return Commit(s, capacity, text);
}

int ArBuildGoto(float pan, float tilt, float distance, float zoom, int* capacity, char* text) {
    std::string s;
    Append(s, kGoto, double(pan), double(tilt), double(distance), double(zoom));
    return Commit(s, capacity, text);
}

CARMgr::CARMgr() {
    for (AR_LABEL_EX& slot : m_labels) EmptySlot(slot);
    m_ptz.angleH = 59;
}

CARMgr::~CARMgr() = default;

void CARMgr::SetHandle(int32_t handle) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_callbacks.handle = handle;
}

int32_t CARMgr::Handle() const {
    return Locked(m_callbacks.handle);
}

void CARMgr::SetLableCallBack(ARLableCallBack callback, void* user) {
    Store(m_callbacks.lable, m_callbacks.lableUser, callback, user);
}

void CARMgr::SetLableExCallBack(ARLableExCallBack callback, void* user) {
    Store(m_callbacks.lableEx, m_callbacks.lableExUser, callback, user);
}

void CARMgr::SetParamCallBack(ARParamCallBack callback, void* user) {
    Store(m_callbacks.param, m_callbacks.paramUser, callback, user);
}

void CARMgr::SetPictureCallBack(ARPictureCallBack callback, void* user) {
    Store(m_callbacks.picture, m_callbacks.pictureUser, callback, user);
}

void CARMgr::SetPostMsgCallBack(ARPostMsgCallBack callback, void* user) {
    Store(m_callbacks.postMsg, m_callbacks.postMsgUser, callback, user);
}

bool CARMgr::AnyCallback() const {
    std::lock_guard<std::mutex> guard(m_lock);
    const Callbacks& c = m_callbacks;
    return c.lable || c.lableEx || c.param || c.picture || c.postMsg;
}

int CARMgr::Parse(const char* text) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_locationValid = 0;
        m_ptzValid = 0;
    }
    XmlDomStatus status;
    XmlDomTree tree(XmlDomParse(text, &status));
    if (!tree) {
        CamlinkLogWrite(" (%s %d) not XML: error %d at %zu\n", __FUNCTION__, __LINE__, status.error,
                        status.position);
        return -1;
    }
    const XmlDomNode* root = XmlDomTopElement(tree.get(), "Root");
    if (!root) return -1;

    std::lock_guard<std::mutex> guard(m_lock);
    if (const char* ver = XmlDomAttribute(root, "Ver")) m_version.assign(ver, strnlen(ver, 8));
    if (const char* attr = XmlDomAttribute(root, "AttrInfo")) m_attrInfo.assign(attr, strnlen(attr, 32));
    const char* type = XmlDomAttribute(root, "type");
    if (!type) return -1;
    m_lastMessageType = strcmp(type, "Add") == 0      ? MSG_ADD
                        : strcmp(type, "Delete") == 0 ? MSG_DELETE
                        : strcmp(type, "Update") == 0 ? MSG_UPDATE
                                                      : MSG_POST;
    if (m_lastMessageType == MSG_POST) {
        for (AR_LABEL_EX& slot : m_labels) EmptySlot(slot);
    }
    if (XmlDomChild(root, "Lable")) ApplyLabels(root);
    if (const XmlDomNode* ptz = XmlDomChild(root, "Ptz")) {
        ReadPtz(ptz, &m_ptz, true);
        m_ptzValid = 1;
    }
    if (const XmlDomNode* check = XmlDomChild(root, "PtzCheck")) ReadPtz(check, &m_ptzCheck, true);
    if (const XmlDomNode* offset = XmlDomChild(root, "PxOffset")) ReadPtz(offset, &m_pixelOffset, false);
    if (const XmlDomNode* location = XmlDomChild(root, "Location")) {
        const char* oper = XmlDomOperType(location);
        m_location.mode = oper && strcmp(oper, "Auto") == 0 ? 1 : 0;
        m_location.longitude = ChildFloat(location, "Longitude");
        m_location.latitude = ChildFloat(location, "Latitude");
        m_location.altitude = ChildFloat(location, "Altitude");
        if (const char* time = XmlDomChildText("Time", location)) {
            int f[7] = {};
            sscanf(time, "%d-%d-%dT%d:%d:%d.%d", &f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &f[6]);
            m_locationTime = AR_TIME{
                uint16_t(f[0]), uint8_t(f[1]), uint8_t(f[2]), uint8_t(f[3]), uint8_t(f[4]), uint8_t(f[5]), 0,
                uint16_t(f[6])};
        }
        m_locationValid = 1;
    }
    return 0;
}

// Lock held. Only a Post message replaces labels; other types carry none that count.
void CARMgr::ApplyLabels(const XmlDomNode* root) {
    if (m_lastMessageType != MSG_POST) return;
    for (const auto& child : root->children) {
        const XmlDomNode* lable = child.get();
        if (lable->name != "Lable") continue;
        const char* idText = XmlDomAttribute(lable, "ID");
        const int id = idText ? IntOf(idText) : -1;
        if (id < 0 || id >= AR_LABEL_SLOTS) continue;
        const char* type = XmlDomAttribute(lable, "type");
        const char* level = XmlDomAttribute(lable, "Level");
        const char* posNum = XmlDomAttribute(lable, "PosNum");

        AR_LABEL_EX& slot = m_labels[id];
        memset(&slot, 0, sizeof slot);
        memset(m_positions[id], 0, sizeof m_positions[id]);
        slot.type = AR_LABEL_POINT;
        for (int t = AR_LABEL_POINT; t <= AR_LABEL_POLYGON; ++t)
            if (type && strcmp(type, kLabelTypes[t]) == 0) slot.type = t;
        slot.id = id;
        slot.level = level ? IntOf(level) : 0;
        CopyTextField(slot.content, sizeof slot.content, XmlDomChildText("Content", lable));
        const int wanted = std::min(posNum ? IntOf(posNum) : 1, AR_LABEL_MAX_POINTS);
        int read = 0;
        int at = 0;
        for (const XmlDomNode* pos; read < wanted && (pos = XmlDomChild(lable, "Pos", &at)) != nullptr;
             ++read)
            m_positions[id][read] = {ChildFloat(pos, "Pan"), ChildFloat(pos, "Tilt"),
                                     ChildFloat(pos, "Distance")};
        slot.pointCount = read;
        CopyTextField(slot.subContent, sizeof slot.subContent,
                      XmlDomChildText("Content", XmlDomChild(lable, "SubLable")));
        CopyTextField(slot.link, sizeof slot.link, XmlDomChildText("Link", lable));
        CopyTextField(slot.cmdLine, sizeof slot.cmdLine, XmlDomChildText("CmdLine", lable));
    }
}

AR_POINT CARMgr::ScreenPoint(float pan, float tilt, bool clip) const {
    int x = 0;
    int y = 0;
    ArAngleToScreen(m_ptz.pan, m_ptz.tilt, m_ptz.angleH, pan, tilt, &x, &y);  // failure gives the fail point
    AR_POINT p{ClampInt(x + TruncOffset(m_pixelOffset.pan)), ClampInt(y + TruncOffset(m_pixelOffset.tilt))};
    if (clip && (p.x < 0 || p.x >= kArScreenWidth || p.y < 0 || p.y >= kArScreenHeight)) p = AR_POINT{-1, -1};
    return p;
}

int CARMgr::StoredLabelsLocked(AR_LABEL_EX* out) const {
    int count = 0;
    for (const AR_LABEL_EX& slot : m_labels)
        if (slot.id != -1) out[count++] = slot;
    return count;
}

void CARMgr::Notify() {
    Callbacks callbacks;
    AR_PTZ_STATE ptz;
    std::unique_ptr<AR_LABEL_EX[]> labels;
    int count = 0;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (int s = 0; s < AR_LABEL_SLOTS; ++s) {
            AR_LABEL_EX& slot = m_labels[s];
            if (slot.id == -1) continue;
            for (int i = 0; i < PositionCount(slot); ++i)
                slot.points[i] = ScreenPoint(m_positions[s][i].pan, m_positions[s][i].tilt, false);
        }
        ptz = m_ptz;
        callbacks = m_callbacks;
        if (callbacks.lableEx) {
            // Copied for the callback, which runs outside the lock.
            labels.reset(new AR_LABEL_EX[AR_LABEL_SLOTS]);
            count = StoredLabelsLocked(labels.get());
        }
    }
    if (callbacks.param) callbacks.param(callbacks.handle, &ptz, callbacks.paramUser);
    if (callbacks.lableEx && labels)
        callbacks.lableEx(callbacks.handle, AR_LABEL_ARRAY_KIND, labels.get(), count, callbacks.lableExUser);
}

void CARMgr::ScanStream(const uint8_t* frame, size_t length) {
    if (!frame || !AnyCallback()) return;
    std::lock_guard<std::mutex> guard(m_streamLock);
    const std::string_view bytes(reinterpret_cast<const char*>(frame), length);
    const std::string_view unitStart(kUnitStart, sizeof kUnitStart);
    const std::string_view startCode(kStartCode, sizeof kStartCode);
    size_t pos = 0;
    while (length - pos >= unitStart.size()) {
        const size_t found = bytes.find(unitStart, pos);
        if (found == std::string_view::npos) break;
        const size_t start = found + unitStart.size();
        size_t end = bytes.find(startCode, start);
        if (end == std::string_view::npos) end = length;
        (void)ParseMarkerLocked(end - start, frame + start);
        pos = end;
    }
}

int CARMgr::ParseMarker(size_t length, const uint8_t* data) {
    if (!data) return -1;
    std::lock_guard<std::mutex> guard(m_streamLock);
    return ParseMarkerLocked(length, data);
}

// Stream lock held.
int CARMgr::ParseMarkerLocked(size_t length, const uint8_t* data) {
    if (length < kMarkerSize) return 0;
    const bool text = MarkerIs(data, kTextMarkers, std::size(kTextMarkers));
    const bool picture = !text && MarkerIs(data, kPictureMarkers, std::size(kPictureMarkers));
    if (!text && !picture) return 0;

    size_t textEnd = length;
    uint64_t offset = 0;
    uint64_t count = 0;
    if (picture) {
        if (length < kArvHeaderSize || !ReadDigits(data + 16, 8, &offset) ||
            !ReadDigits(data + 24, 8, &count)) {
            CamlinkLogWrite(" (%s %d) AR picture unit without its offset and count (%zu bytes)\n",
                            __FUNCTION__, __LINE__, length);
            return -1;
        }
        if (length - kArvHeaderSize < count + offset) {
            CamlinkLogWrite(" (%s %d) AR picture unit of %zu bytes: offset %llu + count %llu pass its end\n",
                            __FUNCTION__, __LINE__, length, static_cast<unsigned long long>(offset),
                            static_cast<unsigned long long>(count));
            return -1;
        }
        // The picture data follows the text; without pictures the text runs to the unit's end.
        if (count > 0) textEnd = kArvHeaderSize + size_t(offset);
    }
    const size_t textStart = picture ? kArvHeaderSize : kMarkerSize;
    int decodedLength = 0;
    std::unique_ptr<char[]> decoded = XmlDomBase64Decode(reinterpret_cast<const char*>(data + textStart),
                                                         textEnd - textStart, &decodedLength);
    if (picture && count > 0 && ExpandPicture(data + kArvHeaderSize + offset, size_t(count)) < 0) return -1;

    char* rootEnd = strstr(decoded.get(), "</Root>");
    if (!rootEnd) return 0;
    rootEnd[strlen("</Root>")] = 0;
    const size_t textLength = strlen(decoded.get());
    if (textLength <= kMinMessageLength) return 0;
    if (textLength > kUnitTextMax) {
        CamlinkLogWrite(" (%s %d) AR unit of %zu bytes of text refused (at most %zu)\n", __FUNCTION__,
                        __LINE__, textLength, kUnitTextMax);
        if (picture) ClearPictures();
        return -1;
    }
    Parse(decoded.get());
    Notify();
    if (picture) ParseExtraLocked(decoded.get());
    return 0;
}

// Stream lock held. A zero byte and the next one stand for that many zero bytes.
int CARMgr::ExpandPicture(const uint8_t* data, size_t count) {
    if (!m_pictureBuffer) {
        m_pictureBuffer.reset(new (std::nothrow) uint8_t[kPictureBufferSize]());
        if (!m_pictureBuffer) {
            CamlinkLogWrite(" (%s %d) no memory for the AR picture buffer\n", __FUNCTION__, __LINE__);
            return -1;
        }
    }
    uint8_t* out = m_pictureBuffer.get();
    size_t n = 0;
    bool overflow = false;
    for (size_t i = 0; i < count && !overflow;) {
        const uint8_t b = data[i++];
        if (b != 0) {
            if (n < kPictureBufferSize)
                out[n++] = b;
            else
                overflow = true;
            continue;
        }
        if (i >= count) break;  // a zero without its run length
        const size_t run = data[i++];
        if (n + run > kPictureBufferSize) {
            overflow = true;
            break;
        }
        memset(out + n, 0, run);
        n += run;
    }
    m_pictureDirty = std::max(m_pictureDirty, n);
    if (overflow) {
        CamlinkLogWrite(" (%s %d) AR picture data of %zu bytes expands beyond the buffer: dropped\n",
                        __FUNCTION__, __LINE__, count);
        ClearPictures();
        return -1;
    }
    m_pictureLength = n;
    return 0;
}

// Stream lock held. Only what was written can be non-zero, so only that is zeroed again.
void CARMgr::ClearPictures() {
    if (m_pictureBuffer && m_pictureDirty > 0) memset(m_pictureBuffer.get(), 0, m_pictureDirty);
    m_pictureDirty = 0;
    m_pictureLength = 0;
}

int CARMgr::ParseExtra(const char* text) {
    std::lock_guard<std::mutex> guard(m_streamLock);
    return ParseExtraLocked(text);
}

// Stream lock held.
int CARMgr::ParseExtraLocked(const char* text) {
    XmlDomTree tree(XmlDomParse(text));
    if (!tree) return -1;
    memset(&m_pictures, 0, sizeof m_pictures);
    const Callbacks callbacks = SnapshotCallbacks();
    if (const XmlDomNode* root = XmlDomTopElement(tree.get(), "Root")) {
        for (const auto& child : root->children) {
            if (child->name == "Picture")
                ParsePicture(child.get(), callbacks);
            else if (child->name == "CarInfo")
                ParseCarInfo(child.get(), callbacks);
        }
    }
    tree.reset();
    if (m_pictures.count >= 1 && callbacks.postMsg)
        callbacks.postMsg(callbacks.handle, AR_POST_PICTURE_BLOCK, &m_pictures, int32_t(sizeof m_pictures),
                          callbacks.postMsgUser);
    ClearPictures();
    return 0;
}

// Stream lock held.
int CARMgr::ParsePicture(const XmlDomNode* element, const Callbacks& callbacks) {
    if (m_pictures.count >= AR_PICTURE_MAX) return 0;
    AR_PICTURE& p = m_pictures.pictures[m_pictures.count];
    memset(&p, 0, sizeof p);
    p.x = ChildInt(element, "X");
    p.y = ChildInt(element, "Y");
    p.width = ChildInt(element, "Width");
    p.height = ChildInt(element, "Height");
    p.frameWidth = ChildInt(element, "FrameW");
    p.frameHeight = ChildInt(element, "FrameH");
    p.gender = uint8_t(ChildInt(element, "Gender"));
    p.age = uint8_t(ChildInt(element, "nAge"));
    p.expression = uint8_t(ChildInt(element, "Expression"));
    p.complexion = uint8_t(ChildInt(element, "Complexion"));
    p.clothes = uint8_t(ChildInt(element, "Clothes"));
    p.size = ChildInt(element, "Size");
    const char* offsetText = XmlDomChildText("Offset", element);
    const long long offset = offsetText ? strtoll(offsetText, nullptr, 10) : 0;
    // The picture must be I420 of its size and lie inside what this message expanded. The sizes
    // are the camera's: checked before they are multiplied (below 2^31 each, the product fits).
    const bool sized = p.width >= 0 && p.height >= 0 && p.size >= 0 &&
                       uint64_t(p.width) * uint64_t(p.height) * 3 / 2 == uint64_t(p.size);
    const bool inside = p.size == 0 || (offsetText && offset >= 0 && uint64_t(offset) <= m_pictureLength &&
                                        uint64_t(p.size) <= m_pictureLength - uint64_t(offset));
    if (!sized || !inside) {
        CamlinkLogWrite(" (%s %d) AR picture %dx%d of %d bytes at offset %lld refused (%zu bytes expanded)\n",
                        __FUNCTION__, __LINE__, p.width, p.height, p.size, offset, m_pictureLength);
        memset(&p, 0, sizeof p);
        return -1;
    }
    if (p.size > 0) p.data = m_pictureBuffer.get() + offset;
    if (callbacks.picture && p.size != 0) callbacks.picture(callbacks.handle, &p, 1, callbacks.pictureUser);
    ++m_pictures.count;
    return 0;
}

int CARMgr::ParseCarInfo(const XmlDomNode* element, const Callbacks& callbacks) {
    if (!callbacks.postMsg) return 0;
    if (const XmlDomNode* base = XmlDomChild(element, "BaseInfo")) {
        AR_CAR_BASE_INFO info{};
        info.temperature = uint16_t(ChildInt(base, "Temperature"));
        info.humidity = uint16_t(ChildInt(base, "Humidity"));
        info.battery = uint8_t(ChildInt(base, "Battery"));
        info.humidityAlarm = uint8_t(ChildInt(base, "HumidityAlarm"));
        callbacks.postMsg(callbacks.handle, AR_POST_CAR_BASE_INFO, &info, int32_t(sizeof info),
                          callbacks.postMsgUser);
    }
    if (const XmlDomNode* walk = XmlDomChild(element, "AutoWalk")) {
        AR_AUTO_WALK info{};
        info.routeId = uint8_t(ChildInt(walk, "RouteId"));
        info.newRouteId = uint8_t(ChildInt(walk, "NewRouteId"));
        info.previousMarkId = uint16_t(ChildInt(walk, "PreXBID"));
        info.currentMarkId = uint16_t(ChildInt(walk, "NowXBID"));
        info.nextMarkId = uint16_t(ChildInt(walk, "NextXBID"));
        info.status = uint8_t(ChildInt(walk, "Status"));
        callbacks.postMsg(callbacks.handle, AR_POST_AUTO_WALK, &info, int32_t(sizeof info),
                          callbacks.postMsgUser);
    }
    if (const XmlDomNode* blocks = XmlDomChild(element, "RoadBlock")) {
        AR_CAR_STATE state{};
        state.direction = uint16_t(ChildInt(element, "CarDirect"));
        state.soundSource = uint16_t(ChildInt(element, "SoundSource"));
        state.pitch = uint16_t(ChildInt(element, "CarPitch"));
        state.mode = uint8_t(ChildInt(element, "CurCarMode"));
        for (int i = 0; i < 6; ++i) {
            const char name[] = {'B', 'l', 'o', 'c', 'k', char('0' + i), 0};
            state.roadBlocks[i] = uint8_t(ChildInt(blocks, name));
        }
        callbacks.postMsg(callbacks.handle, AR_POST_CAR_STATE, &state, int32_t(sizeof state),
                          callbacks.postMsgUser);
    }
    return 0;
}

int CARMgr::Net_Lable_Add(int* capacity, AR_LABEL_EX* label, char* text) {
    if (!label) return 0;
    std::string s;
    AR_PTZ_STATE ptz;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        int slotIndex = -1;
        for (int i = 0; i < AR_LABEL_SLOTS && slotIndex < 0; ++i)
            if (m_labels[i].id == -1) slotIndex = i;
        if (slotIndex < 0) return 0;
        AR_LABEL_EX& slot = m_labels[slotIndex];
        slot = *label;
        slot.id = slotIndex;
        label->id = slotIndex;
        if (slot.pointCount < 1 || slot.pointCount > AR_LABEL_MAX_POINTS) slot.pointCount = 1;
        for (int i = 0; i < slot.pointCount; ++i) {
            double pan = 0;
            double tilt = 0;
            ArScreenToAngle(slot.points[i].x - double(m_pixelOffset.pan),
                            slot.points[i].y - double(m_pixelOffset.tilt), m_ptz.pan, m_ptz.tilt,
                            m_ptz.angleH, &pan, &tilt);
            m_positions[slotIndex][i] = AR_LABEL_POS{float(pan), float(tilt), 0.0f};
        }
        if (!text || !capacity || *capacity == 0) return 1;
        ptz = m_ptz;
        s = kLabelHead;
        AppendLabel(s, slot, slotIndex, m_positions[slotIndex]);
        s += kRootTail;
    }
    TraceLabelAdd(ptz);
    return Commit(s, capacity, text);
}

int CARMgr::UpdateLabel(char* text, const AR_LABEL_EX* label, int* capacity) {
    if (!label || label->id < 0 || label->id >= AR_LABEL_SLOTS) return 0;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_labels[label->id] = *label;
    }
    if (!text) return 1;
    std::string s = kLabelHead;
    AppendLabel(s, *label, label->id, nullptr);
    s += kRootTail;
    return Commit(s, capacity, text);
}

int CARMgr::DeleteLabel(char* text, int* capacity, int id) {
    if (id >= AR_LABEL_SLOTS) return 0;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (id < 0) {
            for (AR_LABEL_EX& slot : m_labels) EmptySlot(slot);
        } else {
            m_labels[id].id = -1;
        }
    }
    if (!text) return 1;
    std::string s = kDeleteHead;
    for (int i = id < 0 ? 0 : id; i <= (id < 0 ? AR_LABEL_SLOTS - 1 : id); ++i) Append(s, kDeleteLabel, i);
    s += kDeleteTail;
    return Commit(s, capacity, text);
}

int CARMgr::BuildLabelList(char* out, int capacity) {
    if (!out) return -1;
    std::string s = kLabelListHead;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (int i = 0; i < AR_LABEL_SLOTS; ++i)
            if (m_labels[i].id != -1) AppendLabel(s, m_labels[i], m_labels[i].id, m_positions[i]);
    }
    s += kRootTail;
    if (int64_t(s.size()) + 1 > int64_t(capacity)) {
        CamlinkLogWrite(" (%s %d) label list of %zu bytes does not fit %d\n", __FUNCTION__, __LINE__,
                        s.size(), capacity);
        return -1;
    }
    memcpy(out, s.c_str(), s.size() + 1);
    return int(s.size());
}

int CARMgr::QueryLabels(AR_LABEL* out, int* count) {
    if (!out || !count) return 0;
    std::lock_guard<std::mutex> guard(m_lock);
    int copied = 0;
    for (int s = 0; s < AR_LABEL_SLOTS && copied < *count; ++s) {
        const AR_LABEL_EX& slot = m_labels[s];
        if (slot.id == -1) continue;
        AR_LABEL& l = out[copied++];
        l.type = slot.type;
        l.id = slot.id;
        l.level = slot.level;
        const AR_POINT p = ScreenPoint(m_positions[s][0].pan, m_positions[s][0].tilt, true);
        l.x = p.x;
        l.y = p.y;
        memcpy(l.content, slot.content, sizeof l.content);
        memcpy(l.subContent, slot.subContent, sizeof l.subContent);
        memcpy(l.link, slot.link, sizeof l.link);
        memcpy(l.cmdLine, slot.cmdLine, sizeof l.cmdLine);
    }
    *count = copied;
    return 1;
}

int CARMgr::QueryLabelsEx(AR_LABEL_EX* out, int* count) {
    if (!out || !count) return 0;
    std::lock_guard<std::mutex> guard(m_lock);
    int copied = 0;
    for (int s = 0; s < AR_LABEL_SLOTS && copied < *count; ++s) {
        if (m_labels[s].id == -1) continue;
        AR_LABEL_EX& l = out[copied++];
        l = m_labels[s];
        for (int i = 0; i < PositionCount(l); ++i)
            l.points[i] = ScreenPoint(m_positions[s][i].pan, m_positions[s][i].tilt, true);
    }
    *count = copied;
    return 1;
}

int CARMgr::CopyLabels(AR_LABEL_EX out[AR_LABEL_SLOTS]) {
    if (!out) return 0;
    std::lock_guard<std::mutex> guard(m_lock);
    return StoredLabelsLocked(out);
}

int CARMgr::CentreLabel(int id, char* text, int* capacity) {
    if (id < 0 || id >= AR_LABEL_SLOTS) return 0;
    float pan = 0;
    float tilt = 0;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_labels[id].id == -1) return 0;
        ArLabelCentre(m_positions[id], PositionCount(m_labels[id]), &pan, &tilt);
    }
    return ArBuildGoto(pan, tilt, 0.0f, -1.0f, capacity, text);
}

int CARMgr::ShiftLabels(char* text, int* capacity, const int* ids, int count, int panStep, int tiltStep) {
    if (!ids && count > 0) return 0;
    const bool zero = panStep == -1 && tiltStep == -1;
    std::string s = kLabelHead;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (int k = 0; k < count; ++k) {
            if (ids[k] < 0 || ids[k] >= AR_LABEL_SLOTS) continue;
            int slotIndex = -1;
            for (int i = 0; i < AR_LABEL_SLOTS && slotIndex < 0; ++i)
                if (m_labels[i].id == ids[k]) slotIndex = i;
            if (slotIndex < 0) continue;
            const AR_LABEL_EX& slot = m_labels[slotIndex];
            Append(s, kLabelOpen, TypeName(slot.type), slot.id, slot.level, slot.pointCount);
            for (int i = 0; i < PositionCount(slot); ++i) {
                float pan = 0;
                float tilt = 0;
                if (!zero) {
                    // Single precision, as the device computes it: 359.8 + 0.5 gives 0.3.
                    const float shifted = m_positions[slotIndex][i].pan + float(panStep) / 10.0f;
                    double milli = std::trunc(double(shifted * 1000.0f + 360000.0f));
                    if (!std::isfinite(milli)) milli = 0;
                    milli = std::fmod(milli, 360000.0);
                    if (milli < 0) milli += 360000.0;
                    pan = float(milli) / 1000.0f;
                    tilt =
                        std::clamp(m_positions[slotIndex][i].tilt + float(tiltStep) / 10.0f, -90.0f, 90.0f);
                }
                Append(s, kShiftPosition, double(pan), double(tilt));
            }
            s += kLabelTail;
        }
    }
    s += kRootTail;
    return Commit(s, capacity, text);
}

int CARMgr::AddReference(AR_REFERENCE* out, AR_PTZ_STATE r1, AR_PTZ_STATE r2, AR_PTZ_STATE r3,
                         AR_PTZ_STATE r4, float baseHeight) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_referenceCount >= AR_REFERENCE_MAX) return 0;
    AR_REFERENCE reference;
    if (!ArComputeReference(r1, r2, r3, r4, baseHeight, &reference)) return 0;
    if (m_referenceCount < 0) m_referenceCount = 0;
    m_references[m_referenceCount++] = reference;
    if (out) *out = reference;
    return 1;
}

int CARMgr::DeleteReference(int index) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (index < 0 || index >= m_referenceCount) return 0;
    std::copy(m_references + index + 1, m_references + m_referenceCount, m_references + index);
    m_references[m_referenceCount - 1] = AR_REFERENCE{};
    --m_referenceCount;
    return 1;
}

namespace {

std::string ReferencesText(const AR_REFERENCE* references, int count) {
    std::string s = kReferencesHead;
    for (int i = 0; i < count; ++i) {
        std::string entry;
        const AR_REFERENCE& r = references[i];
        Append(entry, kReference, double(r.deltT), double(r.height), double(r.radius), double(r.pan),
               double(r.tilt));
        if (s.size() + entry.size() > kReferencesTextMax) break;
        s += entry;
    }
    s += kReferencesTail;
    return s;
}

}  // namespace

int CARMgr::AppendReference(const AR_REFERENCE& reference, int* capacity, char* text) {
    std::string s;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_referenceCount >= AR_REFERENCE_MAX) return 0;
        if (m_referenceCount < 0) m_referenceCount = 0;
        m_references[m_referenceCount++] = reference;
        s = ReferencesText(m_references, m_referenceCount);
    }
    return Commit(s, capacity, text);
}

int CARMgr::BuildReferences(int* capacity, const AR_REFERENCE* references, int count, char* text) {
    std::string s;
    if (references) {
        s = ReferencesText(references, count);
    } else {
        std::lock_guard<std::mutex> guard(m_lock);
        s = ReferencesText(m_references, m_referenceCount);
    }
    return Commit(s, capacity, text);
}

int CARMgr::ParseReferences(AR_REFERENCE* out, int* count, const char* text) {
    if (!out || !count || !text || *count > AR_REFERENCE_MAX) return 0;
    int read = 0;
    for (const char* at = strstr(text, "<Reference>"); at && read < *count;
         at = strstr(at + 1, "<Reference>")) {
        AR_REFERENCE r{};
        if (sscanf(at, kReference, &r.deltT, &r.height, &r.radius, &r.pan, &r.tilt) != 5) continue;
        out[read++] = r;
    }
    std::lock_guard<std::mutex> guard(m_lock);
    std::copy(out, out + read, m_references);
    std::fill(m_references + read, m_references + AR_REFERENCE_MAX, AR_REFERENCE{});
    m_referenceCount = read;
    *count = read;
    return 1;
}

int CARMgr::ReferencePositions(AR_POINT* out, int* count) {
    if (!out || !count) return 0;
    std::lock_guard<std::mutex> guard(m_lock);
    const int n = std::max(0, std::min(m_referenceCount, *count));
    for (int i = 0; i < n; ++i) out[i] = ScreenPoint(m_references[i].pan, m_references[i].tilt, true);
    *count = n;
    return 1;
}

int CARMgr::CompareToReferences(int y, int x, float* height, float* deltT) {
    if (!height || !deltT) return 0;
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_referenceCount <= 0) return 0;
    double pan = 0;
    double tilt = 0;
    if (!ArScreenToAngle(x - double(m_pixelOffset.pan), y - double(m_pixelOffset.tilt), m_ptz.pan, m_ptz.tilt,
                         m_ptz.angleH, &pan, &tilt))
        return 0;
    return ArCompareToReferences(m_references, m_referenceCount, pan, tilt, height, deltT) ? 1 : 0;
}

int CARMgr::PointToAngles(double* pan, double* tilt, int x, int y) {
    if (!pan || !tilt) return 0;
    std::lock_guard<std::mutex> guard(m_lock);
    return ArScreenToAngle(std::trunc(x - double(m_pixelOffset.pan)),
                           std::trunc(y - double(m_pixelOffset.tilt)), m_ptz.pan, m_ptz.tilt, m_ptz.angleH,
                           pan, tilt)
               ? 1
               : 0;
}

int CARMgr::MeasureHeight(float* out, float cameraHeight, float tiltCorrection, int x1, int y1, int x2,
                          int y2) {
    return Measure(out, cameraHeight, tiltCorrection, x1, y1, x2, y2, true);
}

int CARMgr::MeasureLength(float* out, float cameraHeight, float tiltCorrection, int x1, int y1, int x2,
                          int y2) {
    return Measure(out, cameraHeight, tiltCorrection, x1, y1, x2, y2, false);
}

int CARMgr::Measure(float* out, float cameraHeight, float tiltCorrection, int x1, int y1, int x2, int y2,
                    bool height) {
    if (!out) return 0;
    const auto onScreen = [](int x, int y) {
        return x >= 0 && x <= kArScreenWidth && y >= 0 && y <= kArScreenHeight;
    };
    if (!onScreen(x1, y1) || !onScreen(x2, y2)) return 0;
    std::lock_guard<std::mutex> guard(m_lock);
    *out = 0;
    const double tilt = double(m_ptz.tilt) + double(tiltCorrection);
    double pan1 = 0, tilt1 = 0, pan2 = 0, tilt2 = 0;
    if (!ArScreenToAngle(x1 - double(m_pixelOffset.pan), y1 - double(m_pixelOffset.tilt), m_ptz.pan, tilt,
                         m_ptz.angleH, &pan1, &tilt1) ||
        !ArScreenToAngle(x2 - double(m_pixelOffset.pan), y2 - double(m_pixelOffset.tilt), m_ptz.pan, tilt,
                         m_ptz.angleH, &pan2, &tilt2))
        return 0;
    float result = 0;
    const bool ok =
        height ? ArObjectHeight(cameraHeight, float(tilt1), float(tilt2), &result)
               : ArGroundLength(cameraHeight, float(tilt1), float(tilt2), float(pan1), float(pan2), &result);
    if (!ok) return 0;
    *out = result;
    return 1;
}

AR_PTZ_STATE CARMgr::Ptz() const {
    return Locked(m_ptz);
}
AR_PTZ_STATE CARMgr::PtzCheck() const {
    return Locked(m_ptzCheck);
}
AR_PTZ_STATE CARMgr::PixelOffset() const {
    return Locked(m_pixelOffset);
}
AR_LOCATION CARMgr::Location() const {
    return Locked(m_location);
}
AR_TIME CARMgr::LocationTime() const {
    return Locked(m_locationTime);
}
int CARMgr::LastMessageType() const {
    return Locked(m_lastMessageType);
}
bool CARMgr::PtzValid() const {
    return Locked(m_ptzValid) != 0;
}
bool CARMgr::LocationValid() const {
    return Locked(m_locationValid) != 0;
}
std::string CARMgr::Version() const {
    return Locked(m_version);
}
std::string CARMgr::AttrInfo() const {
    return Locked(m_attrInfo);
}
int CARMgr::ReferenceCount() const {
    return Locked(m_referenceCount);
}

int CARMgr::LabelPositions(int id, AR_LABEL_POS out[AR_LABEL_MAX_POINTS]) const {
    if (id < 0 || id >= AR_LABEL_SLOTS || !out) return 0;
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_labels[id].id == -1) return 0;
    const int n = PositionCount(m_labels[id]);
    std::copy(m_positions[id], m_positions[id] + n, out);
    return n;
}
