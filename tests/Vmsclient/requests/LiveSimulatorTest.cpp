// The device, stream-URL, PTZ and lock requests over the network against the platform simulator.
#include "BMSSessionStack.h"
#include "ROZediv_SDK.h"
#include "RequestCallbacks.h"
#include "ZVMD5.h"
#include "sessions/DeviceLockSession.h"
#include "sessions/DeviceSession.h"
#include "zv_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string Md5Hex(const std::string& bytes) {
    unsigned char d[16];
    ZVMD5Sum(reinterpret_cast<const unsigned char*>(bytes.data()), unsigned(bytes.size()), d);
    char hex[33];
    for (int i = 0; i < 16; ++i) snprintf(hex + 2 * i, 3, "%02x", d[i]);
    return hex;
}

// Sanitizer builds parse the 2 MB replies many times slower: fewer rounds, replies spaced wider,
// so that the receive budget and the session time-out stay out of the measurement there too.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr int kTreeRounds = 3;
constexpr const char* kTreePaceMs = "400";
#else
constexpr int kTreeRounds = 5;
constexpr const char* kTreePaceMs = "30";
#endif

class LiveSimulator : public ::testing::Test {
protected:
    // A tree of 4 domains x 340 devices x 16 channels (over 2 MB in GBK); 705 replies are delayed
    // at random so that they overtake each other, and spaced so that the client's receive budget
    // (6 MiB, then the oldest messages are dropped) is not what the test measures.
    void SetUp() override {
        CBMSSessionStack::SetReleasePauseMs(0);
        ASSERT_EQ(ROZediv_SDK_Init(), 0);
        zvtest::WriteFile(m_dir.File("scenario.json"), std::string("{\"seed\":3,\"tree_pace_ms\":") +
                                                           kTreePaceMs +
                                                           ",\"commands\":{\"705\":{\"delay_ms\":[0,30]}}}");
        m_port = m_sim.StartServer({zvtest::Python(), zvtest::SourceDir() + "/tests/support/bms_simulator.py",
                                    "--scenario", m_dir.File("scenario.json"), "--platform-id", "3",
                                    "--domains", kDomains, "--devices", kDevices, "--channels", kChannels});
        ASSERT_GT(m_port, 0);
        ASSERT_EQ(ROZediv_SDK_Login(&m_login, "127.0.0.1", m_port, "user", "pass", 0), 0);
    }
    void TearDown() override {
        if (m_login) ROZediv_SDK_Logout(m_login);
        ROZediv_SDK_UnInit();
        m_sim.Stop();
    }
    // What the simulator serves as the tree: its own generator, printed as it prints it.
    std::string ServedTree() {
        auto r = zvtest::RunProcess(
            {zvtest::Python(), "-c",
             "import sys, json; sys.argv = ['x']; sys.path.insert(0, '" + zvtest::SourceDir() +
                 "/tests/support'); import bms_simulator as b; "
                 "sys.stdout.buffer.write(json.dumps(b.device_tree(3, " +
                 kDomains + ", " + kDevices + ", " + kChannels + "), ensure_ascii=False).encode('gbk'))"});
        return r.out;
    }

    const std::string kDomains = "4", kDevices = "340", kChannels = "16";
    zvtest::TempDir m_dir;
    zvtest::ChildProcess m_sim;
    int m_port = 0;
    void* m_login = nullptr;
};

// Fifty fetches in flight from ten threads overtake each other plenty; more rounds only repeat.
TEST_F(LiveSimulator, TenThreadsFetchTheTreeRepeatedly) {
    const std::string served = ServedTree();
    ASSERT_GT(served.size(), size_t(2) << 20);
    const std::string want = Md5Hex(served);
    std::atomic<int> wrong{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 10; ++t)
        workers.emplace_back([&] {
            for (int i = 0; i < kTreeRounds; ++i) {
                std::string got;
                // The caller's wait is not what is tested: fifty 2 MB replies from a python peer on
                // loaded cores take their time.
                int rc = ROZediv_SDK_GetAllNodeDataInfo(m_login, 0, &KeepText, &got, zvtest::kPeerStartMs);
                if (rc != 0 || Md5Hex(got) != want) ++wrong;
            }
        });
    for (auto& w : workers) w.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST_F(LiveSimulator, UrlListAndLockRoundTrips) {
    char url[64];
    int len = 10;
    EXPECT_EQ(ROZediv_SDK_GetRealVideoURLByBMS(m_login, {3, 1, 5, 2, 101}, 1, url, &len), 10037);
    const std::string expected = "rtsp://127.0.0.1:554/live/3_5_2_1";
    EXPECT_EQ(len, int(expected.size()) + 1);
    len = sizeof url;
    ASSERT_EQ(ROZediv_SDK_GetRealVideoURLByBMS(m_login, {3, 1, 5, 2, 101}, 1, url, &len), 0);
    EXPECT_EQ(std::string(url), expected);

    std::vector<std::string> children;
    auto keep = [](const NodeRecord* node, const DeviceListNodeInfo*, void* user) {
        static_cast<std::vector<std::string>*>(user)->push_back(NodeIdText(*node));
    };
    ASSERT_EQ(ROZediv_SDK_GetDeviceList(m_login, 3, 0, 5, 0, 100, +keep, &children), 0);
    ASSERT_EQ(children.size(), 16u);
    EXPECT_EQ(children[0], "3_#_5_1_101");  // the domain is not part of a channel's form

    LockDeviceRecord rec{};
    rec.iOperType = 1;
    rec.iLock = 1;
    strcpy(rec.szLockReason, "maintenance");
    ASSERT_EQ(ROZediv_SDK_LockDevice(m_login, 3, 1, 5, 2, 101, rec), 0);
    DeviceLockStatus status{};
    DeviceLockStatus* out = &status;
    ASSERT_EQ(ROZediv_SDK_GetDeviceLockStatus(m_login, {3, 1, 5, 2, 101}, 1, &out), 0);
    EXPECT_EQ(status.iLock, 1);
    EXPECT_EQ(status.iUserLevel, 1);
    EXPECT_STREQ(status.szLockReason, "maintenance");
}

}  // namespace
