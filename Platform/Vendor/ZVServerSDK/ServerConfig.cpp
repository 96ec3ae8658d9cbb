/*
 * Answers logins, URL requests and time-outs from a JSON file in the library's folder. Each query
 * parses the file into a tree of its own, walks one array in the section of its side (live or VOD)
 * and takes the first entry that fits. Results are copied out before the tree is freed, and
 * nothing is kept between calls, so the queries need no lock and no set order.
 */
#include "ServerConfig.h"

#include "SdkInternal.h"

#include <cjson/cJSON.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

namespace zvss {
namespace {

// The file stays small; anything larger is not ours.
constexpr std::streamoff kMaxConfigBytes = 4 << 20;

// Deleting the root frees the whole tree, so entries and their valuestring pointers are valid only
// while the JsonPtr lives.
struct JsonDeleter {
    void operator()(cJSON* j) const { cJSON_Delete(j); }
};
using JsonPtr = std::unique_ptr<cJSON, JsonDeleter>;

// SS_OK with the parsed file, or SS_ERR_CONFIG after a log line.
int LoadConfig(JsonPtr& out, bool quietWhenMissing = false) {
    const std::string path = ConfigPath();
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (!quietWhenMissing) SdkLog("mapping file %s cannot be read", path.c_str());
        return SS_ERR_CONFIG;
    }
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    // tellg gives -1 on failure; caught here, it never reaches the cast to size_t below, where it
    // would become a huge length.
    if (size < 0 || size > kMaxConfigBytes) {
        SdkLog("mapping file %s has a bad size", path.c_str());
        return SS_ERR_CONFIG;
    }
    in.seekg(0);
    std::string text(static_cast<size_t>(size), '\0');
    in.read(text.data(), size);
    out.reset(cJSON_ParseWithLength(text.data(), text.size()));
    // An empty file fails to parse and ends here too, as does valid JSON whose root is an array or
    // a number.
    if (!out || !cJSON_IsObject(out.get())) {
        SdkLog("mapping file %s is not a JSON object", path.c_str());
        out.reset();
        return SS_ERR_CONFIG;
    }
    return SS_OK;
}

// Null when the section is missing; cJSON's getters and type checks take null, so callers chain on
// without a test.
cJSON* Section(cJSON* root, bool vod) {
    return cJSON_GetObjectItemCaseSensitive(root, vod ? "vod" : "stream");
}

// Unlike the optional matches below, a missing key or a value that is not a string never matches,
// not even an empty value.
bool TextIs(cJSON* entry, const char* key, const char* value) {
    cJSON* item = cJSON_GetObjectItemCaseSensitive(entry, key);
    return cJSON_IsString(item) && std::strcmp(item->valuestring, value) == 0;
}

// A key the entry lacks matches anything.
bool OptionalText(cJSON* entry, const char* key, const char* value) {
    cJSON* item = cJSON_GetObjectItemCaseSensitive(entry, key);
    return !item || (cJSON_IsString(item) && std::strcmp(item->valuestring, value) == 0);
}

// The number must be unquoted in the file: "channel": "1" matches no request, while leaving the
// key out matches all of them.
bool OptionalNumber(cJSON* entry, const char* key, int value) {
    cJSON* item = cJSON_GetObjectItemCaseSensitive(entry, key);
    return !item || (cJSON_IsNumber(item) && item->valueint == value);
}

// cJSON_ArrayForEach would also walk the members of an object; null makes it loop zero times.
cJSON* ArrayOrNull(cJSON* item) {
    return cJSON_IsArray(item) ? item : nullptr;
}

// A fixed-width field may lack its NUL; never read past it.
std::string Field(const char* text, size_t width) {
    return std::string(text, strnlen(text, width));
}

}  // namespace

std::string ConfigPath() {
    return ModuleFolder() + "ZVServerSDK.json";
}

Timeouts LoadTimeouts() {
    Timeouts t;
    JsonPtr root;
    // Running without the file is normal here, so its absence is not logged; a file that is too
    // big or malformed still is.
    if (LoadConfig(root, true) != SS_OK) return t;
    cJSON* open = cJSON_GetObjectItemCaseSensitive(root.get(), "openTimeoutMs");
    cJSON* read = cJSON_GetObjectItemCaseSensitive(root.get(), "readTimeoutMs");
    // Each value stands alone: 3000 for open and 0 for read give 3000 and the default 10000.
    if (cJSON_IsNumber(open) && open->valueint > 0) t.openMs = open->valueint;
    if (cJSON_IsNumber(read) && read->valueint > 0) t.readMs = read->valueint;
    return t;
}

int CheckLogin(bool vod, const SS_LOGIN_INFO& login) {
    JsonPtr root;
    if (int rc = LoadConfig(root)) return rc;
    const std::string address = Field(login.szAddress, sizeof login.szAddress);
    const std::string user = Field(login.szUserName, sizeof login.szUserName);
    const std::string password = Field(login.szPassword, sizeof login.szPassword);
    cJSON* servers = cJSON_GetObjectItemCaseSensitive(Section(root.get(), vod), "servers");
    cJSON* entry = nullptr;
    cJSON_ArrayForEach(entry, ArrayOrNull(servers)) {
        cJSON* port = cJSON_GetObjectItemCaseSensitive(entry, "port");
        // Port 6000 in the entry takes only a login to 6000; a quoted "6000" is not a number and
        // refuses every login.
        const bool portOk =
            !port || (cJSON_IsNumber(port) && (port->valueint == 0 || port->valueint == login.wPort));
        if (TextIs(entry, "address", address.c_str()) && TextIs(entry, "user", user.c_str()) &&
            TextIs(entry, "password", password.c_str()) && portOk)
            return SS_OK;
    }
    SdkLog("%s login to %s:%u as %s refused", vod ? "VOD" : "stream", address.c_str(), login.wPort,
           user.c_str());
    return SS_ERR_LOGIN;
}

int LookupLiveUrl(const SS_URL_REQUEST& request, std::string& url) {
    JsonPtr root;
    if (int rc = LoadConfig(root)) return rc;
    const std::string deviceId = Field(request.szDeviceId, sizeof request.szDeviceId);
    const std::string address = Field(request.szDeviceAddress, sizeof request.szDeviceAddress);
    cJSON* channels = cJSON_GetObjectItemCaseSensitive(Section(root.get(), false), "channels");
    cJSON* entry = nullptr;
    cJSON_ArrayForEach(entry, ArrayOrNull(channels)) {
        cJSON* target = cJSON_GetObjectItemCaseSensitive(entry, "url");
        // Skipped before matching, so an entry without a usable URL cannot hide a later one that
        // has it.
        if (!cJSON_IsString(target)) continue;
        // File order decides: with a channel 1 entry first and one holding only a URL second,
        // channel 1 gets the first and channel 2 the second. Swapped, the bare entry would answer
        // both.
        if (OptionalText(entry, "deviceId", deviceId.c_str()) &&
            OptionalText(entry, "address", address.c_str()) &&
            OptionalNumber(entry, "port", request.wDevicePort) &&
            OptionalNumber(entry, "channel", request.iChannel) &&
            OptionalNumber(entry, "streamType", request.iStreamType)) {
            url = target->valuestring;
            return SS_OK;
        }
    }
    SdkLog("no live URL for device '%s' (%s) channel %d stream %d", deviceId.c_str(), address.c_str(),
           request.iChannel, request.iStreamType);
    return SS_ERR_NOT_FOUND;
}

int LookupRecordingUrl(const char* fileName, std::string& url) {
    JsonPtr root;
    if (int rc = LoadConfig(root)) return rc;
    cJSON* recordings = cJSON_GetObjectItemCaseSensitive(Section(root.get(), true), "recordings");
    cJSON* entry = nullptr;
    cJSON_ArrayForEach(entry, ArrayOrNull(recordings)) {
        cJSON* target = cJSON_GetObjectItemCaseSensitive(entry, "url");
        // The file name is required and compared exactly, so fileName must not be null; url is
        // left untouched when nothing matches.
        if (cJSON_IsString(target) && TextIs(entry, "file", fileName)) {
            url = target->valuestring;
            return SS_OK;
        }
    }
    SdkLog("no URL for recording '%s'", fileName);
    return SS_ERR_NOT_FOUND;
}

}  // namespace zvss
