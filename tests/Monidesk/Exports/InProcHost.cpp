/*
 * Runs a GUI library inside a test process and gives tests the host's side of it: a window, a
 * message loop and a record of notifications. Notifications may arrive on other threads; they are
 * stored under one mutex and signalled, while the test's thread pumps messages and polls
 * conditions over that record. Waiting therefore goes through the pump, since library calls on
 * other threads can depend on the GUI thread. The remaining helpers build on this: peers that
 * answer slowly, stream counting from the kernel's socket tables, looping host threads, a
 * watchdog, and checks that windows and threads are gone after shutdown.
 */
#include "InProcHost.h"

#include <dirent.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ZVGuiDriver.h"

namespace {

LRESULT CALLBACK HostProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace

// A plain text search, not a JSON parse: the value ends at the next quote, and escapes are not
// interpreted. For {"action":"login"} the 10-character key is found at 1, the closing quote at 16,
// so 16 - 1 - 10 = 5 characters are taken from 11.
std::string NoticeAction(const std::string& json) {
    const std::string key = "\"action\":\"";
    const size_t at = json.find(key);
    if (at == std::string::npos) return {};
    const size_t end = json.find('"', at + key.size());
    return end == std::string::npos ? std::string() : json.substr(at + key.size(), end - at - key.size());
}

std::string SimulatorScript() {
    return zvtest::SourceDir() + "/tests/support/bms_simulator.py";
}

int StartSlowLiveUrlSimulator(zvtest::ChildProcess& sim, zvtest::ChildProcess& relay, const std::string& data,
                              int ms, const std::string& record, int* relayPort, int relayHoldMs) {
    const std::string live = data + "/live.ts";
    const zvtest::ProcessResult made = zvtest::FfmpegMade(
        {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=duration=2:size=320x240:rate=25",
         "-c:v", "libx264", "-g", "5", "-bf", "0", "-pix_fmt", "yuv420p", "-f", "mpegts", live});
    if (made.exitCode != 0) return 0;
    if (!relay.Start({zvtest::Python(), zvtest::SourceDir() + "/tests/support/ts_relay.py", live, "--hold-ms",
                      std::to_string(relayHoldMs)}))
        return 0;
    std::string line;
    if (!relay.ReadLine(line, zvtest::kPeerStartMs) || line.rfind("PORT ", 0) != 0) return 0;
    if (relayPort) *relayPort = std::stoi(line.substr(5));
    const std::string scenario = data + "/slow-url.json";
    const std::string delay = std::to_string(ms);
    zvtest::WriteFile(scenario, "{\"live_urls\": {\"#_#_#_#_#\": \"tcp://127.0.0.1:" + line.substr(5) +
                                    "\"}, \"commands\": {\"101\": {\"delay_ms\": [" + delay + ", " + delay + "]}}}");
    return sim.StartServer(
        {zvtest::Python(), SimulatorScript(), "--devices", "2", "--scenario", scenario, "--record", record});
}

int StreamsTo(int port) {
    int n = 0;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        const std::string text = zvtest::ReadFile(table);
        // The search for the first newline skips the table's heading row.
        size_t at = text.find('\n');
        while (at != std::string::npos && at + 1 < text.size()) {
            const size_t end = text.find('\n', at + 1);
            const std::string line =
                text.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
            at = end;
            char local[64] = {}, remote[64] = {};
            unsigned state = 0;
            if (sscanf(line.c_str(), "%*d: %63s %63s %x", local, remote, &state) != 3) continue;
            const char* colon = strrchr(remote, ':');
            // State 1 is ESTABLISHED on Linux, and ports in these tables are hexadecimal: a remote
            // end of 0100007F:1F90 is port 8080. Matching only the remote end counts a local
            // connection once, although both its ends have a row.
            if (state == 1 && colon && strtol(colon + 1, nullptr, 16) == port) ++n;
        }
    }
    return n;
}

// Climbs from the deepest window under the point until the grandparent is the host. A point on the
// host itself, or on a direct child with nothing deeper there, climbs out at the top and gives
// null.
HWND LivePaneAt(HWND host, int x, int y) {
    POINT p{x, y};
    ClientToScreen(host, &p);
    HWND w = WindowFromPoint(p);
    while (w && GetParent(w) && GetParent(GetParent(w)) != host) w = GetParent(w);
    return w && GetParent(w) ? w : nullptr;
}

bool MakeClip(const std::string& path, int seconds, const char* codec) {
    const zvtest::ProcessResult made = zvtest::FfmpegMade(
        {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
         "testsrc=duration=" + std::to_string(seconds) + ":size=320x240:rate=25", "-c:v", codec, "-g", "25",
         "-bf", "0", "-pix_fmt", "yuv420p", "-metadata", "creation_time=2024-03-01T10:00:00Z", path});
    // The failure is recorded but the test goes on, so callers still have to look at the result.
    EXPECT_EQ(made.exitCode, 0) << made.err;
    return made.exitCode == 0;
}

// Construct it on the thread that will pump: a window's messages go to the thread that created it,
// and that thread's id is kept as the GUI thread.
InProcHost::InProcHost(DeskTree& tree) : m_tree(tree), m_gui(std::this_thread::get_id()) {
    EXPECT_NE(m_tree.Load(), nullptr);
    m_preTranslate = DESK_EXPORT(m_tree, ZV_Live_PreTranslateMessage);
    WNDCLASSW wc{};
    wc.lpfnWndProc = HostProc;
    wc.lpszClassName = L"InProcHostWindow";
    RegisterClassW(&wc);  // a second host finds the class registered
    m_hwnd = CreateWindowExW(0, L"InProcHostWindow", L"host", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0,
                             1000, 600, nullptr, nullptr, nullptr, nullptr);
    EXPECT_NE(m_hwnd, nullptr);
}

// The callback goes first because it carries this object as its user value. The first pump handles
// messages still queued while the window exists, the second what its destruction leaves behind.
InProcHost::~InProcHost() {
    if (auto reg = DESK_EXPORT(m_tree, ZV_RegNotifyCallBack)) reg(nullptr, nullptr);
    Pump();
    if (m_hwnd) DestroyWindow(m_hwnd);
    Pump();
}

int InProcHost::Init(int mode) {
    const int rc = DESK_EXPORT(m_tree, ZV_Init)(mode);
    DESK_EXPORT(m_tree, ZV_RegNotifyCallBack)(&InProcHost::OnNotice, this);
    return rc;
}

void InProcHost::Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        // A message the library takes here must not be dispatched as well, or it would be handled
        // twice.
        if (m_preTranslate && m_preTranslate(&msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

bool InProcHost::PumpUntil(const std::function<bool()>& pred, int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        Pump();
        if (pred()) return true;
        // One more look at the deadline catches a condition that came true since the last check.
        if (std::chrono::steady_clock::now() >= until) return pred();
        std::unique_lock<std::mutex> lock(m_lock);
        // A notification ends this wait early; window messages and other state do not signal
        // m_wake, so the wait is capped at 5 ms. The lock is taken only after pred has run,
        // because pred may call Count or Notices, which lock the same mutex.
        m_wake.wait_for(lock, std::chrono::milliseconds(5));
    }
}

bool InProcHost::PumpUntil(const std::function<bool()>& pred, int ms, long long& longestPass) {
    const auto start = std::chrono::steady_clock::now();
    // What ended the wait is the answer: a condition that held for a moment is not looked at again.
    for (;;) {
        if (pred()) return true;
        if (MsSince(start) >= ms) return false;
        const auto pass = std::chrono::steady_clock::now();
        Pump();
        // Only the pump is timed, so neither pred nor the sleep adds to the longest pass.
        longestPass = std::max(longestPass, MsSince(pass));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void InProcHost::PumpFor(int ms) {
    PumpUntil([] { return false; }, ms);
}

void InProcHost::SetHandler(std::function<void(const HostNotice&)> handler) {
    std::lock_guard<std::mutex> guard(m_lock);
    // Shared ownership lets a notification already running the old handler finish with it after a
    // replacement. An empty function becomes a null pointer, which OnNotice skips.
    m_handler =
        handler ? std::make_shared<std::function<void(const HostNotice&)>>(std::move(handler)) : nullptr;
}

std::vector<HostNotice> InProcHost::Notices() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_notices;
}

int InProcHost::Count(const std::string& action) {
    std::lock_guard<std::mutex> guard(m_lock);
    int n = 0;
    for (const HostNotice& notice : m_notices) n += notice.action == action;
    return n;
}

std::string InProcHost::Actions() {
    std::lock_guard<std::mutex> guard(m_lock);
    std::string out;
    for (const HostNotice& notice : m_notices) out += (out.empty() ? "" : " ") + notice.action;
    return out;
}

// Take before from Count ahead of the action that triggers the notification: with 2 already
// received, passing 2 waits for the third.
bool InProcHost::WaitNotice(const std::string& action, int ms, int before) {
    return PumpUntil([&] { return Count(action) > before; }, ms);
}

void InProcHost::Click(int x, int y) {
    POINT p{x, y};
    ClientToScreen(m_hwnd, &p);
    ZVGui_InjectMouseMove(p.x, p.y);
    ZVGui_InjectClick(p.x, p.y);
    Pump();
}

void InProcHost::DoubleClick(int x, int y) {
    POINT p{x, y};
    ClientToScreen(m_hwnd, &p);
    ZVGui_InjectMouseMove(p.x, p.y);
    ZVGui_InjectClick(p.x, p.y);
    // No pump runs between the two clicks, so they are queued back to back.
    ZVGui_InjectClick(p.x, p.y);
    Pump();
}

// The counter covers all live windows, so the result is right only while exactly one host window
// exists.
int InProcHost::LibraryWindows() {
    ZVGuiCounters counters{};
    ZVGui_GetCounters(&counters);
    return counters.liveWindows - 1;  // the host's own
}

int InProcHost::Threads() {
    return zvtest::ThreadCount();
}

void InProcHost::OnNotice(const char* json, void* user) {
    auto* self = static_cast<InProcHost*>(user);
    if (!self || !json) return;
    HostNotice notice{NoticeAction(json), json, std::this_thread::get_id()};
    std::shared_ptr<std::function<void(const HostNotice&)>> handler;
    {
        std::lock_guard<std::mutex> guard(self->m_lock);
        self->m_notices.push_back(notice);
        handler = self->m_handler;
    }
    self->m_wake.notify_all();
    // Called with the mutex released, so the handler can use Notices, Count or the pump without
    // locking against itself. The notice is already stored, so those calls include it.
    if (handler) (*handler)(notice);
}

HostWatchdog::HostWatchdog(std::string what, int ms) {
    m_thread = std::thread([this, what = std::move(what), ms] {
        std::unique_lock<std::mutex> lock(m_lock);
        // The predicate covers both a spurious wake and a watchdog disarmed before this thread
        // began to wait.
        if (!m_wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_bDone; })) {
            fprintf(stderr, "watchdog: %s did not end within %d ms\n", what.c_str(), ms);
            fflush(stderr);
            abort();
        }
    });
}

HostWatchdog::~HostWatchdog() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Set under the lock so the change cannot fall between the thread's check and its sleep,
        // where the wake would be lost.
        m_bDone = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

// One body object is shared by all the threads, so it must bear concurrent calls. The loop looks
// at m_stop only between calls; a long body has to watch its stop argument itself.
HostThreadLoops::HostThreadLoops(int count, Body body) : m_body(std::move(body)) {
    for (int t = 0; t < count; ++t)
        m_threads.emplace_back([this, t] {
            while (!m_stop) m_body(t, m_stop);
            // Counted after the last body call, so a full count means no thread still needs the
            // GUI thread.
            ++m_left;
        });
}

// Meant for one call per object: the thread list is emptied afterwards, while m_left keeps its
// count. The joins wait for every thread even when ms has passed.
bool HostThreadLoops::Stop(InProcHost& host, int ms) {
    m_stop = true;
    const int count = static_cast<int>(m_threads.size());
    const bool left = host.PumpUntil([&] { return m_left.load() == count; }, ms);
    for (std::thread& t : m_threads) t.join();
    m_threads.clear();
    return left;
}

HostThreadLoops::~HostThreadLoops() {
    m_stop = true;
    for (std::thread& t : m_threads) t.join();
}

// Take this baseline before the run under test and pass it to ExpectLibraryGone as threads.
int ThreadsAfterAFirstStart(DeskTree& tree) {
    EXPECT_EQ(DESK_EXPORT(tree, ZV_Init)(0), 1);
    EXPECT_EQ(DESK_EXPORT(tree, ZV_UnInit)(), 0);
    return zvtest::ThreadCount();
}

void ExpectLibraryGone(InProcHost& host, int ms, int threads) {
    EXPECT_TRUE(host.PumpUntil([] { return InProcHost::LibraryWindows() == 0; }, ms))
        << InProcHost::LibraryWindows() << " windows left";
    if (threads < 0) return;
    // The count must match exactly, so ending below the baseline fails too. This wait has its own
    // ms, which makes the whole call last up to about twice that.
    EXPECT_TRUE(host.PumpUntil([&] { return zvtest::ThreadCount() == threads; }, ms))
        << zvtest::ThreadCount() << " threads, " << threads << " before";
}

// The wall's services of the simulator's wall come online (master 6, slave 11, decoder of screen 1).
constexpr const char* kWallOnline = "wallstate master 6 1\nwallstate slave 11 1\nwallstate decoder 101 1\n";

// The library up and logged in to the simulator sim (on port), with a live window of 16 panes
// (live) and the wall dialog (wall), whose wall table has come; with take the host holds wall 6.
void OpenWall(DeskTree& tree, InProcHost& host, zvtest::ChildProcess& sim, int port, bool take, int& live,
              int& wall) {
    ASSERT_EQ(host.Init(), 1);
    ASSERT_EQ(DESK_EXPORT(tree, ZV_Login)("127.0.0.1", port, "admin", "pw", 0), 0);
    live = DESK_EXPORT(tree, ZV_Live_InitMonitorWnd)(host.Window(), 4, 16);
    ASSERT_GT(live, 0);
    ASSERT_EQ(DESK_EXPORT(tree, ZV_Live_OnSize)(live, 800, 600), 0);
    wall = DESK_EXPORT(tree, ZV_Matrix_InitMainWnd)(host.Window());
    ASSERT_GE(wall, 0);
    sim.WriteStdin(kWallOnline);
    auto list = DESK_EXPORT(tree, ZV_Matrix_GetMatrixInfoList);
    ASSERT_TRUE(host.PumpUntil(
        [&] {
            // Asked again on every round, since the simulator takes in the lines written above in
            // its own time. The answer arrives as a notification, and only the newest one is
            // examined, so an earlier list without wall 6 does not count.
            list();
            const std::vector<HostNotice> seen = host.Notices();
            return !seen.empty() && seen.back().json.find("\"nVMSID\":6") != std::string::npos;
        },
        30000));
    if (take) ASSERT_EQ(DESK_EXPORT(tree, ZV_Matrix_GetMatrixCtrlRight)(wall, 6), 0);
}

bool TimedPump::Until(const std::function<bool()>& done, int ms) {
    return host.PumpUntil(done, ms, longest);
}

int AnswerFrom(InProcHost& host, bool fromHostThread, const std::function<int()>& call, int ms) {
    if (!fromHostThread) return call();
    // The start value marks "no answer yet", so call must not return -12345 itself. After a
    // timeout the join still waits for call to end.
    std::atomic<int> answer{-12345};
    std::thread caller([&] { answer = call(); });
    EXPECT_TRUE(host.PumpUntil([&] { return answer.load() != -12345; }, ms));
    caller.join();
    return answer.load();
}

bool RequestUntilTheRelayHoldsAStream(TimedPump& pump, int relayPort, std::thread& caller,
                                      std::atomic<int>& answer, const std::function<int()>& request, int ms) {
    // Streams already open are the baseline; only a count above it is taken as the new one.
    const int streams = StreamsTo(relayPort);
    std::atomic<bool> held{false}, stop{false};
    std::thread watcher([&] {
        while (!stop.load() && !held.load()) {
            if (StreamsTo(relayPort) > streams) held = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    const auto start = std::chrono::steady_clock::now();
    while (MsSince(start) < ms) {
        // Here -1 means unanswered, so a request that returns -1 is waited on until ms or a
        // stream. The thread writes to answer by reference, so answer must outlive caller.
        answer = -1;
        caller = std::thread([&answer, request] { answer = request(); });
        pump.Until([&] { return answer.load() != -1 || held.load(); }, ms);
        // Leaves caller running, as its request may still be waiting; the owner of caller joins it
        // later.
        if (held.load()) break;
        caller.join();
    }
    stop = true;
    watcher.join();
    return held.load();
}

std::string ServerLibraryFolder(const DeskTree& tree) {
    // RTLD_NOLOAD loads nothing: it gives a handle only when the library is already in the
    // process.
    void* lib = dlopen("libZVServerSDK.so", RTLD_LAZY | RTLD_NOLOAD);
    if (!lib) return tree.Folder();
    Dl_info info{};
    const bool found = dladdr(dlsym(lib, "VODSInit"), &info) && info.dli_fname;
    dlclose(lib);
    if (!found) return tree.Folder();
    const std::string path = info.dli_fname;
    // Keeps the trailing slash: "/a/b/lib.so" gives "/a/b/". A path without a slash gives an empty
    // string, as npos + 1 wraps to 0.
    return path.substr(0, path.rfind('/') + 1);
}
