// Alarm history, reports with their push, confirmation and AR labels over the network against the
// platform simulator.
#include "AlarmTestSupport.h"
#include "BMSSessionStack.h"
#include "ROZediv_SDK.h"
#include "zv_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Pushes {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<AlarmPushRecord> alarms;
    std::vector<NodeRecord> sources;

    bool WaitFor(size_t n) {
        std::unique_lock<std::mutex> lk(mu);
        return cv.wait_for(lk, std::chrono::seconds(5), [&] { return alarms.size() >= n; });
    }
};
void KeepPushAndNotify(void*, const NodeRecord* source, const NodeRecord*, const AlarmPushRecord* alarm,
                       void* user) {
    Pushes* p = static_cast<Pushes*>(user);
    std::lock_guard<std::mutex> g(p->mu);
    p->alarms.push_back(*alarm);
    p->sources.push_back(*source);
    p->cv.notify_all();
}

void KeepAlarm(const NodeRecord*, const AlarmQueryItem* item, void* user) {
    static_cast<std::vector<AlarmQueryItem>*>(user)->push_back(*item);
}

class AlarmSimulator : public ::testing::Test {
protected:
    void SetUp() override {
        CBMSSessionStack::SetReleasePauseMs(0);
        ASSERT_EQ(ROZediv_SDK_Init(), 0);
        zvtest::WriteFile(m_dir.File("scenario.json"), "{\"alarm_count\":25}");
        m_port = m_sim.StartServer({zvtest::Python(), zvtest::SourceDir() + "/tests/support/bms_simulator.py",
                                    "--scenario", m_dir.File("scenario.json"), "--platform-id", "3"});
        ASSERT_GT(m_port, 0);
        ASSERT_EQ(ROZediv_SDK_Login(&m_login, "127.0.0.1", m_port, "user", "pass", 0), 0);
        ASSERT_EQ(ROZediv_SDK_SetAlarmEventNotify(&KeepPushAndNotify, &m_pushes), 0);
    }
    void TearDown() override {
        ROZediv_SDK_SetAlarmEventNotify(nullptr, nullptr);
        if (m_login) ROZediv_SDK_Logout(m_login);
        ROZediv_SDK_UnInit();
        m_sim.Stop();
    }
    AlarmNodeQuery Query(int page, int size) {
        AlarmNodeQuery q{};
        strcpy(q.szStartTime, "2024-01-01 00:00:00");
        strcpy(q.szEndTime, "2024-12-31 23:59:59");
        q.iPageIndex = page;
        q.iPageSize = size;
        return q;
    }

    zvtest::TempDir m_dir;
    zvtest::ChildProcess m_sim;
    int m_port = 0;
    void* m_login = nullptr;
    Pushes m_pushes;
};

TEST_F(AlarmSimulator, HistoryPagesThroughEveryAlarm) {
    std::vector<int> sizes;
    std::vector<AlarmQueryItem> all;
    for (int page = 1; page <= 3; ++page) {
        std::vector<AlarmQueryItem> got;
        ASSERT_EQ(
            ROZediv_SDK_QueryAlarmInfoByNode(m_login, {3, 0, 0, 0, 98}, Query(page, 10), &KeepAlarm, &got),
            0);
        sizes.push_back(int(got.size()));
        for (const auto& a : got) {
            EXPECT_EQ(a.iTotalAlarmNum, 25);
            EXPECT_EQ(a.iPageIndex, page);
            all.push_back(a);
        }
    }
    EXPECT_EQ(sizes, (std::vector<int>{10, 10, 5}));
    for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i].iAlarmID, int64_t(i + 1));
    // Names come from the platform as GBK bytes.
    EXPECT_EQ(std::string(all[0].szDeviceName), alarmtest::Gbk("设备1"));

    std::vector<AlarmQueryItem> byKey;
    AlarmKeywordQuery k{};
    strcpy(k.szKeyName, alarmtest::Gbk("设备2").c_str());
    k.iNodeType = 100;
    strcpy(k.szStartTime, "2024-01-01 00:00:00");
    strcpy(k.szEndTime, "2024-12-31 23:59:59");
    k.iPageIndex = 1;
    k.iPageSize = 100;
    ASSERT_EQ(ROZediv_SDK_QueryAlarmInfoByKeyword(m_login, k, &KeepAlarm, &byKey), 0);
    ASSERT_FALSE(byKey.empty());
    for (const auto& a : byKey) EXPECT_EQ(std::string(a.szDeviceName), alarmtest::Gbk("设备2"));
}

TEST_F(AlarmSimulator, ReportsComeBackAsPushesAndCanBeConfirmed) {
    ASSERT_EQ(ROZediv_SDK_ClientManualAlarm(m_login, {3, 1, 2, 1, 101}, "2024-05-06 07:08:09", "manual"), 0);
    const auto& xml = alarmtest::XmlCases();
    ASSERT_EQ(ROZediv_SDK_IntelligentVideoServerAlarm(m_login, xml.at("good").c_str()), 0);
    ASSERT_TRUE(m_pushes.WaitFor(2));
    {
        std::lock_guard<std::mutex> g(m_pushes.mu);
        EXPECT_EQ(m_pushes.alarms[0].iAlarmID, 26);
        EXPECT_STREQ(m_pushes.alarms[0].szSourceNode, "3_#_2_1_101");
        EXPECT_STREQ(m_pushes.alarms[0].szInfo, "manual");
        EXPECT_STREQ(m_pushes.alarms[0].szAlarmTime, "2024-05-06 07:08:09:00");
        EXPECT_EQ(m_pushes.alarms[1].iAlarmType, 105);
        EXPECT_STREQ(m_pushes.alarms[1].szInfo,
                     "http://10.0.0.9:8080/2024-05-06/127.0.0.1/3_#_25_4_101/A77.jpg");
    }

    const int64_t ids[1] = {26};
    const int32_t status[1] = {2};
    ASSERT_EQ(ROZediv_SDK_AlarmConfirm(m_login, 1, ids, status), 0);
    std::vector<AlarmQueryItem> got;
    ASSERT_EQ(ROZediv_SDK_QueryAlarmInfoByNode(m_login, {3, 1, 2, 1, 101}, Query(1, 100), &KeepAlarm, &got),
              0);
    bool seen = false;
    for (const auto& a : got)
        if (a.iAlarmID == 26) {
            seen = true;
            EXPECT_EQ(a.iAlarmStatus, 2);
            EXPECT_STREQ(a.szDescriKey, "manual");
        }
    EXPECT_TRUE(seen);
}

struct Labels {
    int count = -1;
    std::vector<ARLabelItem> items;
};
void KeepLabels(int count, const ARLabelItem* labels, void* user) {
    Labels* l = static_cast<Labels*>(user);
    l->count = count;
    l->items.assign(labels, labels + count);
}

TEST_F(AlarmSimulator, LabelsAreStoredPerChannel) {
    const NodeRecord cam{3, 1, 2, 1, 101};
    Labels none;
    EXPECT_EQ(ROZediv_SDK_QueryARLabelInfo(m_login, cam, &KeepLabels, &none), 10016);
    for (int id = 1; id <= 2; ++id) {
        ARLabelInfo l{};
        l.iLableID = id;
        l.iPosNum = 1;
        l.points[0] = {40 + id, 50 + id};
        snprintf(l.szContent, sizeof l.szContent, "label %d", id);
        ASSERT_EQ(ROZediv_SDK_OperARLabel(m_login, cam, 1, l), 0);
    }
    Labels two;
    ASSERT_EQ(ROZediv_SDK_QueryARLabelInfo(m_login, cam, &KeepLabels, &two), 0);
    ASSERT_EQ(two.count, 2);
    EXPECT_EQ(two.items[1].x, 42);
    EXPECT_EQ(two.items[1].y, 52);
    EXPECT_STREQ(two.items[1].szContent, "label 2");

    ARLabelInfo del{};
    del.iLableID = 1;
    ASSERT_EQ(ROZediv_SDK_OperARLabel(m_login, cam, 3, del), 0);
    EXPECT_EQ(ROZediv_SDK_OperARLabel(m_login, cam, 3, del), 41);
    Labels one;
    ASSERT_EQ(ROZediv_SDK_QueryARLabelInfo(m_login, cam, &KeepLabels, &one), 0);
    ASSERT_EQ(one.count, 1);
    EXPECT_EQ(one.items[0].iLableID, 2);
}

// The host's own lock: its thread holds it while it ends the login, and its alarm callback waits
// for it, as a host serialising its state would.
struct HostLock {
    std::mutex mu;
    std::condition_variable cv;
    bool held = false;
    bool entered = false;
    bool left = false;
    bool endReturned = false;
};
void WaitForHostLock(void*, const NodeRecord*, const NodeRecord*, const AlarmPushRecord*, void* user) {
    HostLock* h = static_cast<HostLock*>(user);
    std::unique_lock<std::mutex> lk(h->mu);
    h->entered = true;
    h->cv.notify_all();
    h->cv.wait(lk, [&] { return !h->held; });
    h->left = true;
    h->cv.notify_all();
}

// The host ends the SDK's work (end) on its thread while holding its lock, after an alarm push's
// callback began to wait for that lock. The end returns within its bound, and the callback, let
// go afterwards, returns into a library that is still there for it.
void EndWhileTheAlarmCallbackWaits(void* login, const std::function<int()>& end) {
    HostLock h;
    h.held = true;
    ASSERT_EQ(ROZediv_SDK_SetAlarmEventNotify(&WaitForHostLock, &h), 0);
    int endResult = -12345;
    std::thread host([&] {
        {
            std::unique_lock<std::mutex> lk(h.mu);
            if (!h.cv.wait_for(lk, std::chrono::seconds(10), [&] { return h.entered; })) {
                h.held = false;
                return;
            }
        }
        const int rc = end();
        std::lock_guard<std::mutex> g(h.mu);
        endResult = rc;
        h.endReturned = true;
        h.held = false;
        h.cv.notify_all();
    });
    EXPECT_EQ(ROZediv_SDK_ClientManualAlarm(login, {3, 1, 2, 1, 101}, "2024-05-06 07:08:09", "manual"), 0);
    {
        std::unique_lock<std::mutex> lk(h.mu);
        h.cv.wait_for(lk, std::chrono::seconds(20), [&] { return h.endReturned || !h.held; });
        EXPECT_TRUE(h.entered) << "the alarm push never reached the host";
        EXPECT_TRUE(h.endReturned) << "the end still waits for the host's callback";
        // Let the callback go either way, so that a stuck end comes back and the test ends.
        h.held = false;
        h.cv.notify_all();
        EXPECT_TRUE(h.cv.wait_for(lk, std::chrono::seconds(30), [&] { return h.left; }));
    }
    host.join();
    EXPECT_EQ(endResult, 0);
    ROZediv_SDK_SetAlarmEventNotify(nullptr, nullptr);
}

TEST_F(AlarmSimulator, LogoutReturnsWhileTheHostsAlarmCallbackWaitsForTheLoggingOutThread) {
    void* login = m_login;
    m_login = nullptr;
    EndWhileTheAlarmCallbackWaits(login, [login] { return ROZediv_SDK_Logout(login); });
}

TEST_F(AlarmSimulator, UnInitReturnsWhileTheHostsAlarmCallbackWaitsForTheEndingThread) {
    void* login = m_login;
    m_login = nullptr;
    EndWhileTheAlarmCallbackWaits(login, [] { return ROZediv_SDK_UnInit(); });
    // The registration outlives the end: it goes before the host's lock does.
    ASSERT_EQ(ROZediv_SDK_Init(), 0);
    EXPECT_EQ(ROZediv_SDK_SetAlarmEventNotify(nullptr, nullptr), 0);
}

}  // namespace
