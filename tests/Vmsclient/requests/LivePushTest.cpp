// Device status, PTZ and lock pushes from the platform simulator to the registered callbacks.
#include "BMSSessionStack.h"
#include "ROZediv_SDK.h"
#include "sessions/DeviceLockSession.h"
#include "zv_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

std::string Node(const NodeRecord& n) {
    char s[80];
    snprintf(s, sizeof s, "%d_%d_%d_%d_%d", n.iPlatformID, n.iDomainID, n.iDeviceID, n.iChannelID,
             n.iNodeType);
    return s;
}

// What the push callbacks saw, one line per call, tagged with the login it came on. It outlives
// every test: the registrations are process-wide and a late push must not find it gone.
struct Recorder {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<std::pair<void*, std::string>> events;

    void Add(void* login, std::string what) {
        std::lock_guard<std::mutex> g(mu);
        events.emplace_back(login, std::move(what));
        cv.notify_all();
    }
    void Clear() {
        std::lock_guard<std::mutex> g(mu);
        events.clear();
    }
    // The lines seen on login once n of them have come (or after 10 s).
    std::vector<std::string> WaitFor(void* login, size_t n) {
        std::unique_lock<std::mutex> lk(mu);
        std::vector<std::string> mine;
        cv.wait_for(lk, std::chrono::seconds(10), [&] {
            mine.clear();
            for (auto& [l, what] : events)
                if (l == login) mine.push_back(what);
            return mine.size() >= n;
        });
        return mine;
    }
};
Recorder g_seen;

void OnStatus(void* login, const NodeRecord* node, int statusType, void* user) {
    static_cast<Recorder*>(user)->Add(login, "status " + Node(*node) + " " + std::to_string(statusType));
}
void OnPtz(void* login, int result, NodeRecord node, void* user) {
    static_cast<Recorder*>(user)->Add(login, "ptz " + std::to_string(result) + " " + Node(node));
}
void OnLock(void* login, const NodeRecord* node, const DeviceLockInfo* info, void* user) {
    static_cast<Recorder*>(user)->Add(
        login, "lock " + Node(*node) + " kind " + std::to_string(info->iMonolizeType) + " op " +
                   std::to_string(info->iOperType) + " [" + info->szReason + "] " + info->szUserName + " " +
                   std::to_string(info->iUserLevel));
}
void Ignore(void*, int, NodeRecord, void*) {}

class LivePush : public ::testing::Test {
protected:
    void SetUp() override {
        CBMSSessionStack::SetReleasePauseMs(0);
        ASSERT_EQ(ROZediv_SDK_Init(), 0);
        m_port = m_sim.StartServer({zvtest::Python(), zvtest::SourceDir() + "/tests/support/bms_simulator.py",
                                    "--platform-id", "3"});
        ASSERT_GT(m_port, 0);
        ASSERT_EQ(ROZediv_SDK_Login(&m_login, "127.0.0.1", m_port, "user", "pass", 0), 0);
        g_seen.Clear();
        ASSERT_EQ(ROZediv_SDK_SetDeviceStatusNotify(&OnStatus, &g_seen), 0);
        ASSERT_EQ(ROZediv_SDK_SetPTZCtrlNotify(&OnPtz, &g_seen), 0);
        ASSERT_EQ(ROZediv_SDK_SetDeviceLockStatusNotify(&OnLock, &g_seen), 0);
    }
    void TearDown() override {
        ROZediv_SDK_SetDeviceStatusNotify(nullptr, nullptr);
        ROZediv_SDK_SetDeviceLockStatusNotify(nullptr, nullptr);
        // A null PTZ registration is refused; a no-op one stands in.
        ROZediv_SDK_SetPTZCtrlNotify(&Ignore, &g_seen);
        if (m_second) ROZediv_SDK_Logout(m_second);
        if (m_login) ROZediv_SDK_Logout(m_login);
        ROZediv_SDK_UnInit();
        m_sim.Stop();
    }
    // The simulator sends the text to every client before it answers "ok push".
    void Push(const std::string& text) {
        m_sim.WriteStdin("push " + text + "\n");
        std::string line;
        ASSERT_TRUE(m_sim.ReadLine(line));
        ASSERT_EQ(line, "ok push");
    }

    zvtest::ChildProcess m_sim;
    int m_port = 0;
    void* m_login = nullptr;
    void* m_second = nullptr;
};

std::string PushText(int commandId, const std::string& message) {
    return "{\"SessionId\":0,\"CommandID\":" + std::to_string(commandId) + ",\"Message\":" + message + "}";
}

std::string StatusArray(int n) {
    std::string a = "[";
    for (int i = 1; i <= n; ++i)
        a += std::string(i > 1 ? "," : "") + "{\"iUnitID\":" + std::to_string(i) + ",\"iStatusType\":1}";
    return a + "]";
}

// Pushes of one login are handled in order: a push that delivers nothing is followed by this one,
// and its line arriving alone shows that nothing came before it.
const char* const kMarkerPush =
    "{\"SessionId\":0,\"CommandID\":201,\"Message\":{\"iPlatformID\":9,\"iUnitType\":109,\"iUnitNum\":1,"
    "\"stUnitStatusArray\":[{\"iUnitID\":999,\"iStatusType\":7}]}}";
const char* const kMarkerLine = "status 9_0_999_0_100 7";

TEST_F(LivePush, EachPushReachesItsCallback) {
    const struct {
        const char* name;
        std::string push;
        std::vector<std::string> lines;
    } cases[] = {
        {"status of two devices",
         PushText(201,
                  "{\"iPlatformID\":3,\"iUnitType\":109,\"iUnitNum\":2,\"stUnitStatusArray\":"
                  "[{\"iUnitID\":5,\"iStatusType\":0},{\"iUnitID\":6,\"iStatusType\":1}]}"),
         {"status 3_0_5_0_100 0", "status 3_0_6_0_100 1"}},
        {"status count beyond the array",
         PushText(201,
                  "{\"iPlatformID\":3,\"iUnitType\":109,\"iUnitNum\":4,"
                  "\"stUnitStatusArray\":" +
                      StatusArray(2) + "}"),
         {"status 3_0_1_0_100 1", "status 3_0_2_0_100 1"}},
        {"status of another unit type",
         PushText(201, "{\"iPlatformID\":3,\"iUnitType\":108,\"iUnitNum\":1,\"stUnitStatusArray\":" +
                           StatusArray(1) + "}"),
         {}},
        {"status of 257 units",
         PushText(201, "{\"iPlatformID\":3,\"iUnitType\":109,\"iUnitNum\":257,\"stUnitStatusArray\":" +
                           StatusArray(257) + "}"),
         {}},
        {"ptz blocked by a lock",
         PushText(501,
                  "{\"iOperResult\":42,\"iOperType\":1,\"iPlatformID\":3,\"iDevID\":5,\"iChnID\":2,"
                  "\"iChnType\":1}"),
         {"ptz 42 3_1_5_2_101"}},
        {"ptz of another operation type",
         PushText(501, "{\"iOperResult\":42,\"iOperType\":2,\"iPlatformID\":3,\"iDevID\":5,\"iChnID\":2}"),
         {}},
        {"device lock released",
         PushText(794,
                  "{\"stOperLockDeviceInfo\":{\"iPlatformID\":3,\"iDevID\":5,\"iChnID\":2,\"iOperType\":2},"
                  "\"szReason\":\"done\",\"stLockUserInfo\":{\"szUserName\":\"op\",\"iUserLevel\":4},"
                  "\"iMonolizeType\":0}"),
         {"lock 3_0_5_0_100 kind 0 op 2 [done] op 4"}},
        {"lock of an unknown kind",
         PushText(794,
                  "{\"stOperLockDeviceInfo\":{\"iPlatformID\":3,\"iDevID\":5,\"iChnID\":2,\"iOperType\":1},"
                  "\"szReason\":\"r\",\"stLockUserInfo\":{\"szUserName\":\"op\",\"iUserLevel\":4},"
                  "\"iMonolizeType\":5}"),
         {"lock 3_0_5_2_101 kind 0 op 0 [r] op 4"}},
        {"lock without a reason",
         PushText(794,
                  "{\"stOperLockDeviceInfo\":{\"iOperType\":1},\"stLockUserInfo\":{},\"iMonolizeType\":1}"),
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_seen.Clear();
        Push(c.push);
        Push(kMarkerPush);
        std::vector<std::string> want = c.lines;
        want.push_back(kMarkerLine);
        EXPECT_EQ(g_seen.WaitFor(m_login, want.size()), want);
    }
}

// A second user locks a channel and then its device: every login hears of each lock, and a PTZ
// command of the first user against the locked channel is answered by a push with result 42.
TEST_F(LivePush, LocksOfAnotherLoginAndTheBlockedPtzCommand) {
    ASSERT_EQ(ROZediv_SDK_Login(&m_second, "127.0.0.1", m_port, "other", "pass", 0), 0);
    LockDeviceRecord rec{};
    rec.iOperType = 1;
    rec.iLock = 1;
    strcpy(rec.szLockReason, "\xCE\xAC\xBB\xA4");  // GBK text, as the caller hands it
    ASSERT_EQ(ROZediv_SDK_LockDevice(m_second, 3, 1, 5, 2, 101, rec), 0);
    rec.iOperType = 2;
    ASSERT_EQ(ROZediv_SDK_LockDevice(m_second, 3, 1, 6, 0, 100, rec), 0);

    const std::vector<std::string> locks = {"lock 3_0_5_2_101 kind 1 op 1 [\xCE\xAC\xBB\xA4] user1001 1",
                                            "lock 3_0_6_0_100 kind 1 op 2 [\xCE\xAC\xBB\xA4] user1001 1"};
    EXPECT_EQ(g_seen.WaitFor(m_login, 2), locks);
    EXPECT_EQ(g_seen.WaitFor(m_second, 2), locks);

    g_seen.Clear();
    ASSERT_EQ(ROZediv_SDK_PTZControl(m_login, {3, 1, 5, 2, 101}, 21, 0, 4, ""), 0);
    EXPECT_EQ(g_seen.WaitFor(m_login, 1), std::vector<std::string>{"ptz 42 3_1_5_2_101"});
}

}  // namespace
