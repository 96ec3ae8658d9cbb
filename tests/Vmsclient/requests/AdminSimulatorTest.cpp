// Platform information, per-user data and administration over the network against the platform
// simulator: two logins to two platforms, the texts handed to JSON callbacks, stored data read
// back, users online and storage.
#include "BMSSessionStack.h"
#include "ROZediv_SDK.h"
#include "RequestCallbacks.h"
#include "SdkLog.h"
#include "zv_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Answers 700 without a node id as the platform does: its own top node and first domain.
std::string Scenario(int platform, bool noUsers) {
    // For platform 3 this gives the top node "3_#_#_#_#" and one domain, "3_1_#_#_99". The text is
    // left open after the 700 entry so that another command can follow.
    std::string s =
        "{\"commands\":{\"700\":{\"reply_command\":701,\"message\":{\"iOperResult\":0,\"iNodeNum\":1,"
        "\"iNodeSum\":1,\"szUpNodeId\":\"" +
        std::to_string(platform) +
        "_#_#_#_#\","
        "\"stCmdNodeItemInfo\":[{\"iNodeType\":99,\"szNodeId\":\"" +
        std::to_string(platform) +
        "_1_#_#_99\",\"szNodeName\":\"d\",\"iNodeStatus\":1,\"iSubNodeFlag\":1,\"szPrivilege\":\"\"}]}}";
    // Adds an answer with an empty user list, used for the second simulator only.
    if (noUsers)
        s += ",\"1014\":{\"reply_command\":1015,\"message\":{\"iOperResult\":0,\"iUserNums\":0,"
             "\"vectorUsers\":[]}}";
    // Closes "commands" and the outer object.
    return s + "}}";
}

// Runs two simulators, for platforms 3 and 5, with one login to each. The same index selects the
// platform, simulator, port and login, so m_login[1] belongs to platform 5.
class AdminSimulator : public ::testing::Test {
protected:
    void SetUp() override {
        CBMSSessionStack::SetReleasePauseMs(0);
        ASSERT_EQ(ROZediv_SDK_Init(), 0);
        for (int i = 0; i < 2; ++i) {
            const std::string scenario = m_dir.File("scenario" + std::to_string(i) + ".json");
            zvtest::WriteFile(scenario, Scenario(kPlatforms[i], i == 1));
            m_port[i] = m_sim[i].StartServer(
                {zvtest::Python(), zvtest::SourceDir() + "/tests/support/bms_simulator.py", "--scenario",
                 scenario, "--platform-id", std::to_string(kPlatforms[i])});
            // A fatal failure here skips the test body, but TearDown still runs. Logins not
            // reached stay null, which is why TearDown checks them.
            ASSERT_GT(m_port[i], 0);
            ASSERT_EQ(ROZediv_SDK_Login(&m_login[i], "127.0.0.1", m_port[i], "user", "pass", 0), 0);
        }
    }
    void TearDown() override {
        // Log out first, then close the SDK, and stop the simulators last, so that the logouts
        // still have a server to talk to.
        for (void* login : m_login)
            if (login) ROZediv_SDK_Logout(login);
        ROZediv_SDK_UnInit();
        for (auto& sim : m_sim) sim.Stop();
    }
    // The simulator's "Message" for what, printed by the Python form of the library's printer.
    static std::string PythonPrint(const std::string& what, const std::string& arg = "") {
        auto r = zvtest::RunProcess({zvtest::Python(),
                                     zvtest::SourceDir() + "/tests/Vmsclient/requests/admin_cjson_print.py",
                                     what, arg});
        // A failing script is reported with its own error text; otherwise only an unexplained
        // difference between two texts would be seen.
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return r.out;
    }

    const int kPlatforms[2] = {3, 5};
    // Declared before the simulators and therefore destroyed after them, so the scenario files
    // outlive the processes that were given them.
    zvtest::TempDir m_dir;
    zvtest::ChildProcess m_sim[2];
    int m_port[2] = {};
    void* m_login[2] = {};
};

TEST_F(AdminSimulator, EachLoginLearnsItsOwnPlatformId) {
    // The second round asks login 0 again after login 1 has been answered. An id shared between
    // logins would then show up as 5 instead of 3.
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < 2; ++i) {
            int id = 0;
            EXPECT_EQ(ROZediv_SDK_GetPlatformID(m_login[i], &id), 0) << i;
            EXPECT_EQ(id, kPlatforms[i]) << "login " << i << ", round " << round;
        }
    // Exactly large enough: "4.0.0.44420" has 11 characters and the terminator takes the twelfth.
    char version[12];
    unsigned size = sizeof version;
    EXPECT_EQ(ROZediv_SDK_GetPlatVersion(m_login[1], version, &size), 0);
    EXPECT_STREQ(version, "4.0.0.44420");
}

// Compares whole texts, so spacing and the order of members count. The expected text comes from a
// separate Python printer, and a change of format has to be made in both.
TEST_F(AdminSimulator, JsonTextsArePrintedAsTheLibraryPrints) {
    std::string rights, cascade, down;
    ASSERT_EQ(ROZediv_SDK_GetUserRightInfo(m_login[0], 0, "all", 0, &KeepText, &rights), 0);
    EXPECT_EQ(rights, PythonPrint("user_rights", "all"));
    ASSERT_EQ(ROZediv_SDK_GetCascadeDownBMSInfo(m_login[0], &KeepText, &cascade), 0);
    EXPECT_EQ(cascade, PythonPrint("cascade"));
    ASSERT_EQ(ROZediv_SDK_ConnectDownBMSInfo(m_login[1], "5;6", 0, &KeepText, &down), 0);
    EXPECT_EQ(down, PythonPrint("connect_down", "5;6"));
    // The printed form in short: tabs, one member a line, arrays on one line.
    EXPECT_NE(rights.find("\n\t\"stRight\":\t{\n\t\t\"iLevel\":\t-3,\n\t\t\"fWeight\":\t0.25,"),
              std::string::npos);
    // An empty object still takes two lines, while an empty array stays "[]".
    EXPECT_NE(rights.find("\"iModules\":\t[1, 2, 30],\n\t\t\"stEmpty\":\t{\n\t\t},\n\t\t\"vectorNone\":\t[]"),
              std::string::npos);
    EXPECT_NE(rights.find(AcpText("管理员")), std::string::npos);
}

TEST_F(AdminSimulator, StoredDataAndUsers) {
    // The second record is a device with channel 0; the other two name a channel.
    const NodeRecord a{3, 1, 25, 4, 101}, dev{3, 1, 26, 0, 100}, b{3, 1, 27, 9, 101};
    const NodeRecord* nodes[] = {&a, &dev, &b};
    const int windows[] = {0, 1, 5};
    ASSERT_EQ(ROZediv_SDK_SaveLastPlayInfo(m_login[0], nodes, windows, 3), 0);
    std::vector<std::string> views;
    auto keepView = [](const char* id, int window, void* user) {
        static_cast<std::vector<std::string>*>(user)->push_back(std::string(id) + "@" +
                                                                std::to_string(window));
    };
    ASSERT_EQ(ROZediv_SDK_GetLastPlayInfo(m_login[0], +keepView, &views), 0);
    // The device record and its window 1 are gone, while 27/9 keeps window 5, so nodes and windows
    // stay paired. The second number of each record comes back as "#".
    EXPECT_EQ(views, (std::vector<std::string>{"3_#_25_4_101@0", "3_#_27_9_101@5"}));

    const std::string group = AcpText("分组一,分组二");
    ASSERT_EQ(ROZediv_SDK_SaveLogicGroupInfo(m_login[0], group.c_str(), int(group.size())), 0);
    std::string got;
    auto keepGroup = [](const char* text, int length, void* user) {
        *static_cast<std::string*>(user) = std::string(text, size_t(length));
    };
    // The unary plus turns the lambda, which captures nothing, into the plain function pointer a C
    // callback needs.
    ASSERT_EQ(ROZediv_SDK_GetLogicGroupInfo(m_login[0], +keepGroup, &got), 0);
    EXPECT_EQ(got, group);
    // The group was saved through login 0. The other platform does not have it, and its code 41 is
    // returned unchanged.
    EXPECT_EQ(ROZediv_SDK_GetLogicGroupInfo(m_login[1], +keepGroup, &got), 41)
        << "nothing stored on that platform";

    std::vector<UserOnlineStatusInfo> users;
    auto keepUser = [](const UserOnlineStatusInfo* u, void* user) {
        // Copies the record, since the pointer is only known to be good during the call.
        static_cast<std::vector<UserOnlineStatusInfo>*>(user)->push_back(*u);
    };
    ASSERT_EQ(ROZediv_SDK_GetUserOnlineStatusInfo(m_login[0], +keepUser, &users), 0);
    ASSERT_EQ(users.size(), 2u);
    EXPECT_STREQ(users[0].szUserName, "admin");
    EXPECT_EQ(users[0].iLoginPort, 9100);
    EXPECT_EQ(std::string(users[1].szUserName), AcpText("观察员"));
    // The callback appends, so without this the check for an empty list would still see the first
    // platform's users.
    users.clear();
    // The second platform has no users to list: no data.
    EXPECT_EQ(ROZediv_SDK_GetUserOnlineStatusInfo(m_login[1], +keepUser, &users), 10011);
    EXPECT_TRUE(users.empty());

    int reserved = 0;
    // The simulator knows no such user, and its result code 3 comes through as the return value.
    EXPECT_EQ(ROZediv_SDK_ForceUserOffline(m_login[0], "nobody", &reserved), 3);
    EXPECT_EQ(ROZediv_SDK_ControlDevice(m_login[0], {3, 1, 25, 4, 101}, 1, 0), 0);

    std::vector<int> diskServers;
    auto keepDisk = [](int srv, const void*, void* user) {
        static_cast<std::vector<int>*>(user)->push_back(srv);
    };
    ASSERT_EQ(ROZediv_SDK_GetDiskInfo(m_login[0], +keepDisk, &diskServers), 0);
    // One entry per disk, not per server: server 41 appears twice for its two disks.
    EXPECT_EQ(diskServers, (std::vector<int>{41, 41}));
    EXPECT_EQ(ROZediv_SDK_NotifyCascadeDataChange(m_login[0], "3,5"), 0);
}

}  // namespace
