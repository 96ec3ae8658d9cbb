// Feeds arbitrary bytes to the tour files' reader as the platform's copy would arrive: the bytes up
// to the first NUL become the group file, those after it the scheme file, both written by the
// download callback and loaded by the manager. Whatever the files hold, the tables agree with
// themselves: counts match the lists, and every scheme slot names a channel of its group.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>

#include "ZVLiveMoudle/CircleGroup/CircleGroupDataMgt.h"
#include "fuzz_quiet_log.h"

using namespace ZV_Live_Moudle;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QuietTraces();
    static const std::string folder = [] {
        char name[] = "/tmp/fuzz_tour_XXXXXX";
        const char* made = mkdtemp(name);
        if (!made) abort();
        CCircleGroupDataMgt::SetFolderForTest(made);
        return std::string(made);
    }();
    (void)folder;
    const char* text = reinterpret_cast<const char*>(data);
    const char* nul = static_cast<const char*>(memchr(text, '\0', size));
    const char* scheme = nul ? nul + 1 : text + size;
    const int schemeLength = static_cast<int>(text + size - scheme);
    CCircleGroupDataMgt data_(false);
    CCircleGroupDataMgt::GetGroupCircleInfoCallBack(text, static_cast<int>(size), scheme, schemeLength, &data_);
    data_.LoadGroupData();
    data_.LoadSchemaData();
    for (const auto& [id, group] : data_.GetGroupTable()) {
        if (group->GroupID != id || group->ChannelCount != static_cast<int>(group->ChannelIDs.size())) abort();
    }
    for (const auto& [id, schema] : data_.GetSchemaTable()) {
        if (schema->SchemaID != id || schema->GroupNum != static_cast<int>(schema->Groups.size())) abort();
        for (const auto& g : schema->Groups) {
            auto found = data_.GetGroupTable().find(g->GroupID);
            if (found == data_.GetGroupTable().end()) {
                if (!g->Channels.empty()) abort();
                continue;
            }
            for (const auto& slot : g->Channels) {
                const auto& ids = found->second->ChannelIDs;
                if (std::find(ids.begin(), ids.end(), slot.ChannelID) == ids.end()) abort();
            }
        }
    }
    return 0;
}
