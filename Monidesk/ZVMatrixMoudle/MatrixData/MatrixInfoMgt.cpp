/*
 * Loads the wall services from the platform and answers lookups by matrix id. StartGetMatrixInfo
 * runs LoaderProc on the loader thread; GetMatrixInfo sends the request with
 * GetMatrixInfoCallBack, which turns the JSON reply into a table of its own and hands it to
 * ReplaceMatrixInfo. The lookups, the table changes and the ocx id share m_lock, which is held for
 * the map or string work but not while the reply is parsed or the platform is asked.
 */
#include "MatrixInfoMgt.h"

#include <json/json.h>

#include <algorithm>
#include <cstring>

#include "VideoSDKMgt/VideoSDKMgt.h"
#include "ZVJson.h"
#include "ZVWin32CodePage.h"

namespace {

// The length of text's longest prefix of at most limit bytes that ends on a character boundary in
// the ANSI code page (GBK characters take one or two bytes, UTF-8 ones up to four).
size_t PrefixOnBoundary(const std::string& text, size_t limit) {
    if (text.size() <= limit) return text.size();
    if (GetACP() == CP_UTF8) {
        // text[limit] exists here because the text is longer than limit. Stepping back over
        // continuation bytes (10xxxxxx) puts the cut before the character it would split: with
        // limit 4, a three-byte character at bytes 2 to 4 gives 2.
        size_t end = limit;
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
        return end;
    }
    size_t end = 0;
    while (end < limit) {
        // A double-byte text has to be walked from its start, since a trail byte can look like a
        // lead byte. With limit 3 and two two-byte characters the walk stops at 2.
        const size_t width = static_cast<unsigned char>(text[end]) >= 0x81 && end + 1 < text.size() ? 2 : 1;
        if (end + width > limit) break;
        end += width;
    }
    return end;
}

int MemberInt(const Json::Value& object, const char* key) {
    int value = 0;
    return JsonMemberInt(object, key, value) ? value : 0;
}

std::string MemberString(const Json::Value& object, const char* key) {
    std::string value;
    JsonMemberString(object, key, value);
    return value;
}

// The array under key, and how many of its elements a count of the peer's names: never more than
// the array holds.
const Json::Value* CountedArray(const Json::Value& object, const char* arrayKey, const char* countKey,
                                Json::ArrayIndex& count) {
    count = 0;
    const Json::Value* array = JsonFind(object, arrayKey);
    if (!array || !array->isArray()) return nullptr;
    const int wanted = MemberInt(object, countKey);
    // A count of 5 over three elements gives 3; a missing or negative count gives 0, so the
    // callers' loops do not run.
    count = wanted > 0 ? std::min(static_cast<Json::ArrayIndex>(wanted), array->size()) : 0;
    return array;
}

SMatrixInfo ReadMatrixRecord(const Json::Value& item) {
    SMatrixInfo info;
    const std::string name = MemberString(item, "Name");
    // Name starts zeroed and takes at most 127 bytes (129 less 2), so a terminator is left in
    // place.
    memcpy(info.Name, name.data(), PrefixOnBoundary(name, sizeof info.Name - 2));
    info.MatrixID = MemberInt(item, "MatrixID");
    Json::ArrayIndex splits = 0;
    const Json::Value* list = CountedArray(item, "SplitScreen", "SplitScreenNum", splits);
    for (Json::ArrayIndex j = 0; j < splits; ++j) {
        const Json::Value& split = (*list)[j];
        // Both texts are overwritten on each pass, so those of the last counted element remain,
        // while ChannelCfg gathers entries from every non-empty ChnCfg.
        info.SplitScreen = MemberString(split, "SplitScreen");
        info.ChnCfg = MemberString(split, "ChnCfg");
        if (!info.ChnCfg.empty()) info.ChannelCfg.ParseChnCfg(info.ChnCfg.c_str());
    }
    return info;
}

void LoaderProc(CZVThread*, void* user) {
    if (user) static_cast<CMatrixInfoMgt*>(user)->GetMatrixInfo();
}

}  // namespace

void GetMatrixInfoCallBack(const char* json, int length, void* user) {
    if (!user) return;
    std::map<int, SMatrixInfo> table;
    Json::Value root;
    if (json && length > 0 && ReadJsonText(std::string(json, static_cast<size_t>(length)).c_str(), root)) {
        Json::ArrayIndex count = 0;
        const Json::Value* list = CountedArray(root, "MatrixInfo", "MatrixNum", count);
        for (Json::ArrayIndex i = 0; i < count; ++i) {
            SMatrixInfo info = ReadMatrixRecord((*list)[i]);
            table.emplace(info.MatrixID, std::move(info));
        }
    }
    // An unreadable reply also gets here, and its empty table replaces the old one.
    static_cast<CMatrixInfoMgt*>(user)->ReplaceMatrixInfo(std::move(table));
}

CMatrixInfoMgt* CMatrixInfoMgt::GetInstance() {
    static CMatrixInfoMgt manager;
    return &manager;
}

CMatrixInfoMgt::~CMatrixInfoMgt() {
    // Joining before the members are destroyed keeps the loader from reaching a table or lock that
    // is gone.
    m_loader.Stop();
    m_loader.Join();
}

void CMatrixInfoMgt::StartGetMatrixInfo() {
    StopGetMatrixInfo();
    m_loader.Start(LoaderProc, this);
}

void CMatrixInfoMgt::StopGetMatrixInfo() {
    m_loader.Stop();
    m_loader.Join();
}

void CMatrixInfoMgt::GetMatrixInfo() {
    void* login = CVideoSDKMgt::GetInstance()->GetLoginHandle();
    if (login) ROZediv_SDK_GetMatrixInfo(login, GetMatrixInfoCallBack, this);
}

void CMatrixInfoMgt::ClearMatrixInfo() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_table.clear();
}

void CMatrixInfoMgt::AddMatrixInfo(SMatrixInfo info) {
    std::lock_guard<std::mutex> guard(m_lock);
    const int id = info.MatrixID;
    m_table.emplace(id, std::move(info));
}

void CMatrixInfoMgt::ReplaceMatrixInfo(std::map<int, SMatrixInfo> table) {
    std::lock_guard<std::mutex> guard(m_lock);
    // The old table ends up in the parameter, which is destroyed after the guard, so freeing it
    // does not hold up readers.
    m_table.swap(table);
}

int CMatrixInfoMgt::GetSplitScreenCfg(int matrixId, std::string& out) {
    std::lock_guard<std::mutex> guard(m_lock);
    // Tested before the id, so that an empty table clears out even for an id of 0 or less.
    if (m_table.empty()) {
        out.clear();
        return 0;
    }
    if (matrixId <= 0) return 0;
    auto found = m_table.find(matrixId);
    if (found == m_table.end()) {
        out.clear();
        return 0;
    }
    out = found->second.SplitScreen;
    return 1;
}

int CMatrixInfoMgt::GetChnCfg(int matrixId, std::string& out) {
    std::lock_guard<std::mutex> guard(m_lock);
    auto found = matrixId >= 0 ? m_table.find(matrixId) : m_table.end();
    if (found == m_table.end()) {
        out.clear();
        return 0;
    }
    out = found->second.ChnCfg;
    return out.empty() ? 0 : 1;
}

int CMatrixInfoMgt::GetScreenChnCfg(int matrixId, int screenId, std::string& name, MatrixWndBinding& entry) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (matrixId <= 0 || screenId <= 0) return 0;
    auto found = m_table.find(matrixId);
    if (found == m_table.end()) return 0;
    // Set before the screen lookup, so a result of 0 can still come with a new name.
    name = found->second.Name;
    return found->second.ChannelCfg.GetChnCfgByScreenID(screenId, entry);
}

int CMatrixInfoMgt::GetMatrixInfoList(HostNotifyCallBack callback, void* user) {
    if (!callback) return -1;
    Json::Value message(Json::objectValue);
    {
        // The inner block releases the lock before the text is written and the callback runs, so
        // the host may call back into this object without a deadlock.
        std::lock_guard<std::mutex> guard(m_lock);
        message["action"] = "GetMatrixInfoList";
        message["code"] = 0;
        message["ocxID"] = m_ocxId;
        for (const auto& [id, info] : m_table) {
            Json::Value item(Json::objectValue);
            item["nVMSID"] = id;
            item["szVMSName"] = info.Name;
            message["data"].append(item);
        }
    }
    const std::string text = WriteJsonText(message);
    callback(text.c_str(), user);
    return 0;
}

int CMatrixInfoMgt::SetOcxParam(const char* json) {
    Json::Value root;
    std::string ocxId;
    if (ReadJsonText(json, root) && JsonMemberString(root, "ocxID", ocxId)) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_ocxId = ocxId;
    }
    return 0;
}

std::string CMatrixInfoMgt::GetOcxID() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_ocxId;
}
