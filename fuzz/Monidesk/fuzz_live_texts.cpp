// Feeds arbitrary texts to the live window's host texts: the polling plan and the channel- and
// AR-ability texts of a request. A plan is either refused with 10013 and leaves no worker, or
// accepted and its worker stops when asked.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Vmsclient/VmsclientError.h"
#include "ZVLiveMoudle/RealPlayDlg.h"
#include "fuzz_quiet_log.h"

namespace {

// Takes the worker's commands and drops them.
class NullTarget : public ZV_Live_Moudle::ILivePollingTarget {
public:
    void PostPollingCmd(ZV_Live_Moudle::SLivePollingCmd) override {}
    std::string PollingOcxId() override { return "fuzz"; }
    void PollingPlayingPanes(std::set<int>&) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QuietTraces();
    const std::string text(reinterpret_cast<const char*>(data), size);
    static NullTarget target;
    static ZV_Live_Moudle::CLivePollingMgt worker(&target);
    const int rc = worker.SetPollingInfo(text.c_str());
    if (rc != 0 && rc != VMS_BAD_ARGUMENT) abort();
    if ((rc == 0) != worker.IsRunning()) abort();
    worker.StopPolling();
    if (worker.IsRunning()) abort();
    // The container keeps no pane here: the texts are parsed and the result dropped.
    static ZV_Live_Moudle::CRealPlayDlg* live = new ZV_Live_Moudle::CRealPlayDlg;
    live->SetPaneChannelAbility(text.c_str(), 1);
    live->SetPaneARAbility(text.c_str(), 1);
    return 0;
}
