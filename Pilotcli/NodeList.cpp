/*
 * Turns the JSON text of a device tree into five-number node ids. ParseNodeList goes down to the
 * channel list, filters it by type and status, and passes each remaining id text to SplitNodeId.
 * The cJSON lookups give null for a null parent, so a missing level shows up in the single check
 * on the channel list.
 */
#include "NodeList.h"

#include <cjson/cJSON.h>

#include <cstring>

bool SplitNodeId(const char* text, NodeId& id) {
    id = NodeId{};
    if (!text || text[0] < '0' || text[0] > '9') return false;
    int64_t value = 0;
    bool hasDigits = false;
    int separators = 0;
    char previous = 0;
    for (const char* p = text; *p; previous = *p, ++p) {
        const char c = *p;
        if (c >= '0' && c <= '9') {
            value = value * 10 + (c - '0');
            // A number beyond 32 bits is no node id; wrapping would name another node.
            if (value > INT32_MAX) return false;
            hasDigits = true;
        } else if (c == '#') {
            continue;
        } else if (c == '_') {
            // For "1__2" the second '_' is dropped here. A '#' between them makes both count, and
            // the empty field keeps its 0.
            if (previous == '_') continue;
            if (separators == 4) return false;
            if (hasDigits) id[separators] = int32_t(value);
            ++separators;
            value = 0;
            hasDigits = false;
        } else {
            return false;
        }
    }
    // "1_2_3_4_" fails here: four separators, but no digit in the last field.
    if (separators != 4 || !hasDigits) return false;
    id[4] = int32_t(value);
    return true;
}

int ParseNodeList(const char* text, std::vector<NodeId>& list) {
    cJSON* root = text ? cJSON_Parse(text) : nullptr;
    if (!root) return 1;
    const cJSON* top = cJSON_GetObjectItemCaseSensitive(root, "SubNode");
    const cJSON* first = cJSON_GetArrayItem(top, 0);
    const cJSON* channels = cJSON_GetObjectItemCaseSensitive(first, "SubNode");
    if (!channels) {
        cJSON_Delete(root);
        return 1;
    }
    const cJSON* channel = nullptr;
    cJSON_ArrayForEach(channel, channels) {
        const cJSON* type = cJSON_GetObjectItemCaseSensitive(channel, "Type");
        const cJSON* status = cJSON_GetObjectItemCaseSensitive(channel, "Status");
        const cJSON* nodeId = cJSON_GetObjectItemCaseSensitive(channel, "ID");
        if (!cJSON_IsString(type) || strcmp(type->valuestring, "VIDEO_CHN") != 0) continue;
        // A missing status rejects the channel, as does the string "OFFLINE".
        if (!status || (cJSON_IsString(status) && strcmp(status->valuestring, "OFFLINE") == 0)) continue;
        if (!cJSON_IsString(nodeId)) continue;
        NodeId id;
        // A malformed id is skipped without failing the list.
        if (SplitNodeId(nodeId->valuestring, id)) list.push_back(id);
    }
    cJSON_Delete(root);
    return 0;
}
