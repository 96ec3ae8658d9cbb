// TV-wall requests and pushes over the network against the platform simulator.
#include "BMSSessionStack.h"
#include "ROZediv_SDK.h"
#include "zv_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

// What the wall callbacks received, waited on by the test.
struct PushLog {
    // Guards items. A test that reads items directly must hold it too, because a further push may
    // append at the same time.
    std::mutex mu;
    std::condition_variable cv;
    std::vector<std::pair<int, std::string>> items;  // operation type, record bytes
    // Copies the bytes under the lock and wakes the waiting test. A push without data is stored as
    // an empty string, so it still counts.
    void Add(int op, const void* data, int length) {
        std::lock_guard<std::mutex> g(mu);
        items.emplace_back(op, data ? std::string(static_cast<const char*>(data), size_t(length)) : std::string());
        cv.notify_all();
    }
    // Waits up to 5 seconds for a total, not for that many new entries: items is never cleared, so
    // WaitFor(3) after WaitFor(2) waits for one more. Returns false if the total was not reached.
    bool WaitFor(size_t count) {
        std::unique_lock<std::mutex> lk(mu);
        return cv.wait_for(lk, std::chrono::seconds(5), [&] { return items.size() >= count; });
    }
};

void OnData(void*, const MatrixSynInfo* info, int op, int, int, void* user) {
    static_cast<PushLog*>(user)->Add(op, info->data, info->length);
}
// This callback has no operation argument, so the type comes from the info.
void OnWallStatus(void*, const MatrixSynInfo* info, int, void* user) {
    static_cast<PushLog*>(user)->Add(info->iOperType, info->data, info->length);
}

class WallSimulator : public ::testing::Test {
protected:
    void SetUp() override {
        CBMSSessionStack::SetReleasePauseMs(0);
        ASSERT_EQ(ROZediv_SDK_Init(), 0);
        m_port = m_sim.StartServer({zvtest::Python(), zvtest::SourceDir() + "/tests/support/bms_simulator.py",
                                    "--platform-id", "3"});
        // The port is checked first, because the login below needs a running simulator.
        ASSERT_GT(m_port, 0);
        ASSERT_EQ(ROZediv_SDK_Login(&m_login, "127.0.0.1", m_port, "user", "pass", 0), 0);
        // Registration takes no login handle, so it serves every login of the process. A push that
        // goes to two logins is therefore logged twice.
        ASSERT_EQ(ROZediv_SDK_SetMatrixDataSynNotify(OnData, &m_data), 0);
        ASSERT_EQ(ROZediv_SDK_SetMatrixStatusSynNotify(OnWallStatus, &m_status), 0);
    }
    // Also runs when SetUp failed half way, hence the check of m_login. The simulator stops last,
    // so that the logout still has its peer.
    void TearDown() override {
        if (m_login) ROZediv_SDK_Logout(m_login);
        ROZediv_SDK_UnInit();
        m_sim.Stop();
    }

    zvtest::ChildProcess m_sim;
    int m_port = 0;
    void* m_login = nullptr;
    // Members rather than locals of a test, because the registered callbacks keep pointing at them
    // until TearDown has logged out.
    PushLog m_data, m_status;
};

struct Holder {
    // Starts at -1, so a callback that never ran cannot be taken for result 0.
    int result = -1;
    std::string name;
    unsigned short port = 0;
};
void KeepHolder(int result, const char* name, int, const char*, unsigned short port, int, void* user) {
    auto* h = static_cast<Holder*>(user);
    h->result = result;
    h->name = name;
    h->port = port;
}

TEST_F(WallSimulator, ControlRightStreamAndSplice) {
    std::string services;
    auto keepText = [](const char* text, int, void* user) { *static_cast<std::string*>(user) = text; };
    ASSERT_EQ(ROZediv_SDK_GetMatrixInfo(m_login, keepText, &services), 0);
    EXPECT_NE(services.find("wall-6"), std::string::npos);

    // The wall is held by the first login; a second one is refused and told who holds it.
    Holder first, second;
    // Locks wall 6 for alice with user level 3. The same wall is asked for again below from the
    // second login.
    ASSERT_EQ(ROZediv_SDK_OperMatrix(m_login, 6, 1, "alice", 3, KeepHolder, &first), 0);
    EXPECT_EQ(first.result, 0);
    void* other = nullptr;
    ASSERT_EQ(ROZediv_SDK_Login(&other, "127.0.0.1", m_port, "bob", "pass", 0), 0);
    // The call itself returns 0 although the wall is refused: the exchange worked, and the
    // refusal, 42, is told through the callback together with the holder's name and port.
    ASSERT_EQ(ROZediv_SDK_OperMatrix(other, 6, 1, "bob", 1, KeepHolder, &second), 0);
    EXPECT_EQ(second.result, 42);
    EXPECT_EQ(second.name, "alice");
    EXPECT_EQ(second.port, 9000);

    // The stream goes up and every client hears of it.
    MatrixStreamCtrlInfo info{};
    info.iOperType = 1;
    info.SysID = 6;
    info.screenid = 2;
    info.wndid = 1;
    // info is both input and output. The url is filled from the reply, and here it is made of
    // platform 3, device 5 and channel 2, giving "3_5_2".
    ASSERT_EQ(ROZediv_SDK_ReqStreamToMatrix_V4(m_login, 3, 0, 5, 2, 101, &info), 0);
    EXPECT_STREQ(info.url, "rtsp://127.0.0.1:554/wall/3_5_2");
    ASSERT_TRUE(m_data.WaitFor(2));  // both logins share the registration
    {
        std::lock_guard<std::mutex> g(m_data.mu);
        ASSERT_EQ(m_data.items[0].first, 1);
        MatrixStreamCtrlInfo pushed{};
        // Copied out because the string's buffer is plain bytes, not a MatrixStreamCtrlInfo
        // object. Device and channel were passed as arguments, so finding them here shows that
        // they reached the simulator.
        memcpy(&pushed, m_data.items[0].second.data(), sizeof pushed);
        EXPECT_EQ(pushed.SysID, 6);
        EXPECT_EQ(pushed.devid, 5);
        EXPECT_EQ(pushed.chnid, 2);
        EXPECT_EQ(pushed.screenid, 2);
        EXPECT_STREQ(pushed.url, info.url);
    }
    // Logged out before the splice, so that the next push is logged once: two entries from the
    // stream and one from the splice make the 3 awaited below.
    ROZediv_SDK_Logout(other);

    int32_t hidden[] = {2, 3};
    MatrixSpliceInfo splice{1, 4, 1, 2, hidden};
    ASSERT_EQ(ROZediv_SDK_OpenSplite_V4(m_login), 0);
    ASSERT_EQ(ROZediv_SDK_StartSplite_V4(m_login, &splice), 0);
    ASSERT_TRUE(m_data.WaitFor(3));
    {
        std::lock_guard<std::mutex> g(m_data.mu);
        // Just the type is checked. The stored bytes hold a pointer to the window ids that need
        // not be valid after the callback.
        EXPECT_EQ(m_data.items[2].first, 4);
    }
    EXPECT_EQ(ROZediv_SDK_StopSplite_V4(m_login, &splice), 0);
    EXPECT_EQ(ROZediv_SDK_SaveLastSplite_V4(m_login, "{\"layout\":1}"), 0);
    SplicerInfo splicer{};
    auto keepSplicer = [](const SplicerInfo* s, void* user) { *static_cast<SplicerInfo*>(user) = *s; };
    ASSERT_EQ(ROZediv_SDK_GetSplicerInfo_V4(m_login, keepSplicer, &splicer), 0);
    EXPECT_STREQ(splicer.name, "splicer-1");
    EXPECT_EQ(splicer.chnnum, 4);
}

TEST_F(WallSimulator, ScenarioRoundTrip) {
    int32_t chn[] = {5, 6};
    // Each row is screen id, window count, channel count and channel list. The second screen has
    // no channels, which is written as count 0 with a null list.
    MatrixScenarioScreen screens[2] = {{1, 4, 2, chn}, {2, 1, 0, nullptr}};
    MatrixScenarioInfo add{};
    add.vmsid = 6;
    strcpy(add.name, "night");
    add.runtime = 3600;
    add.screennum = 2;
    add.screens = screens;
    // Operation 5 adds the scenario and writes the new id into add. The delete further down relies
    // on that id being kept there.
    ASSERT_EQ(ROZediv_SDK_AddMatrixScenario_V4(m_login, 5, &add), 0);
    EXPECT_EQ(add.scenarioid, 100);

    // Holds copies, since the screens and channels are reached through pointers of the callback's
    // record. secondChannels starts at -1 to tell "not called" from "no channels".
    struct Seen {
        int id = 0, screens = 0;
        std::string name;
        std::vector<int32_t> firstChannels;
        int secondChannels = -1;
    } seen;
    auto keep = [](const MatrixScenarioInfo* s, void* user) {
        auto* out = static_cast<Seen*>(user);
        out->id = s->scenarioid;
        out->name = s->name;
        out->screens = s->screennum;
        // Reads two screens without looking at the count, so it fits lists whose scenarios have at
        // least two.
        out->firstChannels.assign(s->screens[0].chninfo, s->screens[0].chninfo + s->screens[0].chnnum);
        out->secondChannels = s->screens[1].chnnum;
    };
    ASSERT_EQ(ROZediv_SDK_GetMatrixScenario_V4(m_login, 0, keep, &seen), 0);
    EXPECT_EQ(seen.id, 100);
    EXPECT_EQ(seen.name, "night");
    EXPECT_EQ(seen.screens, 2);
    EXPECT_EQ(seen.firstChannels, (std::vector<int32_t>{5, 6}));
    EXPECT_EQ(seen.secondChannels, 0);

    // Starting is a notice; the state arrives as push 831 and in the state query.
    ASSERT_EQ(ROZediv_SDK_OperMatrixScenario(m_login, 6, 100, 3), 0);
    // The start request returns without an answer, so the test waits for the push before it reads
    // the log or asks for the state.
    ASSERT_TRUE(m_status.WaitFor(1));
    {
        std::lock_guard<std::mutex> g(m_status.mu);
        MatrixScenarioState pushed{};
        // The size is checked before the copy, which would otherwise read past a shorter record.
        ASSERT_EQ(m_status.items[0].second.size(), sizeof pushed);
        memcpy(&pushed, m_status.items[0].second.data(), sizeof pushed);
        EXPECT_EQ(m_status.items[0].first, 6);
        EXPECT_EQ(pushed.scenarioid, 100);
        EXPECT_EQ(pushed.state, 0);  // running
    }
    std::vector<MatrixScenarioState> states;
    auto keepState = [](const MatrixScenarioState* s, void* u) {
        static_cast<std::vector<MatrixScenarioState>*>(u)->push_back(*s);
    };
    ASSERT_EQ(ROZediv_SDK_GetScenarioState_V4(m_login, keepState, &states), 0);
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0].state, 0);

    std::string polling;
    ASSERT_EQ(ROZediv_SDK_GetPollingInfo(m_login, [](const char* t, void* u) { *static_cast<std::string*>(u) = t; },
                                         &polling),
              0);
    EXPECT_NE(polling.find("\"polling\""), std::string::npos);
    // Deleting is not answered; the list is empty afterwards.
    ASSERT_EQ(ROZediv_SDK_AddMatrixScenario_V4(m_login, 7, &add), 0);
    // Reset, so that id 0 afterwards proves that the callback was not called. An empty list is
    // still a success.
    seen = {};
    ASSERT_EQ(ROZediv_SDK_GetMatrixScenario_V4(m_login, 0, keep, &seen), 0);
    EXPECT_EQ(seen.id, 0);
}

}  // namespace
