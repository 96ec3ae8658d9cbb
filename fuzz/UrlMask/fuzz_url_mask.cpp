// Outside text through the address mask of log lines. Any text is masked without fault, and the
// bytes taken as a password inside a JSON string ('@' taken out, quotes and backslashes escaped
// as JSON writes them) never reach the line.
#include "ZVUrlMask.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string masked = ZVMaskUrlsInText(text);
    (void)ZVUrlForLog(text);
    // One mask at most for each address outside quotes and each JSON string (its escaped spellings
    // of "://" are many).
    size_t masks = std::count(text.begin(), text.end(), '"');
    for (size_t at = 0; (at = text.find("://", at)) != std::string::npos; ++at) ++masks;
    if (masked.size() > text.size() + 6 * masks) abort();

    const auto escaped = [](const std::string& plain) {
        std::string json;
        for (char c : plain) {
            if (c == '"' || c == '\\') json += '\\';
            json += c;
        }
        return json;
    };
    std::string password;
    for (char c : text)
        if (c != '@') password += c;
    if (password.empty()) return 0;
    // Once escaped, and as JSON inside a JSON string (escaped twice, "\u002f" for the slashes).
    // A string whose escapes never settle may be hidden whole.
    const std::string once = escaped(password);
    const std::string line = "{\"szStreamURI\":\"rtsp:\\/\\/" + once + "@10.0.0.1\\/live\"}";
    if (ZVMaskUrlsInText(line) != "{\"szStreamURI\":\"rtsp:\\/\\/******@10.0.0.1\\/live\"}" &&
        ZVMaskUrlsInText(line) != "{\"szStreamURI\":\"******\"}")
        abort();
    const std::string inner = "{\"u\":\"rtsp:\\u002f\\u002f" + once + "@h\\/x\"}";
    const std::string nested = "{\"body\":\"" + escaped(inner) + "\"}";
    const std::string masked2 = ZVMaskUrlsInText(nested);
    if (masked2 != "{\"body\":\"" + escaped("{\"u\":\"rtsp:\\u002f\\u002f******@h\\/x\"}") + "\"}" &&
        masked2 != "{\"body\":\"******\"}")
        abort();
    return 0;
}
