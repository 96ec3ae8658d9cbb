// Hosts with more than one thread: exports called from host threads while the GUI thread starts
// and ends the library, hosts with a second UI thread that forward notices to it with
// SendMessage, and callbacks of exports that send to the host's GUI thread while it shuts down.
#include <dirent.h>
#include <elf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "DeskTree.h"
#include "InProcHost.h"
#include "MonideskError.h"
#include "VmsclientError.h"
#include "ZVLiveMoudle/CircleGroup/CircleResource.h"
#include "zv_test_support.h"
#include "ZVGuiDriver.h"

namespace {

constexpr int kThreadsBoundMs = 30000;

// The functions that the shared object exports, read from its dynamic symbol table.
std::vector<std::string> ExportedFunctions(const std::string& path) {
    const std::string image = zvtest::ReadFile(path);
    std::vector<std::string> names;
    if (image.size() < sizeof(Elf64_Ehdr)) return names;
    Elf64_Ehdr eh;
    memcpy(&eh, image.data(), sizeof eh);
    if (memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64) return names;
    auto section = [&](size_t i) {
        Elf64_Shdr sh{};
        const size_t at = eh.e_shoff + i * eh.e_shentsize;
        if (at + sizeof sh <= image.size()) memcpy(&sh, image.data() + at, sizeof sh);
        return sh;
    };
    for (size_t i = 0; i < eh.e_shnum; ++i) {
        const Elf64_Shdr sym = section(i);
        if (sym.sh_type != SHT_DYNSYM) continue;
        const Elf64_Shdr str = section(sym.sh_link);
        for (size_t at = sym.sh_offset; at + sizeof(Elf64_Sym) <= sym.sh_offset + sym.sh_size;
             at += sizeof(Elf64_Sym)) {
            Elf64_Sym s;
            memcpy(&s, image.data() + at, sizeof s);
            if (s.st_shndx == SHN_UNDEF || ELF64_ST_TYPE(s.st_info) != STT_FUNC ||
                ELF64_ST_BIND(s.st_info) == STB_LOCAL || str.sh_offset + s.st_name >= image.size())
                continue;
            names.emplace_back(image.c_str() + str.sh_offset + s.st_name);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Every export of the library from four host threads, with zero and null arguments, while the
// GUI thread starts the library, opens a live window and ends it again, over and over. Each call
// answers (a code, or nothing for a void export) and none touches what a shutdown frees.
TEST(MonideskHostThreads, EveryExportCalledFromHostThreadsDuringShutdownsIsSafe) {
    DeskTree tree;
    InProcHost host(tree);
    const std::vector<std::string> names = ExportedFunctions(tree.Folder() + "libMonidesk.so");
    // The host's list is a floor: every export the host knows is walked.
    for (const std::string& known : HostExportNames())
        ASSERT_TRUE(std::binary_search(names.begin(), names.end(), known)) << known << " is not exported";

    // The host's GUI thread starts the library: a start-up elsewhere would make that thread the GUI
    // thread. Calls whose arguments are not plain words have a typed form.
    using Call = std::function<void()>;
    std::vector<std::pair<std::string, Call>> calls;
    for (const std::string& name : names) {
        if (name == "ZV_Init") continue;
        if (name == "ZV_DeleteLocalRecordFileRecord") {
            // A path the index does not hold reaches the refusal's trace.
            auto typed = DESK_EXPORT(tree, ZV_DeleteLocalRecordFileRecord);
            calls.emplace_back(name, [typed] { typed("/nonexistent/not-a-recording.qrf"); });
            continue;
        }
        if (name == "ZV_Clarifix_Ex") {
            auto typed = DESK_EXPORT(tree, ZV_Clarifix_Ex);
            calls.emplace_back(name, [typed] { typed(nullptr, nullptr, 0, 0, 0, 0, JYR_IET_PARAM{}); });
            continue;
        }
        using Words = intptr_t (*)(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                                   intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t);
        auto words = tree.Get<std::remove_pointer_t<Words>>(name.c_str());
        ASSERT_NE(words, nullptr) << name;
        calls.emplace_back(name, [words] { words(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0); });
    }

    auto open = DESK_EXPORT(tree, ZV_Live_InitMonitorWnd);
    auto size = DESK_EXPORT(tree, ZV_Live_OnSize);
    auto uninit = DESK_EXPORT(tree, ZV_UnInit);
    std::atomic<long long> made{0};
    std::vector<std::mt19937> randoms;
    for (int t = 0; t < 4; ++t) randoms.emplace_back(1234 + t);
    std::vector<std::vector<size_t>> orders(4, std::vector<size_t>(calls.size()));
    for (std::vector<size_t>& order : orders)
        for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    HostThreadLoops loops(4, [&](int t, const std::atomic<bool>& stop) {
        std::shuffle(orders[t].begin(), orders[t].end(), randoms[t]);
        for (size_t i : orders[t]) {
            if (stop) break;
            calls[i].second();
            ++made;
        }
    });
    {
        HostWatchdog watchdog("the cycles", kThreadsBoundMs * 4);
        for (int cycle = 0; cycle < 12; ++cycle) {
            const int rc = host.Init();
            EXPECT_TRUE(rc == 0 || rc == 1) << rc;
            const int id = open(host.Window(), 4, 16);
            if (id > 0) size(id, 1000, 600);
            host.PumpFor(30);
            uninit();
            host.PumpFor(10);
        }
        EXPECT_TRUE(loops.Stop(host, kThreadsBoundMs));
    }
    EXPECT_GT(made.load(), static_cast<long long>(calls.size()));
    ExpectLibraryGone(host, kThreadsBoundMs);
}

// Shutdowns and clean-ups asked from host threads while the GUI thread starts and ends the library
// over and over, a live window open each time: whichever of them ends the library, its windows
// are gone once the GUI thread's shutdown has returned and it has pumped. One that saw the library
// not up yet and found it up a moment later ended it on its own thread, where the library's windows
// cannot be destroyed: they stayed for ever.
TEST(MonideskHostThreads, ShutdownsFromHostThreadsRacingAStartUpLeaveNoWindow) {
    DeskTree tree;
    InProcHost host(tree);
    auto open = DESK_EXPORT(tree, ZV_Live_InitMonitorWnd);
    auto uninit = DESK_EXPORT(tree, ZV_UnInit);
    auto cleanup = DESK_EXPORT(tree, ZV_CleanUp);
    HostThreadLoops loops(4, [&](int t, const std::atomic<bool>&) { t % 2 ? cleanup() : uninit(); });
    int stayed = 0;
    {
        HostWatchdog watchdog("the cycles", kThreadsBoundMs * 4);
        // The sanitizers' builds take several times longer a cycle: they run fewer.
        const auto start = std::chrono::steady_clock::now();
        for (int cycle = 0; cycle < 120 && stayed == 0 && MsSince(start) < 20000; ++cycle) {
            const int rc = host.Init();
            EXPECT_TRUE(rc == 0 || rc == 1) << rc;
            open(host.Window(), 4, 4);
            host.Pump();
            uninit();
            if (!host.PumpUntil([] { return InProcHost::LibraryWindows() == 0; }, 2000))
                stayed = InProcHost::LibraryWindows();
        }
        EXPECT_TRUE(loops.Stop(host, kThreadsBoundMs));
    }
    EXPECT_EQ(stayed, 0) << "windows left after a shutdown";
    ExpectLibraryGone(host, kThreadsBoundMs);
}

// Exports that trace from host threads while the GUI thread starts and ends the library over and
// over: the shutdown deletes the log object, and a trace racing it must not write into it.
TEST(MonideskHostThreads, TracesFromHostThreadsDuringShutdownsAreSafe) {
    DeskTree tree;
    InProcHost host(tree);
    auto remove = DESK_EXPORT(tree, ZV_DeleteLocalRecordFileRecord);
    auto uninit = DESK_EXPORT(tree, ZV_UnInit);
    // Not in the index: refused, with a trace.
    HostThreadLoops loops(4, [&](int, const std::atomic<bool>&) { remove("/nonexistent/not-a-recording.qrf"); });
    {
        HostWatchdog watchdog("the cycles", kThreadsBoundMs * 4);
        // The sanitizers' builds take several times longer a cycle: they run fewer.
        const auto start = std::chrono::steady_clock::now();
        for (int cycle = 0; cycle < 60 && MsSince(start) < 40000; ++cycle) {
            const int rc = host.Init();
            EXPECT_TRUE(rc == 0 || rc == 1) << rc;
            host.PumpFor(5);
            EXPECT_EQ(uninit(), MD_OK);
        }
        EXPECT_TRUE(loops.Stop(host, kThreadsBoundMs));
    }
}

// The host's input relays called from host threads while the GUI thread starts the library, opens
// a live window and ends it, over and over: neither reads what the shutdown frees.
TEST(MonideskHostThreads, InputRelaysFromHostThreadsDuringShutdownsAreSafe) {
    DeskTree tree;
    InProcHost host(tree);
    auto mouse = DESK_EXPORT(tree, ZV_MouseMsgNotify);
    auto filter = DESK_EXPORT(tree, ZV_Live_PreTranslateMessage);
    auto open = DESK_EXPORT(tree, ZV_Live_InitMonitorWnd);
    auto uninit = DESK_EXPORT(tree, ZV_UnInit);
    auto mouseMove = [&] {
        MSG msg{};
        msg.hwnd = host.Window();
        msg.message = WM_MOUSEMOVE;
        filter(&msg);
    };
    struct Row {
        const char* name;
        std::function<void()> call;
    } rows[] = {{"ZV_MouseMsgNotify", [&] { mouse(0, 0, 0); }}, {"ZV_Live_PreTranslateMessage", mouseMove}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        HostThreadLoops loops(3, [&](int, const std::atomic<bool>&) { row.call(); });
        {
            // A hang detector: twenty start-ups under the sanitizers on loaded cores take their time.
            HostWatchdog watchdog(row.name, kThreadsBoundMs * 4);
            for (int cycle = 0; cycle < 20; ++cycle) {
                EXPECT_EQ(host.Init(), 1);
                EXPECT_GT(open(host.Window(), 4, 16), 0);
                host.Pump();
                EXPECT_EQ(uninit(), 0);
            }
            EXPECT_TRUE(loops.Stop(host, kThreadsBoundMs));
        }
    }
}

// A host with a second UI thread: that thread calls an export that is handed to the GUI thread,
// and the host's handler forwards the notices the export sends there ("StopVideo" of the panes'
// teardown) to a window of the second thread with SendMessage. The export waits serving what is
// sent to its thread: the forwarded notices arrive there, and the export answers. An export that
// the second thread's window calls inside such a notice is served during the send, at once.
TEST(MonideskHostThreads, ASecondUiThreadIsServedTheNoticesForwardedToItWhileItsCallRuns) {
    DeskTree tree;
    InProcHost host(tree);
    auto open = DESK_EXPORT(tree, ZV_Live_InitMonitorWnd);
    auto destroy = DESK_EXPORT(tree, ZV_Live_DestoryMonitorWnd);
    auto size = DESK_EXPORT(tree, ZV_Live_OnSize);
    auto uninit = DESK_EXPORT(tree, ZV_UnInit);
    static std::atomic<int> served{0};
    static std::atomic<bool> servedOnOwnThread{true};
    static thread_local bool isSecondUi = false;
    // What the second thread's window calls inside a forwarded notice, and what those calls answered.
    static std::function<int()> inner;
    static std::mutex innerLock;
    static std::vector<int> innerAnswers;
    WNDCLASSW wc{};
    wc.lpfnWndProc = [](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        if (message != WM_APP + 7) return DefWindowProcW(hwnd, message, wParam, lParam);
        if (!isSecondUi) servedOnOwnThread = false;
        ++served;
        if (inner) {
            const int answer = inner();
            std::lock_guard<std::mutex> guard(innerLock);
            innerAnswers.push_back(answer);
        }
        return 1;
    };
    wc.lpszClassName = L"SecondUiWindow";
    RegisterClassW(&wc);
    struct Row {
        const char* name;
        std::function<int(int id)> call;
        std::function<int()> inner;  // called by the second thread's window inside each notice
    };
    std::atomic<int> otherId{0};
    const Row rows[] = {
        {"destroy", [&](int id) { return destroy(id); }, nullptr},
        {"destroy, a window export inside", [&](int id) { return destroy(id); },
         [&] { return size(otherId.load(), 640, 480); }},
        {"destroy, a shutdown inside", [&](int id) { return destroy(id); }, [&] { return uninit(); }},
        {"uninit, a window export inside", [&](int) { return uninit(); },
         [&] { return size(otherId.load(), 640, 480); }},
        {"uninit, a shutdown inside", [&](int) { return uninit(); }, [&] { return uninit(); }},
        {"uninit", [&](int) { return uninit(); }, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(host.Init(), 1);
        const int id = open(host.Window(), 4, 4);
        ASSERT_GT(id, 0);
        otherId = open(host.Window(), 4, 4);
        ASSERT_GT(otherId.load(), 0);
        host.Pump();
        served = 0;
        inner = row.inner;
        innerAnswers.clear();
        std::atomic<HWND> second{nullptr};
        std::atomic<int> result{-1};
        std::atomic<bool> go{false};
        std::thread ui([&] {
            isSecondUi = true;
            HWND own = CreateWindowExW(0, L"SecondUiWindow", L"second", WS_POPUP, 0, 0, 10, 10, nullptr,
                                       nullptr, nullptr, nullptr);
            second = own;
            while (!go) std::this_thread::yield();
            result = row.call(id);
            DestroyWindow(own);
        });
        ASSERT_TRUE(host.PumpUntil([&] { return second.load() != nullptr; }, kThreadsBoundMs));
        std::atomic<int> forwarded{0};
        host.SetHandler([&](const HostNotice& n) {
            if (n.action != "StopVideo" || n.thread != host.GuiThread()) return;
            if (SendMessageW(second.load(), WM_APP + 7, 0, 0) == 1) ++forwarded;
        });
        {
            HostWatchdog watchdog(row.name, kThreadsBoundMs);
            go = true;
            EXPECT_TRUE(host.PumpUntil([&] { return result.load() != -1; }, kThreadsBoundMs));
            ui.join();
        }
        host.SetHandler(nullptr);
        inner = nullptr;
        EXPECT_EQ(result.load(), 0);
        EXPECT_GT(forwarded.load(), 0) << host.Actions();
        EXPECT_EQ(served.load(), forwarded.load());
        EXPECT_TRUE(servedOnOwnThread.load());
        // Each inner call was served during the send that carried its notice, not left to time out.
        for (int answer : innerAnswers) EXPECT_NE(answer, MD_GUI_THREAD_BUSY);
        if (row.inner) EXPECT_FALSE(innerAnswers.empty());
    }
    ExpectLibraryGone(host, kThreadsBoundMs);
}

// A worker's export whose callback sends to the host's GUI thread while the GUI thread ends the
// library: the shutdown serves the send, the export returns and the shutdown ends well within
// its wait for other threads' exports.
TEST(MonideskHostThreads, AShutdownServesACallbackOfAnotherThreadsExportThatSendsToTheGuiThread) {
    DeskTree tree;
    InProcHost host(tree);
    ASSERT_EQ(host.Init(), 1);
    auto tree_info = DESK_EXPORT(tree, ZV_GetTreeNodeInfo);
    auto uninit = DESK_EXPORT(tree, ZV_UnInit);
    struct Context {
        HWND target;
        std::atomic<bool> inside{false};
        std::atomic<bool> sent{false};
    } context;
    context.target = host.Window();
    std::atomic<int> answered{-1};
    std::thread worker([&] {
        answered = tree_info(
            0,
            [](const char*, int, void* user) {
                auto* c = static_cast<Context*>(user);
                c->inside = true;
                SendMessageW(c->target, WM_APP + 9, 0, 0);
                c->sent = true;
            },
            &context);
    });
    // The GUI thread does not pump until the callback waits for it.
    const auto start = std::chrono::steady_clock::now();
    while (!context.inside && MsSince(start) < kThreadsBoundMs) std::this_thread::yield();
    ASSERT_TRUE(context.inside.load());
    int rc;
    long long ms;
    {
        HostWatchdog watchdog("the shutdown", kThreadsBoundMs);
        const auto begin = std::chrono::steady_clock::now();
        rc = uninit();
        ms = MsSince(begin);
        EXPECT_TRUE(host.PumpUntil([&] { return answered.load() != -1; }, kThreadsBoundMs));
        worker.join();
    }
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(context.sent.load());
    EXPECT_EQ(answered.load(), 0);
    EXPECT_LT(ms, 5000) << "the shutdown waited for the send it did not serve";
    EXPECT_EQ(uninit(), MD_NOT_INITIALISED);
}

// A shutdown or clean-up asked from another thread that a shutdown on the GUI thread overtakes
// before the GUI thread took it answers 0, as one asked while a shutdown runs does.
TEST(MonideskHostThreads, AShutdownFromAnotherThreadThatAShutdownOvertakesAnswersZero) {
    DeskTree tree;
    InProcHost host(tree);
    auto uninit = DESK_EXPORT(tree, ZV_UnInit);
    auto cleanup = DESK_EXPORT(tree, ZV_CleanUp);
    for (const bool clean : {false, true}) {
        SCOPED_TRACE(clean ? "clean-up" : "shutdown");
        ASSERT_EQ(host.Init(), 1);
        host.PumpFor(50);
        std::atomic<int> answer{-1};
        std::thread other([&] { answer = clean ? cleanup() : uninit(); });
        // The handed-over call reaches the GUI thread's queue; the GUI thread ends the library first.
        MSG msg;
        const auto start = std::chrono::steady_clock::now();
        while (!PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE) && MsSince(start) < kThreadsBoundMs)
            std::this_thread::yield();
        {
            HostWatchdog watchdog("the shutdown", kThreadsBoundMs);
            EXPECT_EQ(uninit(), 0);
            EXPECT_TRUE(host.PumpUntil([&] { return answer.load() != -1; }, kThreadsBoundMs));
            other.join();
        }
        EXPECT_EQ(answer.load(), 0);
        EXPECT_EQ(uninit(), MD_NOT_INITIALISED);
    }
}

// Two host threads end the library at once, both handed over before the GUI thread pumps: the
// one taken second finds the library ended by the first (or ending) and answers 0 as well.
TEST(MonideskHostThreads, TwoShutdownsHandedOverAtOnceBothAnswerZero) {
    DeskTree tree;
    InProcHost host(tree);
    auto uninit = DESK_EXPORT(tree, ZV_UnInit);
    auto cleanup = DESK_EXPORT(tree, ZV_CleanUp);
    struct Row {
        const char* name;
        bool firstCleans, secondCleans;
    } rows[] = {{"shutdown, shutdown", false, false},
                {"shutdown, clean-up", false, true},
                {"clean-up, clean-up", true, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(host.Init(), 1);
        ASSERT_GT(DESK_EXPORT(tree, ZV_Live_InitMonitorWnd)(host.Window(), 4, 16), 0);
        host.Pump();
        std::atomic<int> first{-1}, second{-1};
        std::thread a([&] { first = row.firstCleans ? cleanup() : uninit(); });
        MSG msg;
        const auto start = std::chrono::steady_clock::now();
        while (!PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE) && MsSince(start) < kThreadsBoundMs)
            std::this_thread::yield();
        std::thread b([&] { second = row.secondCleans ? cleanup() : uninit(); });
        // The second call joins the first in the queue; both wait far longer than this to be taken.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        {
            HostWatchdog watchdog(row.name, kThreadsBoundMs);
            EXPECT_TRUE(host.PumpUntil([&] { return first.load() != -1 && second.load() != -1; }, kThreadsBoundMs));
            a.join();
            b.join();
        }
        EXPECT_EQ(first.load(), 0);
        EXPECT_EQ(second.load(), 0);
        uninit();
        ExpectLibraryGone(host, kThreadsBoundMs);
    }
}

// A host thread ends the library over and over while the GUI thread starts it: a shutdown asked
// while the start-up runs ends nothing, so it answers that the library is not up, never 0.
TEST(MonideskHostThreads, AShutdownDuringTheFirstStartUpAnswersNotInitialised) {
    DeskTree tree;
    InProcHost host(tree);
    auto uninit = DESK_EXPORT(tree, ZV_UnInit);
    for (int cycle = 0; cycle < 5; ++cycle) {
        SCOPED_TRACE(cycle);
        std::atomic<bool> go{false}, started{false};
        std::atomic<int> zeroBeforeUp{0}, other{0};
        std::thread asker([&] {
            while (!go) std::this_thread::yield();
            while (!started) {
                const int rc = uninit();
                // Answered before the start-up returned: it cannot have ended the library.
                if (rc == MD_OK && !started) ++zeroBeforeUp;
                else if (rc != MD_OK && rc != MD_NOT_INITIALISED) ++other;
            }
        });
        go = true;
        int initAnswer;
        {
            HostWatchdog watchdog("the start-up", kThreadsBoundMs);
            initAnswer = host.Init();
            started = true;
            // A shutdown handed over after the start-up is served here.
            std::atomic<bool> joined{false};
            std::thread joiner([&] {
                asker.join();
                joined = true;
            });
            EXPECT_TRUE(host.PumpUntil([&] { return joined.load(); }, kThreadsBoundMs));
            joiner.join();
        }
        EXPECT_EQ(initAnswer, 1);
        EXPECT_EQ(zeroBeforeUp.load(), 0);
        EXPECT_EQ(other.load(), 0);
        uninit();
        ExpectLibraryGone(host, kThreadsBoundMs);
    }
}

// The wall's ocx id set from another thread while the GUI thread does not pump: 20015, and the
// wall's notices keep the ocx id they had.
TEST(MonideskHostThreads, AWallOcxParamTheGuiThreadDoesNotTakeChangesNothing) {
    DeskTree tree;
    InProcHost host(tree);
    ASSERT_EQ(host.Init(), 1);
    auto setOcx = DESK_EXPORT(tree, ZV_Matrix_SetOcxParam);
    auto list = DESK_EXPORT(tree, ZV_Matrix_GetMatrixInfoList);
    ASSERT_EQ(setOcx(1, "{\"ocxID\":\"first\"}"), MD_WND_NOT_FOUND) << "no wall window";
    std::atomic<int> answer{-1};
    {
        HostWatchdog watchdog("the call", kThreadsBoundMs);
        std::thread other([&] { answer = setOcx(1, "{\"ocxID\":\"later\"}"); });
        other.join();  // the GUI thread pumps nothing meanwhile
    }
    EXPECT_EQ(answer.load(), MD_GUI_THREAD_BUSY);
    host.PumpFor(100);
    const int before = host.Count("GetMatrixInfoList");
    ASSERT_EQ(list(), 0);
    ASSERT_TRUE(host.WaitNotice("GetMatrixInfoList", kThreadsBoundMs, before));
    const std::vector<HostNotice> notices = host.Notices();
    const std::string& last = notices.back().json;
    EXPECT_NE(last.find("\"first\""), std::string::npos) << last;
    EXPECT_EQ(last.find("later"), std::string::npos) << last;
    EXPECT_EQ(DESK_EXPORT(tree, ZV_UnInit)(), 0);
}

// A live window destroyed from inside its own "SelDisp" notice is quiet at once: hidden, closed to
// clicks and silent, while the handler opens its replacement and clicks it from a nested message
// loop of the host. Only the replacement answers, with its own ocx id.
TEST(MonideskReleasedWindows, ALiveWindowDestroyedInItsNoticeIsGoneAtOnceForItsReplacement) {
    DeskTree tree;
    InProcHost host(tree);
    ASSERT_EQ(host.Init(), 1);
    auto open = DESK_EXPORT(tree, ZV_Live_InitMonitorWnd);
    auto size = DESK_EXPORT(tree, ZV_Live_OnSize);
    auto setOcx = DESK_EXPORT(tree, ZV_Live_SetOcxParam);
    auto destroy = DESK_EXPORT(tree, ZV_Live_DestoryMonitorWnd);
    const int id = open(host.Window(), 4, 4);
    ASSERT_EQ(id, 101);
    ASSERT_EQ(size(id, 1000, 600), 0);
    ASSERT_EQ(setOcx(id, "{\"ocxID\":\"old\"}"), 0);
    host.Pump();
    const HWND oldPane = LivePaneAt(host.Window(), 250, 150);
    ASSERT_NE(oldPane, nullptr);
    std::atomic<int> calls{0}, destroyed{-1}, replacement{-1};
    std::atomic<bool> oldVisible{true};
    std::atomic<size_t> mark{0};
    host.SetHandler([&](const HostNotice& n) {
        if (n.action != "SelDisp" || calls++) return;
        destroyed = destroy(id);
        oldVisible = IsWindowVisible(oldPane) != FALSE;
        mark = host.Notices().size();
        const int next = open(host.Window(), 4, 4);
        replacement = next;
        size(next, 1000, 600);
        setOcx(next, "{\"ocxID\":\"new\"}");
        host.Click(750, 450);  // pumps: the host's nested loop
    });
    {
        HostWatchdog watchdog("the click", kThreadsBoundMs);
        host.Click(250, 150);
        host.PumpFor(100);
    }
    host.SetHandler(nullptr);
    EXPECT_EQ(destroyed.load(), 0);
    EXPECT_GT(replacement.load(), 0);
    EXPECT_FALSE(oldVisible.load()) << "the destroyed window was still shown inside the notice";
    const std::vector<HostNotice> notices = host.Notices();
    int fromNew = 0;
    for (size_t i = mark; i < notices.size(); ++i) {
        EXPECT_EQ(notices[i].json.find("\"old\""), std::string::npos) << notices[i].json;
        fromNew += notices[i].action == "SelDisp" && notices[i].json.find("\"new\"") != std::string::npos;
    }
    EXPECT_GE(fromNew, 1) << host.Actions();
    EXPECT_EQ(DESK_EXPORT(tree, ZV_UnInit)(), 0);
    EXPECT_EQ(InProcHost::LibraryWindows(), 0);
}

// A shutdown and a new start-up in one notice handler: the old session's windows are hidden when
// the shutdown answers, and the new session's host hears nothing of them.
TEST(MonideskReleasedWindows, AShutdownAndStartUpInOneNoticeLeaveTheNewSessionQuiet) {
    DeskTree tree;
    InProcHost host(tree);
    ASSERT_EQ(host.Init(), 1);
    auto open = DESK_EXPORT(tree, ZV_Live_InitMonitorWnd);
    auto size = DESK_EXPORT(tree, ZV_Live_OnSize);
    auto uninit = DESK_EXPORT(tree, ZV_UnInit);
    for (int i = 0; i < 2; ++i) {
        const int id = open(host.Window(), 4, 16);
        ASSERT_GT(id, 0);
        ASSERT_EQ(size(id, 1000, 600), 0);
    }
    host.Pump();
    const HWND pane = LivePaneAt(host.Window(), 250, 150);
    ASSERT_NE(pane, nullptr);
    std::atomic<int> calls{0}, ended{-1}, started{-1};
    std::atomic<bool> paneVisible{true};
    std::atomic<size_t> mark{0};
    host.SetHandler([&](const HostNotice& n) {
        if (n.action != "SelDisp" || calls++) return;
        ended = uninit();
        paneVisible = IsWindowVisible(pane) != FALSE;
        started = host.Init();
        mark = host.Notices().size();
        host.Click(750, 450);
    });
    {
        HostWatchdog watchdog("the click", kThreadsBoundMs);
        host.Click(250, 150);
        host.PumpFor(100);
    }
    host.SetHandler(nullptr);
    EXPECT_EQ(ended.load(), 0);
    EXPECT_EQ(started.load(), 1);
    EXPECT_FALSE(paneVisible.load()) << "the ended session's pane was still shown";
    const std::vector<HostNotice> notices = host.Notices();
    for (size_t i = mark; i < notices.size(); ++i)
        EXPECT_TRUE(notices[i].action != "SelDisp" && notices[i].action != "StopVideo") << notices[i].json;
    EXPECT_EQ(uninit(), 0);
    EXPECT_EQ(InProcHost::LibraryWindows(), 0);
}

// The tour editor (ZV_SetCircleGroupInfo, a modal dialog of the library) open over a live window
// when the host ends the library from inside it (a timer of the host firing in the dialog's loop):
// the shutdown answers 0 with the editor already hidden and closed to clicks, and ends it; the
// dialog's loop does not have to be closed by anyone else, and no window of the library is left.
TEST(MonideskReleasedWindows, AShutdownInsideTheLibrarysModalDialogEndsItAtOnce) {
    DeskTree tree;
    InProcHost host(tree);
    ASSERT_EQ(host.Init(), 1);
    const int id = DESK_EXPORT(tree, ZV_Live_InitMonitorWnd)(host.Window(), 4, 16);
    ASSERT_GT(id, 0);
    ASSERT_EQ(DESK_EXPORT(tree, ZV_Live_OnSize)(id, 1000, 600), 0);
    host.Pump();
    struct Inside {
        decltype(&ZV_UnInit) uninit;
        int ended = -1;
        bool visible = true, enabled = true;
        int modals = 0;
    } inside{DESK_EXPORT(tree, ZV_UnInit)};
    ZVGui_ClearModalLog();
    ZVGui_SetModalScript(
        [](const ZVGuiModalInfo* info, void* user) -> int {
            auto* in = static_cast<Inside*>(user);
            if (info->kind != ZVGUI_MODAL_DIALOG || in->modals++) return 0;
            in->ended = in->uninit();
            in->visible = IsWindowVisible(info->hwnd) != FALSE;
            in->enabled = IsWindowEnabled(info->hwnd) != FALSE;
            return 0;  // the person does nothing more
        },
        &inside);
    {
        HostWatchdog watchdog("the editor", kThreadsBoundMs);
        DESK_EXPORT(tree, ZV_SetCircleGroupInfo)();
    }
    ZVGui_SetModalScript(nullptr, nullptr);
    EXPECT_EQ(inside.ended, 0);
    EXPECT_FALSE(inside.visible) << "the editor was still shown when the shutdown returned";
    EXPECT_FALSE(inside.enabled) << "the editor still took clicks when the shutdown returned";
    ASSERT_GE(ZVGui_GetModalLogCount(), 1);
    ZVGuiModalRecord editor{};
    ASSERT_TRUE(ZVGui_GetModalLogEntry(0, &editor));
    EXPECT_FALSE(editor.forced) << "the editor was left open by the shutdown";
    ExpectLibraryGone(host, kThreadsBoundMs);
}

// The old window's ocx id in a notice text.
bool FromOld(const HostNotice& n) {
    return n.json.find("\"old\"") != std::string::npos;
}

// Opens a playback window at 1000 x 600 (ocx id "old") playing a 20 s file in pane 1 and a 1 s one
// in pane 2 that has ended, its finish notice due: its id in id.
void OpenPlaybackWithAnEndedFile(DeskTree& tree, InProcHost& host, int& id) {
    const std::string clip = tree.DataFolder() + "/clip.avi", shortClip = tree.DataFolder() + "/short.avi";
    ASSERT_TRUE(MakeClip(clip, 20, "mpeg4"));
    ASSERT_TRUE(MakeClip(shortClip, 1, "mpeg4"));
    ASSERT_EQ(host.Init(), 1);
    id = DESK_EXPORT(tree, ZV_Record_InitReplayWnd)(host.Window(), 4, 4);
    ASSERT_GT(id, 0);
    ASSERT_EQ(DESK_EXPORT(tree, ZV_Record_OnSize)(id, 1000, 600), 0);
    ASSERT_EQ(DESK_EXPORT(tree, ZV_Record_SetOcxParam)(id, "{\"ocxID\":\"old\"}"), 0);
    ASSERT_EQ(DESK_EXPORT(tree, ZV_Record_PlayLocalRecord)(id, clip.c_str(), 1), 0);
    ASSERT_EQ(DESK_EXPORT(tree, ZV_Record_PlayLocalRecord)(id, shortClip.c_str(), 2), 0);
    ASSERT_TRUE(host.PumpUntil([&] { return host.Count("FirstImageFrame") >= 2; }, kThreadsBoundMs))
        << host.Actions();
    ASSERT_TRUE(host.PumpUntil(
        [&] { return DESK_EXPORT(tree, ZV_Record_ReplayCtrl)(id, 0, 0, 0, 2) == VMS_NO_PLAYBACK; },
        kThreadsBoundMs));
}

// A playback window destroyed from inside its own "SelRecordDisp" notice, two local files playing
// in it: hidden and stopped when the destroy answers, while the handler opens its replacement
// where it stood and clicks it from a nested message loop of the host. Only the replacement
// answers; no notice names the old window's ocx id, and its files play on nowhere.
TEST(MonideskReleasedWindows, APlaybackWindowDestroyedInItsNoticeIsGoneAtOnce) {
    if (!zvtest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    DeskTree tree;
    InProcHost host(tree);
    int id = 0;
    OpenPlaybackWithAnEndedFile(tree, host, id);
    if (HasFatalFailure()) return;
    ASSERT_EQ(id, 201);
    auto open = DESK_EXPORT(tree, ZV_Record_InitReplayWnd);
    auto size = DESK_EXPORT(tree, ZV_Record_OnSize);
    auto setOcx = DESK_EXPORT(tree, ZV_Record_SetOcxParam);
    auto destroy = DESK_EXPORT(tree, ZV_Record_DestoryRecordWnd);
    const HWND oldPane = LivePaneAt(host.Window(), 250, 150);
    ASSERT_NE(oldPane, nullptr);
    std::atomic<int> calls{0}, destroyed{-1}, replacement{-1};
    std::atomic<bool> oldVisible{true}, oldEnabled{true};
    std::atomic<size_t> mark{0};
    host.SetHandler([&](const HostNotice& n) {
        if (n.action != "SelRecordDisp" || !FromOld(n) || calls++) return;
        destroyed = destroy(id);
        oldVisible = IsWindowVisible(oldPane) != FALSE;
        oldEnabled = IsWindowEnabled(GetParent(oldPane)) != FALSE;
        mark = host.Notices().size();
        const int next = open(host.Window(), 4, 4);
        replacement = next;
        size(next, 1000, 600);
        setOcx(next, "{\"ocxID\":\"new\"}");
        host.Click(750, 150);  // pumps: the host's nested loop
        host.Click(250, 450);
        // Past the time the short file's finish notice was due.
        host.PumpFor(2500);
    });
    {
        HostWatchdog watchdog("the click", kThreadsBoundMs);
        host.Click(250, 150);
        host.PumpFor(300);
    }
    host.SetHandler(nullptr);
    EXPECT_EQ(destroyed.load(), 0);
    EXPECT_GT(replacement.load(), 0);
    EXPECT_FALSE(oldVisible.load()) << "the destroyed window was still shown inside the notice";
    EXPECT_FALSE(oldEnabled.load()) << "the destroyed window still took clicks inside the notice";
    const std::vector<HostNotice> notices = host.Notices();
    int fromNew = 0;
    for (size_t i = mark; i < notices.size(); ++i) {
        EXPECT_FALSE(FromOld(notices[i])) << notices[i].json;
        fromNew +=
            notices[i].action == "SelRecordDisp" && notices[i].json.find("\"new\"") != std::string::npos;
    }
    EXPECT_GE(fromNew, 2) << host.Actions();
    EXPECT_EQ(DESK_EXPORT(tree, ZV_UnInit)(), 0);
    EXPECT_EQ(InProcHost::LibraryWindows(), 0);
}

// A shutdown and a new start-up in one notice of a playback window that plays: the old session's
// panes are hidden when the shutdown answers, and the new session's host hears nothing of them.
TEST(MonideskReleasedWindows, AShutdownAndStartUpInAPlaybackNoticeLeaveTheNewSessionQuiet) {
    if (!zvtest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    DeskTree tree;
    InProcHost host(tree);
    int id = 0;
    OpenPlaybackWithAnEndedFile(tree, host, id);
    if (HasFatalFailure()) return;
    auto uninit = DESK_EXPORT(tree, ZV_UnInit);
    const HWND pane = LivePaneAt(host.Window(), 250, 150);
    ASSERT_NE(pane, nullptr);
    std::atomic<int> calls{0}, ended{-1}, started{-1};
    std::atomic<bool> paneVisible{true};
    std::atomic<size_t> mark{0};
    host.SetHandler([&](const HostNotice& n) {
        if (n.action != "SelRecordDisp" || calls++) return;
        ended = uninit();
        paneVisible = IsWindowVisible(pane) != FALSE;
        started = host.Init();
        mark = host.Notices().size();
        host.Click(250, 150);
        host.DoubleClick(750, 150);
        host.PumpFor(2500);
    });
    {
        HostWatchdog watchdog("the click", kThreadsBoundMs);
        host.Click(250, 150);
        host.PumpFor(300);
    }
    host.SetHandler(nullptr);
    EXPECT_EQ(ended.load(), 0);
    EXPECT_EQ(started.load(), 1);
    EXPECT_FALSE(paneVisible.load()) << "the ended session's pane was still shown";
    const std::vector<HostNotice> notices = host.Notices();
    // The new session has no window: whatever comes is the old one's.
    for (size_t i = mark; i < notices.size(); ++i) ADD_FAILURE() << notices[i].json;
    EXPECT_EQ(uninit(), 0);
    EXPECT_EQ(InProcHost::LibraryWindows(), 0);
}

// A window released from inside a notice that an export on that very window sends before it
// returns: the export still holds the window, yet the release answers with it hidden and closed
// to clicks, and neither the clicks of the host's nested loop nor the rest of the export tell any
// host of it again. Released by its own destroy, or by a shutdown and a new start-up (whose host
// has no window, so hears nothing). A local file plays once per process: one row per test.
void ExpectQuietAfter(InProcHost& host, size_t mark, bool restart) {
    const std::vector<HostNotice> notices = host.Notices();
    for (size_t i = mark; i < notices.size(); ++i) {
        EXPECT_FALSE(restart) << "the new session heard: " << notices[i].json;
        EXPECT_FALSE(FromOld(notices[i])) << notices[i].json;
    }
}

// The export is a live window's focus change ("SelDisp") or a playback window's local play
// ("SelRecordDisp").
void ReleasedInExportNotice(bool playback, bool restart) {
    DeskTree tree;
    const std::string clip = tree.DataFolder() + "/clip.avi";
    if (playback) ASSERT_TRUE(MakeClip(clip, 20, "mpeg4"));
    InProcHost host(tree);
    ASSERT_EQ(host.Init(), 1);
    auto uninit = DESK_EXPORT(tree, ZV_UnInit);
    const int id = playback ? DESK_EXPORT(tree, ZV_Record_InitReplayWnd)(host.Window(), 4, 4)
                            : DESK_EXPORT(tree, ZV_Live_InitMonitorWnd)(host.Window(), 4, 4);
    ASSERT_GT(id, 0);
    const char* ocx = "{\"ocxID\":\"old\"}";
    ASSERT_EQ(playback ? DESK_EXPORT(tree, ZV_Record_OnSize)(id, 1000, 600)
                       : DESK_EXPORT(tree, ZV_Live_OnSize)(id, 1000, 600),
              0);
    ASSERT_EQ(playback ? DESK_EXPORT(tree, ZV_Record_SetOcxParam)(id, ocx)
                       : DESK_EXPORT(tree, ZV_Live_SetOcxParam)(id, ocx),
              0);
    auto destroy = [&] {
        return playback ? DESK_EXPORT(tree, ZV_Record_DestoryRecordWnd)(id)
                        : DESK_EXPORT(tree, ZV_Live_DestoryMonitorWnd)(id);
    };
    host.Pump();
    const HWND pane = LivePaneAt(host.Window(), 250, 150);
    ASSERT_NE(pane, nullptr);
    const HWND wnd = GetParent(pane);
    std::atomic<int> calls{0}, released{-1}, started{1};
    std::atomic<bool> visible{true}, enabled{true};
    std::atomic<size_t> mark{0};
    const std::string notice = playback ? "SelRecordDisp" : "SelDisp";
    host.SetHandler([&](const HostNotice& n) {
        if (n.action != notice || !FromOld(n) || calls++) return;
        released = restart ? uninit() : destroy();
        visible = IsWindowVisible(pane) != FALSE;
        enabled = IsWindowEnabled(wnd) != FALSE;
        if (restart) started = host.Init();
        mark = host.Notices().size();
        host.Click(250, 150);  // pumps: the host's nested loop
        host.DoubleClick(750, playback ? 150 : 450);
        // For a playback, long enough for a first frame of the file, had it been opened.
        host.PumpFor(playback ? 1500 : 300);
    });
    int answer = MD_OK;
    {
        HostWatchdog watchdog(playback ? "the play" : "the focus", kThreadsBoundMs);
        if (playback)
            DESK_EXPORT(tree, ZV_Record_PlayLocalRecord)(id, clip.c_str(), 1);
        else
            answer = DESK_EXPORT(tree, ZV_Live_SetLiveDispFocus)(id, 2);
        host.PumpFor(playback ? 1000 : 300);
    }
    host.SetHandler(nullptr);
    EXPECT_GE(calls.load(), 1) << host.Actions();
    EXPECT_EQ(answer, MD_OK);
    EXPECT_EQ(released.load(), 0);
    EXPECT_EQ(started.load(), 1);
    EXPECT_FALSE(visible.load()) << "the released window was still shown inside the notice";
    EXPECT_FALSE(enabled.load()) << "the released window still took clicks inside the notice";
    ExpectQuietAfter(host, mark, restart);
    EXPECT_EQ(uninit(), 0);
    EXPECT_EQ(InProcHost::LibraryWindows(), 0);
}

TEST(MonideskReleasedWindows, ALiveWindowDestroyedInTheFocusNoticeOfAnExportIsGoneAtOnce) {
    ReleasedInExportNotice(false, false);
}

TEST(MonideskReleasedWindows, AShutdownAndStartUpInTheFocusNoticeOfAnExportLeaveTheNewSessionQuiet) {
    ReleasedInExportNotice(false, true);
}

TEST(MonideskReleasedWindows, APlaybackWindowDestroyedInTheNoticeOfItsLocalPlayIsGoneAtOnce) {
    if (!zvtest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    ReleasedInExportNotice(true, false);
}

TEST(MonideskReleasedWindows, AShutdownAndStartUpInTheNoticeOfALocalPlayLeaveTheNewSessionQuiet) {
    if (!zvtest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    ReleasedInExportNotice(true, true);
}

// The child of the host window under a point of its client area.
HWND HostChildAt(HWND host, int x, int y) {
    POINT p{x, y};
    ClientToScreen(host, &p);
    HWND w = WindowFromPoint(p);
    while (w && GetParent(w) && GetParent(w) != host) w = GetParent(w);
    return w && GetParent(w) == host ? w : nullptr;
}

// The TV wall's window released from inside a notice (a live window's "SelDisp"), by its own
// close or by a shutdown that a start-up follows in the same handler: hidden and closed to clicks
// when the call answers, and it tells no host anything more; only its delete waits.
TEST(MonideskReleasedWindows, AWallReleasedInANoticeIsGoneAtOnce) {
    DeskTree tree;
    InProcHost host(tree);
    auto initWall = DESK_EXPORT(tree, ZV_Matrix_InitMainWnd);
    auto wallOcx = DESK_EXPORT(tree, ZV_Matrix_SetOcxParam);
    auto closeWall = DESK_EXPORT(tree, ZV_Matrix_UnInitMainWnd);
    auto open = DESK_EXPORT(tree, ZV_Live_InitMonitorWnd);
    auto size = DESK_EXPORT(tree, ZV_Live_OnSize);
    auto uninit = DESK_EXPORT(tree, ZV_UnInit);
    // Threads of the process once the library has been up and down, a watchdog running as below.
    int settled;
    {
        HostWatchdog watchdog("the first cycle", kThreadsBoundMs);
        ASSERT_EQ(host.Init(), 1);
        ASSERT_EQ(uninit(), 0);
        settled = InProcHost::Threads();
    }
    for (const bool shutdown : {false, true}) {
        SCOPED_TRACE(shutdown ? "shutdown and start-up" : "the wall's close");
        ASSERT_EQ(host.Init(), 1);
        const int wallId = initWall(host.Window());
        ASSERT_GT(wallId, 0);
        ASSERT_EQ(wallOcx(wallId, "{\"ocxID\":\"wall\"}"), 0);
        ASSERT_EQ(DESK_EXPORT(tree, ZV_Matrix_MoveMainWnd)(wallId, 0, 300, 1000, 600), 0);
        host.Pump();
        const HWND wall = HostChildAt(host.Window(), 500, 450);
        ASSERT_NE(wall, nullptr);
        ASSERT_TRUE(IsWindowVisible(wall));
        // A live window above the wall.
        const int id = open(host.Window(), 4, 4);
        ASSERT_GT(id, 0);
        ASSERT_EQ(size(id, 1000, 300), 0);
        host.Pump();
        ASSERT_NE(HostChildAt(host.Window(), 250, 100), wall);
        std::atomic<int> calls{0}, answer{-1}, started{-1}, threads{-1};
        std::atomic<bool> visible{true}, enabled{true};
        std::atomic<size_t> mark{0};
        host.SetHandler([&](const HostNotice& n) {
            if (n.action != "SelDisp" || calls++) return;
            answer = shutdown ? uninit() : closeWall(wallId);
            visible = IsWindowVisible(wall) != FALSE;
            enabled = IsWindowEnabled(wall) != FALSE;
            threads = InProcHost::Threads();
            if (shutdown) started = host.Init();
            mark = host.Notices().size();
            host.Click(500, 450);  // where the wall was: the host's nested loop
        });
        {
            HostWatchdog watchdog("the click", kThreadsBoundMs);
            host.Click(250, 100);
            host.PumpFor(300);
        }
        host.SetHandler(nullptr);
        EXPECT_EQ(answer.load(), 0);
        if (shutdown) EXPECT_EQ(started.load(), 1);
        EXPECT_FALSE(visible.load()) << "the released wall was still shown";
        EXPECT_FALSE(enabled.load()) << "the released wall still took clicks";
        if (shutdown) EXPECT_LE(threads.load(), settled) << "threads of the ended library still ran";
        const std::vector<HostNotice> notices = host.Notices();
        for (size_t i = mark; i < notices.size(); ++i)
            EXPECT_EQ(notices[i].json.find("\"wall\""), std::string::npos) << notices[i].json;
        EXPECT_EQ(uninit(), 0);
        EXPECT_TRUE(host.PumpUntil([] { return InProcHost::LibraryWindows() == 0; }, kThreadsBoundMs))
            << InProcHost::LibraryWindows() << " windows left";
    }
}

// The tour scheme files of the library's module folder, with their texts.
std::map<std::string, std::string> SchemeFiles(DeskTree& tree) {
    std::map<std::string, std::string> files;
    const std::string folder = tree.Folder() + "GroupConfig";
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* e = readdir(dir))
            if (strncmp(e->d_name, "SchemaConfigBy", 14) == 0)
                files[e->d_name] = zvtest::ReadFile(folder + "/" + e->d_name);
        closedir(dir);
    }
    return files;
}

// A message box of the library open when the host ends the library from inside it (a timer of the
// host firing in the box's loop): the shutdown ends it as dismissed, so the person's later "OK" no
// longer saves the tour editor's changes into the user's scheme file after the library ended.
TEST(MonideskReleasedWindows, AShutdownInsideTheLibrarysMessageBoxEndsItAtOnce) {
    DeskTree tree;
    InProcHost host(tree);
    ASSERT_EQ(host.Init(), 1);
    // A first visit to the editor, left as it was, makes the user's scheme file.
    ZVGui_SetModalScript([](const ZVGuiModalInfo*, void*) { return static_cast<int>(IDCANCEL); }, nullptr);
    DESK_EXPORT(tree, ZV_SetCircleGroupInfo)();
    const std::map<std::string, std::string> before = SchemeFiles(tree);
    ASSERT_EQ(before.size(), 1u);
    struct Inside {
        decltype(&ZV_UnInit) uninit;
        int ended = -1;
        int boxes = 0, dialogs = 0;
    } inside{DESK_EXPORT(tree, ZV_UnInit)};
    ZVGui_ClearModalLog();
    ZVGui_SetModalScript(
        [](const ZVGuiModalInfo* info, void* user) -> int {
            auto* in = static_cast<Inside*>(user);
            if (info->kind == ZVGUI_MODAL_DIALOG) {
                if (in->dialogs++) return 0;
                // The person adds a scheme and closes the editor with its close box: it asks
                // whether to save.
                SendMessageW(
                    info->hwnd, WM_COMMAND, MAKEWPARAM(ZV_Live_Moudle::IDC_SC_ADD_SCHEMA, BN_CLICKED),
                    reinterpret_cast<LPARAM>(GetDlgItem(info->hwnd, ZV_Live_Moudle::IDC_SC_ADD_SCHEMA)));
                ZVGui_PumpMessages();
                SendMessageW(info->hwnd, WM_CLOSE, 0, 0);
                return 0;
            }
            if (info->kind != ZVGUI_MODAL_MESSAGEBOX || in->boxes++) return 0;
            in->ended = in->uninit();
            return IDOK;  // the person answers after the library has ended
        },
        &inside);
    {
        HostWatchdog watchdog("the editor", kThreadsBoundMs);
        DESK_EXPORT(tree, ZV_SetCircleGroupInfo)();
    }
    ZVGui_SetModalScript(nullptr, nullptr);
    ASSERT_EQ(inside.boxes, 1) << "the editor did not ask";
    EXPECT_EQ(inside.ended, 0);
    ZVGuiModalRecord box{};
    for (int i = 0; i < ZVGui_GetModalLogCount(); ++i) {
        ZVGuiModalRecord r{};
        if (ZVGui_GetModalLogEntry(i, &r) && r.kind == ZVGUI_MODAL_MESSAGEBOX) box = r;
    }
    EXPECT_EQ(box.result, IDCANCEL) << "the box was not ended by the shutdown";
    EXPECT_EQ(SchemeFiles(tree), before) << "a scheme file was written after the library ended";
    EXPECT_TRUE(host.PumpUntil([] { return InProcHost::LibraryWindows() == 0; }, kThreadsBoundMs))
        << InProcHost::LibraryWindows() << " windows left";
}

// Four local files started in panes 1 to 4 one after another: each pane's first frame is reported
// with that pane's index, whichever pane has the focus.
TEST(MonideskFirstFrames, APlaybackFirstFrameNamesThePaneThatShowedIt) {
    if (!zvtest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    DeskTree tree;
    const std::string clip = tree.DataFolder() + "/clip.avi";
    ASSERT_TRUE(MakeClip(clip, 3, "mpeg4"));
    InProcHost host(tree);
    ASSERT_EQ(host.Init(), 1);
    auto open = DESK_EXPORT(tree, ZV_Record_InitReplayWnd);
    auto local = DESK_EXPORT(tree, ZV_Record_PlayLocalRecord);
    const int id = open(host.Window(), 4, 4);
    ASSERT_EQ(id, 201);
    ASSERT_EQ(DESK_EXPORT(tree, ZV_Record_OnSize)(id, 1000, 600), 0);
    for (int index = 1; index <= 4; ++index) ASSERT_EQ(local(id, clip.c_str(), index), 0) << index;
    ASSERT_TRUE(host.PumpUntil([&] { return host.Count("FirstImageFrame") >= 4; }, kThreadsBoundMs))
        << host.Actions();
    std::set<int> reported;
    for (const HostNotice& n : host.Notices()) {
        if (n.action != "FirstImageFrame") continue;
        const size_t at = n.json.find("\"nIndex\":");
        ASSERT_NE(at, std::string::npos) << n.json;
        reported.insert(atoi(n.json.c_str() + at + 9));
    }
    EXPECT_EQ(reported, (std::set<int>{1, 2, 3, 4}));
    EXPECT_EQ(DESK_EXPORT(tree, ZV_UnInit)(), 0);
}

}  // namespace
