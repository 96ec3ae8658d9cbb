// Feeds arbitrary texts to the wall's channel-configuration parser (the platform's ChnCfg XML).
// Whatever the text, a parse adds entries only when it reports success, every entry is found
// under its own screen id, and a second parse of the same text adds nothing new.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ZVMatrixMoudle/MatrixData/SplitChannelCfg.h"
#include "fuzz_quiet_log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QuietTraces();
    const std::string text(reinterpret_cast<const char*>(data), size);
    CSplitChannelCfg cfg;
    const int result = cfg.ParseChnCfg(text.c_str());
    if (result != 0 && result != 1) abort();
    for (int screen = -1; screen <= 8; ++screen) {
        MatrixWndBinding entry;
        entry.CHN = -12345;
        if (cfg.GetChnCfgByScreenID(screen, entry)) {
            if (result != 1 || entry.SCREENID != screen || !entry.VMDCSName.empty()) abort();
            CSplitChannelCfg again = cfg;
            MatrixWndBinding first = entry;
            again.ParseChnCfg(text.c_str());
            again.GetChnCfgByScreenID(screen, entry);
            if (entry.VMDCSID != first.VMDCSID || entry.DCID != first.DCID || entry.CHN != first.CHN) abort();
        } else if (entry.CHN != -12345) {
            abort();
        }
    }
    return 0;
}
