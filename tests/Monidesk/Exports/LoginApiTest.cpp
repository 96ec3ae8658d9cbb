// Logins through the library's exports against the platform simulator: a second login with other
// credentials keeps the working session unless it succeeds itself.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>

#include "DeskTree.h"
#include "Exports/MonideskApi.h"
#include "MonideskError.h"
#include "Vmsclient/VmsclientError.h"

namespace {

constexpr const char* kChannel = "3_0_1_1_101";

// The PTZ requests (CommandID 500) the simulator received on its connection number conn.
int PtzRequestsOn(const std::string& record, int conn) {
    std::istringstream in(zvtest::ReadFile(record));
    int n = 0;
    const std::string onConn = "\"conn\": " + std::to_string(conn) + ",";
    for (std::string line; std::getline(in, line);)
        n += line.find(onConn) != std::string::npos && line.find("[\"CommandID\", 500]") != std::string::npos;
    return n;
}

// The PTZ request is a notice that waits for no reply: the simulator records it a moment later.
bool PtzRequestsReach(const std::string& record, int conn, int count) {
    for (int i = 0; i < 250; ++i) {
        if (PtzRequestsOn(record, conn) >= count) return PtzRequestsOn(record, conn) == count;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

TEST(MonideskLogin, ALoginWithOtherCredentialsKeepsTheSessionUnlessItSucceeds) {
    DeskTree tree;
    ASSERT_NE(tree.Load(), nullptr);
    const std::string sim = zvtest::SourceDir() + "/tests/support/bms_simulator.py";
    const std::string record = tree.DataFolder() + "/first.jsonl";
    zvtest::ChildProcess first;
    const int port = first.StartServer(
        {zvtest::Python(), sim, "--user", "admin", "--password", "pw", "--record", record});
    ASSERT_GT(port, 0);
    auto login = DESK_EXPORT(tree, ZV_Login);
    auto ptz = DESK_EXPORT(tree, ZV_PTZControl);
    ASSERT_EQ(DESK_EXPORT(tree, ZV_Init)(0), 1);
    EXPECT_EQ(ptz(kChannel, 1, 2, 3, ""), VMS_LOGIN_NOT_FOUND);

    ASSERT_EQ(login("127.0.0.1", port, "admin", "pw", 0), 0);
    EXPECT_EQ(ptz(kChannel, 1, 2, 3, ""), 0);
    EXPECT_TRUE(PtzRequestsReach(record, 1, 1));

    // A wrong password and an unknown user are refused; the session they would have replaced
    // still carries the requests.
    struct Case {
        const char* user;
        const char* password;
    };
    int sent = 1;
    for (const Case& c : {Case{"admin", "wrong"}, Case{"guest", "pw"}}) {
        EXPECT_EQ(login("127.0.0.1", port, c.user, c.password, 0), VMS_CONNECT_FAILED) << c.user;
        EXPECT_EQ(ptz(kChannel, 1, 2, 3, ""), 0) << c.user << " " << c.password;
        EXPECT_TRUE(PtzRequestsReach(record, 1, ++sent)) << "the first session's link";
    }
    // The same credentials again: still the first session, no second login.
    EXPECT_EQ(login("127.0.0.1", port, "admin", "pw", 0), 0);
    EXPECT_EQ(ptz(kChannel, 1, 2, 3, ""), 0);
    EXPECT_TRUE(PtzRequestsReach(record, 1, ++sent));

    // Another platform whose login succeeds takes over.
    const std::string record2 = tree.DataFolder() + "/second.jsonl";
    zvtest::ChildProcess second;
    const int port2 = second.StartServer(
        {zvtest::Python(), sim, "--user", "other", "--password", "pw2", "--record", record2});
    ASSERT_GT(port2, 0);
    EXPECT_EQ(login("127.0.0.1", port2, "other", "pw2", 0), 0);
    EXPECT_EQ(ptz(kChannel, 1, 2, 3, ""), 0);
    EXPECT_TRUE(PtzRequestsReach(record2, 1, 1));
    EXPECT_EQ(PtzRequestsOn(record, 1), sent) << "the replaced session carries nothing more";

    EXPECT_EQ(DESK_EXPORT(tree, ZV_UnInit)(), 0);
}

}  // namespace
