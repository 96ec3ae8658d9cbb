// A move of the wall's lock told while the host's release of the wall is out at the platform.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "DeskTree.h"
#include "InProcHost.h"
#include "zv_test_support.h"

namespace walllockmoverelease {

constexpr int kBoundMs = 30000;

// From now on the platform answers cmd by rule (a JSON object, as the scenario's "commands" hold).
void SetRule(zvtest::ChildProcess& sim, int cmd, const std::string& rule) {
    sim.WriteStdin("rule " + std::to_string(cmd) + " " + rule + "\n");
    std::string line;
    while (sim.ReadLine(line, zvtest::kPeerStartMs) && line != "ok rule") {
    }
}

// The platform tells the wall's holder that another user took the wall's lock.
void MoveWallLock(zvtest::ChildProcess& sim) {
    sim.WriteStdin("push {\"SessionId\": 0, \"CommandID\": 794, \"Message\": {\"stOperLockDeviceInfo\": "
                   "{\"iOperType\": 3, \"iDevID\": 6}, \"szReason\": \"\", \"stLockUserInfo\": "
                   "{\"szUserName\": \"other\", \"iUserLevel\": 1}, \"iMonolizeType\": 1}}\n");
}

// The login the simulator names as the holder of wall 6 ("-" for none, "" without an answer).
std::string WallHolder(zvtest::ChildProcess& sim) {
    sim.WriteStdin("wallholder 6\n");
    std::string line;
    while (sim.ReadLine(line, zvtest::kPeerStartMs))
        if (line.rfind("holder 6 ", 0) == 0) return line.substr(9);
    return "";
}

class MonideskWallLockMoveRelease : public ::testing::Test {
protected:
    void SetUp() override {
        if (!zvtest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    }

    DeskTree tree;
    const std::string record = tree.DataFolder() + "/record.jsonl";
    zvtest::ChildProcess sim, relay;
    InProcHost host{tree};
    int live = 0, wall = -1;
};

// The host releases the wall from a host thread; the platform takes the release at once but answers
// it after 1.5 s, and meanwhile tells of a move of the lock. The host released the wall: once all is
// answered nobody holds it at the platform, and the host was offered nothing.
TEST_F(MonideskWallLockMoveRelease, AMoveToldWhileTheReleaseIsOutLeavesTheWallFree) {
    HostWatchdog watchdog("a move while the release is out", 4 * kBoundMs);
    zvtest::WriteFile(record, "");
    const int port = StartSlowLiveUrlSimulator(sim, relay, tree.DataFolder(), 0, record);
    ASSERT_GT(port, 0);
    OpenWall(tree, host, sim, port, true, live, wall);
    if (HasFatalFailure()) return;
    ASSERT_NE(WallHolder(sim), "-");
    SetRule(sim, 790, "{\"delay_ms\": [1500, 1500]}");
    const size_t from = zvtest::ReadFile(record).size();
    std::atomic<int> answer{-1};
    std::thread caller([&] { answer = DESK_EXPORT(tree, ZV_Martix_ReleaseMartixCtrl)(wall); });
    EXPECT_TRUE(host.PumpUntil(
        [&] { return zvtest::ReadFile(record).find("[\"CommandID\", 790]", from) != std::string::npos; }, kBoundMs));
    MoveWallLock(sim);
    EXPECT_TRUE(host.PumpUntil([&] { return answer.load() != -1; }, kBoundMs));
    caller.join();
    EXPECT_EQ(answer.load(), 0);
    // Room for a request of the wall after the move, and its answer.
    host.PumpFor(2500);
    EXPECT_EQ(WallHolder(sim), "-") << "after the host's release; record:\n"
                                    << zvtest::ReadFile(record).substr(from) << "\nhost: " << host.Actions();
    EXPECT_EQ(DESK_EXPORT(tree, ZV_Matrix_UnInitMainWnd)(wall), 0);
    EXPECT_EQ(DESK_EXPORT(tree, ZV_UnInit)(), 0);
    EXPECT_TRUE(host.PumpUntil([] { return InProcHost::LibraryWindows() == 0; }, kBoundMs));
    relay.Stop();
    sim.Stop();
}

}  // namespace walllockmoverelease
