// The wall tells every client of each change of a window, and the library follows another client's
// changes on the window. Another client's change told while an earlier follow is out is followed even
// when a command of this client for the window was refused in between; and a follow cut by the host
// (client videos off, the window stopped, the wall closed, the library ended) leaves no stream.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "DeskTree.h"
#include "InProcHost.h"
#include "MonideskError.h"
#include "zv_test_support.h"

namespace wallnotice {

constexpr int kSlowMs = 3000;
constexpr int kBoundMs = 30000;

// The wall's notice that another client put device dev of platform 1 on window 1 of screen 1.
std::string OtherClientOpen(int dev) {
    char text[512];
    std::snprintf(text, sizeof text,
                  "push {\"SessionId\": 0, \"SysID\": 6, \"CommandID\": 829, \"Message\": {\"iOperType\": 1, "
                  "\"opentype\": 1, \"videoopertype\": 1, \"videotype\": 1, \"screenctrlinfo\": {\"screenid\": 1, "
                  "\"wndid\": 1, \"wallid\": 0}, \"devinfo\": {\"vmsplatformid\": 1, \"devid\": %d, \"chnid\": 1, "
                  "\"chntype\": 101, \"streamtype\": 1}, \"url\": \"rtsp://127.0.0.1:554/wall/1_%d_1\"}}\n",
                  dev, dev);
    return text;
}

// The wall's notice that another client stopped window 1 of screen 1.
const char* const kOtherClientStop =
    "push {\"SessionId\": 0, \"SysID\": 6, \"CommandID\": 829, \"Message\": {\"iOperType\": 0, "
    "\"vmscloseall\": 0, \"screenctrlinfo\": {\"screenid\": 1, \"wndid\": 1, \"wallid\": 0}}}\n";

std::string WindowInfo(DeskTree& tree, int wall) {
    char* out = nullptr;
    const int rc = DESK_EXPORT(tree, ZV_Matrix_GetMatrixWndInfoByIndex)(wall, 1, 1, &out);
    std::string text = rc == 0 && out ? out : "";
    std::free(out);
    return text;
}

class MonideskWallNotice : public ::testing::Test {
protected:
    // The simulator answers the client video's address after addressMs; the relay holds each stream
    // holdMs before its first bytes.
    void Open(int addressMs, int holdMs) {
        if (!zvtest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
        const int port = StartSlowLiveUrlSimulator(sim, relay, tree.DataFolder(), addressMs, record, &relayPort, holdMs);
        ASSERT_GT(port, 0);
        OpenWall(tree, host, sim, port, true, live, wall);
    }
    void TearDown() override {
        DESK_EXPORT(tree, ZV_UnInit)();
        host.PumpUntil([] { return InProcHost::LibraryWindows() == 0; }, kBoundMs);
        relay.Stop();
        sim.Stop();
    }

    DeskTree tree;
    const std::string record = tree.DataFolder() + "/record.jsonl";
    zvtest::ChildProcess sim, relay;
    InProcHost host{tree};
    int relayPort = 0, live = 0, wall = -1;
};

enum class Between { Nothing, RefusedOpenOnGui, RefusedOpenOnHostThread, RefusedStopOnGui };

class MonideskWallNoticeFollow : public MonideskWallNotice, public ::testing::WithParamInterface<Between> {};

// Device 1 is put on the window by another client and followed (its address is slow); device 2 is
// told meanwhile. A command of this client for the window that the wall refuses in between does not
// make the window drop device 2: the window ends showing what the wall shows.
TEST_P(MonideskWallNoticeFollow, AnotherClientsLaterChangeIsFollowed) {
    Open(kSlowMs, 0);
    if (HasFatalFailure() || IsSkipped()) return;
    sim.WriteStdin(OtherClientOpen(1));
    host.PumpFor(500);
    sim.WriteStdin(OtherClientOpen(2));
    host.PumpFor(300);
    if (GetParam() != Between::Nothing) {
        sim.WriteStdin("rule 780 {\"reply_command\": 781, \"message\": {\"iOperResult\": 64}}\n");
        host.PumpFor(200);
        auto command = [&] {
            return DESK_EXPORT(tree, ZV_Matrix_OperVideoReq)(wall, GetParam() == Between::RefusedStopOnGui ? 1 : 0,
                                                             "1_1_1_2_101", 1, 1, 0);
        };
        int answer = -1;
        if (GetParam() == Between::RefusedOpenOnHostThread) {
            std::atomic<int> a{-99};
            std::thread caller([&] { a = command(); });
            host.PumpUntil([&] { return a.load() != -99; }, kBoundMs);
            caller.join();
            answer = a.load();
        } else {
            answer = command();
        }
        EXPECT_NE(answer, 0) << "the wall refused the command";
    }
    std::string last;
    EXPECT_TRUE(host.PumpUntil(
        [&] { return (last = WindowInfo(tree, wall)).find("_2_1_101\"") != std::string::npos; }, 4 * kSlowMs))
        << "the wall shows device 2, the other client's last change; the window: " << last;
}

std::string FollowRowName(const ::testing::TestParamInfo<Between>& info) {
    static const char* const names[] = {"NoCommand", "RefusedOpenOnGui", "RefusedOpenOnHostThread", "RefusedStopOnGui"};
    return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Rows, MonideskWallNoticeFollow,
                         ::testing::Values(Between::Nothing, Between::RefusedOpenOnGui,
                                           Between::RefusedOpenOnHostThread, Between::RefusedStopOnGui),
                         FollowRowName);

enum class Cut { ClientVideosOff, WindowStopped, WallClosed, LibraryEnded };

struct CutRow {
    Cut cut;
    bool slowAddress;  // else the relay holds the follow's open
};

class MonideskWallNoticeCut : public MonideskWallNotice, public ::testing::WithParamInterface<CutRow> {};

// Another client's device is being followed when the host cuts it: no stream stays open.
TEST_P(MonideskWallNoticeCut, NothingPlaysAfterTheHostsCut) {
    const CutRow row = GetParam();
    Open(row.slowAddress ? kSlowMs : 0, row.slowAddress ? 0 : kSlowMs);
    if (HasFatalFailure() || IsSkipped()) return;
    sim.WriteStdin(OtherClientOpen(1));
    if (row.slowAddress) {
        host.PumpFor(800);
    } else {
        ASSERT_TRUE(host.PumpUntil([&] { return StreamsTo(relayPort) == 1; }, kBoundMs)) << "the follow's open";
    }
    switch (row.cut) {
        case Cut::ClientVideosOff:
            EXPECT_EQ(DESK_EXPORT(tree, ZV_Matrix_SetMatrixParam)(wall, "{\"HasVideo\":0}"), 0);
            break;
        case Cut::WindowStopped:
            EXPECT_EQ(DESK_EXPORT(tree, ZV_Matrix_OperVideoReq)(wall, 1, "", 1, 1, 0), 0);
            break;
        case Cut::WallClosed:
            EXPECT_EQ(DESK_EXPORT(tree, ZV_Matrix_UnInitMainWnd)(wall), 0);
            break;
        case Cut::LibraryEnded:
            EXPECT_EQ(DESK_EXPORT(tree, ZV_UnInit)(), 0);
            break;
    }
    // The follow's open comes back within the address's or the relay's delay, and closes what it got.
    host.PumpFor(2 * kSlowMs);
    EXPECT_TRUE(host.PumpUntil([&] { return StreamsTo(relayPort) == 0; }, kBoundMs))
        << StreamsTo(relayPort) << " streams from the relay after the cut";
}

std::string CutRowName(const ::testing::TestParamInfo<CutRow>& info) {
    static const char* const names[] = {"ClientVideosOff", "WindowStopped", "WallClosed", "LibraryEnded"};
    return std::string(names[static_cast<int>(info.param.cut)]) +
           (info.param.slowAddress ? "WhileTheAddressIsAsked" : "WhileTheOpenIsHeld");
}

INSTANTIATE_TEST_SUITE_P(Rows, MonideskWallNoticeCut,
                         ::testing::Values(CutRow{Cut::ClientVideosOff, true}, CutRow{Cut::ClientVideosOff, false},
                                           CutRow{Cut::WindowStopped, true}, CutRow{Cut::WindowStopped, false},
                                           CutRow{Cut::WallClosed, true}, CutRow{Cut::WallClosed, false},
                                           CutRow{Cut::LibraryEnded, true}, CutRow{Cut::LibraryEnded, false}),
                         CutRowName);

// The host stops the window it opened: from inside the notice of the open, after it on the GUI
// thread, or from a thread of its own. The wall tells every client of the stop, this one too; the
// one stop is told to the host once.
TEST_F(MonideskWallNotice, AStopOfTheOpenedWindowIsToldOnce) {
    enum Where { kInsideTheOpensNotice, kOnGuiAfterTheNotice, kOnHostThread };
    const struct {
        const char* name;
        Where where;
    } rows[] = {
        {"inside the open's notice", kInsideTheOpensNotice},
        {"on the GUI thread after the notice", kOnGuiAfterTheNotice},
        {"on a host thread", kOnHostThread},
    };
    Open(0, 0);
    if (HasFatalFailure() || IsSkipped()) return;
    auto stop = [&] { return DESK_EXPORT(tree, ZV_Matrix_OperVideoReq)(wall, 1, "", 1, 1, 0); };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::atomic<int> stopAnswer{-12345};
        if (row.where == kInsideTheOpensNotice)
            host.SetHandler([&](const HostNotice& notice) {
                if (notice.action == "ReqStreamToMatrix" && stopAnswer.load() == -12345) stopAnswer = stop();
            });
        const int opens = host.Count("ReqStreamToMatrix"), stops = host.Count("StopStreamToMatrix");
        EXPECT_EQ(DESK_EXPORT(tree, ZV_Matrix_OperVideoReq)(wall, 0, "1_1_1_1_101", 1, 1, 0), 0);
        ASSERT_TRUE(host.WaitNotice("ReqStreamToMatrix", kBoundMs, opens)) << host.Actions();
        if (row.where == kOnGuiAfterTheNotice) stopAnswer = stop();
        if (row.where == kOnHostThread) stopAnswer = AnswerFrom(host, true, stop, kBoundMs);
        ASSERT_TRUE(host.PumpUntil([&] { return stopAnswer.load() != -12345; }, kBoundMs)) << host.Actions();
        host.SetHandler(nullptr);
        EXPECT_EQ(stopAnswer.load(), 0);
        // The wall's notice of the stop comes after its answer; pumped past, nothing more is told.
        EXPECT_TRUE(host.WaitNotice("StopStreamToMatrix", kBoundMs, stops)) << host.Actions();
        host.PumpFor(2000);
        EXPECT_EQ(host.Count("StopStreamToMatrix") - stops, 1) << host.Actions();
        EXPECT_NE(WindowInfo(tree, wall).find("\"szNodeID\":\"\""), std::string::npos) << WindowInfo(tree, wall);
        EXPECT_TRUE(host.PumpUntil([&] { return StreamsTo(relayPort) == 0; }, kBoundMs)) << StreamsTo(relayPort);
    }
}

// How often the simulator's record holds text.
size_t Occurrences(const std::string& record, const std::string& text) {
    const std::string all = zvtest::ReadFile(record);
    size_t n = 0;
    for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
    return n;
}

// The host stops the window it opened, on the GUI thread or from a thread of its own, and the wall
// answers slowly; meanwhile another client puts device 2 on the window, and the window follows it.
// The wall did the stop: it answers 0 and is told to the host once, and device 2 stays on the window
// with its stream.
TEST_F(MonideskWallNotice, AStopAnsweredAfterAnotherClientsOpenLeavesThatOpen) {
    const struct {
        const char* name;
        bool onHostThread;
    } rows[] = {{"on the GUI thread", false}, {"on a host thread", true}};
    Open(0, 0);
    if (HasFatalFailure() || IsSkipped()) return;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        sim.WriteStdin("rule 780 {\"delay_ms\": [0, 0]}\n");
        const int opens = host.Count("ReqStreamToMatrix");
        ASSERT_EQ(DESK_EXPORT(tree, ZV_Matrix_OperVideoReq)(wall, 0, "1_1_1_1_101", 1, 1, 0), 0);
        ASSERT_TRUE(host.WaitNotice("ReqStreamToMatrix", kBoundMs, opens)) << host.Actions();
        ASSERT_TRUE(host.PumpUntil([&] { return StreamsTo(relayPort) == 1; }, kBoundMs)) << StreamsTo(relayPort);
        sim.WriteStdin("rule 780 {\"delay_ms\": [1000, 1000]}\n");
        host.PumpFor(300);
        const int stops = host.Count("StopStreamToMatrix");
        std::thread other([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            sim.WriteStdin(OtherClientOpen(2));
        });
        auto stop = [&] { return DESK_EXPORT(tree, ZV_Matrix_OperVideoReq)(wall, 1, "", 1, 1, 0); };
        const int answer = row.onHostThread ? AnswerFrom(host, true, stop, kBoundMs) : stop();
        other.join();
        EXPECT_EQ(answer, 0) << "the wall did the stop";
        std::string last;
        EXPECT_TRUE(host.PumpUntil(
            [&] { return (last = WindowInfo(tree, wall)).find("_2_1_101\"") != std::string::npos; }, kBoundMs))
            << "the window follows device 2; the window: " << last;
        host.PumpFor(2000);
        EXPECT_EQ(host.Count("StopStreamToMatrix") - stops, 1) << host.Actions();
        last = WindowInfo(tree, wall);
        EXPECT_NE(last.find("_2_1_101\""), std::string::npos) << "device 2 stays; the window: " << last;
        EXPECT_EQ(StreamsTo(relayPort), 1) << "device 2's stream plays";
        // Emptied for the next row.
        sim.WriteStdin(kOtherClientStop);
        EXPECT_TRUE(host.PumpUntil(
            [&] {
                return WindowInfo(tree, wall).find("\"szNodeID\":\"\"") != std::string::npos &&
                       StreamsTo(relayPort) == 0;
            },
            kBoundMs))
            << WindowInfo(tree, wall);
    }
}

// Which step of a host thread's open the GUI thread does not take in time: the one after the wall's
// answer, or the one after the client video's stream opened.
enum class Untaken { WallAnswer, ClientVideo };

class MonideskWallUntaken : public MonideskWallNotice, public ::testing::WithParamInterface<Untaken> {};

// A host thread's open of the empty window whose next step the GUI thread does not take in time (it
// does not pump meanwhile): the call answers 20015, though the wall took the open. The window then
// plays the camera the wall shows, and follows the wall's later notices as before: another client's
// stop empties it.
TEST_P(MonideskWallUntaken, AnOpenWhoseStepWasNotTakenPlaysAndFollowsTheWall) {
    const bool wallAnswer = GetParam() == Untaken::WallAnswer;
    Open(wallAnswer ? 0 : 1000, 0);
    if (HasFatalFailure() || IsSkipped()) return;
    if (wallAnswer) sim.WriteStdin("rule 780 {\"delay_ms\": [1000, 1000]}\n");
    host.PumpFor(300);
    // The request the GUI thread still serves; it stops pumping once that went to the platform.
    const std::string asked = wallAnswer ? "[\"CommandID\", 780], [\"Message\", [[\"iOperType\", 1]"
                                         : "[\"CommandID\", 101]";
    const size_t before = Occurrences(record, asked);
    std::atomic<int> answer{-1};
    std::thread caller([&] { answer = DESK_EXPORT(tree, ZV_Matrix_OperVideoReq)(wall, 0, "1_1_1_1_101", 1, 1, 0); });
    const bool sent = host.PumpUntil([&] { return Occurrences(record, asked) > before; }, kBoundMs);
    for (int waited = 0; answer.load() == -1 && waited < kBoundMs; waited += 20)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    host.PumpUntil([&] { return answer.load() != -1; }, kBoundMs);
    caller.join();
    ASSERT_TRUE(sent);
    ASSERT_EQ(answer.load(), MD_GUI_THREAD_BUSY);
    std::string last;
    EXPECT_TRUE(host.PumpUntil(
        [&] {
            return (last = WindowInfo(tree, wall)).find("_1_1_101\"") != std::string::npos &&
                   StreamsTo(relayPort) == 1;
        },
        kBoundMs))
        << "the wall shows the camera, so does the window; the window: " << last << ", "
        << StreamsTo(relayPort) << " streams from the relay";
    sim.WriteStdin(
        "push {\"SessionId\": 0, \"SysID\": 6, \"CommandID\": 829, \"Message\": {\"iOperType\": 0, "
        "\"vmscloseall\": 0, \"screenctrlinfo\": {\"screenid\": 1, \"wndid\": 1, \"wallid\": 0}}}\n");
    EXPECT_TRUE(host.PumpUntil(
        [&] { return (last = WindowInfo(tree, wall)).find("\"szNodeID\":\"\"") != std::string::npos; }, kBoundMs))
        << "the wall stopped the window; the window: " << last;
    EXPECT_TRUE(host.PumpUntil([&] { return StreamsTo(relayPort) == 0; }, kBoundMs))
        << StreamsTo(relayPort) << " streams from the relay after the wall's stop";
}

INSTANTIATE_TEST_SUITE_P(Rows, MonideskWallUntaken, ::testing::Values(Untaken::WallAnswer, Untaken::ClientVideo),
                         [](const ::testing::TestParamInfo<Untaken>& info) {
                             return std::string(info.param == Untaken::WallAnswer ? "WallAnswer" : "ClientVideo");
                         });

// Runs request on a host thread while the GUI thread serves it until the simulator's record holds
// asked once more, then no longer pumps until the request answered; then() runs meanwhile. The answer.
int RequestWithABusyGuiThread(InProcHost& host, const std::string& record, const std::string& asked,
                              const std::function<int()>& request, const std::function<void()>& then = nullptr) {
    const size_t before = Occurrences(record, asked);
    std::atomic<int> answer{-1};
    std::thread caller([&] { answer = request(); });
    const bool sent = host.PumpUntil([&] { return Occurrences(record, asked) > before; }, kBoundMs);
    if (sent && then) then();
    for (int waited = 0; answer.load() == -1 && waited < kBoundMs; waited += 20)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    host.PumpUntil([&] { return answer.load() != -1; }, kBoundMs);
    caller.join();
    EXPECT_TRUE(sent) << "the request did not ask " << asked;
    return answer.load();
}

// Another client's stop of the window, told after the wall answered a host thread's open of it while
// the GUI thread did not pump: the stop is newer than the open, and the window ends empty.
TEST_F(MonideskWallNotice, AStopToldAfterTheAnswerToAnOpenWhoseStepWasNotTakenIsFollowed) {
    Open(0, 0);
    if (HasFatalFailure() || IsSkipped()) return;
    sim.WriteStdin("rule 780 {\"delay_ms\": [1000, 1000]}\n");
    host.PumpFor(300);
    const int answer = RequestWithABusyGuiThread(
        host, record, "[\"CommandID\", 780], [\"Message\", [[\"iOperType\", 1]",
        [&] { return DESK_EXPORT(tree, ZV_Matrix_OperVideoReq)(wall, 0, "1_1_1_1_101", 1, 1, 0); },
        [&] {
            // The wall answers a second after the command; its stop comes well after that.
            std::this_thread::sleep_for(std::chrono::milliseconds(2000));
            sim.WriteStdin(kOtherClientStop);
        });
    ASSERT_EQ(answer, MD_GUI_THREAD_BUSY);
    std::string last;
    EXPECT_TRUE(host.PumpUntil(
        [&] { return (last = WindowInfo(tree, wall)).find("\"szNodeID\":\"\"") != std::string::npos; }, kBoundMs))
        << "the wall stopped the window after it answered the open; the window: " << last;
    host.PumpFor(1000);
    EXPECT_EQ(StreamsTo(relayPort), 0) << "a stream plays on the emptied window";
    EXPECT_NE(WindowInfo(tree, wall).find("\"szNodeID\":\"\""), std::string::npos) << WindowInfo(tree, wall);
}

// A host thread's start of a recording on the empty window whose step after its address the GUI
// thread did not take in time: nothing went to the wall, so the window is emptied when the GUI thread
// pumps again, and it follows the wall's later notices as before.
TEST(MonideskWallRecordUntaken, ARecordingStartWhoseStepWasNotTakenLeavesTheWindowToTheWall) {
    if (!zvtest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    DeskTree tree;
    const std::string data = tree.DataFolder();
    const std::string record = data + "/record.jsonl";
    zvtest::ChildProcess sim, relay;
    InProcHost host{tree};
    int live = 0, wall = -1;
    const std::string ts = data + "/recording.ts";
    ASSERT_EQ(zvtest::FfmpegMade({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                  "testsrc=duration=2:size=320x240:rate=25", "-c:v", "libx264", "-g", "5", "-bf", "0",
                                  "-pix_fmt", "yuv420p", "-f", "mpegts", ts})
                  .exitCode,
              0);
    ASSERT_TRUE(relay.Start({zvtest::Python(), zvtest::SourceDir() + "/tests/support/ts_relay.py", ts}));
    std::string line;
    ASSERT_TRUE(relay.ReadLine(line, zvtest::kPeerStartMs) && line.rfind("PORT ", 0) == 0) << line;
    const int relayPort = std::stoi(line.substr(5));
    const std::string scenario = data + "/recordings.json";
    zvtest::WriteFile(scenario, "{\"record_urls\": {\"#_#_#_#_#\": \"tcp://127.0.0.1:" + line.substr(5) + "\"}}");
    const int port = sim.StartServer(
        {zvtest::Python(), SimulatorScript(), "--devices", "2", "--scenario", scenario, "--record", record});
    ASSERT_GT(port, 0);
    OpenWall(tree, host, sim, port, true, live, wall);
    if (!::testing::Test::HasFatalFailure()) {
        host.PumpFor(300);
        // The recording's address is asked once the GUI thread took the first step.
        const int answer = RequestWithABusyGuiThread(host, record, "[\"CommandID\", 723]", [&] {
            return DESK_EXPORT(tree, ZV_Matrix_OperRecordReq)(wall, 0, 1, 1, "file-1", "1_1_1_1_101",
                                                             "2024-03-01 10:00:00", "2024-03-01 10:00:04", 0);
        });
        EXPECT_EQ(answer, MD_GUI_THREAD_BUSY);
        std::string last;
        EXPECT_TRUE(host.PumpUntil(
            [&] { return (last = WindowInfo(tree, wall)).find("\"szNodeID\":\"\"") != std::string::npos; },
            kBoundMs))
            << "nothing plays there and the wall was not asked; the window: " << last;
        EXPECT_TRUE(host.PumpUntil([&] { return StreamsTo(relayPort) == 0; }, kBoundMs)) << StreamsTo(relayPort);
    }
    DESK_EXPORT(tree, ZV_UnInit)();
    host.PumpUntil([] { return InProcHost::LibraryWindows() == 0; }, kBoundMs);
    relay.Stop();
    sim.Stop();
}

}  // namespace wallnotice
