#include "AlarmTestSupport.h"

#include "LiveTestSupport.h"
#include "SdkUtil.h"
#include "zv_test_support.h"

#include <sstream>

namespace alarmtest {

namespace {
// The library's log folder is beside the program, which ctest starts by its absolute path.
std::string LogPath() {
    return GetModulePath() + "Log/VMSCLIENT/VMSCLIENT.log";
}

const cJSON* Reach(const cJSON* root, const std::string& path) {
    const cJSON* at = root ? cJSON_GetObjectItemCaseSensitive(root, "Message") : nullptr;
    std::stringstream ss(path);
    std::string part;
    while (at && std::getline(ss, part, '.'))
        at = cJSON_IsArray(at) ? cJSON_GetArrayItem(at, std::stoi(part))
                               : cJSON_GetObjectItemCaseSensitive(at, part.c_str());
    return at;
}
}  // namespace

size_t LogSize() {
    return zvtest::ReadFile(LogPath()).size();
}

std::string LogSince(size_t offset) {
    std::string all = zvtest::ReadFile(LogPath());
    return offset < all.size() ? all.substr(offset) : std::string();
}

std::string Gbk(const char* utf8) {
    auto r = zvtest::RunProcess(
        {zvtest::Python(), "-c",
         "import sys; sys.stdout.buffer.write(sys.stdin.buffer.read().decode('utf-8').encode('gbk'))"},
        utf8);
    return r.out;
}

const std::map<std::string, std::string>& XmlCases() {
    static const std::map<std::string, std::string> cases = [] {
        std::map<std::string, std::string> out;
        auto r = zvtest::RunProcess(
            {zvtest::Python(), zvtest::SourceDir() + "/tests/Vmsclient/requests/alarm_xml.py"});
        std::stringstream ss(r.out);
        std::string name, hex;
        while (ss >> name >> hex) {
            std::string bytes;
            for (size_t i = 0; i + 1 < hex.size(); i += 2)
                bytes += char(std::stoi(hex.substr(i, 2), nullptr, 16));
            out[name] = bytes;
        }
        return out;
    }();
    return cases;
}

double MessageNumber(const std::string& request, const std::string& path) {
    livetest::Json root = livetest::Parse(request);
    const cJSON* item = Reach(root.get(), path);
    return cJSON_IsNumber(item) ? item->valuedouble : -99999;
}

std::string MessageText(const std::string& request, const std::string& path) {
    livetest::Json root = livetest::Parse(request);
    const cJSON* item = Reach(root.get(), path);
    return cJSON_IsString(item) ? item->valuestring : "<none>";
}

}  // namespace alarmtest
