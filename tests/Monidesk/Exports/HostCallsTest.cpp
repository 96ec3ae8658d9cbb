// A host that calls the library back from inside its notifications, as hosts do: the real message
// loop pumped by the host, clicks injected into panes, local and platform recordings played to
// their end, and the destroy, login or shutdown export called from inside the notice, on the
// thread the notice arrives on.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "DeskTree.h"
#include "InProcHost.h"
#include "MonideskError.h"
#include "Vmsclient/VmsclientError.h"
#include "ZVLiveMoudle/LiveMonitor/RealPlaySubDlg.h"
#include "zv_test_support.h"

namespace {

constexpr int kBoundMs = 30000;

std::string Simulator() {
    return SimulatorScript();
}

// The platform simulator whose recordings are all the clip; its port.
int StartRecordingSimulator(zvtest::ChildProcess& sim, const std::string& data, const std::string& clip) {
    const std::string scenario = data + "/scenario.json";
    zvtest::WriteFile(scenario, "{\"record_urls\": {\"#_#_#_#_#\": \"" + clip + "\"}}");
    return sim.StartServer({zvtest::Python(), Simulator(), "--devices", "2", "--scenario", scenario});
}

// A window closed from inside a notice that one of its own handlers sent: the destroy export
// answers 0 from inside the notice, the handler that sent it finishes on a window still there, and
// once the dispatch has unwound the window and all of its panes are gone.
TEST(MonideskHostCalls, ALiveWindowClosedFromInsideItsOwnNoticeGoesOnceTheNoticeHasUnwound) {
    DeskTree tree;
    InProcHost host(tree);
    ASSERT_EQ(host.Init(), 1);
    auto open = DESK_EXPORT(tree, ZV_Live_InitMonitorWnd);
    auto size = DESK_EXPORT(tree, ZV_Live_OnSize);
    auto destroy = DESK_EXPORT(tree, ZV_Live_DestoryMonitorWnd);
    const int baseline = InProcHost::LibraryWindows();
    struct Row {
        const char* action;
        std::function<void()> trigger;
    } rows[] = {
        {"DBClickCurWndDisp", [&] { host.DoubleClick(250, 150); }},
        {"SelDisp", [&] { host.Click(750, 450); }},
        // What the pane's record button posts; the pane plays nothing, so the start fails and says so.
        {"StartLocalRecord",
         [&] {
             HWND pane = LivePaneAt(host.Window(), 750, 150);
             ASSERT_NE(pane, nullptr);
             PostMessageW(pane, ZV_Live_Moudle::WM_ZV_LIVE_RECORD_START, 0, 0);
             host.Pump();
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.action);
        const int id = open(host.Window(), 4, 16);
        ASSERT_EQ(id, 101);
        ASSERT_EQ(size(id, 1000, 600), 0);
        host.Pump();
        std::atomic<int> result{-1}, calls{0};
        host.SetHandler([&, action = std::string(row.action)](const HostNotice& n) {
            if (n.action != action || calls++) return;
            result = destroy(id);
        });
        {
            HostWatchdog watchdog(row.action, kBoundMs);
            row.trigger();
            host.Pump();
        }
        host.SetHandler(nullptr);
        EXPECT_EQ(calls.load(), 1);
        EXPECT_EQ(result.load(), 0);
        EXPECT_EQ(InProcHost::LibraryWindows(), baseline) << "the window and its panes are gone";
        EXPECT_EQ(destroy(id), MD_WND_NOT_FOUND);
    }
    EXPECT_EQ(DESK_EXPORT(tree, ZV_UnInit)(), 0);
    EXPECT_EQ(InProcHost::LibraryWindows(), 0);
}

// The same for a playback window: a local file played to its end ("录像播放完成"), a platform
// recording played to its end ("RecordPlayFinsh") and a double click on a playing pane.
TEST(MonideskHostCalls, APlaybackWindowClosedFromInsideItsOwnNoticeGoesOnceTheNoticeHasUnwound) {
    if (!zvtest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    setenv("TZ", "UTC", 1);
    setenv("VPLUG_TEST_MAKER_DECODE", "1", 1);  // the test plug-in decodes H.264 recordings
    DeskTree tree;
    const std::string data = tree.DataFolder();
    const std::string avi = data + "/local.avi", longer = data + "/longer.avi", clip = data + "/clip.mp4";
    ASSERT_TRUE(MakeClip(avi, 1, "mpeg4"));
    ASSERT_TRUE(MakeClip(longer, 20, "mpeg4"));
    ASSERT_TRUE(MakeClip(clip, 2, "libx264"));
    zvtest::ChildProcess sim;
    const int port = StartRecordingSimulator(sim, data, clip);
    ASSERT_GT(port, 0);

    InProcHost host(tree);
    ASSERT_EQ(host.Init(), 1);
    ASSERT_EQ(DESK_EXPORT(tree, ZV_Login)("127.0.0.1", port, "admin", "pw", 0), 0);
    auto open = DESK_EXPORT(tree, ZV_Record_InitReplayWnd);
    auto size = DESK_EXPORT(tree, ZV_Record_OnSize);
    auto destroy = DESK_EXPORT(tree, ZV_Record_DestoryRecordWnd);
    auto local = DESK_EXPORT(tree, ZV_Record_PlayLocalRecord);
    auto byTime = DESK_EXPORT(tree, ZV_Record_ReplayByTime);
    const std::string finished = zvtest::Gbk("录像播放完成");
    const int baseline = InProcHost::LibraryWindows();
    struct Row {
        const char* name;
        std::function<bool(const HostNotice&)> notice;  // the notice that closes the window
        std::function<void(int id)> trigger;
    } rows[] = {
        {"local file to its end",
         [&](const HostNotice& n) {
             return n.action == "OcxMessage" && n.json.find(finished) != std::string::npos;
         },
         [&](int id) { ASSERT_EQ(local(id, avi.c_str(), 1), 0); }},
        {"platform recording to its end", [](const HostNotice& n) { return n.action == "RecordPlayFinsh"; },
         [&](int id) {
             ASSERT_EQ(byTime(id, "1_1_1_1_101", "2024-03-01 10:00:00", "2024-03-01 10:00:02",
                              "2024-03-01 10:00:00", 0, 0, 0, 1, nullptr),
                       0);
         }},
        {"double click on a playing pane",
         [](const HostNotice& n) { return n.action == "DBClickCurWndDisp"; },
         [&](int id) {
             const int before = host.Count("FirstImageFrame");
             ASSERT_EQ(local(id, longer.c_str(), 1), 0);
             ASSERT_TRUE(host.WaitNotice("FirstImageFrame", kBoundMs, before)) << host.Actions();
             host.DoubleClick(250, 150);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const int id = open(host.Window(), 4, 4);
        ASSERT_EQ(id, 201);
        ASSERT_EQ(size(id, 1000, 600), 0);
        host.Pump();
        std::atomic<int> result{-1}, calls{0};
        host.SetHandler([&](const HostNotice& n) {
            if (!row.notice(n) || calls++) return;
            result = destroy(id);
        });
        {
            HostWatchdog watchdog(row.name, kBoundMs * 2);
            row.trigger(id);
            EXPECT_TRUE(host.PumpUntil([&] { return calls.load() > 0; }, kBoundMs));
            host.PumpFor(200);
        }
        host.SetHandler(nullptr);
        EXPECT_EQ(calls.load(), 1);
        EXPECT_EQ(result.load(), 0);
        EXPECT_EQ(destroy(id), MD_WND_NOT_FOUND);
        EXPECT_EQ(InProcHost::LibraryWindows(), baseline) << "the window and its panes are gone";
    }
    EXPECT_EQ(DESK_EXPORT(tree, ZV_UnInit)(), 0);
    EXPECT_EQ(InProcHost::LibraryWindows(), 0);
}

}  // namespace

namespace {

// Threads of the process once the library has been up and down (the message stack's loop thread
// stays for the process).
int SettledThreads(DeskTree& tree) {
    EXPECT_EQ(DESK_EXPORT(tree, ZV_Init)(0), 1);
    EXPECT_EQ(DESK_EXPORT(tree, ZV_UnInit)(), 0);
    return zvtest::ThreadCount();
}

// The simulator stops and comes back on its port: the client's link breaks and is made again,
// and the library logs in again ("Relogin").
void RestartSimulator(zvtest::ChildProcess& sim, zvtest::ChildProcess& again, int port) {
    sim.Stop();
    ASSERT_EQ(
        again.StartServer({zvtest::Python(), Simulator(), "--devices", "2", "--port", std::to_string(port)}),
        port);
}

// A shutdown or clean-up asked from a "StopVideo" notice that the panes' teardown sends during a
// shutdown or clean-up: the nested call returns 0 at once, nothing is freed twice, the outer call
// ends the library (or cleans it) as asked.
TEST(MonideskHostCalls, AShutdownAskedFromANoticeOfAShutdownReturnsAtOnce) {
    DeskTree tree;
    InProcHost host(tree);
    const int settled = SettledThreads(tree);
    auto uninit = DESK_EXPORT(tree, ZV_UnInit);
    auto cleanup = DESK_EXPORT(tree, ZV_CleanUp);
    auto open = DESK_EXPORT(tree, ZV_Live_InitMonitorWnd);
    struct Row {
        const char* outer;
        const char* inner;
    } rows[] = {{"uninit", "uninit"}, {"uninit", "cleanup"}, {"cleanup", "uninit"}, {"cleanup", "cleanup"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.outer) + " then " + row.inner);
        ASSERT_EQ(host.Init(), 1);
        ASSERT_EQ(open(host.Window(), 4, 4), 101);
        host.Pump();
        std::atomic<int> calls{0}, inner{-1};
        host.SetHandler([&](const HostNotice& n) {
            if (n.action != "StopVideo" || calls++) return;
            inner = std::string(row.inner) == "uninit" ? uninit() : cleanup();
            calls = 1;  // the others are not counted
        });
        int outer;
        {
            HostWatchdog watchdog("the outer shutdown", kBoundMs);
            outer = std::string(row.outer) == "uninit" ? uninit() : cleanup();
            host.Pump();
        }
        host.SetHandler(nullptr);
        EXPECT_EQ(outer, 0);
        EXPECT_GE(calls.load(), 1) << "the panes' teardown told the host";
        EXPECT_EQ(inner.load(), 0);
        // The clean-up keeps the library: a shutdown ends it.
        EXPECT_EQ(uninit(), std::string(row.outer) == "uninit" ? MD_NOT_INITIALISED : 0);
        host.Pump();
        EXPECT_EQ(InProcHost::LibraryWindows(), 0);
        EXPECT_TRUE(host.PumpUntil([&] { return zvtest::ThreadCount() == settled; }, 5000))
            << zvtest::ThreadCount() << " threads, " << settled << " before";
    }
}

// Exports that make, change or end windows, called on another thread: carried out on the GUI
// thread, also the shutdown. A live window asked for from the "Relogin" notice belongs to the GUI
// thread and answers its clicks; a shutdown asked from the "Relogin" or a PTZ notice returns at
// once and leaves no window and no thread of the library.
TEST(MonideskHostCalls, WindowAndShutdownExportsFromOtherThreadsRunOnTheGuiThread) {
    DeskTree tree;
    InProcHost host(tree);
    const int settled = SettledThreads(tree);
    zvtest::ChildProcess sim;
    const int port = sim.StartServer({zvtest::Python(), Simulator(), "--devices", "2"});
    ASSERT_GT(port, 0);
    ASSERT_EQ(host.Init(), 1);
    auto login = DESK_EXPORT(tree, ZV_Login);
    auto open = DESK_EXPORT(tree, ZV_Live_InitMonitorWnd);
    auto size = DESK_EXPORT(tree, ZV_Live_OnSize);
    auto uninit = DESK_EXPORT(tree, ZV_UnInit);
    ASSERT_EQ(login("127.0.0.1", port, "admin", "pw", 0), 0);
    std::atomic<int> opened{-1};
    std::atomic<bool> offGui{false};
    host.SetHandler([&](const HostNotice& n) {
        if (n.action != "Relogin" || opened.load() != -1) return;
        offGui = n.thread != host.GuiThread();
        const int id = open(host.Window(), 4, 4);
        if (id > 0) size(id, 1000, 600);
        opened = id;
    });
    zvtest::ChildProcess again;
    RestartSimulator(sim, again, port);
    ASSERT_TRUE(host.PumpUntil([&] { return opened.load() != -1; }, 60000)) << "the relogin";
    EXPECT_TRUE(offGui.load()) << "the relogin notice comes on its own thread";
    ASSERT_EQ(opened.load(), 101);
    host.Pump();
    HWND pane = LivePaneAt(host.Window(), 750, 450);
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(GetWindowThreadProcessId(pane, nullptr), GetCurrentThreadId());
    const int selected = host.Count("SelDisp");
    host.Click(750, 450);
    EXPECT_GT(host.Count("SelDisp"), selected) << "the window answers the GUI thread's clicks";

    // The shutdown from the next "Relogin".
    std::atomic<int> ended{-1};
    std::atomic<long long> endedMs{-1};
    host.SetHandler([&](const HostNotice& n) {
        if (n.action != "Relogin" || ended.load() != -1) return;
        const auto start = std::chrono::steady_clock::now();
        const int result = uninit();
        endedMs = MsSince(start);
        ended = result;  // last: the test reads both once it sees this
    });
    zvtest::ChildProcess third;
    RestartSimulator(again, third, port);
    ASSERT_TRUE(host.PumpUntil([&] { return ended.load() != -1; }, 60000)) << "the relogin";
    EXPECT_EQ(ended.load(), 0);
    EXPECT_LT(endedMs.load(), 8000);
    host.SetHandler(nullptr);
    ExpectLibraryGone(host, kBoundMs, settled);

    // A shutdown from a PTZ notice, which comes on a thread of the client SDK.
    ASSERT_EQ(host.Init(), 1);
    ASSERT_EQ(login("127.0.0.1", port, "admin", "pw", 0), 0);
    ASSERT_EQ(open(host.Window(), 4, 4), 101);
    static std::atomic<int> ptzEnded{-1};
    static decltype(&ZV_UnInit) ptzUninit = nullptr;
    ptzEnded = -1;
    ptzUninit = uninit;
    ASSERT_EQ(DESK_EXPORT(tree, ZV_SetPTZCtrlNotify)(
                  [](void*, int, const char*, void*) {
                      if (ptzEnded.load() == -1) ptzEnded = ptzUninit();
                  },
                  nullptr),
              0);
    third.WriteStdin(
        "push "
        "{\"SessionId\":0,\"SrcPlatformID\":1,\"SysID\":1,\"DstPlatformID\":1,\"DstID\":1,\"CommandID\":501,"
        "\"Message\":{\"iOperType\":1,\"iOperResult\":26,\"iPlatformID\":1,\"iDevID\":2,\"iChnID\":3}}\n");
    ASSERT_TRUE(host.PumpUntil([&] { return ptzEnded.load() != -1; }, 20000)) << "the PTZ notice";
    EXPECT_EQ(ptzEnded.load(), 0);
    ExpectLibraryGone(host, kBoundMs, settled);
}

// A window export or a shutdown from another thread while the GUI thread does not pump: it
// answers MD_GUI_THREAD_BUSY within its bound and nothing happens, then or later.
TEST(MonideskHostCalls, ACallTheGuiThreadDoesNotTakeInTimeAnswersACodeAndChangesNothing) {
    DeskTree tree;
    InProcHost host(tree);
    ASSERT_EQ(host.Init(), 1);
    const int windows = InProcHost::LibraryWindows();
    auto open = DESK_EXPORT(tree, ZV_Live_InitMonitorWnd);
    auto uninit = DESK_EXPORT(tree, ZV_UnInit);
    std::atomic<int> opened{-1}, ended{-1};
    std::atomic<long long> openMs{-1}, endMs{-1};
    {
        HostWatchdog watchdog("the calls", kBoundMs);
        std::thread caller([&] {
            auto start = std::chrono::steady_clock::now();
            opened = open(host.Window(), 4, 4);
            openMs = MsSince(start);
            start = std::chrono::steady_clock::now();
            ended = uninit();
            endMs = MsSince(start);
        });
        caller.join();  // the GUI thread pumps nothing meanwhile
    }
    EXPECT_EQ(opened.load(), MD_GUI_THREAD_BUSY);
    EXPECT_EQ(ended.load(), MD_GUI_THREAD_BUSY);
    for (long long ms : {openMs.load(), endMs.load()}) {
        EXPECT_GE(ms, 4000);
        EXPECT_LT(ms, 8000);
    }
    host.PumpFor(300);
    EXPECT_EQ(InProcHost::LibraryWindows(), windows) << "no window was made later";
    EXPECT_EQ(DESK_EXPORT(tree, ZV_Live_DestoryMonitorWnd)(101), MD_WND_NOT_FOUND);
    EXPECT_EQ(open(host.Window(), 4, 4), 101) << "the library is still up";
    EXPECT_EQ(uninit(), 0);
}

// Two logins at once, one from the "Relogin" notice and one on the GUI thread, both with a wrong
// password that the platform is slow to refuse: one login runs, the other is told so at once.
TEST(MonideskHostCalls, TwoLoginsAtOnceRunOneAtATime) {
    DeskTree tree;
    InProcHost host(tree);
    const std::string slow = tree.DataFolder() + "/slow-login.json";
    zvtest::WriteFile(slow, R"({"commands": {"1": {"delay_ms": [1500, 1500]}}})");
    const std::vector<std::string> account = {"--user", "admin", "--password", "pw"};
    zvtest::ChildProcess sim;
    std::vector<std::string> argv = {zvtest::Python(), Simulator(), "--devices", "2", "--scenario", slow};
    argv.insert(argv.end(), account.begin(), account.end());
    const int port = sim.StartServer(argv);
    ASSERT_GT(port, 0);
    ASSERT_EQ(host.Init(), 1);
    auto login = DESK_EXPORT(tree, ZV_Login);
    ASSERT_EQ(login("127.0.0.1", port, "admin", "pw", 0), 0);
    std::mutex lock;
    std::condition_variable changed;
    bool inside = false;
    std::atomic<int> fromNotice{-1};
    host.SetHandler([&](const HostNotice& n) {
        if (n.action != "Relogin" || fromNotice.load() != -1) return;
        {
            std::lock_guard<std::mutex> guard(lock);
            inside = true;
        }
        changed.notify_all();
        fromNotice = login("127.0.0.1", port, "admin", "wrong", 0);
    });
    zvtest::ChildProcess again;
    sim.Stop();
    argv.insert(argv.end(), {"--port", std::to_string(port)});
    ASSERT_EQ(again.StartServer(argv), port);
    {
        std::unique_lock<std::mutex> guard(lock);
        ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(60), [&] { return inside; }))
            << "the relogin";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // that login is out
    int fromGui;
    {
        HostWatchdog watchdog("the logins", kBoundMs);
        fromGui = login("127.0.0.1", port, "admin", "wrong", 0);
        ASSERT_TRUE(host.PumpUntil([&] { return fromNotice.load() != -1; }, kBoundMs));
    }
    host.SetHandler(nullptr);
    // The notice's login is out first, unless the machine held that thread back: either way one
    // login ran and was refused by the platform, the other was told at once.
    const std::multiset<int> answers = {fromNotice.load(), fromGui};
    EXPECT_EQ(answers, (std::multiset<int>{VMS_CONNECT_FAILED, MD_LOGIN_IN_PROGRESS}));
    EXPECT_EQ(DESK_EXPORT(tree, ZV_UnInit)(), 0);
}

// Logins on the GUI thread wait neither for the host's "Relogin" handler (here one that hands the
// notice to the GUI thread with SendMessage, as hosts do) nor for a tree request that the
// platform leaves unanswered.
TEST(MonideskHostCalls, ALoginOnTheGuiThreadWaitsNeitherForTheHostNorForTheNetwork) {
    DeskTree tree;
    InProcHost host(tree);
    const std::string noTree = tree.DataFolder() + "/drop-tree.json";
    zvtest::WriteFile(noTree, R"({"commands": {"705": {"drop": true}}})");
    const std::string record = tree.DataFolder() + "/record.jsonl";
    zvtest::ChildProcess sim;
    const int port = sim.StartServer(
        {zvtest::Python(), Simulator(), "--devices", "2", "--scenario", noTree, "--record", record});
    ASSERT_GT(port, 0);
    ASSERT_EQ(host.Init(), 1);
    auto login = DESK_EXPORT(tree, ZV_Login);
    ASSERT_EQ(login("127.0.0.1", port, "admin", "pw", 0), 0);
    ASSERT_TRUE(host.PumpUntil(
        [&] { return zvtest::ReadFile(record).find("[\"CommandID\", 705]") != std::string::npos; }, 10000))
        << "the tree request";
    // The same login again while the tree request is out.
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(login("127.0.0.1", port, "admin", "pw", 0), 0);
    EXPECT_LT(MsSince(start), 2000) << "the login waited for the tree";

    // A host that hands its notices to its GUI thread with SendMessage.
    std::mutex lock;
    std::condition_variable changed;
    bool inside = false;
    std::atomic<int> served{0};
    constexpr UINT kHandOver = WM_APP + 77;
    HWND relay = CreateWindowExW(0, L"Static", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(relay, nullptr);
    static std::atomic<int>* s_served = &served;
    SetWindowLongPtrW(relay, GWLP_WNDPROC,
                      reinterpret_cast<LONG_PTR>(+[](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
                          if (m == kHandOver) return ++*s_served;
                          return DefWindowProcW(w, m, wp, lp);
                      }));
    host.SetHandler([&](const HostNotice& n) {
        if (n.action != "Relogin") return;
        {
            std::lock_guard<std::mutex> guard(lock);
            inside = true;
        }
        changed.notify_all();
        SendMessageW(relay, kHandOver, 0, 0);
    });
    zvtest::ChildProcess again;
    sim.Stop();
    ASSERT_EQ(again.StartServer({zvtest::Python(), Simulator(), "--devices", "2", "--scenario", noTree,
                                 "--port", std::to_string(port)}),
              port);
    {
        std::unique_lock<std::mutex> guard(lock);
        ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(60), [&] { return inside; }))
            << "the relogin";
    }
    {
        HostWatchdog watchdog("the login during the host's relogin handler", kBoundMs);
        start = std::chrono::steady_clock::now();
        EXPECT_EQ(login("127.0.0.1", port, "admin", "pw", 0), 0);
        EXPECT_LT(MsSince(start), 2000);
        EXPECT_TRUE(host.PumpUntil([&] { return served.load() == 1; }, kBoundMs)) << "the handed-over notice";
    }
    host.SetHandler(nullptr);
    EXPECT_EQ(DESK_EXPORT(tree, ZV_UnInit)(), 0);
    DestroyWindow(relay);
}

}  // namespace

namespace {

// A registry whose live and playback ids are all taken refuses the next window and says so in
// the client log, in GBK as every line of it.
TEST(MonideskHostCalls, AFullRegistrySaysSoInTheClientLogInGbk) {
    DeskTree tree;
    InProcHost host(tree);
    ASSERT_EQ(host.Init(), 1);
    auto live = DESK_EXPORT(tree, ZV_Live_InitMonitorWnd);
    auto record = DESK_EXPORT(tree, ZV_Record_InitReplayWnd);
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(live(host.Window(), 1, 1), 101 + i);
        ASSERT_EQ(record(host.Window(), 1, 1), 201 + i);
    }
    EXPECT_EQ(live(host.Window(), 1, 1), -1);
    EXPECT_EQ(record(host.Window(), 1, 1), -1);
    EXPECT_EQ(DESK_EXPORT(tree, ZV_UnInit)(), 0);
    const std::string folder = tree.Folder() + "Log/ClientLog";
    EXPECT_EQ(GbkProblems(folder), "");
    std::string log;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
        if (e.is_regular_file()) log += zvtest::ReadFile(e.path().string());
    for (const char* text : {"实时窗口已满,无法创建", "回放窗口已满,无法创建"})
        EXPECT_NE(log.find(zvtest::Gbk(text)), std::string::npos) << text;
}

}  // namespace

namespace {

// The client option "maxDownLoadNum" bounds the free download index: with three downloads under
// way and a limit of three there is none, and a download that asks for any index is refused; a
// stopped one frees its index; the limit is capped at ten.
TEST(MonideskHostCalls, TheFreeDownloadIndexStaysWithinTheClientsLimit) {
    if (!zvtest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    setenv("TZ", "UTC", 1);
    DeskTree tree;
    const std::string data = tree.DataFolder();
    const std::string clip = data + "/clip.mp4";
    ASSERT_TRUE(MakeClip(clip, 20, "libx264"));
    zvtest::ChildProcess sim;
    const int port = StartRecordingSimulator(sim, data, clip);
    ASSERT_GT(port, 0);
    InProcHost host(tree);
    ASSERT_EQ(host.Init(), 1);
    ASSERT_EQ(DESK_EXPORT(tree, ZV_Login)("127.0.0.1", port, "admin", "pw", 0), 0);
    auto config = DESK_EXPORT(tree, ZV_SetConfigParam);
    auto seek = DESK_EXPORT(tree, ZV_Record_SeekFreeDownLoadIndex);
    auto download = [&](int n) {
        const std::string path = data + "/dl" + std::to_string(n) + ".qrf";
        return DESK_EXPORT(tree, ZV_Record_DownloadRecordFileByTime)("1_1_1_1_101", "2024-03-01 10:00:00",
                                                                     "2024-03-01 10:00:20", 0, 0, 0, -1, 16,
                                                                     "", path.c_str(), 0, "ocx-dl");
    };
    ASSERT_EQ(config(R"({"maxDownLoadNum":3})"), 0);
    EXPECT_EQ(seek(), 1);
    for (int n = 1; n <= 3; ++n) {
        ASSERT_EQ(download(n), 0) << n;
        EXPECT_EQ(seek(), n < 3 ? n + 1 : -1) << n;
    }
    EXPECT_EQ(download(4), -1) << "no index within the limit";
    EXPECT_EQ(DESK_EXPORT(tree, ZV_Record_StopDownloadByTime)(2, nullptr, nullptr, "2024-03-01 10:00:20"), 0);
    EXPECT_EQ(seek(), 2);
    // A limit above ten is ten.
    ASSERT_EQ(config(R"({"maxDownLoadNum":12})"), 0);
    for (int n = 5; n <= 12; ++n) ASSERT_EQ(download(n), 0) << n;
    EXPECT_EQ(seek(), -1);
    EXPECT_EQ(download(13), -1);
    EXPECT_EQ(DESK_EXPORT(tree, ZV_UnInit)(), 0);
}

}  // namespace
