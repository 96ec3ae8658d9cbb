#pragma once
// CLivePollingMgt: the worker that cycles channels through the panes of one live container, either
// by the host's polling plan (JSON) or by a tour scheme. The worker owns a copy of its plan and
// never touches the panes itself: every split change, request, close and host notice goes to the
// container as a command that the GUI thread carries out, so a stop never waits on the GUI thread
// and never on a host's callback (which may call the container's exports, handed to the GUI
// thread). Waits run on the stop event with the system's clock (manual in tests).
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ZVWin32Base.h"
#include "ZVWin32Sync.h"

namespace ZV_Live_Moudle {

struct SLivePollingCmd {
    enum Kind { SPLIT, REQUEST, CLOSE_IF_POLLING, NOTICE };
    Kind kind = SPLIT;
    int value = 0;  // split count (SPLIT), pane index, or the group on screen (NOTICE)
    int count = 0;  // the number of groups (NOTICE)
    std::string nodeId;
    unsigned run = 0;  // the run of the tour that posted it (SPLIT, REQUEST, NOTICE)
};

// What the worker needs of its container; every call returns without waiting on the GUI thread.
class ILivePollingTarget {
public:
    virtual ~ILivePollingTarget() = default;
    virtual void PostPollingCmd(SLivePollingCmd cmd) = 0;
    virtual std::string PollingOcxId() = 0;
    // Panes that show video now, and those a running tour holds whatever their state, ascending
    // (read under the container's pane lock).
    virtual void PollingPlayingPanes(std::set<int>& out) = 0;
};

constexpr int kHostPolling = -1;

class CLivePollingMgt {
public:
    explicit CLivePollingMgt(ILivePollingTarget* target);
    ~CLivePollingMgt();
    CLivePollingMgt(const CLivePollingMgt&) = delete;
    CLivePollingMgt& operator=(const CLivePollingMgt&) = delete;

    // Runs the scheme tourId (kHostPolling: the host's plan). 0, or 2 when no thread starts.
    int StartPolling(int tourId);
    // Stops the worker and starts it again with the current tour. 0 or 2.
    int RestartPolling();
    // Stops the worker and replaces the plan: 0, or 10013 for a text that is not a complete plan
    // (the worker then stays stopped and the old plan is gone).
    int SetPollingInfo(const char* json);
    // Signals the worker and joins it; the worker posts its closes before it ends.
    void StopPolling();

    bool IsRunning() const { return m_thread.joinable(); }
    // Moves on with every stop: a request of an earlier run is no longer the tour's.
    unsigned RunSerial() const { return m_nRunSerial->load(); }
    // The same serial for a thread that may outlive this object (the window's platform worker).
    std::shared_ptr<const std::atomic<unsigned>> SharedRunSerial() const { return m_nRunSerial; }
    int GetTourId() const { return m_nTourId; }

    // Groups of (node id, pane) pairs: ids dealt in order over the panes, the last group may be short.
    typedef std::map<int, std::vector<std::pair<std::string, int>>> Groups;
    static Groups BuildGroups(const std::vector<std::string>& nodeIds, const std::vector<int>& windows);
    // The "PollingInfoCb" notice of a NOTICE command, sent by the GUI thread.
    static void SendNotice(const std::string& ocxId, int group, int groupCount);

private:
    struct Plan {
        int tourId = kHostPolling;
        int dispSplit = 0;
        int interval = 0;
        std::vector<int> windows;
        Groups groups;
        unsigned run = 0;  // RunSerial() while this plan runs
        // The panes that played when the tour was started (a scheme tour turns its cameras over
        // them), read then: the closes a replaced run posted have not run yet.
        std::set<int> playing;
    };
    void Run(Plan plan);
    void RunHostPolling(const Plan& plan);
    void RunSchemeTour(const Plan& plan);
    // Waits until seconds after *cycleStart (0: until the stop) and moves *cycleStart on; true
    // when the stop came.
    bool WaitStop(int seconds, ULONGLONG* cycleStart);
    void Notify(int group, int groupCount, unsigned run);

    ILivePollingTarget* m_pTarget;
    std::thread m_thread;
    std::atomic<bool> m_bStop{true};
    const std::shared_ptr<std::atomic<unsigned>> m_nRunSerial = std::make_shared<std::atomic<unsigned>>(0);
    HANDLE m_hStopEvent;  // manual-reset: set by a stop, reset by a start
    std::mutex m_lock;    // the plan and the thread object (the export threads)
    int m_nTourId = kHostPolling;
    int m_nDispSplit = 0;
    int m_nInterval = 0;
    std::vector<std::string> m_nodeIds;
    std::vector<int> m_windows;
    Groups m_groups;
};

}  // namespace ZV_Live_Moudle
