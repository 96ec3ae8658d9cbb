// Handlers of the time-sync, data-update and JSON pushes.
#include "BMSSessionStack.h"
#include "ExportFrame.h"
#include "SdkLog.h"
#include "sessions/DataVersionTable.h"
#include "sessions/PlatformMessage.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

using JsonPtr = std::unique_ptr<cJSON, JsonDeleter>;

// A null object, a missing key and a value that is not a number all give the fallback.
int IntItem(const cJSON* object, const char* key, int fallback = 0) {
    const cJSON* item = object ? cJSON_GetObjectItemCaseSensitive(object, key) : nullptr;
    return cJSON_IsNumber(item) ? item->valueint : fallback;
}

// The push's data-version list has this many slots; longer lists are cut.
constexpr int kDataVersionSlots = 22;

// Fetches the callback afresh, as it may have been cleared since the handler tested it. param
// points into the handler's own buffer or JSON tree, so it is valid only until the callback
// returns.
void RaiseSrvEvent(CBMSSessionStack* stack, int event, const char* param) {
    auto srv = GetPushCallbacks().srvEvent.Get();
    if (srv.callback) srv.callback(stack, event, param, srv.user);
}

}  // namespace

void CBMSSessionStack::OnTimeSyncPush(const char* text) {
    auto sync = GetPushCallbacks().syncEvent.Get();
    if (!sync.callback) return;
    JsonPtr root(cJSON_Parse(text));
    cJSON* message = root ? cJSON_GetObjectItemCaseSensitive(root.get(), "Message") : nullptr;
    if (!message) return;
    const cJSON* time = cJSON_GetObjectItemCaseSensitive(message, "stDateTime");
    // Missing fields count as 0.
    char out[64];
    // Each value is cut to 16 bits, so 70000 would print as 4464, and nothing is zero-padded:
    // 2024-3-5 7:4:9. Six values of at most 6 characters, 5 separators and the terminator need 42
    // bytes of the 64. Without stDateTime the text is 0-0-0 0:0:0.
    snprintf(out, sizeof out, "%d-%d-%d %d:%d:%d", int16_t(IntItem(time, "iYear")), int16_t(IntItem(time, "iMonth")),
             int16_t(IntItem(time, "iDay")), int16_t(IntItem(time, "iHour")), int16_t(IntItem(time, "iMinute")),
             int16_t(IntItem(time, "iSecond")));
    sync.callback(out, sync.user);
}

void CBMSSessionStack::OnDataUpdatePush(int, const char* text) {
    // With no callback set the push is dropped before parsing, so its data versions do not reach
    // DataVersionTable either.
    if (!GetPushCallbacks().srvEvent.Get().callback) return;
    JsonPtr root(cJSON_Parse(text));
    cJSON* command = root ? cJSON_GetObjectItemCaseSensitive(root.get(), "CommandID") : nullptr;
    // Also covers text that does not parse and a missing CommandID, since cJSON_IsNumber is false
    // for null.
    if (!cJSON_IsNumber(command)) return;
    cJSON* message = cJSON_GetObjectItemCaseSensitive(root.get(), "Message");
    switch (command->valueint) {
    case CMD_PUSH_DATA_VERSION: {
        DataVersionEntry slots[kDataVersionSlots];
        cJSON* list = message ? cJSON_GetObjectItemCaseSensitive(message, "stDataVersion") : nullptr;
        int count = 0;
        // Anything but an array becomes null, which the loop takes as empty; all slots then stay
        // zero and are still applied.
        cJSON* array = cJSON_IsArray(list) ? list : nullptr;
        cJSON* element = nullptr;
        cJSON_ArrayForEach(element, array) {
            if (count == kDataVersionSlots) break;
            slots[count].dataType = IntItem(element, "iDataTypeVersion");
            slots[count].version = IntItem(element, "iDataVersion");
            ++count;
        }
        // Unused slots stay {0, 0} and take part in the comparison.
        int changed = DataVersionTable::Instance().Apply(slots, kDataVersionSlots);
        // A group 1 change hides one in group 2, while group 3 is reported on its own. Changes in
        // all three raise 10 and then 5; changes in groups 2 and 3 raise 0 and then 5.
        if (changed & DataVersionTable::GROUP1_CHANGED) RaiseSrvEvent(this, 10, nullptr);
        else if (changed & DataVersionTable::GROUP2_CHANGED) RaiseSrvEvent(this, 0, nullptr);
        if (changed & DataVersionTable::GROUP3_CHANGED) RaiseSrvEvent(this, 5, nullptr);
        return;
    }
    case CMD_PUSH_DATA_NOTICE: {
        if (!message) return;
        // A missing type reads as 0 and so raises event 1 through the table below.
        const int noticeType = IntItem(message, "iNoticeType");
        // Notices that carry no parameter; type 2, for example, raises event 4. Type 1 is left out
        // because it needs the data decoded below, and other types raise nothing.
        static const struct {
            int notice, event;
        } kEvents[] = {{0, 1}, {2, 4}, {3, 3}, {4, 6}, {5, 14}, {7, 7}, {8, 9}};
        for (const auto& e : kEvents) {
            if (e.notice == noticeType) {
                RaiseSrvEvent(this, e.event, nullptr);
                return;
            }
        }
        if (noticeType != 1) return;
        // Four 32-bit ints: platform, device, channel, node type.
        const int dataLength = IntItem(message, "iDataLen");
        cJSON* data = cJSON_GetObjectItemCaseSensitive(message, "szData");
        const char* bytes = cJSON_IsString(data) ? data->valuestring : nullptr;
        // The stated length and the real string must both reach 16 bytes, the amount memcpy reads
        // below.
        if (dataLength < 16 || !bytes || strlen(bytes) < 16) {
            WriteSdkLog(4, AcpText("服务消息推送,数据长度不足") + MaskSecrets(text));
            return;
        }
        int32_t v[4];
        // Copied rather than cast, since the string need not be aligned for int32_t; the values
        // are taken in the host's byte order.
        memcpy(v, bytes, sizeof v);
        char node[128];
        // Four values of at most 11 characters, 5 separator characters and the terminator need 50
        // bytes of the 128.
        snprintf(node, sizeof node, "%d_#_%d_%d_%d", v[0], v[1], v[2], v[3]);
        RaiseSrvEvent(this, 2, node);
        return;
    }
    case CMD_PUSH_INCREMENT_UPDATE: {
        cJSON* json = message ? cJSON_GetObjectItemCaseSensitive(message, "szJson") : nullptr;
        if (!cJSON_IsObject(json)) return;
        // The name is added inside the parsed tree, so it is printed with the host's JSON and
        // freed with root.
        if (!cJSON_AddStringToObject(json, "szCmdName", "IncrementUpdate")) return;
        std::string printed = PrintJson(json);
        // An empty print raises no event. The string is a local that outlives the callback.
        if (!printed.empty()) RaiseSrvEvent(this, 11, printed.c_str());
        return;
    }
    case CMD_PUSH_JSON_NOTICE: {
        if (!message) return;
        // Here the whole Message object goes to the host, not just its szJson.
        std::string printed = PrintJson(message);
        if (!printed.empty()) RaiseSrvEvent(this, 13, printed.c_str());
        return;
    }
    default:
        return;
    }
}

void CBMSSessionStack::OnJsonPush(const char* text) {
    if (!GetPushCallbacks().srvEvent.Get().callback) return;
    JsonPtr root(cJSON_Parse(text));
    cJSON* command = root ? cJSON_GetObjectItemCaseSensitive(root.get(), "CommandID") : nullptr;
    if (!cJSON_IsNumber(command) || command->valueint != CMD_PUSH_JSON_PASS_THROUGH) return;
    cJSON* message = cJSON_GetObjectItemCaseSensitive(root.get(), "Message");
    cJSON* json = message ? cJSON_GetObjectItemCaseSensitive(message, "szJson") : nullptr;
    // szJson must be a string here, unlike in the increment update, where it is an object. Its
    // text is handed on without being parsed or printed again.
    if (!cJSON_IsString(json) || !json->valuestring) return;
    RaiseSrvEvent(this, 12, json->valuestring);
}
