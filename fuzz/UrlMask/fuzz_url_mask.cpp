// Outside text through the address mask of log lines. Any text is masked without fault, and the
// bytes taken as a password inside a JSON string ('@' taken out, quotes and backslashes escaped
// as JSON writes them) never reach the line.
#include "ZVUrlMask.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string masked = ZVMaskUrlsInText(text);
    (void)ZVUrlForLog(text);
    size_t addresses = 0;
    for (const char* scheme : {"://", ":\\/\\/"})
        for (size_t at = 0; (at = text.find(scheme, at)) != std::string::npos; ++at) ++addresses;
    if (masked.size() > text.size() + 6 * addresses) abort();

    std::string password;
    for (char c : text) {
        if (c == '@') continue;
        if (c == '"' || c == '\\') password += '\\';
        password += c;
    }
    if (password.empty()) return 0;
    const std::string line = "{\"szStreamURI\":\"rtsp:\\/\\/" + password + "@10.0.0.1\\/live\"}";
    if (ZVMaskUrlsInText(line) != "{\"szStreamURI\":\"rtsp:\\/\\/******@10.0.0.1\\/live\"}") abort();
    return 0;
}
