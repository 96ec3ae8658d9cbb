#include "SdkLog.h"

#include "ZVLog.h"
#include "ZVUrlMask.h"
#ifdef VMS_HAVE_ZVWIN32
#include "ZVWin32CodePage.h"
#endif

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iconv.h>
#include <unordered_map>

namespace {
const char kLogName[] = "VMSCLIENT";

bool AcpIsUtf8() {
    const char* acp = getenv("ZV_ACP");
    return acp && strcmp(acp, "65001") == 0;
}
}  // namespace

SdkLogState& GetSdkLogState() {
    static SdkLogState* state = new SdkLogState;  // lives past static destruction for late writers
    return *state;
}

int OpenSdkLog(const char* folder, int consoleLevel, int fileLevel) {
    SdkLogState& st = GetSdkLogState();
    std::lock_guard<std::mutex> g(st.lock);
    if (!st.opened) {
        CreateLog(kLogName);
        if (IZVLog* log = GetLog(kLogName)) {
            log->SetPath(folder);
            log->SetOption(2, 100);
            log->SetLevel(2, fileLevel);
            log->SetLevel(1, consoleLevel);
        }
        st.opened = true;
    }
    return 0;
}

void WriteSdkLog(int level, const char* text) {
    if (level < 1 || level > 4 || !text) return;
    // Under the state's lock: a callback that outlived the SDK's end may still write while the
    // end closes the log, or a new start opens it.
    SdkLogState& st = GetSdkLogState();
    std::lock_guard<std::mutex> g(st.lock);
    if (!st.opened) return;
    if (IZVLog* log = GetLog(kLogName)) log->Write(level, text);
}

void CloseSdkLog() {
    SdkLogState& st = GetSdkLogState();
    std::lock_guard<std::mutex> g(st.lock);
    if (st.opened) {
        CleanupLog(GetLog(kLogName));
        st.opened = false;
    }
}

std::string Utf8ToAcp(const std::string& utf8) {
    if (AcpIsUtf8()) return utf8;
    bool ascii = true;
    for (unsigned char c : utf8) ascii = ascii && c < 0x80;
    if (ascii) return utf8;
    iconv_t cd = iconv_open("GBK", "UTF-8");
    if (cd == (iconv_t)-1) return utf8;
    std::string out;
    out.resize(utf8.size() * 2 + 4);
    char* in = const_cast<char*>(utf8.data());
    size_t inLeft = utf8.size();
    char* dst = out.data();
    size_t outLeft = out.size();
    while (inLeft > 0) {
        if (iconv(cd, &in, &inLeft, &dst, &outLeft) != (size_t)-1) break;
        if (errno == E2BIG) break;  // cannot happen: GBK never needs more bytes than UTF-8
        // A byte that is not UTF-8 (GBK from a peer, say) is kept as it is.
        if (outLeft == 0) break;
        *dst++ = *in++;
        --inLeft;
        --outLeft;
    }
    out.resize(out.size() - outLeft);
    iconv_close(cd);
    return out;
}

const std::string& AcpText(const char* utf8) {
#ifdef VMS_HAVE_ZVWIN32
    // The platform layer's cached converter; our cache only keeps the std::string form.
    static std::mutex mu;
    static auto* cache = new std::unordered_map<const char*, std::string>;
    std::lock_guard<std::mutex> g(mu);
    const char* acp = ZV_A(utf8 ? utf8 : "");
    auto it = cache->find(acp);
    if (it == cache->end()) it = cache->emplace(acp, acp).first;
    return it->second;
#else
    static std::mutex mu;
    static auto* cache = new std::unordered_map<std::string, std::string>;
    std::lock_guard<std::mutex> g(mu);
    std::string key = utf8 ? utf8 : "";
    auto it = cache->find(key);
    if (it == cache->end()) it = cache->emplace(key, Utf8ToAcp(key)).first;
    return it->second;
#endif
}

namespace {
bool IsSecretKey(const std::string& key) {
    std::string k;
    for (char c : key) k += char(tolower((unsigned char)c));
    return k.find("password") != std::string::npos || k.find("passwd") != std::string::npos ||
           k.find("pwd") != std::string::npos || k.find("psw") != std::string::npos;
}
}  // namespace

std::string LogPrefix(const char* text, size_t limit) {
    if (!text) return "";
    const size_t length = strlen(text);
    if (length <= limit) return text;
    const bool utf8 = AcpIsUtf8();
    size_t n = 0;
    while (n < length) {
        const auto lead = static_cast<unsigned char>(text[n]);
        size_t step = 1;
        if (utf8)
            step = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        else if (lead >= 0x81 && lead <= 0xFE)
            step = 2;
        if (n + step > limit) break;
        n += step;
    }
    return std::string(text, n) + "...(" + std::to_string(length) + " bytes)";
}

namespace {

// The values of secret keys as "******".
std::string MaskKeyedSecrets(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        if (text[i] != '"') {
            out += text[i++];
            continue;
        }
        // A quoted token: copy it, then see whether it is a key with a string value.
        size_t end = i + 1;
        while (end < n && text[end] != '"') end += text[end] == '\\' ? 2 : 1;
        if (end >= n) {
            out.append(text, i, n - i);
            break;
        }
        std::string key = text.substr(i + 1, end - i - 1);
        out.append(text, i, end + 1 - i);
        i = end + 1;
        if (!IsSecretKey(key)) continue;
        size_t j = i;
        while (j < n && isspace((unsigned char)text[j])) ++j;
        if (j >= n || text[j] != ':') continue;
        ++j;
        while (j < n && isspace((unsigned char)text[j])) ++j;
        if (j >= n || text[j] != '"') continue;
        size_t vend = j + 1;
        while (vend < n && text[vend] != '"') vend += text[vend] == '\\' ? 2 : 1;
        out.append(text, i, j + 1 - i);
        out += "******";
        if (vend >= n) return out;  // unterminated value: drop the rest rather than leak it
        out += '"';
        i = vend + 1;
    }
    return out;
}

}  // namespace

std::string MaskSecrets(const std::string& text) {
    return ZVMaskUrlsInText(MaskKeyedSecrets(text));
}
