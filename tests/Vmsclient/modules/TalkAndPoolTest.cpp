// Device and stream-server voice talk through a plug-in, and the instant-replay block pool.
#include "ModuleTree.h"
#include "ModulesDoubles.h"
#include "modules/BlockPool.h"
#include "modules/DeviceVoiceTalk.h"
#include "modules/StreamServerTalk.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <thread>
#include <gtest/gtest.h>
#include <vector>

using namespace VMSCLIENT;

namespace {

// Gives each test its own copy of the plug-in double, so talk counters and login numbers start
// afresh. The slot finds the plug-in through the manager, by the stream type that belongs to the
// device type; the tests then steer the double and read its counters through the module handle.
struct TalkFixture : ::testing::Test {
    ModuleTree tree;
    CDeviceSDKManager manager;
    CDeviceTalkSlot slot;
    void* plugin = nullptr;
    void SetUp() override {
        tree.Put(MODTEST_VPLUG, "Vplug_Cam/libVplug_Cam.so");
        manager.LoadPlugins(tree.Folder());
        ASSERT_EQ(manager.Count(), 1u);
        plugin = manager.ModuleAt(0);
        // Device type 150001 needs a plug-in that accepts this stream type; a device type whose
        // stream type is not accepted ends in 10067.
        const int types[] = {STREAM_MAKER_CAMERA};
        reinterpret_cast<VplugDouble_SetAcceptedFn>(Sym(plugin, "VplugDouble_SetAccepted"))(types, 1);
    }
    int Start(int* handle, int deviceType = 150001, const char* address = "10.0.0.9") {
        return slot.Start(manager, handle, address, 8000, "admin", "pw", deviceType);
    }
    // Sets what the plug-in's next talk calls answer: -1 as start result makes the start fail, and
    // 0 as stop result makes the plug-in refuse to stop.
    void SetTalk(int startResult, int stopResult) {
        reinterpret_cast<VplugDouble_SetTalkFn>(Sym(plugin, "VplugDouble_SetTalk"))(startResult, stopResult);
    }
    VplugDoubleCounters Counters() {
        VplugDoubleCounters c{};
        reinterpret_cast<VplugDouble_CountersFn>(Sym(plugin, "VplugDouble_Counters"))(&c);
        return c;
    }
};

}  // namespace

TEST_F(TalkFixture, StopEndsTheTalkOfItsHandleAndANewTalkClosesTheRunningOne) {
    int first = 0, second = 0;
    ASSERT_EQ(Start(&first), 0);
    EXPECT_EQ(first, 1);
    ASSERT_EQ(Start(&second), 0);  // closes talk 1 first
    EXPECT_EQ(second, 2);
    VplugDoubleCounters c = Counters();
    EXPECT_EQ(c.stopTalk, 1);
    // The slot's handle and the plug-in's talk id are separate numbers: the talk with handle 1 is
    // stopped in the plug-in under id 7.
    EXPECT_EQ(c.lastStopTalkId, 7);
    EXPECT_EQ(c.lastStopLogin, 41);  // login of the first start

    // A stop answers 0 whatever happens; a handle that is not the running talk stops nothing.
    EXPECT_EQ(slot.Stop(first), 0);  // no longer running
    EXPECT_EQ(slot.Stop(0), 0);
    EXPECT_EQ(Counters().stopTalk, 1);
    EXPECT_EQ(slot.Stop(second), 0);
    EXPECT_EQ(Counters().lastStopLogin, 42);
    EXPECT_EQ(slot.CurrentHandle(), 0);
    EXPECT_EQ(slot.Stop(second), 0);
    // Two stops in all: one when the second start replaced the first talk, one from the first
    // Stop(second). Repeating that stop adds none.
    EXPECT_EQ(Counters().stopTalk, 2);
}

TEST_F(TalkFixture, FailuresAreReported) {
    int handle = 0;
    EXPECT_EQ(Start(&handle, 1), 10067);      // no talk for that device type
    EXPECT_EQ(Start(&handle, 30001), 10067);  // no plug-in for its stream type
    EXPECT_EQ(Start(&handle, 150001, ""), 10013);
    EXPECT_EQ(slot.Start(manager, nullptr, "10.0.0.9", 8000, "u", "p", 150001), 10013);
    SetTalk(-1, 1);
    EXPECT_EQ(Start(&handle), 1);
    // A failed start leaves no talk behind, so there is nothing for a later stop to act on.
    EXPECT_EQ(slot.CurrentHandle(), 0);

    SetTalk(3, 0);  // the plug-in will not stop the talk
    ASSERT_EQ(Start(&handle), 0);
    EXPECT_EQ(slot.Stop(handle), 0) << "refused, logged, and still 0";
    EXPECT_EQ(slot.CurrentHandle(), handle);  // kept for another try
    SetTalk(3, 1);
    EXPECT_EQ(slot.Stop(handle), 0);
    EXPECT_EQ(slot.CurrentHandle(), 0);
}

TEST_F(TalkFixture, ACameraSlowToStartATalkHoldsUpNoStop) {
    int first = 0;
    ASSERT_EQ(Start(&first), 0);
    // While the hold is on, the double keeps a StartTalk call from returning; hold(0) lets it go
    // on.
    auto hold = reinterpret_cast<VplugDouble_HoldStartTalkFn>(Sym(plugin, "VplugDouble_HoldStartTalk"));
    hold(1);
    std::atomic<int> second{0};
    std::thread starting([&] {
        int h = 0;
        EXPECT_EQ(Start(&h), 0);
        second = h;
    });
    // The new start has closed the first talk and waits in the camera's StartTalk.
    for (int i = 0; i < 2000 && Counters().startTalk < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The double counts a start when the call enters, not when it returns. So 2 means that the
    // second start is inside the plug-in at this moment, which the rest of the test relies on.
    ASSERT_EQ(Counters().startTalk, 2);
    // The stop runs on a thread of its own so that a blocked one shows up as a timeout and not as
    // a hanging test.
    auto stopped = std::async(std::launch::async, [&] { return slot.Stop(first); });
    // The result has to be taken before the hold is lifted; afterwards even a stop that had been
    // waiting would finish.
    const bool prompt = stopped.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    // The hold must go before the join, because the starting thread cannot end while StartTalk is
    // held.
    hold(0);
    starting.join();
    EXPECT_TRUE(prompt) << "a stop waited for another talk's start";
    EXPECT_EQ(stopped.get(), 0);
    EXPECT_EQ(second.load(), 2);
    // Stopping the old handle during the start did not touch the new talk.
    EXPECT_EQ(slot.CurrentHandle(), 2);
}

TEST_F(TalkFixture, HandlesWrapAfter1001) {
    int handle = 0;
    // No stop is needed in between, as each start closes the talk before it. Handle 0 is skipped
    // at the wrap because CurrentHandle uses it for "no talk".
    for (int i = 1; i <= CDeviceTalkSlot::kMaxHandle; ++i) ASSERT_EQ(Start(&handle), 0);
    EXPECT_EQ(handle, 1001);
    ASSERT_EQ(Start(&handle), 0);
    EXPECT_EQ(handle, 1);
    slot.Reset();
    EXPECT_EQ(slot.CurrentHandle(), 0);
    // 1002 starts closed 1001 earlier talks, and Reset closed the last one: 1002 stops.
    EXPECT_EQ(Counters().stopTalk, CDeviceTalkSlot::kMaxHandle + 1);
}

TEST(BlockPool, ExhaustionOversizeAndReleaseInAnyOrder) {
    BlockPool pool;
    ASSERT_TRUE(pool.Create(3));
    std::vector<void*> blocks;
    for (int i = 0; i < 3; ++i) {
        void* p = pool.Alloc(BlockPool::kBlockPayload);
        ASSERT_TRUE(pool.Owns(p));
        memset(p, i + 1, BlockPool::kBlockPayload);  // whole payload: overlaps would show under ASan
        blocks.push_back(p);
    }
    EXPECT_EQ(pool.FreeCount(), 0u);
    // A used-up pool does not fail: the block comes from the heap, and Owns tells the two kinds
    // apart.
    void* heap = pool.Alloc(100);  // pool used up
    EXPECT_FALSE(pool.Owns(heap));
    void* big = pool.Alloc(BlockPool::kBlockPayload + 1);
    EXPECT_FALSE(pool.Owns(big));

    // The middle block back first: it is the next one handed out.
    pool.Release(blocks[1]);
    void* again = pool.Alloc(10);
    EXPECT_EQ(again, blocks[1]);
    for (void* p : {blocks[0], again, blocks[2]}) pool.Release(p);
    EXPECT_EQ(pool.FreeCount(), 3u);
    // If a second release were accepted, the block would be on the free list twice and two callers
    // could get the same memory. The free count would also rise above 3.
    pool.Release(blocks[0]);                           // already free: ignored
    pool.Release(static_cast<char*>(blocks[2]) + 16);  // not a block start: ignored
    pool.Release(nullptr);
    EXPECT_EQ(pool.FreeCount(), 3u);
    // Heap blocks go back through Release as well, so callers need not know where a block came
    // from.
    pool.Release(heap);
    pool.Release(big);

    // Every block is handed out once more, each exactly once.
    std::vector<void*> second;
    for (int i = 0; i < 3; ++i) second.push_back(pool.Alloc(1));
    // Checks that the ignored releases above left the free list intact: a block listed twice would
    // be counted 2 here, and another one 0.
    for (void* p : blocks) EXPECT_EQ(std::count(second.begin(), second.end(), p), 1);
    for (void* p : second) pool.Release(p);
}

TEST(BlockPool, EmptyPoolServesFromTheHeap) {
    BlockPool pool;
    // Create reports false for zero blocks, but the pool object stays usable and each request goes
    // to the heap.
    EXPECT_FALSE(pool.Create(0));
    void* p = pool.Alloc(64);
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(pool.Owns(p));
    pool.Release(p);
}

namespace {

// Adds the stream server to the device fixture. The base SetUp has to run first, since it loads
// the plug-in whose accepted types are set here. The analyzer copy is needed even though no test
// uses it: without it LoadServerLibrary returns 1.
struct ServerTalkFixture : TalkFixture {
    ServerLibrary server;
    void SetUp() override {
        TalkFixture::SetUp();
        const int types[] = {STREAM_TALK_AUDIO};
        reinterpret_cast<VplugDouble_SetAcceptedFn>(Sym(plugin, "VplugDouble_SetAccepted"))(types, 1);
        tree.Put(MODTEST_SERVER, "libZVServerSDK.so");
        tree.Put(MODTEST_ANALYZER, "libFluxscan.so");
        ASSERT_EQ(LoadServerLibrary(server, tree.Folder()), 0);
    }
    int TalkStops() {
        return reinterpret_cast<int (*)()>(Sym(server.serverModule, "ServerDouble_TalkStops"))();
    }
    // The codec travels in value0 and the rest stays zero. A codec of -1 stands for a talk that
    // the server refuses.
    static SSTalkRecord Record(int codec) {
        SSTalkRecord r{};
        r.value0 = codec;
        return r;
    }
};

}  // namespace

TEST_F(ServerTalkFixture, TalkPlaysThePeersVoiceAndStopsCleanly) {
    StreamServerTalk talk(server, manager);
    int handle = 0;
    ASSERT_EQ(talk.Start(Record(STREAM_H264), 1, &handle), 0);
    EXPECT_EQ(handle, 77);
    EXPECT_EQ(talk.SendVoiceData(handle, "abc", 3), 0);
    ASSERT_EQ(talk.Stop(handle), 0);
    VplugDoubleCounters c = Counters();
    // The one open is matched by one close, so Stop also gives back the plug-in's audio port and
    // not just the server's talk.
    EXPECT_EQ(c.audioOpen, 1);
    EXPECT_EQ(c.audioClose, 1);
    EXPECT_EQ(talk.SendVoiceData(handle, "abc", 3), 0);  // not running: nothing sent
    EXPECT_EQ(TalkStops(), 1);
}

TEST_F(ServerTalkFixture, StartFailures) {
    int handle = 0;
    StreamServerTalk aac(server, manager);
    EXPECT_EQ(aac.Start(Record(STREAM_AAC), 1, &handle), 10067);  // started, then stopped again
    // The server's talk is already running when no plug-in is found for AAC, so the failing start
    // must stop it again. Without that the peer's talk would stay open with no handle to end it.
    EXPECT_EQ(TalkStops(), 1);
    StreamServerTalk refused(server, manager);
    EXPECT_EQ(refused.Start(Record(-1), 1, &handle), 10043);
    // A binding that was never loaded: Start answers 10001, as the other calls do when their
    // library is missing.
    ServerLibrary none;
    StreamServerTalk missing(none, manager);
    EXPECT_EQ(missing.Start(Record(STREAM_H264), 1, &handle), 10001);
    // None of the three failed starts got as far as opening audio in the plug-in, and closing a
    // talk that never came to run still answers 0.
    EXPECT_EQ(Counters().audioOpen, 0);
    EXPECT_EQ(aac.Close(), 0);
}
