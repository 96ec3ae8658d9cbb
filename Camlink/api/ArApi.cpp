// The augmented-reality exports: label, lens, location and reference requests sent to a JYRH
// camera as XML texts, or kept in an ONVIF camera's profile database; measurements made locally
// by the session's AR manager; the face-recognition answer of an ONVIF camera.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include "Camlink.h"
#include "CamlinkError.h"
#include "CamlinkLog.h"
#include "NetHandle.h"
#include "ZVWin32.h"
#include "ar/CARMgr.h"
#include "MonideskBase/IniFile.h"
#include "jyrh/JyrhProtocol.h"
#include "onvif/CClient_Onvif.h"
#include "onvif/CClient_Onvif_Mgr.h"
#include "session/CClient.h"
#include "xml/XmlDom.h"

namespace {

constexpr int kTextCapacity = 10228;
constexpr int kStateReplySize = 65536;
constexpr int kQueryReplySize = 10240;
constexpr int kReferenceReplySize = 30720;
constexpr int kReplyTextAt = 16;
constexpr int kPresetBase = 201;
constexpr int kFaceRepeatMs = 5000;
constexpr int kFaceNameMax = 255;
constexpr int kVoiceMax = 20000;
constexpr int kMinSimilarity = 59;

// One export's hold on its slot: the reader side is entered once, and the refresh, the
// exchanges and nested requests of the export run under it.
struct ArCall {
    NetHandle h;
    std::unique_ptr<CSlotReader> reader;
    CClient* session = nullptr;
    CClient_Onvif* Onvif() const { return static_cast<CClient_Onvif*>(session); }
    CARMgr& Ar() const { return session->ArMgr(); }
};

// False with the last error set: -10 for an invalid handle (or an ONVIF one when jyrhOnly),
// -308 for an empty slot.
bool Enter(int handle, bool jyrhOnly, ArCall* call) {
    if (!DecodeNetHandle(handle, &call->h) || (jyrhOnly && call->h.onvif))
        return NetFail(CAMLINK_ERR_INVALID_HANDLE, 0) != 0;
    call->reader = std::make_unique<CSlotReader>(*call->h.server, call->h.slot);
    call->session = call->reader->Open();
    if (!call->session) return NetFail(CAMLINK_ERR_OFFLINE, 0) != 0;
    return true;
}

// The exchange of an AR text: 12 bytes of header room, then the text; reply text (NUL-ended)
// into reply when given. The exchange's result.
int Exchange(const ArCall& call, const char* packet, int textLength, char* reply, int replySize) {
    int length = 0;
    const int r = NetTransConfigOn(call.session, JYRH_CMD_AR_XML, packet, kJyrhHeaderSize + textLength, reply,
                                   &length, reply ? replySize - 1 : 0);
    if (reply) reply[r >= 0 && length > 0 && length < replySize ? length : 0] = '\0';
    return r;
}

// Builds a text with builder(&capacity, text) and sends it; 1 when the exchange returned 0 or
// more. A text that does not fit fails without a last error.
template <class Build>
int Send(const ArCall& call, Build build) {
    std::unique_ptr<char[]> packet(new (std::nothrow) char[kJyrhHeaderSize + kTextCapacity]());
    if (!packet) return 0;
    int capacity = kTextCapacity;
    if (!build(&capacity, packet.get() + kJyrhHeaderSize)) return 0;
    return Exchange(call, packet.get(), capacity - 1, nullptr, 0) >= 0 ? 1 : 0;
}

// A query whose answer is parsed into the AR manager and notified.
int Query(const ArCall& call, ArQuery query, int replySize) {
    std::unique_ptr<char[]> packet(new (std::nothrow) char[kJyrhHeaderSize + kTextCapacity]());
    std::unique_ptr<char[]> reply(new (std::nothrow) char[size_t(replySize) + 1]());
    if (!packet || !reply) return 0;
    int capacity = kTextCapacity;
    if (!ArBuildQuery(query, &capacity, packet.get() + kJyrhHeaderSize)) return 0;
    if (Exchange(call, packet.get(), capacity - 1, reply.get(), replySize + 1) < 0) return 0;
    if (strlen(reply.get()) > kReplyTextAt) call.Ar().Parse(reply.get() + kReplyTextAt);
    call.Ar().Notify();
    return 1;
}

// The camera's labels and lens state, read into the AR manager and notified.
int Refresh(const ArCall& call) {
    if (call.h.onvif) {
        std::unique_ptr<char[]> text(new (std::nothrow) char[ONVIF_LABELS_SIZE]());
        if (!text || call.Onvif()->LoadLabels(text.get()) != 0) return 0;
        call.Ar().Parse(text.get());
        call.Ar().Notify();
        return 1;
    }
    return Query(call, AR_QUERY_STATE, kStateReplySize);
}

// The label list of an ONVIF camera stored after a change.
int StoreLabels(const ArCall& call) {
    std::unique_ptr<char[]> list(new (std::nothrow) char[CARMgr::kLabelListCapacity]());
    if (!list || call.Ar().BuildLabelList(list.get(), CARMgr::kLabelListCapacity) < 0) return -1;
    return call.Onvif()->StoreLabels(list.get());
}

AR_LABEL_EX Extended(const AR_LABEL& label) {
    AR_LABEL_EX ex{};
    ex.type = label.type;
    ex.id = label.id;
    ex.level = label.level;
    ex.pointCount = 1;
    ex.points[0] = AR_POINT{label.x, label.y};
    memcpy(ex.content, label.content, sizeof ex.content);
    memcpy(ex.subContent, label.subContent, sizeof ex.subContent);
    memcpy(ex.link, label.link, sizeof ex.link);
    memcpy(ex.cmdLine, label.cmdLine, sizeof ex.cmdLine);
    return ex;
}

// presetId: the preset of an ONVIF label, -1 for the newly assigned ID.
int AddLabel(int handle, AR_LABEL_EX* label, int presetId) {
    ArCall call;
    if (!Enter(handle, false, &call)) return 0;
    if (call.h.onvif) {
        if (!Refresh(call)) return 0;
        if (!label) return NetFail(CAMLINK_ERR_NULL, 0);
        call.Onvif()->LoadArState();
        if (!call.Ar().Net_Lable_Add(nullptr, label, nullptr)) return 0;
        if (StoreLabels(call) != 0) return 0;
        const int id = presetId >= 0 ? presetId : label->id;
        return call.Onvif()->SetPreset(id + kPresetBase) == 0 ? 1 : 0;
    }
    if (!label) return NetFail(CAMLINK_ERR_NULL, 0);
    if (!Refresh(call)) return 0;
    return Send(call, [&](int* c, char* t) { return call.Ar().Net_Lable_Add(c, label, t); });
}

int UpdateLabel(int handle, const AR_LABEL_EX* label) {
    ArCall call;
    if (!Enter(handle, false, &call)) return 0;
    if (call.h.onvif) {
        if (!Refresh(call)) return 0;
        if (!label) return NetFail(CAMLINK_ERR_NULL, 0);
        if (!call.Ar().UpdateLabel(nullptr, label, nullptr)) return 0;
        return StoreLabels(call) == 0 ? 1 : 0;
    }
    if (!label) return NetFail(CAMLINK_ERR_NULL, 0);
    return Send(call, [&](int* c, char* t) { return call.Ar().UpdateLabel(t, label, c); });
}

template <class Query>
int QueryLabels(int handle, void* out, int* count, Query query) {
    ArCall call;
    if (!Enter(handle, false, &call)) return 0;
    if (!out || !count) return NetFail(CAMLINK_ERR_NULL, 0);
    if (!Refresh(call)) return 0;
    return query(call.Ar());
}

int PointToAngles(int handle, double* pan, double* tilt, int x, int y, bool refresh) {
    ArCall call;
    if (!Enter(handle, true, &call)) return 0;
    if (!pan || !tilt) return NetFail(CAMLINK_ERR_NULL, 0);
    if (refresh && !Refresh(call)) return 0;
    return call.Ar().PointToAngles(pan, tilt, x, y) ? 1 : 0;
}

int Control(int handle, ArCtrl control, int value) {
    ArCall call;
    if (!Enter(handle, true, &call)) return 0;
    return Send(call, [&](int* c, char* t) { return ArBuildCtrl(control, value, c, t); });
}

// Under the caller's hold: the references text sent, or stored in the ONVIF camera's database.
int SetReferences(const ArCall& call, const AR_REFERENCE* references, int count) {
    if (call.h.onvif) {
        std::unique_ptr<char[]> text(new (std::nothrow) char[kQueryReplySize]());
        int capacity = kQueryReplySize;
        if (!text || !call.Ar().BuildReferences(&capacity, references, count, text.get())) return 0;
        return call.Onvif()->StoreReference(text.get()) == 0 ? 1 : 0;
    }
    return Send(call, [&](int* c, char* t) { return call.Ar().BuildReferences(c, references, count, t); });
}

// onvifEmpty: the result for an ONVIF handle whose slot is empty.
template <class Set>
int SetCallback(int handle, bool jyrh, bool onvif, Set set, int onvifEmpty = 0) {
    NetHandle h;
    if (!DecodeNetHandle(handle, &h) || (h.onvif ? !onvif : !jyrh))
        return NetFail(CAMLINK_ERR_INVALID_HANDLE, 0);
    CSlotReader reader(*h.server, h.slot);
    if (!reader.Open()) return NetFail(CAMLINK_ERR_OFFLINE, h.onvif ? onvifEmpty : 0);
    set(reader.Open()->ArMgr());
    return 1;
}

// The folder of the voice files: camlink.ini's [AR] FaceFolder, else "face" in the user's data
// folder; with a trailing '/'.
std::string FaceFolder() {
    std::string folder;
    CIniFile ini;
    if (ini.Load((GetModulePath() + "camlink.ini").c_str(), '#') == 1)
        folder = ini.GetString("AR", "FaceFolder", "");
    if (folder.empty()) folder = ZVGetAppDataFolder() + "/face";
    if (folder.back() != '/') folder += '/';
    return folder;
}

// A name from the camera's XML names a file in that folder only: no separators, no dots at its
// start, letters, digits, "_-. " and the bytes of multi-byte characters.
bool PlainFileName(const std::string& name) {
    if (name.empty() || name[0] == '.') return false;
    for (unsigned char c : name) {
        const bool ok = c >= 0x80 || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
                        (c >= 'A' && c <= 'Z') || c == '_' || c == '-' || c == '.' || c == ' ';
        if (!ok) return false;
    }
    return true;
}

int ReadVoice(const std::string& path, char* out) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        CAMLINK_LOG(" (%s %d) %s:%d 打开音频文件失败(%s)\n", __FUNCTION__, __LINE__, __FUNCTION__, __LINE__,
                    path.c_str());
        return -1;
    }
    int total = 0;
    while (total < kVoiceMax) {
        const ssize_t got = read(fd, out + total, size_t(kVoiceMax - total));
        if (got <= 0) break;
        total += int(got);
    }
    close(fd);
    if (total == 0)
        CAMLINK_LOG(" (%s %d) %s:%d 读音频文件失败(%s)\n", __FUNCTION__, __LINE__, __FUNCTION__, __LINE__,
                    path.c_str());
    return total;
}

}  // namespace

extern "C" {

int Net_Lable_Add(int handle, AR_LABEL* label) {
    if (!label) return AddLabel(handle, nullptr, -1);
    AR_LABEL_EX ex = Extended(*label);
    return AddLabel(handle, &ex, label->id);
}

int Net_LableEx_Add(int handle, AR_LABEL_EX* label) {
    return AddLabel(handle, label, -1);
}

int Net_Lable_Update(int handle, AR_LABEL* label) {
    if (!label) return UpdateLabel(handle, nullptr);
    const AR_LABEL_EX ex = Extended(*label);
    return UpdateLabel(handle, &ex);
}

int Net_LableEx_Update(int handle, AR_LABEL_EX* label) {
    return UpdateLabel(handle, label);
}

int Net_Lable_Delete(int handle, int id) {
    ArCall call;
    if (!Enter(handle, false, &call)) return 0;
    if (call.h.onvif) {
        if (!Refresh(call)) return 0;
        if (!call.Ar().DeleteLabel(nullptr, nullptr, id)) return 0;
        return StoreLabels(call) == 0 ? 1 : 0;
    }
    return Send(call, [&](int* c, char* t) { return call.Ar().DeleteLabel(t, c, id); });
}

int Net_Lable_Center(int handle, int id) {
    ArCall call;
    if (!Enter(handle, false, &call)) return 0;
    if (call.h.onvif) return call.Onvif()->GotoPreset(id + kPresetBase) == 0 ? 1 : 0;
    if (!Refresh(call)) return 0;
    return Send(call, [&](int* c, char* t) { return call.Ar().CentreLabel(id, t, c); });
}

int Net_Lable_Pos_Adjust(int handle, int* ids, int count, int panStep, int tiltStep) {
    ArCall call;
    if (!Enter(handle, true, &call)) return 0;
    if (!ids) return NetFail(CAMLINK_ERR_NULL, 0);
    if (!Refresh(call)) return 0;
    return Send(call,
                [&](int* c, char* t) { return call.Ar().ShiftLabels(t, c, ids, count, panStep, tiltStep); });
}

int Net_Lable_Query(int handle, AR_LABEL* out, int* count) {
    return QueryLabels(handle, out, count, [&](CARMgr& ar) { return ar.QueryLabels(out, count); });
}

int Net_LableEx_Query(int handle, AR_LABEL_EX* out, int* count) {
    return QueryLabels(handle, out, count, [&](CARMgr& ar) { return ar.QueryLabelsEx(out, count); });
}

int Net_Lable_GetPT(int handle, double* pan, double* tilt, int x, int y) {
    return PointToAngles(handle, pan, tilt, x, y, true);
}

int Net_Lable_GetPT1(int handle, double* pan, double* tilt, int x, int y, uint8_t noRefresh) {
    return PointToAngles(handle, pan, tilt, x, y, noRefresh == 0);
}

int Net_AR_SetLocation(int handle, AR_LOCATION* location) {
    ArCall call;
    if (!Enter(handle, true, &call)) return 0;
    if (!location) return NetFail(CAMLINK_ERR_NULL, 0);
    return Send(call, [&](int* c, char* t) { return ArBuildLocation(*location, c, t); });
}

int NET_AR_SetNorth(int handle, int value) {
    return Control(handle, AR_CTRL_FIND_NORTH, value);
}

int NET_AR_SetLenInit(int handle, int value) {
    return Control(handle, AR_CTRL_LEN_INIT, value);
}

int NET_AR_SetAutoFocus(int handle, int value) {
    return Control(handle, AR_CTRL_AUTO_FOCUS, value);
}

int Net_AR_SetPTZ(int handle, AR_PTZ_INFO* check, AR_PTZ_INFO* ptz) {
    ArCall call;
    if (!Enter(handle, true, &call)) return 0;
    if (!check || !ptz) return NetFail(CAMLINK_ERR_NULL, 0);
    return Send(call, [&](int* c, char* t) { return ArBuildPtz(*ptz, *check, c, t); });
}

int Net_GotoPTZ(int handle, float pan, float tilt, float distance, float zoom) {
    ArCall call;
    if (!Enter(handle, true, &call)) return 0;
    return Send(call, [&](int* c, char* t) { return ArBuildGoto(pan, tilt, distance, zoom, c, t); });
}

int Net_AR_GetLocation(int handle, AR_LOCATION* out) {
    ArCall call;
    if (!Enter(handle, true, &call)) return 0;
    if (!out) return NetFail(CAMLINK_ERR_NULL, 0);
    if (!Query(call, AR_QUERY_LOCATION, kQueryReplySize)) return 0;
    *out = call.Ar().Location();
    return 1;
}

int Net_AR_GetPTZ(int handle, AR_PTZ_INFO* ptz, AR_PTZ_INFO* check) {
    ArCall call;
    if (!Enter(handle, true, &call)) return 0;
    if (!ptz && !check) return NetFail(CAMLINK_ERR_NULL, 0);
    if (!Query(call, AR_QUERY_PTZ, kQueryReplySize)) return 0;
    static_assert(sizeof(AR_PTZ_INFO) == 16, "the first 16 bytes of the state");
    if (ptz) {
        const AR_PTZ_STATE state = call.Ar().Ptz();
        memcpy(ptz, &state, sizeof *ptz);
    }
    if (check) {
        const AR_PTZ_STATE state = call.Ar().PtzCheck();
        memcpy(check, &state, sizeof *check);
    }
    return 1;
}

int Net_AR_GetReference(int handle, AR_REFERENCE* out, int* count) {
    ArCall call;
    if (!Enter(handle, false, &call)) return 0;
    if (!out || !count || *count < 0 || *count > AR_REFERENCE_MAX) return NetFail(CAMLINK_ERR_NULL, 0);
    std::unique_ptr<char[]> text(new (std::nothrow) char[kReferenceReplySize + 1]());
    if (!text) return 0;
    if (call.h.onvif) {
        if (call.Onvif()->LoadReference(text.get()) != 0) return 0;
        call.Ar().ParseReferences(out, count, text.get());
        return 1;
    }
    std::unique_ptr<char[]> packet(new (std::nothrow) char[kJyrhHeaderSize + kTextCapacity]());
    int capacity = kTextCapacity;
    if (!packet || !ArBuildQuery(AR_QUERY_REFERENCE, &capacity, packet.get() + kJyrhHeaderSize)) return 0;
    if (Exchange(call, packet.get(), capacity - 1, text.get(), kReferenceReplySize + 1) < 0) return 0;
    const char* xml = strlen(text.get()) > kReplyTextAt ? text.get() + kReplyTextAt : "";
    call.Ar().ParseReferences(out, count, xml);
    return 1;
}

int Net_AR_SetReference(int handle, AR_REFERENCE* references, int count) {
    ArCall call;
    if (!Enter(handle, false, &call)) return 0;
    return SetReferences(call, references, count);
}

int Net_AR_SetOneReference(int handle, AR_REFERENCE* reference) {
    ArCall call;
    if (!Enter(handle, false, &call)) return 0;
    if (!reference) return NetFail(CAMLINK_ERR_NULL, 0);
    if (call.h.onvif) {
        std::unique_ptr<char[]> text(new (std::nothrow) char[kStateReplySize]());
        int capacity = kStateReplySize;
        if (!text || !call.Ar().AppendReference(*reference, &capacity, text.get())) return 0;
        return call.Onvif()->StoreReference(text.get()) == 0 ? 1 : 0;
    }
    return Send(call, [&](int* c, char* t) { return call.Ar().AppendReference(*reference, c, t); });
}

int Net_AR_DelRef(int handle, int index) {
    ArCall call;
    if (!Enter(handle, false, &call)) return 0;
    if (!call.Ar().DeleteReference(index)) return 0;
    return SetReferences(call, nullptr, 0);
}

int Net_AR_AddReference(int handle, AR_PTZ_STATE r1, AR_PTZ_STATE r2, AR_PTZ_STATE r3, AR_PTZ_STATE r4,
                        float baseHeight, AR_REFERENCE* out) {
    ArCall call;
    if (!Enter(handle, true, &call)) return 0;
    return call.Ar().AddReference(out, r1, r2, r3, r4, baseHeight);
}

int Net_AR_CmpToRef(int handle, int x, int y, float* height, float* deltT) {
    ArCall call;
    if (!Enter(handle, true, &call)) return 0;
    return call.Ar().CompareToReferences(y, x, height, deltT);
}

int Net_AR_GetRefPos(int handle, AR_POINT* out, int* count) {
    ArCall call;
    if (!Enter(handle, false, &call)) return 0;
    if (!Refresh(call)) return 0;
    return call.Ar().ReferencePositions(out, count);
}

int Net_AR_GetHeight(int handle, float* out, float cameraHeight, float tiltCorrection, int x1, int y1, int x2,
                     int y2) {
    ArCall call;
    if (!Enter(handle, true, &call)) return 0;
    return call.Ar().MeasureHeight(out, cameraHeight, tiltCorrection, x1, y1, x2, y2);
}

int Net_AR_GetLength(int handle, float* out, float cameraHeight, float tiltCorrection, int x1, int y1, int x2,
                     int y2) {
    ArCall call;
    if (!Enter(handle, true, &call)) return 0;
    return call.Ar().MeasureLength(out, cameraHeight, tiltCorrection, x1, y1, x2, y2);
}

int Net_SetARLableCallBack(int handle, ARLableCallBack callback, void* user) {
    return SetCallback(handle, true, false, [&](CARMgr& ar) { ar.SetLableCallBack(callback, user); });
}

int Net_SetARLableExCallBack(int handle, ARLableExCallBack callback, void* user) {
    return SetCallback(
        handle, true, true, [&](CARMgr& ar) { ar.SetLableExCallBack(callback, user); }, -1);
}

int Net_SetARParamCallBack(int handle, ARParamCallBack callback, void* user) {
    return SetCallback(
        handle, true, true, [&](CARMgr& ar) { ar.SetParamCallBack(callback, user); }, -1);
}

int Net_SetARPictureCallBack(int handle, ARPictureCallBack callback, void* user) {
    return SetCallback(handle, false, true, [&](CARMgr& ar) { ar.SetPictureCallBack(callback, user); });
}

int Net_SetARPostMsgCallBack(int handle, ARPostMsgCallBack callback, void* user) {
    return SetCallback(handle, false, true, [&](CARMgr& ar) { ar.SetPostMsgCallBack(callback, user); });
}

int Net_SendIAResult(int handle, const char* xml) {
    NetHandle h;
    if (!xml || !DecodeNetHandle(handle, &h) || !h.onvif) return NetFail(CAMLINK_ERR_INVALID_HANDLE, 0);
    CAMLINK_LOG(" (%s %d) %s:%d \n%s\n", __FUNCTION__, __LINE__, __FUNCTION__, __LINE__, xml);
    XmlDomTree tree(XmlDomParse(xml));
    const XmlDomNode* message = tree ? XmlDomTopElement(tree.get(), "Message") : nullptr;
    const XmlDomNode* response = message ? XmlDomChild(message, "Response") : nullptr;
    const XmlDomNode* person = response ? XmlDomChild(response, "Person") : nullptr;
    const char* similarity = person ? XmlDomAttribute(person, "Similarity") : nullptr;
    const char* idText = person ? XmlDomAttribute(person, "ID") : nullptr;
    const char* nameText = person ? XmlDomAttribute(person, "Name") : nullptr;
    const int id = idText ? atoi(idText) : -1;
    const std::string name = nameText ? std::string(nameText).substr(0, kFaceNameMax) : "";
    if (!similarity || !idText || !nameText || int(atof(similarity) * 100) <= kMinSimilarity) {
        CAMLINK_LOG(" (%s %d) %s:%d ,nID=%d,szNmae=%s 获取结果ID失败\n", __FUNCTION__, __LINE__, __FUNCTION__,
                    __LINE__, id, name.c_str());
        return 1;
    }
    int paired;
    {
        CSlotReader reader(*h.server, h.slot);
        CClient_Onvif* session = CClient_Onvif_Mgr::OpenSessionOf(reader);
        if (!session) return NetFail(CAMLINK_ERR_OFFLINE, 0);
        uint32_t seen = 0;
        if (session->FaceName(&seen) == name.substr(0, 31) && GetTickCount() - seen < kFaceRepeatMs) {
            CAMLINK_LOG(" (%s %d) %s:%d ,nID=%d,szNmae=%s 频繁的检测结果\n", __FUNCTION__, __LINE__,
                        __FUNCTION__, __LINE__, id, name.c_str());
            return 1;
        }
        session->SetFaceName(name.c_str());
        paired = session->PairedJyrhHandle();
    }
    if (paired < 0) {
        CAMLINK_LOG(" (%s %d) %s:%d ,nID=%d,szNmae=%s id368\t句柄无效\n", __FUNCTION__, __LINE__,
                    __FUNCTION__, __LINE__, id, name.c_str());
        return 0;
    }
    if (!PlainFileName(name)) {
        CAMLINK_LOG(" (%s %d) %s:%d ,nID=%d,szNmae=%s 读音频文件失败\n", __FUNCTION__, __LINE__, __FUNCTION__,
                    __LINE__, id, name.c_str());
        return NetFail(CAMLINK_ERR_NULL, 0);
    }
    std::unique_ptr<char[]> packet(new (std::nothrow) char[kJyrhHeaderSize + kVoiceMax]());
    if (!packet) return 0;
    const int read = ReadVoice(FaceFolder() + name + ".wav", packet.get() + kJyrhHeaderSize);
    if (read <= 0) {
        CAMLINK_LOG(" (%s %d) %s:%d ,nID=%d,szNmae=%s 读音频文件失败\n", __FUNCTION__, __LINE__, __FUNCTION__,
                    __LINE__, id, name.c_str());
        return 0;
    }
    const int r =
        NET_TransConfig(paired, JYRH_CMD_AR_XML, packet.get(), kJyrhHeaderSize + read, nullptr, nullptr, 0);
    CAMLINK_LOG(" (%s %d) %s:%d OK ,nID=%d,szNmae=%s\n", __FUNCTION__, __LINE__, __FUNCTION__, __LINE__, id,
                name.c_str());
    return r >= 0 ? 1 : 0;
}

}  // extern "C"
