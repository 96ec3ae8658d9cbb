// Feeds arbitrary texts to the splicer record's three item lists. The first byte picks the list
// (0 screen channels, 1 matrix channels, 2 splices); the rest is the text. A splice list written
// back and read again gives the same splices, and a screen channel code is always one byte.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ZVMatrixMoudle/MatrixSplicer/SplicerCtrl.h"
#include "fuzz_quiet_log.h"

using namespace ZV_Matrix_Moudle;

namespace {

bool Same(const std::list<SSpliteItem>& a, const std::list<SSpliteItem>& b) {
    if (a.size() != b.size()) return false;
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
        if (i->start != j->start || i->end != j->end || i->show != j->show || i->hidden != j->hidden)
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QuietTraces();
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 3) {
        case 0: {
            std::map<int, int> screens;
            ParseSplicerScreen(text, screens);
            for (const auto& [window, code] : screens)
                if (code < 0 || code > 255) abort();
            break;
        }
        case 1: {
            std::map<int, SMatrixChannel> channels;
            ParseMatrixScreen(text, channels);
            for (const auto& [window, channel] : channels)
                if (channel.window != window) abort();
            break;
        }
        default: {
            std::list<SSpliteItem> splices, again;
            ParseSpliteInfo(text, splices);
            const std::string written = FormatSpliteInfo(splices);
            ParseSpliteInfo(written, again);
            if (!Same(splices, again) || FormatSpliteInfo(again) != written) abort();
            break;
        }
    }
    return 0;
}
