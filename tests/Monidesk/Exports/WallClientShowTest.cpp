// The wall's client videos shown again play window after window on a worker of the wall dialog. The
// host changes window 1 while the worker plays it: what the host did to the window is what stays,
// the host hears only what it asked for, and turning the client videos off leaves no stream.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "DeskTree.h"
#include "InProcHost.h"
#include "MonideskError.h"
#include "zv_test_support.h"

namespace wallclientshow {

constexpr int kBoundMs = 30000;
constexpr const char* kNode = "1_1_1_1_101";
constexpr const char* kOtherNode = "1_1_1_1_102";
// How long the platform takes for an address, or the relay for a new client, where it is slow.
constexpr int kSlowMs = 3000;

class MonideskWallClientShow : public ::testing::Test {
protected:
    void SetUp() override {
        if (!zvtest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    }

    // Called from a host thread while the test's thread pumps as the GUI thread; its answer.
    int FromHostThread(const std::function<int()>& request) {
        std::atomic<int> answer{-1};
        std::thread caller([&] { answer = request(); });
        EXPECT_TRUE(host.PumpUntil([&] { return answer.load() != -1; }, kBoundMs));
        caller.join();
        return answer.load();
    }

    int Oper(int operation, const char* node) {
        return DESK_EXPORT(tree, ZV_Matrix_OperVideoReq)(wall, operation, node, 1, 1, 0);
    }

    int ShowClientVideo(bool on) {
        return DESK_EXPORT(tree, ZV_Matrix_SetMatrixParam)(wall, on ? "{\"HasVideo\":1}" : "{\"HasVideo\":0}");
    }

    // The description of window 1 of screen 1 ("" when there is none).
    std::string WndInfo() {
        char* out = nullptr;
        const int rc = DESK_EXPORT(tree, ZV_Matrix_GetMatrixWndInfoByIndex)(wall, 1, 1, &out);
        const std::string json = rc == 0 && out ? out : "";
        std::free(out);
        return json;
    }

    // The codes of the "ReqStreamToMatrix" notices the host heard from the from-th notice on.
    std::vector<int> OpenResults(size_t from) {
        std::vector<int> codes;
        const std::vector<HostNotice> notices = host.Notices();
        for (size_t i = from; i < notices.size(); ++i) {
            if (notices[i].action != "ReqStreamToMatrix") continue;
            const std::string& json = notices[i].json;
            const size_t key = json.find("\"code\"");
            codes.push_back(key == std::string::npos ? -1 : std::atoi(json.c_str() + json.find(':', key) + 1));
        }
        return codes;
    }

    bool Asked(int command, size_t from) {
        return zvtest::ReadFile(record).find("[\"CommandID\", " + std::to_string(command) + "]", from) !=
               std::string::npos;
    }

    DeskTree tree;
    const std::string record = tree.DataFolder() + "/record.jsonl";
    zvtest::ChildProcess sim, relay;
    InProcHost host{tree};
    int relayPort = 0, live = 0, wall = -1;
};

// Window 1 plays the node; the client videos are turned off and on again, and while the worker's
// play of window 1 waits for the platform's address, or for the relay to serve the opened stream,
// the host stops the window (on the GUI thread or a host thread) or puts another node on it from a
// host thread. The host's request answers 0 and the window keeps what it asked for; the worker
// neither empties the window nor tells the host of an open it did not ask for, and opens nothing
// into a window emptied meanwhile. Turning the client videos off then leaves no stream of the wall.
// Closing the wall or ending the library while the open is held leaves no stream either.
TEST_F(MonideskWallClientShow, WhatTheHostDidToTheWindowMeanwhileStays) {
    enum Change { kStopOnGui, kStopOnHostThread, kOtherNodeOnHostThread, kWallClosed, kLibraryEnded };
    const struct {
        const char* name;
        bool duringOpen;  // while the relay holds the worker's open, else while its address is asked
        Change change;
    } rows[] = {
        {"address asked, stop on the GUI thread", false, kStopOnGui},
        {"address asked, stop on a host thread", false, kStopOnHostThread},
        {"address asked, another node from a host thread", false, kOtherNodeOnHostThread},
        {"open held, stop on the GUI thread", true, kStopOnGui},
        {"open held, stop on a host thread", true, kStopOnHostThread},
        {"open held, another node from a host thread", true, kOtherNodeOnHostThread},
        {"open held, the wall closed", true, kWallClosed},
        {"open held, the library's end", true, kLibraryEnded},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        HostWatchdog watchdog(row.name, 8 * kBoundMs);
        zvtest::WriteFile(record, "");
        const int port = StartSlowLiveUrlSimulator(sim, relay, tree.DataFolder(), row.duringOpen ? 0 : kSlowMs,
                                                   record, &relayPort, row.duringOpen ? kSlowMs : 0);
        ASSERT_GT(port, 0);
        OpenWall(tree, host, sim, port, true, live, wall);
        if (HasFatalFailure()) return;
        const int frames = host.Count("FirstImageFrame");
        ASSERT_EQ(FromHostThread([&] { return Oper(0, kNode); }), 0);
        ASSERT_TRUE(host.PumpUntil([&] { return StreamsTo(relayPort) == 1; }, kBoundMs)) << "the client video";
        // Played: its first picture came, before the client videos are turned off and on.
        ASSERT_TRUE(host.WaitNotice("FirstImageFrame", kBoundMs, frames)) << host.Actions();

        EXPECT_EQ(ShowClientVideo(false), 0);
        ASSERT_TRUE(host.PumpUntil([&] { return StreamsTo(relayPort) == 0; }, kBoundMs)) << "off";
        const size_t asked = zvtest::ReadFile(record).size();
        EXPECT_EQ(ShowClientVideo(true), 0);
        if (row.duringOpen) {
            ASSERT_TRUE(host.PumpUntil([&] { return StreamsTo(relayPort) == 1; }, kBoundMs)) << "the worker's open";
        } else {
            ASSERT_TRUE(host.PumpUntil([&] { return Asked(101, asked); }, kBoundMs)) << "the worker's address";
        }

        const size_t heard = host.Notices().size();
        const std::function<int()> changes[] = {
            [&] { return Oper(1, kNode); },
            [&] { return FromHostThread([&] { return Oper(1, kNode); }); },
            [&] { return FromHostThread([&] { return Oper(0, kOtherNode); }); },
            [&] { return DESK_EXPORT(tree, ZV_Matrix_UnInitMainWnd)(wall); },
            [&] { return DESK_EXPORT(tree, ZV_UnInit)(); },
        };
        EXPECT_EQ(changes[row.change](), MD_OK);
        // Room for the worker's address or held open to come back, and for the other node's open.
        host.PumpFor(2 * kSlowMs);
        const bool other = row.change == kOtherNodeOnHostThread;
        EXPECT_TRUE(host.PumpUntil([&] { return StreamsTo(relayPort) == (other ? 1 : 0); }, kBoundMs))
            << StreamsTo(relayPort) << " streams";
        const bool wallGone = row.change == kWallClosed || row.change == kLibraryEnded;
        const std::string info = wallGone ? "" : WndInfo();
        if (other) {
            EXPECT_NE(info.find(kOtherNode), std::string::npos) << info;
        } else {
            EXPECT_EQ(info.find(kNode), std::string::npos) << info;
        }
        for (const int code : OpenResults(heard)) EXPECT_EQ(code, MD_OK) << host.Actions();

        if (!wallGone) {
            EXPECT_EQ(ShowClientVideo(false), 0);
            EXPECT_TRUE(host.PumpUntil([&] { return StreamsTo(relayPort) == 0; }, kBoundMs))
                << StreamsTo(relayPort) << " streams after the client videos were turned off";
        }
        if (row.change != kLibraryEnded) {
            EXPECT_EQ(DESK_EXPORT(tree, ZV_UnInit)(), 0);
        }
        EXPECT_TRUE(host.PumpUntil([] { return InProcHost::LibraryWindows() == 0; }, kBoundMs));
        relay.Stop();
        sim.Stop();
    }
}

}  // namespace wallclientshow
