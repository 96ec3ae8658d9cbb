// A wall window's reconnect meets the host turning the wall's client videos off, or off and on
// again: what the host asked for last is what plays.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "DeskTree.h"
#include "InProcHost.h"
#include "MonideskError.h"
#include "zv_test_support.h"

namespace wallreconnectshow {

constexpr int kBoundMs = 30000;
constexpr const char* kNode = "1_1_1_1_101";

class MonideskWallReconnectShow : public ::testing::Test {
protected:
    void SetUp() override {
        if (!zvtest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    }

    // The simulator answering the address requests after delayMs, the wall opened beside it, and the
    // node put on window 1 of screen 1 by a host thread, its client video playing from the relay.
    void WallWithWindowOnePlaying(int delayMs) {
        zvtest::WriteFile(record, "");
        const int port = StartSlowLiveUrlSimulator(sim, relay, tree.DataFolder(), delayMs, record, &relayPort);
        ASSERT_GT(port, 0);
        OpenWall(tree, host, sim, port, true, live, wall);
        if (HasFatalFailure()) return;
        std::atomic<int> answer{-1};
        std::thread caller([&] { answer = DESK_EXPORT(tree, ZV_Matrix_OperVideoReq)(wall, 0, kNode, 1, 1, 0); });
        EXPECT_TRUE(host.PumpUntil([&] { return answer.load() != -1; }, kBoundMs));
        caller.join();
        ASSERT_EQ(answer.load(), 0);
        ASSERT_TRUE(host.PumpUntil([&] { return StreamsTo(relayPort) == 1; }, kBoundMs)) << "the client video";
    }

    // The relay again on its port; a new client is served after holdMs.
    void RestartRelay(int holdMs) {
        ASSERT_TRUE(relay.Start({zvtest::Python(), zvtest::SourceDir() + "/tests/support/ts_relay.py",
                                 tree.DataFolder() + "/live.ts", "--port", std::to_string(relayPort), "--hold-ms",
                                 std::to_string(holdMs)}));
        std::string line;
        ASSERT_TRUE(relay.ReadLine(line, zvtest::kPeerStartMs));
        ASSERT_EQ(line, "PORT " + std::to_string(relayPort));
    }

    bool Asked(int command, size_t from) {
        return zvtest::ReadFile(record).find("[\"CommandID\", " + std::to_string(command) + "]", from) !=
               std::string::npos;
    }

    int ShowClientVideo(bool on) {
        return DESK_EXPORT(tree, ZV_Matrix_SetMatrixParam)(wall, on ? "{\"HasVideo\":1}" : "{\"HasVideo\":0}");
    }

    DeskTree tree;
    const std::string record = tree.DataFolder() + "/record.jsonl";
    zvtest::ChildProcess sim, relay;
    InProcHost host{tree};
    int relayPort = 0, live = 0, wall = -1;
};

// Window 1's stream drops and its reconnect opens it again; the host turns the client videos off
// (and on again) meanwhile. Off while the reconnect waits for the platform's address (answered after
// 1 s): nothing is opened from that answer. Off and on while the reconnect's open is held by the
// relay (served after 3 s): the window plays in the end, from one stream.
TEST_F(MonideskWallReconnectShow, WhatTheHostAskedLastPlays) {
    const struct {
        const char* name;
        bool duringOpen;  // the host acts while the open is held, else while the address is asked
        bool onAgain;     // turned on again right after
        int streams;      // streams to the relay in the end
    } rows[] = {
        {"off while the address is asked", false, false, 0},
        {"off and on while the open is held", true, true, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        HostWatchdog watchdog(row.name, 4 * kBoundMs);
        WallWithWindowOnePlaying(1000);
        if (HasFatalFailure()) return;
        const size_t before = zvtest::ReadFile(record).size();
        relay.Stop();
        if (row.duringOpen) {
            RestartRelay(3000);
            if (HasFatalFailure()) return;
            ASSERT_TRUE(host.PumpUntil([&] { return Asked(101, before) && StreamsTo(relayPort) == 1; }, kBoundMs))
                << "the reconnect's open";
        } else {
            ASSERT_TRUE(host.PumpUntil([&] { return Asked(101, before); }, kBoundMs)) << "the reconnect's request";
        }
        EXPECT_EQ(ShowClientVideo(false), 0);
        if (row.onAgain) EXPECT_EQ(ShowClientVideo(true), 0);
        if (!row.duringOpen) {
            RestartRelay(0);
            if (HasFatalFailure()) return;
        }
        // Room for the address (1 s), the held opens (3 s) and a close of one after the other.
        host.PumpFor(6000);
        EXPECT_EQ(StreamsTo(relayPort), row.streams);
        EXPECT_EQ(DESK_EXPORT(tree, ZV_UnInit)(), 0);
        EXPECT_TRUE(host.PumpUntil([] { return InProcHost::LibraryWindows() == 0; }, kBoundMs));
        relay.Stop();
        sim.Stop();
    }
}

}  // namespace wallreconnectshow
