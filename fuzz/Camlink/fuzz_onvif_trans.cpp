// The ONVIF session's reading of a profile row (the value the camera's database holds, XML) into a
// NET_TransConfig reply: byte 0 picks the reply (device information, wired network, system name),
// the rest is the row's value. The reply buffer is exactly as large as the callers' smallest.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "FuzzQuiet.h"
#include "onvif/CClient_Onvif.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    QuietLibraryPrints();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    static const uint32_t codes[] = {ONVIF_TRANS_DEV_INFO, ONVIF_TRANS_WIRED_NET, ONVIF_TRANS_SYS_BASE};
    const uint32_t code = codes[data[0] % 3];
    const std::string value(reinterpret_cast<const char*>(data + 1), size - 1);
    constexpr size_t kReply = 304;
    char* reply = static_cast<char*>(malloc(kReply));
    if (!reply) return 0;
    memset(reply, 'x', kReply);
    const int r = CClient_Onvif::TransConfigFromValue(code, value.c_str(), reply);
    if (r != 0 && r != -1) abort();
    free(reply);
    return 0;
}
