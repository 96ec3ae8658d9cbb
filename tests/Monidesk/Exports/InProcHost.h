#pragma once
// A host inside the test process: libMonidesk.so loaded from a DeskTree, a 1000 x 600 top-level
// window of the test's thread (the GUI thread), the message loop pumped through
// ZV_Live_PreTranslateMessage as a host pumps it, and the host notification callback, which keeps
// every text and runs the test's handler on the thread the text arrives on.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DeskTree.h"
#include "Exports/MonideskApi.h"
#include "ZVWin32Base.h"

struct HostNotice {
    std::string action;
    std::string json;
    std::thread::id thread;
};

class InProcHost {
public:
    // Loads the tree's library and makes the host window; the tree outlives the host.
    explicit InProcHost(DeskTree& tree);
    ~InProcHost();
    InProcHost(const InProcHost&) = delete;
    InProcHost& operator=(const InProcHost&) = delete;

    DeskTree& Tree() { return m_tree; }
    HWND Window() const { return m_hwnd; }
    std::thread::id GuiThread() const { return m_gui; }

    // ZV_Init, then the notification callback registered with this host as its user value.
    int Init(int mode = 0);

    // One pass of the host's message loop.
    void Pump();
    // Pumps until pred holds or ms pass; pred's last answer.
    bool PumpUntil(const std::function<bool()>& pred, int ms);
    // The same, keeping the longest pass's milliseconds in longestPass (raised, never lowered).
    bool PumpUntil(const std::function<bool()>& pred, int ms, long long& longestPass);
    // Pumps for ms.
    void PumpFor(int ms);

    // Runs during every notification, on its thread, after the text was kept. The handler may
    // call any export; it is replaced or cleared between notifications only by the test's thread.
    void SetHandler(std::function<void(const HostNotice&)> handler);
    std::vector<HostNotice> Notices();
    int Count(const std::string& action);
    // The actions received so far, in order, for a failure's message.
    std::string Actions();
    // Pumps until a notification of the action has come (count above before) or ms pass.
    bool WaitNotice(const std::string& action, int ms, int before = 0);

    // A left click and a double click at a point of the host window's client area.
    void Click(int x, int y);
    void DoubleClick(int x, int y);

    // Windows of the window system other than the host's own; threads of the process.
    static int LibraryWindows();
    static int Threads();

    static void OnNotice(const char* json, void* user);

private:
    DeskTree& m_tree;
    std::thread::id m_gui;
    HWND m_hwnd = nullptr;
    decltype(&ZV_Live_PreTranslateMessage) m_preTranslate = nullptr;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::vector<HostNotice> m_notices;
    std::shared_ptr<std::function<void(const HostNotice&)>> m_handler;
};

// The action of a notification text ("" when it has none).
std::string NoticeAction(const std::string& json);

// The platform simulator's script.
std::string SimulatorScript();
// The simulator answering every live address request (101) after ms with a relay of a test clip
// (relay runs it, its port in *relayPort; it answers a new client after relayHoldMs); the simulator's
// port, 0 on failure.
int StartSlowLiveUrlSimulator(zvtest::ChildProcess& sim, zvtest::ChildProcess& relay, const std::string& data,
                              int ms, const std::string& record, int* relayPort = nullptr, int relayHoldMs = 0);
// Established TCP connections of this machine to 127.0.0.1:port (only this process connects to the
// test's relay): the streams open from it.
int StreamsTo(int port);
// The live pane under a point of the host window (the dialog whose parent is the container).
HWND LivePaneAt(HWND host, int x, int y);
// A test-pattern clip made by ffmpeg (codec "mpeg4" or "libx264", a key frame a second, made
// 2024-03-01 10:00:00 UTC); false when it could not be made.
bool MakeClip(const std::string& path, int seconds, const char* codec);

// Aborts the process when not disarmed within the bound: a deadlock ends the test at once, with
// what it was doing.
class HostWatchdog {
public:
    HostWatchdog(std::string what, int ms);
    ~HostWatchdog();

private:
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_bDone = false;
    std::thread m_thread;
};

// Host threads that each call body(index, stop) over and over while the test's thread, the GUI
// thread, drives the library.
class HostThreadLoops {
public:
    using Body = std::function<void(int index, const std::atomic<bool>& stop)>;
    HostThreadLoops(int count, Body body);
    // Ends the loops: pumps the host until every thread has left its loop (a host thread may wait
    // for the GUI thread) or ms pass, then joins them. Whether all had left within ms.
    bool Stop(InProcHost& host, int ms);
    // Joins without pumping when Stop was not called (a failed assertion left early).
    ~HostThreadLoops();

private:
    Body m_body;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_left{0};
    std::vector<std::thread> m_threads;
};

// The library up and logged in to the simulator sim (on port), with a live window of 16 panes
// (live) and the wall dialog (wall), whose wall table has come; with take the host holds wall 6.
void OpenWall(DeskTree& tree, InProcHost& host, zvtest::ChildProcess& sim, int port, bool take, int& live,
              int& wall);

// The threads of the process after a first start and end of the tree's library, which leave some
// for the process (the network stack's loop): what a later end of the library comes back to.
int ThreadsAfterAFirstStart(DeskTree& tree);

// Pumps until no window of the library is left and, when threads is not negative, until the
// process is back to that many threads, each within ms; a failure says what was left.
void ExpectLibraryGone(InProcHost& host, int ms, int threads = -1);

// Milliseconds since start.
inline long long MsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
        .count();
}

// The folder whose mapping file the stream and VOD server library reads: that of the copy this
// process loaded first (a later tree's library is the same file, already loaded), else the tree's.
std::string ServerLibraryFolder(const DeskTree& tree);

// Pumps the host's loop until done holds or the bound passes, keeping the longest single step.
struct TimedPump {
    InProcHost& host;
    long long longest = 0;
    bool Until(const std::function<bool()>& done, int ms = 30000);
};

// The host makes call on its GUI thread (fromHostThread false), or on a thread of its own while its
// GUI thread pumps until the answer comes (a failure after ms); the call's answer, -12345 when none came.
int AnswerFrom(InProcHost& host, bool fromHostThread, const std::function<int()>& call, int ms);

// A host thread (caller) makes request (its answer into answer) until a new stream to the relay on
// relayPort comes, or ms pass; a request that answers first is made again (a wall's request answers
// at once until the wall's services are known). A watcher beside the pump sees the stream, as the
// pump may be what holds its open. False (caller joined) when no stream came.
bool RequestUntilTheRelayHoldsAStream(TimedPump& pump, int relayPort, std::thread& caller,
                                      std::atomic<int>& answer, const std::function<int()>& request, int ms);
