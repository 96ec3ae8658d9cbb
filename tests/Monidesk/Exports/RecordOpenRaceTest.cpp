// Record playbacks from host threads racing each other and the pane's other changes while the
// recording's relay holds the stream's first bytes: many threads on one pane, a stop at any moment
// of the open, the window destroyed from another host thread, the record window's split changed, and the
// library ended and started again. Each leaves at most the one stream the pane plays, sends a notice
// only for a start that answered 0, and leaves no thread behind.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "DeskTree.h"
#include "InProcHost.h"
#include "MonideskError.h"
#include "zv_test_support.h"

namespace recrace {

constexpr int kBoundMs = 30000;
constexpr const char* kNode = "1_1_1_1_101";
constexpr const char* kVodFile = "rec-1";
constexpr const char* kStart = "2024-03-01 10:00:00";
constexpr const char* kEnd = "2024-03-01 10:00:04";

class MonideskRecordOpenRace : public ::testing::Test {
protected:
    void SetUp() override {
        if (!zvtest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
        EXPECT_EQ(DESK_EXPORT(tree, ZV_Init)(0), 1);
        EXPECT_EQ(DESK_EXPORT(tree, ZV_UnInit)(), 0);
        threadsBefore = zvtest::ThreadCount();
        ASSERT_NO_FATAL_FAILURE(StartRelayAndPlatform());
        ASSERT_NO_FATAL_FAILURE(StartLibrary());
    }

    void TearDown() override {
        if (mapping.empty()) return;
        ::unlink(mapping.c_str());
        ::rmdir(mappingFolder.c_str());
    }

    void StartRelayAndPlatform() {
        const std::string ts = data + "/recording.ts";
        ASSERT_EQ(zvtest::FfmpegMade({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                      "testsrc=duration=2:size=320x240:rate=25", "-c:v", "libx264", "-g", "5",
                                      "-bf", "0", "-pix_fmt", "yuv420p", "-f", "mpegts", ts})
                      .exitCode,
                  0);
        ASSERT_TRUE(relay.Start(RelayCommand(ts)));
        std::string line;
        ASSERT_TRUE(relay.ReadLine(line, zvtest::kPeerStartMs) && line.rfind("PORT ", 0) == 0);
        relayPort = std::stoi(line.substr(5));
        const std::string url = "tcp://127.0.0.1:" + line.substr(5);
        const std::string scenario = data + "/recordings.json";
        zvtest::WriteFile(scenario, "{\"record_urls\": {\"#_#_#_#_#\": \"" + url + "\"}}");
        port = sim.StartServer({zvtest::Python(), SimulatorScript(), "--devices", "2", "--scenario", scenario});
        ASSERT_GT(port, 0);
        mappingFolder = ServerLibraryFolder(tree);
        zvtest::RunProcess({"mkdir", "-p", mappingFolder});
        mapping = mappingFolder + "ZVServerSDK.json";
        zvtest::WriteFile(mapping, "{\"vod\": {\"servers\": [{\"address\": \"127.0.0.1\", \"user\": \"u\", "
                                   "\"password\": \"p\"}], \"recordings\": [{\"file\": \"" +
                                       std::string(kVodFile) + "\", \"url\": \"" + url + "\"}]}}");
    }

    // The relay of the recording: it prints "PORT n" once it listens.
    virtual std::vector<std::string> RelayCommand(const std::string& ts) {
        return {zvtest::Python(), zvtest::SourceDir() + "/tests/support/ts_relay.py", ts, "--hold-ms",
                std::to_string(holdMs)};
    }

    void StartLibrary() {
        ASSERT_EQ(host.Init(), 1);
        ASSERT_EQ(DESK_EXPORT(tree, ZV_Login)("127.0.0.1", port, "admin", "pw", 0), 0);
        ASSERT_EQ(DESK_EXPORT(tree, ZV_Record_LoginVodServer)("127.0.0.1", 5000, "u", "p"), 0);
        ASSERT_NO_FATAL_FAILURE(OpenRecordWindow());
    }

    void OpenRecordWindow() {
        record = DESK_EXPORT(tree, ZV_Record_InitReplayWnd)(host.Window(), 4, 4);
        ASSERT_GT(record, 0);
        ASSERT_EQ(DESK_EXPORT(tree, ZV_Record_OnSize)(record, 800, 600), 0);
        host.Pump();
    }

    struct Start {
        const char* name;
        std::function<int(int id, int pane)> call;
        const char* notice;
    };
    std::vector<Start> Starts() {
        auto byTime = DESK_EXPORT(tree, ZV_Record_ReplayByTime);
        auto byFile = DESK_EXPORT(tree, ZV_Record_ReplayByFile);
        auto byUrl = DESK_EXPORT(tree, ZV_Record_PlayVideoByUrl);
        return {
            {"ReplayByTime",
             [byTime](int id, int pane) { return byTime(id, kNode, kStart, kEnd, kStart, 0, 0, 0, pane, nullptr); },
             "ReplayByTime"},
            {"ReplayByFile",
             [byFile](int id, int pane) { return byFile(id, "file-1", kNode, 0, kStart, kEnd, 0, 0, pane, nullptr); },
             "ReplayByFile"},
            {"PlayVideoByUrl", [byUrl](int id, int pane) { return byUrl(kVodFile, kStart, kEnd, 0, id, pane); },
             nullptr},
        };
    }
    // A host thread (caller) starts a ReplayByTime in the pane (its answer into answer); true once
    // the relay holds the start's stream.
    bool StartUntilTheRelayHoldsTheStream(std::thread& caller, std::atomic<int>& answer, int pane = 1) {
        return RequestUntilTheRelayHoldsAStream(
            pump, relayPort, caller, answer, [call = Starts()[0].call, id = record, pane] { return call(id, pane); },
            kBoundMs);
    }
    int Stop(int pane = 1) { return DESK_EXPORT(tree, ZV_Record_ReplayCtrl)(record, 9, 0, 0, pane); }
    int Notices() { return host.Count("ReplayByTime") + host.Count("ReplayByFile"); }
    // A start that gave way to a later change of its pane or window, or met the library's end, sends
    // no notice; any other answer (a failure too) comes with one.
    static bool Announced(int answer) {
        return answer != MD_PANE_TAKEN && answer != MD_WND_NOT_FOUND && answer != MD_NOT_INITIALISED;
    }

    const bool envSet = setenv("TZ", "UTC", 1) == 0 && setenv("VPLUG_TEST_MAKER_DECODE", "1", 1) == 0;
    int holdMs = 1500;
    DeskTree tree;
    const std::string data = tree.DataFolder();
    zvtest::ChildProcess sim, relay;
    InProcHost host{tree};
    std::string mapping, mappingFolder;
    int port = 0, relayPort = 0, record = 0;
    int threadsBefore = 0;
    TimedPump pump{host};
};

// Host threads start playbacks of every kind in one pane at once: the pane ends with at most the
// one stream it plays, each platform start that answered 0 sent its one notice and no other start
// did, and a stop closes what the pane plays.
TEST_F(MonideskRecordOpenRace, ManyHostThreadsOnOnePaneLeaveOneStream) {
    const std::vector<Start> starts = Starts();
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        HostWatchdog watchdog("many starts on one pane", 4 * kBoundMs);
        const int streams = StreamsTo(relayPort);
        const int notices = Notices();
        constexpr int kThreads = 6;
        std::vector<std::atomic<int>> answers(kThreads);
        std::vector<std::thread> callers;
        for (int i = 0; i < kThreads; ++i) {
            answers[i] = -1;
            callers.emplace_back([&, i, id = record] { answers[i] = starts[(i + round) % 3].call(id, 1); });
        }
        EXPECT_TRUE(pump.Until([&] {
            for (auto& a : answers)
                if (a.load() == -1) return false;
            return true;
        }));
        for (auto& c : callers) c.join();
        int played = 0, platformPlayed = 0;
        std::string said;
        for (int i = 0; i < kThreads; ++i) {
            said += std::to_string(answers[i].load()) + " ";
            if (answers[i].load() == 0) {
                ++played;
                if (starts[(i + round) % 3].notice) ++platformPlayed;
            } else {
                EXPECT_EQ(answers[i].load(), MD_PANE_TAKEN) << said;
            }
        }
        EXPECT_GE(played, 1) << said;
        host.PumpFor(300);
        EXPECT_EQ(Notices() - notices, platformPlayed) << said << host.Actions();
        EXPECT_TRUE(pump.Until([&] { return StreamsTo(relayPort) == streams + 1; }))
            << said << " streams " << StreamsTo(relayPort) - streams;
        EXPECT_EQ(Stop(), 0);
        EXPECT_TRUE(pump.Until([&] { return StreamsTo(relayPort) == streams; })) << said << " a stream stayed";
    }
    EXPECT_EQ(DESK_EXPORT(tree, ZV_UnInit)(), 0);
    ExpectLibraryGone(host, kBoundMs, threadsBefore);
}

// Host threads each start a playback on "a free pane" (-1) at once: every start that answered 0 has
// a pane of its own playing its one stream, and stopping every pane closes them all.
TEST_F(MonideskRecordOpenRace, StartsOnAFreePaneFromManyThreadsEachGetTheirOwn) {
    auto info = DESK_EXPORT(tree, ZV_Record_GetReplayDispWndInfo);
    const std::vector<Start> starts = Starts();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        HostWatchdog watchdog("starts on free panes", 4 * kBoundMs);
        const int streams = StreamsTo(relayPort);
        constexpr int kThreads = 4;
        std::vector<std::atomic<int>> answers(kThreads);
        std::vector<std::thread> callers;
        for (int i = 0; i < kThreads; ++i) {
            answers[i] = -1;
            callers.emplace_back([&, i, id = record] { answers[i] = starts[(i + round) % 2].call(id, -1); });
        }
        EXPECT_TRUE(pump.Until([&] {
            for (auto& a : answers)
                if (a.load() == -1) return false;
            return true;
        }));
        for (auto& c : callers) c.join();
        int played = 0;
        std::string said;
        for (auto& a : answers) {
            said += std::to_string(a.load()) + " ";
            if (a.load() == 0) ++played;
        }
        host.PumpFor(300);
        int busy = 0;
        for (int pane = 1; pane <= 4; ++pane) {
            char* out = nullptr;
            ASSERT_EQ(info(record, pane, &out), 0);
            const std::string text = out ? out : "";
            free(out);
            if (text.find(kNode) != std::string::npos) ++busy;
        }
        EXPECT_EQ(busy, played) << said;
        EXPECT_TRUE(pump.Until([&] { return StreamsTo(relayPort) == streams + played; }))
            << said << " streams " << StreamsTo(relayPort) - streams;
        for (int pane = 1; pane <= 4; ++pane) Stop(pane);
        EXPECT_TRUE(pump.Until([&] { return StreamsTo(relayPort) == streams; }))
            << said << " streams " << StreamsTo(relayPort) - streams;
    }
    EXPECT_EQ(DESK_EXPORT(tree, ZV_UnInit)(), 0);
    ExpectLibraryGone(host, kBoundMs, threadsBefore);
}

// The GUI thread does not pump while a host thread's open finishes, so the last step is left to it:
// the start answers as its open did (0), and what the GUI thread does first when it comes back decides.
// Pumped: the pane takes the stream with its notice. Stopped first: the stop stands, the stream is
// closed and no notice comes. The library ended first: nothing stays open and no thread is left.
TEST_F(MonideskRecordOpenRace, ALastStepLeftToABusyGuiThread) {
    const Start byTime = Starts()[0];
    const struct {
        const char* name;
        std::function<void()> first;
        bool plays;
        bool ends;
    } rows[] = {
        {"pumped", [] {}, true, false},
        {"stopped first", [&] { EXPECT_EQ(Stop(), 0); }, false, false},
        {"ended first", [&] { EXPECT_EQ(DESK_EXPORT(tree, ZV_UnInit)(), 0); }, false, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        HostWatchdog watchdog(row.name, 4 * kBoundMs);
        const int streams = StreamsTo(relayPort);
        const int notices = Notices();
        std::thread caller;
        std::atomic<int> answer{-1};
        ASSERT_TRUE(StartUntilTheRelayHoldsTheStream(caller, answer));
        // The GUI thread is busy elsewhere until the start has answered.
        const auto begin = std::chrono::steady_clock::now();
        while (answer.load() == -1 && MsSince(begin) < kBoundMs)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        caller.join();
        EXPECT_EQ(answer.load(), 0);
        row.first();
        host.PumpFor(300);
        if (row.plays) {
            EXPECT_TRUE(host.WaitNotice(byTime.notice, kBoundMs, notices)) << host.Actions();
            EXPECT_TRUE(pump.Until([&] { return StreamsTo(relayPort) == streams + 1; }));
            EXPECT_EQ(Stop(), 0);
        } else {
            EXPECT_EQ(Notices(), notices) << host.Actions();
        }
        EXPECT_TRUE(pump.Until([&] { return StreamsTo(relayPort) == streams; }))
            << "streams " << StreamsTo(relayPort) - streams;
        if (row.ends) {
            ExpectLibraryGone(host, kBoundMs, threadsBefore + 1);  // and the watchdog
            return;
        }
    }
}

// A player command to the pane while a host thread's open of its stream is out: the command either
// fails, or it holds once the pane took the stream. The stream opens at normal speed, so a pane that
// says it plays faster plays at a speed it does not have; a pause answered 0 leaves the pane paused.
TEST_F(MonideskRecordOpenRace, APlayerCommandWhileTheStreamOpensHoldsForTheStream) {
    auto ctrl = DESK_EXPORT(tree, ZV_Record_ReplayCtrl);
    auto info = DESK_EXPORT(tree, ZV_Record_GetReplayDispWndInfo);
    const struct {
        const char* name;
        int command;
        const char* field;
        const char* normal;  // the field's text that holds after the command answered 0
    } rows[] = {
        {"faster", 2, "\"nCurPlaySpeed\"", "1"},
        {"pause", 1, "\"dispStatus\"", "3"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        HostWatchdog watchdog(row.name, 4 * kBoundMs);
        const int streams = StreamsTo(relayPort);
        std::thread caller;
        std::atomic<int> answer{-1};
        ASSERT_TRUE(StartUntilTheRelayHoldsTheStream(caller, answer));
        const int commanded = ctrl(record, row.command, 0, 0, 1);
        EXPECT_TRUE(pump.Until([&] { return answer.load() != -1; }));
        caller.join();
        EXPECT_EQ(answer.load(), 0);
        host.PumpFor(300);
        char* out = nullptr;
        ASSERT_EQ(info(record, 1, &out), 0);
        const std::string text = out ? out : "";
        free(out);
        const size_t at = text.find(row.field);
        ASSERT_NE(at, std::string::npos) << text;
        size_t from = text.find(':', at);
        while (from != std::string::npos && from + 1 < text.size() && text[from + 1] == ' ') ++from;
        const std::string value = from == std::string::npos ? "" : text.substr(from + 1, strlen(row.normal));
        if (commanded == 0) {
            EXPECT_EQ(value, row.normal) << "the command answered 0 but does not hold for the stream: " << text;
        }
        EXPECT_EQ(Stop(), 0);
        EXPECT_TRUE(pump.Until([&] { return StreamsTo(relayPort) == streams; }));
    }
    EXPECT_EQ(DESK_EXPORT(tree, ZV_UnInit)(), 0);
    ExpectLibraryGone(host, kBoundMs, threadsBefore);
}

// A stop of the pane at any moment of a host thread's open (before the relay answers, as it
// answers, after): the stop stands or the start answered 0 before it, the stream is closed either
// way, and a notice comes only for a start that answered 0.
TEST_F(MonideskRecordOpenRace, AStopAtAnyMomentOfTheOpenLeavesNoStream) {
    const std::vector<Start> starts = Starts();
    for (int round = 0; round < 24; ++round) {
        SCOPED_TRACE(round);
        HostWatchdog watchdog("a stop beside an open", 4 * kBoundMs);
        const Start& s = starts[round % 3];
        const int streams = StreamsTo(relayPort);
        const int notices = Notices();
        std::atomic<int> answer{-1};
        std::thread caller([&, id = record] { answer = s.call(id, 1); });
        // Stops spread over the relay's hold and a little past it.
        const int delay = (round / 3) * (holdMs + 400) / 8;
        host.PumpFor(delay);
        const int stopped = Stop();
        EXPECT_TRUE(pump.Until([&] { return answer.load() != -1; }));
        caller.join();
        host.PumpFor(200);
        if (answer.load() == 0) {
            // The start finished before the stop; a second stop is harmless.
            Stop();
        } else {
            EXPECT_EQ(answer.load(), MD_PANE_TAKEN) << "delay " << delay;
        }
        EXPECT_TRUE(pump.Until([&] { return StreamsTo(relayPort) == streams; }))
            << "delay " << delay << " answer " << answer.load() << " stop " << stopped << " streams "
            << StreamsTo(relayPort) - streams;
        if (s.notice) {
            EXPECT_EQ(Notices() - notices, Announced(answer.load()) ? 1 : 0) << host.Actions();
        }
    }
    EXPECT_EQ(DESK_EXPORT(tree, ZV_UnInit)(), 0);
    ExpectLibraryGone(host, kBoundMs, threadsBefore);
}

// The record window destroyed from another host thread, or its split cut so the pane is
// hidden, while a host thread's open of the pane is out: nothing of that open stays open.
TEST_F(MonideskRecordOpenRace, TheWindowGoneOrItsPaneHiddenLeavesNoStream) {
    auto destroy = DESK_EXPORT(tree, ZV_Record_DestoryRecordWnd);
    auto split = DESK_EXPORT(tree, ZV_Record_ChangeDispSplit);
    const struct {
        const char* name;
        int pane;
        std::function<int()> change;
        std::function<void()> after;
    } rows[] = {
        {"destroyed from another host thread", 1,
         [&] {
             std::atomic<int> rc{-1};
             std::thread other([&, id = record] { rc = destroy(id); });
             pump.Until([&] { return rc.load() != -1; });
             other.join();
             return rc.load();
         },
         [&] { OpenRecordWindow(); }},
        {"split cut to one", 4, [&] { return split(record, 1); },
         [&] {
             EXPECT_EQ(split(record, 4), 0);
             Stop(4);
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        HostWatchdog watchdog(row.name, 4 * kBoundMs);
        const int streams = StreamsTo(relayPort);
        const int notices = Notices();
        std::thread caller;
        std::atomic<int> answer{-1};
        ASSERT_TRUE(StartUntilTheRelayHoldsTheStream(caller, answer, row.pane));
        const int changed = row.change();
        EXPECT_TRUE(pump.Until([&] { return answer.load() != -1; }));
        caller.join();
        host.PumpFor(300);
        const int answered = answer.load();
        const int noticesNow = Notices() - notices;
        const int streamsNow = StreamsTo(relayPort) - streams;
        row.after();
        EXPECT_TRUE(pump.Until([&] { return StreamsTo(relayPort) == streams; }))
            << "change " << changed << " answer " << answered << " notices " << noticesNow << " streams "
            << streamsNow << " now " << StreamsTo(relayPort) - streams;
        EXPECT_EQ(noticesNow, Announced(answered) ? 1 : 0) << "answer " << answered << host.Actions();
    }
    EXPECT_EQ(DESK_EXPORT(tree, ZV_UnInit)(), 0);
    ExpectLibraryGone(host, kBoundMs, threadsBefore);
}

// The library ended and started again (a new record window, likely under the same id) while a host
// thread's open is out: the start answers that the library or its window went, no notice reaches the new
// window's host, its stream is closed, and the new window plays and stops as usual.
TEST_F(MonideskRecordOpenRace, AnEndAndStartWhileAnOpenIsOut) {
    const Start byTime = Starts()[0];
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        HostWatchdog watchdog("an end and start beside an open", 4 * kBoundMs);
        const int streams = StreamsTo(relayPort);
        std::thread caller;
        std::atomic<int> answer{-1};
        ASSERT_TRUE(StartUntilTheRelayHoldsTheStream(caller, answer));
        const int oldRecord = record;
        EXPECT_EQ(DESK_EXPORT(tree, ZV_UnInit)(), 0);
        ASSERT_NO_FATAL_FAILURE(StartLibrary());
        const int notices = Notices();
        EXPECT_TRUE(pump.Until([&] { return answer.load() != -1; }));
        caller.join();
        host.PumpFor(300);
        // The old library ended (20000), or the new one has no such window any more (20001).
        EXPECT_TRUE(answer.load() == MD_NOT_INITIALISED || answer.load() == MD_WND_NOT_FOUND)
            << answer.load() << " old window " << oldRecord << " new " << record;
        EXPECT_EQ(Notices(), notices) << host.Actions();
        EXPECT_TRUE(pump.Until([&] { return StreamsTo(relayPort) == streams; }))
            << "streams " << StreamsTo(relayPort) - streams;
        // The new window's pane plays a start of its own, and its stop closes it.
        std::atomic<int> again{-1};
        std::thread second([&, id = record] { again = byTime.call(id, 1); });
        EXPECT_TRUE(pump.Until([&] { return again.load() != -1; }));
        second.join();
        EXPECT_EQ(again.load(), 0);
        EXPECT_TRUE(pump.Until([&] { return StreamsTo(relayPort) == streams + 1; }));
        EXPECT_EQ(Stop(), 0);
        EXPECT_TRUE(pump.Until([&] { return StreamsTo(relayPort) == streams; }));
    }
    EXPECT_EQ(DESK_EXPORT(tree, ZV_UnInit)(), 0);
    ExpectLibraryGone(host, kBoundMs, threadsBefore);
}

}  // namespace recrace

namespace recrace {

// A relay that holds each client, sends it the recording's first packets, then resets the
// connection: the pane's start meets a stream that ends as it is taken, or just after.
class MonideskRecordResettingRelay : public MonideskRecordOpenRace {
protected:
    std::vector<std::string> RelayCommand(const std::string& ts) override {
        static const char* const kScript = R"(
import socket, struct, sys, threading, time
data = open(sys.argv[1], 'rb').read()[:188 * 400]
hold = float(sys.argv[2]) / 1000
server = socket.socket()
server.bind(('127.0.0.1', 0))
server.listen(16)
print('PORT', server.getsockname()[1], flush=True)
def serve(conn):
    try:
        time.sleep(hold)
        conn.sendall(data)
        time.sleep(0.05)
    except OSError:
        pass
    conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack('ii', 1, 0))
    conn.close()
threading.Thread(target=lambda: [sys.stdin.read(), server.close()], daemon=True).start()
while True:
    try:
        conn, _ = server.accept()
    except OSError:
        break
    threading.Thread(target=serve, args=(conn,), daemon=True).start()
)";
        return {"/usr/bin/python3", "-c", kScript, ts, std::to_string(holdMs)};
    }
};

// Starts of every kind from host threads, with a stop coming at times around the reset: each answers
// 0 or that the pane changed, a notice only where the README promises one, nothing stays open, and
// no thread is left.
TEST_F(MonideskRecordResettingRelay, AStreamResetAsItIsTakenLeavesNothingOpen) {
    const std::vector<Start> starts = Starts();
    for (int round = 0; round < 9; ++round) {
        SCOPED_TRACE(round);
        HostWatchdog watchdog("a reset as the stream is taken", 4 * kBoundMs);
        const Start& s = starts[round % 3];
        const int notices = Notices();
        std::atomic<int> answer{-1};
        std::thread caller([&, id = record] { answer = s.call(id, 1); });
        host.PumpFor(holdMs - 200 + (round / 3) * 150);
        Stop();
        EXPECT_TRUE(pump.Until([&] { return answer.load() != -1; }));
        caller.join();
        host.PumpFor(500);
        Stop();
        host.PumpFor(200);
        if (s.notice) {
            EXPECT_EQ(Notices() - notices, Announced(answer.load()) ? 1 : 0)
                << "answer " << answer.load() << host.Actions();
        }
        EXPECT_TRUE(pump.Until([&] { return StreamsTo(relayPort) == 0; })) << StreamsTo(relayPort);
    }
    EXPECT_EQ(DESK_EXPORT(tree, ZV_UnInit)(), 0);
    ExpectLibraryGone(host, kBoundMs, threadsBefore);
}

}  // namespace recrace
