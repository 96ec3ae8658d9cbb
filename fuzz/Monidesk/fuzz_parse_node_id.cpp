// Feeds arbitrary texts to ParseNodeID and compares its result and the outputs it writes with a
// second formulation of the NodeId grammar: fields split at runs of '_', '#' dropped, every field
// checked and stored in turn.
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "VideoSDKMgt/VideoSDKMgt.h"

namespace {

constexpr int kUnset = -7;

bool Reference(const std::string& text, int out[5]) {
    if (text.empty() || !isdigit(static_cast<unsigned char>(text[0]))) return false;
    std::vector<std::string> fields(1);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '_') {
            fields.back() += text[i];
        } else if (text[i - 1] != '_') {
            fields.emplace_back();
        }
    }
    const size_t last = fields.size() - 1;
    for (size_t f = 0; f <= last; ++f) {
        long long value = 0;
        bool digits = false;
        for (char c : fields[f]) {
            if (c == '#') continue;
            if (c < '0' || c > '9') return false;
            value = value * 10 + (c - '0');
            if (value > INT_MAX) return false;
            digits = true;
        }
        if (f < last) {
            if (digits && f < 4) out[f] = static_cast<int>(value);
        } else {
            if (last != 4 || !digits) return false;
            out[4] = static_cast<int>(value);
            return true;
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string text = bytes.c_str();  // what a caller's C string holds
    int got[5] = {kUnset, kUnset, kUnset, kUnset, kUnset};
    int want[5] = {kUnset, kUnset, kUnset, kUnset, kUnset};
    const bool parsed = ParseNodeID(text.c_str(), &got[0], &got[1], &got[2], &got[3], &got[4]);
    const bool expected = Reference(text, want);
    if (parsed != expected) abort();
    for (int i = 0; i < 5; ++i)
        if (got[i] != want[i]) abort();
    return 0;
}
