// Feeds arbitrary texts to the wall information's reply reader (the platform's 819 "Message"),
// then reads the table the way the wall windows and the host do. Names stay within 127 bytes, the
// host's list is JSON that lists every wall once in ascending order, and the lookups agree with it.
#include <json/json.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ZVJson.h"
#include "ZVMatrixMoudle/MatrixData/MatrixInfoMgt.h"
#include "fuzz_quiet_log.h"

namespace {

void KeepText(const char* json, void* user) {
    *static_cast<std::string*>(user) = json;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QuietTraces();
    CMatrixInfoMgt* mgr = CMatrixInfoMgt::GetInstance();
    GetMatrixInfoCallBack(reinterpret_cast<const char*>(data), static_cast<int>(size), mgr);

    std::string list;
    if (mgr->GetMatrixInfoList(KeepText, &list) != 0) abort();
    Json::Value message;
    if (!ReadJsonText(list.c_str(), message)) abort();
    const Json::Value& walls = message["data"];
    long long previous = -1LL << 40;
    for (const Json::Value& wall : walls) {
        const int id = wall["nVMSID"].asInt();
        if (id <= previous || wall["szVMSName"].asString().size() > 127) abort();
        previous = id;
        std::string split = "unset", chn;
        const int found = mgr->GetSplitScreenCfg(id, split);
        if ((id > 0) != (found == 1)) abort();
        const int hasChn = mgr->GetChnCfg(id, chn);
        if (hasChn != (chn.empty() ? 0 : 1)) abort();
        for (int screen = 1; screen <= 4; ++screen) {
            std::string name;
            MatrixWndBinding entry;
            if (mgr->GetScreenChnCfg(id, screen, name, entry) && entry.SCREENID != screen) abort();
            if (id > 0 && name != wall["szVMSName"].asString()) abort();
        }
    }
    return 0;
}
