// A seeded random host of libMonidesk.so. Each run opens live, playback and TV-wall windows, plays
// the simulator's streams, a platform recording and a local file, clicks and double-clicks panes,
// starts downloads and tours, restarts the platform simulator, and from inside each notification,
// on the thread it arrives on, calls an export drawn at random (destroy, create, split, login,
// logout, ZV_UnInit, ZV_CleanUp, download, wall init and uninit). A second UI thread of the host
// calls window exports too; the handlers forward notices to its window with SendMessage and run
// nested message loops of the host. It checks that the process lives,
// that every export returns within its bound and that the final ZV_UnInit leaves no thread and no
// window of the library.
//
// The fixed seeds run by default. One seed replays a run:
//     MonideskRandomHostTests --seed=N        (or ZV_RANDOM_HOST_SEED=N)
// The decisions of a run are those of its seed: the k-th step of the host and the k-th
// notification draw the same actions every time; only the threads' timing differs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "DeskTree.h"
#include "InProcHost.h"
#include "MonideskError.h"
#include "zv_test_support.h"

namespace {

// Seeds that run in CI; a seed that found a fault joins them. 6: a shutdown asked inside a window
// export that a PTZ notice had handed to the GUI thread waited for that notice's thread in the
// client SDK's end. Seed 8 found a fault of this test's own timing (an export charged for the
// host's handlers) and runs half a minute: it stays out of the fixed set, which must run within
// a minute under the sanitizers.
const std::vector<uint64_t> kSeeds = {6, 1, 3};
// A run lasts this long: long enough for the relogin after the simulator's restart (its link is
// made again within 5 s) and for recordings to play to their end.
constexpr long long kRunMs = 11000;
constexpr int kWatchdogMs = 120000;

// Export bounds: a call handed to the GUI thread is taken within 5 s; the login waits for the
// platform's answer (10 s); a shutdown ends threads that may be inside a host callback (5 s each).
// Room is left for a loaded machine and the sanitizers.
constexpr long long kWindowBoundMs = 12000;
// A request to the platform waits up to 10 s for its answer; a download asks twice.
constexpr long long kRequestBoundMs = 25000;
constexpr long long kShutdownBoundMs = 25000;

// The seed of the command line (--seed=N) or of ZV_RANDOM_HOST_SEED; 0 for none.
uint64_t ReplaySeed() {
    std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
    std::string arg;
    while (std::getline(cmdline, arg, '\0'))
        if (arg.rfind("--seed=", 0) == 0) return std::strtoull(arg.c_str() + 7, nullptr, 10);
    const char* env = std::getenv("ZV_RANDOM_HOST_SEED");
    return env ? std::strtoull(env, nullptr, 10) : 0;
}

// Time the host spends in its own notification handlers: the library is not charged for it when
// its exports are timed. t_handlerMs sums the handlers entered directly under the innermost export
// call of the thread (each call starts it again and puts the caller's sum back), so a call from a
// handler charges its handlers to itself and the whole handler to the call outside it.
thread_local int t_handlerDepth = 0;
thread_local long long t_handlerMs = 0;
std::atomic<long long> g_guiHandlerMs{0};

// A decision source that depends only on (seed, stream, index).
class Draw {
public:
    Draw(uint64_t seed, uint64_t stream, uint64_t index)
        : m_rng(seed * 0x9E3779B97F4A7C15ull ^ (stream << 40) ^ index) {}
    int Below(int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(m_rng)); }
    bool Chance(int percent) { return Below(100) < percent; }

private:
    std::mt19937_64 m_rng;
};

enum Action {
    kDestroyLive,
    kCreateLive,
    kSplitLive,
    kCloseVideo,
    kReqVideo,
    kDestroyRecord,
    kCreateRecord,
    kPlayLocal,
    kReplayByTime,
    kLogin,
    kWrongLogin,
    kLogout,
    kUnInit,
    kCleanUp,
    kDownload,
    kWallInit,
    kWallUnInit,
    kTour,
    kActionCount
};

const char* const kActionNames[] = {
    "destroy-live",  "create-live", "split",       "close-video", "req-video",   "destroy-record",
    "create-record", "play-local",  "replay-time", "login",       "wrong-login", "logout",
    "uninit",        "cleanup",     "download",    "wall-init",   "wall-uninit", "tour"};
static_assert(sizeof kActionNames / sizeof kActionNames[0] == kActionCount);

// One run of a seed against one platform simulator.
class RandomHost {
public:
    RandomHost(DeskTree& tree, InProcHost& host, uint64_t seed, const std::string& scenario,
               const std::string& avi)
        : m_tree(tree), m_host(host), m_seed(seed), m_scenario(scenario), m_avi(avi) {}

    void Run();
    std::vector<std::string> Faults() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_faults;
    }
    std::string Log() {
        std::lock_guard<std::mutex> guard(m_lock);
        std::string out;
        for (const std::string& line : m_log) out += line + "\n";
        return out;
    }

private:
    void StartSimulator();
    void Up();
    // The host's second UI thread: a window of its own, its loop, and one export at a time.
    void StartSecondUi();
    void StopSecondUi();
    // Runs the window export of the action on the second UI thread while the GUI thread pumps.
    int CallOnSecondUi(Action action, int index);
    void Step(int index);
    void OnNotice(const HostNotice& n);
    void Handle(const HostNotice& n);
    static void OnPtz(void* login, int result, const char* nodeId, void* user) {
        (void)login, (void)result, (void)nodeId;
        static_cast<RandomHost*>(user)->OnNotice(HostNotice{"PTZ", "", std::this_thread::get_id()});
    }
    // Calls the export of the action and checks its bound; its result.
    int Call(Action action, Draw& draw, const std::string& where);
    void Note(const std::string& line) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_log.push_back(line);
    }
    void Fault(const std::string& line) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_faults.push_back(line);
        m_log.push_back("FAULT " + line);
    }
    int PickLive(Draw& draw) {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_live.empty() || draw.Chance(10)) return 101 + draw.Below(3);
        auto it = m_live.begin();
        std::advance(it, draw.Below(int(m_live.size())));
        return *it;
    }
    int PickRecord(Draw& draw) {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_record.empty() || draw.Chance(10)) return 201 + draw.Below(3);
        auto it = m_record.begin();
        std::advance(it, draw.Below(int(m_record.size())));
        return *it;
    }

    DeskTree& m_tree;
    InProcHost& m_host;
    const uint64_t m_seed;
    const std::string m_scenario, m_avi;
    zvtest::ChildProcess m_sims[2];
    int m_nSim = 0;
    std::atomic<int> m_nPort{0};  // read by calls from notices on the client SDK's threads
    std::atomic<bool> m_bEnded{false};  // a shutdown or clean-up returned 0: the host starts again
    std::atomic<uint64_t> m_nNotices{0};
    std::mutex m_lock;
    std::set<int> m_live, m_record;
    std::thread m_second;
    std::atomic<HWND> m_secondWnd{nullptr};
    std::atomic<bool> m_secondQuit{false};
    std::function<void()> m_secondTask;  // under m_lock
    std::atomic<int> m_nForwarded{0};
    std::vector<std::string> m_faults, m_log;
};

void RandomHost::StartSimulator() {
    zvtest::ChildProcess& next = m_sims[m_nSim % 2];
    std::vector<std::string> argv = {zvtest::Python(), SimulatorScript(), "--devices",  "4",
                                     "--user",         "admin",           "--password", "pw",
                                     "--scenario",     m_scenario};
    if (m_nPort) argv.insert(argv.end(), {"--port", std::to_string(m_nPort.load())});
    if (m_nSim > 0) m_sims[(m_nSim - 1) % 2].Stop();
    const int port = next.StartServer(argv);
    ASSERT_GT(port, 0);
    m_nPort = port;
    ++m_nSim;
}

LRESULT CALLBACK SecondUiProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_APP + 7) return 1;  // a forwarded notice
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

void RandomHost::StartSecondUi() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = SecondUiProc;
    wc.lpszClassName = L"RandomHostSecondUi";
    RegisterClassW(&wc);
    m_secondQuit = false;
    m_second = std::thread([this] {
        HWND own = CreateWindowExW(0, L"RandomHostSecondUi", L"second", WS_POPUP, 0, 0, 10, 10, nullptr,
                                   nullptr, nullptr, nullptr);
        m_secondWnd = own;
        while (!m_secondQuit) {
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
            std::function<void()> task;
            {
                std::lock_guard<std::mutex> guard(m_lock);
                task.swap(m_secondTask);
            }
            if (task)
                task();
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        m_secondWnd = nullptr;
        DestroyWindow(own);
    });
    m_host.PumpUntil([this] { return m_secondWnd.load() != nullptr; }, 10000);
}

void RandomHost::StopSecondUi() {
    m_secondQuit = true;
    // It may be inside an export that waits for the GUI thread.
    m_host.PumpUntil([this] { return m_secondWnd.load() == nullptr; }, kWatchdogMs);
    if (m_second.joinable()) m_second.join();
}

int RandomHost::CallOnSecondUi(Action action, int index) {
    std::atomic<int> rc{INT32_MIN};
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_secondTask = [this, action, index, &rc] {
            Draw mine(m_seed, 5, uint64_t(index));
            rc = Call(action, mine, "second ui thread");
        };
    }
    m_host.PumpUntil([&] { return rc.load() != INT32_MIN; }, kWatchdogMs);
    return rc.load();
}

void RandomHost::Up() {
    const int rc = m_host.Init();
    Note("init " + std::to_string(rc));
    // The PTZ notices of other users come to the host on a thread of the client SDK.
    DESK_EXPORT(m_tree, ZV_SetPTZCtrlNotify)(&RandomHost::OnPtz, this);
    Draw draw(m_seed, 3, 0);
    Call(kLogin, draw, "host");
}

int RandomHost::Call(Action action, Draw& draw, const std::string& where) {
    DeskTree& t = m_tree;
    const bool gui = std::this_thread::get_id() == m_host.GuiThread();
    const long long callerHandlerMs = t_handlerMs, guiHandlerBefore = g_guiHandlerMs.load();
    t_handlerMs = 0;
    const auto start = std::chrono::steady_clock::now();
    int rc = 0;
    long long bound = kWindowBoundMs;
    int arg = 0;
    switch (action) {
        case kDestroyLive:
            arg = PickLive(draw);
            rc = DESK_EXPORT(t, ZV_Live_DestoryMonitorWnd)(arg);
            if (rc == 0) {
                std::lock_guard<std::mutex> guard(m_lock);
                m_live.erase(arg);
            }
            break;
        case kCreateLive:
            rc = DESK_EXPORT(t, ZV_Live_InitMonitorWnd)(m_host.Window(), 4, 16);
            if (rc > 100 && rc <= 200) {
                DESK_EXPORT(t, ZV_Live_OnSize)(rc, 1000, 600);
                std::lock_guard<std::mutex> guard(m_lock);
                m_live.insert(rc);
            }
            break;
        case kSplitLive: {
            static const int kSplits[] = {1, 4, 9, 16};
            arg = PickLive(draw);
            rc = DESK_EXPORT(t, ZV_Live_ChangeDispSplit)(arg, kSplits[draw.Below(4)]);
            break;
        }
        case kCloseVideo:
            arg = PickLive(draw);
            rc = DESK_EXPORT(t, ZV_Live_CloseVideo)(arg, 1 + draw.Below(4));
            break;
        case kReqVideo: {
            bound = kRequestBoundMs;
            arg = PickLive(draw);
            const std::string node = "1_1_" + std::to_string(1 + draw.Below(2)) + "_1_101";
            rc = DESK_EXPORT(t, ZV_Live_ReqVideo)(arg, 1, node.c_str(), 1 + draw.Below(4), 0, nullptr,
                                                  nullptr, 0);
            break;
        }
        case kDestroyRecord:
            arg = PickRecord(draw);
            rc = DESK_EXPORT(t, ZV_Record_DestoryRecordWnd)(arg);
            if (rc == 0) {
                std::lock_guard<std::mutex> guard(m_lock);
                m_record.erase(arg);
            }
            break;
        case kCreateRecord:
            rc = DESK_EXPORT(t, ZV_Record_InitReplayWnd)(m_host.Window(), 4, 4);
            if (rc > 200 && rc <= 300) {
                DESK_EXPORT(t, ZV_Record_OnSize)(rc, 1000, 600);
                std::lock_guard<std::mutex> guard(m_lock);
                m_record.insert(rc);
            }
            break;
        case kPlayLocal:
            arg = PickRecord(draw);
            rc = DESK_EXPORT(t, ZV_Record_PlayLocalRecord)(arg, m_avi.c_str(), 1 + draw.Below(4));
            break;
        case kReplayByTime:
            bound = kRequestBoundMs;
            arg = PickRecord(draw);
            rc = DESK_EXPORT(t, ZV_Record_ReplayByTime)(arg, "1_1_1_1_101", "2024-03-01 10:00:00",
                                                        "2024-03-01 10:00:02", "2024-03-01 10:00:00", 0, 0, 0,
                                                        1 + draw.Below(4), nullptr);
            break;
        case kLogin:
        case kWrongLogin:
            bound = kRequestBoundMs;
            rc =
                DESK_EXPORT(t, ZV_Login)("127.0.0.1", m_nPort.load(), "admin", action == kLogin ? "pw" : "wrong", 0);
            break;
        case kLogout:
            rc = DESK_EXPORT(t, ZV_LogOut)();
            break;
        case kUnInit:
            bound = kShutdownBoundMs;
            rc = DESK_EXPORT(t, ZV_UnInit)();
            if (rc == 0) m_bEnded = true;
            break;
        case kCleanUp:
            bound = kShutdownBoundMs;
            rc = DESK_EXPORT(t, ZV_CleanUp)();
            if (rc == 0) m_bEnded = true;
            break;
        case kDownload: {
            bound = kRequestBoundMs;
            const std::string path = t.DataFolder() + "/dl" + std::to_string(draw.Below(1000)) + ".qrf";
            rc = DESK_EXPORT(t, ZV_Record_DownloadRecordFileByTime)("1_1_1_1_101", "2024-03-01 10:00:00",
                                                                    "2024-03-01 10:00:02", 0, 0, 0, -1, 16,
                                                                    "", path.c_str(), 0, "ocx-dl");
            break;
        }
        case kWallInit:
            rc = DESK_EXPORT(t, ZV_Matrix_InitMainWnd)(m_host.Window());
            break;
        case kWallUnInit:
            rc = DESK_EXPORT(t, ZV_Matrix_UnInitMainWnd)(1);
            break;
        case kTour: {
            arg = PickLive(draw);
            const char* plan =
                R"({"nDispSplit":4,"pollingInterval":1,"nDispWndArray":[1,2],"szNodeIDArray":["1_1_1_1_101","1_1_2_1_101"]})";
            rc = DESK_EXPORT(t, ZV_Live_PollingOperateDynamic)(arg, plan);
            break;
        }
        case kActionCount:
            break;
    }
    // What the host's own handlers took meanwhile, on this thread and, for a call handed to the
    // GUI thread, there.
    const long long hostMs = t_handlerMs + (gui ? 0 : g_guiHandlerMs.load() - guiHandlerBefore);
    t_handlerMs = callerHandlerMs;
    const long long ms = MsSince(start) - hostMs;
    Note(where + " " + kActionNames[action] + (arg ? " " + std::to_string(arg) : std::string()) + " -> " +
         std::to_string(rc) + " in " + std::to_string(ms) + " ms");
    if (ms > bound)
        Fault(std::string(kActionNames[action]) + " from " + where + " took " + std::to_string(ms) +
              " ms (bound " + std::to_string(bound) + ")");
    return rc;
}

void RandomHost::OnNotice(const HostNotice& n) {
    const auto start = std::chrono::steady_clock::now();
    ++t_handlerDepth;
    Handle(n);
    const long long ms = MsSince(start);
    t_handlerMs += ms;
    if (--t_handlerDepth == 0 && n.thread == m_host.GuiThread()) g_guiHandlerMs += ms;
}

void RandomHost::Handle(const HostNotice& n) {
    // Calls back from notices sent by those calls, but not deeper.
    if (t_handlerDepth > 2) return;
    const uint64_t k = ++m_nNotices;
    Draw draw(m_seed, 1, k);
    // Many notices go by; the others call back at once, from inside the notice.
    if (!draw.Chance(n.action == "StopVideo" || n.action == "SelDisp" ? 25 : 50)) return;
    // Shutdowns are drawn rarely: a run should not end at its first notice.
    int a = draw.Below(kActionCount);
    if ((a == kUnInit || a == kCleanUp) && !draw.Chance(20)) a = kDestroyLive;
    const bool gui = n.thread == m_host.GuiThread();
    // A host with two UI threads hands the notice to the other one and waits for it.
    if (gui && draw.Chance(30))
        if (HWND second = m_secondWnd.load(); second && SendMessageW(second, WM_APP + 7, 0, 0) == 1)
            ++m_nForwarded;
    // A nested message loop of the host inside its handler.
    if (gui && draw.Chance(15)) m_host.PumpFor(10 + draw.Below(40));
    Call(Action(a), draw, std::string(gui ? "gui" : "thread") + " notice " + n.action);
}

void RandomHost::Step(int index) {
    Draw draw(m_seed, 2, uint64_t(index));
    if (m_bEnded.exchange(false)) {
        // Ended from a notice or by the host: the library starts again (after a clean-up, the
        // objects kept, the client SDK back).
        Up();
        return;
    }
    const int roll = draw.Below(100);
    if (index == 2) {
        // Early in every run the platform goes and comes back: the link is made again and the
        // library logs in again while the run goes on ("Relogin" on its own thread).
        Note("host restarts the simulator");
        StartSimulator();
    } else if (roll < 45) {
        // An export from the host's own code.
        int a = draw.Below(kActionCount);
        if ((a == kUnInit || a == kCleanUp) && !draw.Chance(30)) a = kCreateLive;
        const int rc = Call(Action(a), draw, "host");
        if (rc == MD_NOT_INITIALISED && a != kLogout) Up();
    } else if (roll < 65) {
        // A click or a double click on a pane of whatever window lies there.
        const bool twice = draw.Chance(50);
        const int x = 100 + draw.Below(800), y = 80 + draw.Below(440);
        Note(std::string("host ") + (twice ? "double-click " : "click ") + std::to_string(x) + "," +
             std::to_string(y));
        if (twice)
            m_host.DoubleClick(x, y);
        else
            m_host.Click(x, y);
    } else if (roll < 68) {
        // A login on another thread of the host while the GUI thread ends or cleans the library
        // up: the client SDK's end meets a connect in flight (a wrong password makes a new link).
        const bool wrong = draw.Chance(70);
        const Action end = draw.Chance(50) ? kCleanUp : kUnInit;
        Note("host logs in on another thread");
        std::thread other([this, wrong, index] {
            Draw mine(m_seed, 4, uint64_t(index));
            Call(wrong ? kWrongLogin : kLogin, mine, "host thread");
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(draw.Below(20)));
        const int rc = Call(end, draw, "host");
        other.join();
        if (rc == MD_NOT_INITIALISED) Up();
    } else if (roll < 74) {
        // A push of the platform that the library relays to the host on a thread of the client SDK:
        // another user's PTZ operation, or the tree's incremental update.
        const bool ptz = draw.Chance(50);
        Note(std::string("platform pushes ") + (ptz ? "a PTZ notice" : "an update"));
        m_sims[(m_nSim - 1) % 2].WriteStdin(
            ptz ? "push {\"SessionId\":0,\"CommandID\":501,\"Message\":{\"iOperType\":1,\"iOperResult\":26,"
                  "\"iPlatformID\":1,\"iDevID\":2,\"iChnID\":3}}\n"
                : "push {\"SessionId\":0,\"CommandID\":1047,\"Message\":{\"szJson\":{\"nodes\":[]}}}\n");
    } else if (roll < 84) {
        // A window export from the host's second UI thread (a shutdown now and then).
        static const Action kWindowActions[] = {kDestroyLive, kCreateLive,    kSplitLive,    kCloseVideo,
                                                kReqVideo,    kDestroyRecord, kCreateRecord, kPlayLocal};
        const Action a = draw.Chance(5) ? kUnInit : kWindowActions[draw.Below(8)];
        const int rc = CallOnSecondUi(a, index);
        if (rc == MD_NOT_INITIALISED && a != kUnInit) Up();
    } else {
        const int ms = 100 + draw.Below(900);
        Note("host pumps " + std::to_string(ms) + " ms");
        m_host.PumpFor(ms);
    }
}

void RandomHost::Run() {
    Note("seed " + std::to_string(m_seed));
    ASSERT_NO_FATAL_FAILURE(StartSimulator());
    StartSecondUi();
    m_host.SetHandler([this](const HostNotice& n) { OnNotice(n); });
    Up();
    // A window of each kind to start with.
    Draw first(m_seed, 3, 1);
    Call(kCreateLive, first, "host");
    Call(kCreateRecord, first, "host");
    const auto began = std::chrono::steady_clock::now();
    for (int i = 0; MsSince(began) < kRunMs; ++i) {
        Step(i);
        m_host.Pump();
    }
    m_host.PumpFor(300);
    // The host ends the library; a shutdown from a notice meanwhile leaves nothing to end.
    m_host.SetHandler(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const int rc = DESK_EXPORT(m_tree, ZV_UnInit)();
    const long long ms = MsSince(start);
    Note("host final uninit -> " + std::to_string(rc) + " in " + std::to_string(ms) + " ms");
    if (rc != 0 && rc != MD_NOT_INITIALISED) Fault("the final ZV_UnInit answered " + std::to_string(rc));
    if (ms > kShutdownBoundMs) Fault("the final ZV_UnInit took " + std::to_string(ms) + " ms");
    StopSecondUi();
    Note("notices forwarded to the second UI thread: " + std::to_string(m_nForwarded.load()));
    m_sims[0].Stop();
    m_sims[1].Stop();
}

TEST(MonideskRandomHost, SeededRunsLeaveNothingOfTheLibraryBehind) {
    if (!zvtest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    setenv("TZ", "UTC", 1);
    setenv("VPLUG_TEST_MAKER_DECODE", "1", 1);
    DeskTree tree;
    const std::string data = tree.DataFolder();
    const std::string avi = data + "/local.avi", clip = data + "/clip.mp4", live = data + "/live.ts";
    ASSERT_TRUE(MakeClip(avi, 2, "mpeg4"));
    ASSERT_TRUE(MakeClip(clip, 2, "libx264"));
    const zvtest::ProcessResult made = zvtest::FfmpegMade(
        {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=duration=2:size=320x240:rate=25",
         "-c:v", "libx264", "-g", "5", "-bf", "0", "-pix_fmt", "yuv420p", "-f", "mpegts", live});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    zvtest::ChildProcess relay;
    ASSERT_TRUE(relay.Start({zvtest::Python(), zvtest::SourceDir() + "/tests/support/ts_relay.py", live}));
    std::string line;
    ASSERT_TRUE(relay.ReadLine(line, zvtest::kPeerStartMs) && line.rfind("PORT ", 0) == 0) << line;
    const std::string scenario = data + "/scenario.json";
    zvtest::WriteFile(scenario, "{\"live_urls\": {\"#_#_#_#_#\": \"tcp://127.0.0.1:" + line.substr(5) +
                                    "\"}, \"record_urls\": {\"#_#_#_#_#\": \"" + clip + "\"}}");

    InProcHost host(tree);
    // The library once up and down: the message stack's loop thread stays for the process.
    ASSERT_EQ(DESK_EXPORT(tree, ZV_Init)(0), 1);
    ASSERT_EQ(DESK_EXPORT(tree, ZV_UnInit)(), 0);
    const int settled = zvtest::ThreadCount();

    const uint64_t replay = ReplaySeed();
    const std::vector<uint64_t> seeds = replay ? std::vector<uint64_t>{replay} : kSeeds;
    for (uint64_t seed : seeds) {
        SCOPED_TRACE("seed " + std::to_string(seed) + " (replay: --seed=" + std::to_string(seed) + ")");
        RandomHost run(tree, host, seed, scenario, avi);
        {
            HostWatchdog watchdog("seed " + std::to_string(seed), kWatchdogMs);
            run.Run();
        }
        const bool windowsGone = host.PumpUntil([] { return InProcHost::LibraryWindows() == 0; }, 10000);
        const bool threadsGone = host.PumpUntil([&] { return zvtest::ThreadCount() == settled; }, 10000);
        const std::vector<std::string> faults = run.Faults();
        if (replay) std::cout << run.Log();  // a replayed run shows what it did
        EXPECT_TRUE(faults.empty() && windowsGone && threadsGone)
            << "windows left " << InProcHost::LibraryWindows() << ", threads " << zvtest::ThreadCount()
            << " of " << settled << "\n"
            << run.Log();
    }
}

}  // namespace
