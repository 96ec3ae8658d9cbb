// Feeds one arbitrary host text to Monidesk's own small readers: the node-id split of a link text,
// the date and time of a replay or download request, the JSON reader with its member reads and the
// writer of the texts handed back, and the file-name cleaning of a node id. Each result must agree
// with what its header promises.
#include <json/json.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "MonideskUtil.h"
#include "ZVJson.h"
#include "common_ui/ShareFunc.h"
#include "fuzz_quiet_log.h"

namespace {

void CheckSplit(const std::string& text) {
    std::string nodeId = "unset", prefix = "unset";
    const bool ok = SplitNodeIDText(text, nodeId, prefix);
    const size_t at = text.find("NodeID=");
    if (at != std::string::npos) {
        if (!ok || prefix + "NodeID=" + nodeId != text || prefix.size() != at) abort();
    } else if (text.empty() || text.find("WebUrl=") != std::string::npos || text.find("Ip=") != std::string::npos) {
        if (ok || nodeId != "unset" || prefix != "unset") abort();
    } else if (!ok || nodeId != text || prefix != "unset") {
        abort();
    }
}

void CheckDate(const char* text) {
    SDateTimeFields f;
    const bool ok = ParseDateTimeStr(text, &f);
    const int seconds = ConvertStrToTime(text);
    if (!ok) {
        if (seconds != -1) abort();
        return;
    }
    if (f.wMilliseconds != 0 || seconds < -1) abort();
    // A plain date of the 32-bit range must convert, and back to the same fields (the zone is UTC).
    if (f.wYear < 1971 || f.wYear > 2037 || f.wMonth < 1 || f.wMonth > 12 || f.wDay < 1 || f.wDay > 28 ||
        f.wHour > 23 || f.wMinute > 59 || f.wSecond > 59)
        return;
    if (seconds == -1) abort();
    const time_t t = seconds;
    std::tm back{};
    gmtime_r(&t, &back);
    if (back.tm_year + 1900 != f.wYear || back.tm_mon + 1 != f.wMonth || back.tm_mday != f.wDay ||
        back.tm_hour != f.wHour || back.tm_min != f.wMinute || back.tm_sec != f.wSecond)
        abort();
}

void CheckJson(const char* text) {
    Json::Value value;
    if (!ReadJsonText(text, value)) return;
    // What Monidesk writes back reads as the same value and writes the same again.
    const std::string written = WriteJsonText(value);
    if (written.empty() || written.back() != '\n') abort();
    Json::Value again;
    if (!ReadJsonText(written.c_str(), again) || again != value || WriteJsonText(again) != written) abort();
    if (!value.isObject()) {
        if (JsonFind(value, "a")) abort();
        return;
    }
    int checked = 0;
    for (const std::string& key : value.getMemberNames()) {
        if (key.find('\0') != std::string::npos) continue;  // a C string cannot name it
        const Json::Value* member = JsonFind(value, key.c_str());
        if (!member || *member != value[key]) abort();
        std::string s = "unset";
        int n = INT_MIN + 7;
        if (JsonMemberString(value, key.c_str(), s) != member->isString()) abort();
        if (member->isString() ? s != member->asString() : s != "unset") abort();
        if (JsonMemberInt(value, key.c_str(), n) != member->isInt()) abort();
        if (member->isInt() ? n != member->asInt() : n != INT_MIN + 7) abort();
        if (++checked == 32) break;
    }
}

void CheckFileNamePart(const std::string& text) {
    const std::string part = CleanFileNamePart(text);
    if (part.size() > text.size() || part.find('/') != std::string::npos || part.find("..") != std::string::npos)
        abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QuietTraces();
    static const bool utc = [] {
        setenv("TZ", "UTC0", 1);
        tzset();
        return true;
    }();
    (void)utc;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string text = bytes.c_str();  // what a host's C string holds
    CheckSplit(text);
    CheckDate(text.c_str());
    CheckJson(text.c_str());
    CheckFileNamePart(text);
    return 0;
}
