// The stream server stand-in's mapping file (ZVServerSDK.json beside the library, read afresh at
// every use) on arbitrary bytes: logins of both sides, live-channel and recording look-ups into
// URL buffers of the size byte 0 gives, and the time-outs an open reads. Every URL handed out ends
// inside its buffer and is one the file names.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzQuiet.h"
#include "SdkInternal.h"
#include "ServerConfig.h"
#include "ZVServerSDK.h"

namespace {

std::string g_config;

template <size_t N>
void Put(char (&field)[N], const char* text) {
    snprintf(field, N, "%s", text);
}

// One call into a buffer of `size` bytes with a guard after it.
template <typename Call>
void Url(int size, const std::string& text, Call call) {
    std::vector<char> url(size_t(size) + 1, 'x');
    url[size_t(size)] = '\xaa';
    const int rc = call(url.data(), size);
    if (url[size_t(size)] != '\xaa') abort();
    if (rc == SS_OK && (!memchr(url.data(), 0, size_t(size)) || text.find(url.data()) == std::string::npos))
        abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The library logs every refusal on stderr.
    QuietLibraryDiagnostics();
    g_config = zvss::ConfigPath();
    atexit([] { unlink(g_config.c_str()); });
    if (SSInit() != SS_OK || VODSInit() != SS_OK) abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    const int urlSize = 1 + data[0];
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    FILE* f = fopen(g_config.c_str(), "wb");
    if (!f) abort();
    const bool written = fwrite(text.data(), 1, text.size(), f) == text.size();
    if (fclose(f) != 0 || !written) abort();

    const zvss::Timeouts t = zvss::LoadTimeouts();
    if (t.openMs <= 0 || t.readMs <= 0) abort();

    SS_LOGIN_INFO login{};
    Put(login.szAddress, "10.1.1.5");
    login.wPort = 6000;
    Put(login.szUserName, "admin");
    Put(login.szPassword, "x");
    int live = 0, vod = 0;
    const int liveLogin = SSLogin(&live, &login);
    const int vodLogin = VODSLogin(&vod, &login);

    SS_URL_REQUEST request{};
    Put(request.szDeviceId, "34020000001320000001");
    Put(request.szDeviceAddress, "192.168.1.64");
    request.wDevicePort = 8000;
    request.iChannel = 1;
    Url(urlSize, text, [&](char* url, int n) { return SSGetURL(0, url, n, &request, 1, nullptr); });
    if (liveLogin == SS_OK)
        Url(urlSize, text, [&](char* url, int n) { return SSGetURL(live, url, n, &request, 0, nullptr); });
    if (vodLogin == SS_OK) {
        Url(urlSize, text, [&](char* url, int n) {
            return VODSGetRecUrlbyFile(vod, "rec-0001", nullptr, url, n, 0, nullptr);
        });
        VODSLogout(vod);
    }
    if (liveLogin == SS_OK) SSLogout(live);
    return 0;
}
