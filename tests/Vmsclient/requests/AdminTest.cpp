// Administration, notices, users online, cascade and storage requests, with the test answering
// as the BMS.
#include "LiveTestSupport.h"
#include "ROZediv_SDK.h"
#include "RequestCallbacks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace livetest;

class Admin : public LoginFixture {};

// Like the other Keep functions here, this copies the record into the vector passed as user, so
// user must point to a vector of the matching type. They append; a test that reuses a vector
// clears it first.
void KeepUser(const UserOnlineStatusInfo* u, void* user) {
    static_cast<std::vector<UserOnlineStatusInfo>*>(user)->push_back(*u);
}
void KeepSlave(const SlaverInfo* s, void* user) {
    static_cast<std::vector<SlaverInfo>*>(user)->push_back(*s);
}
void KeepRunningDisk(const DiskInfo* d, void* user) {
    static_cast<std::vector<DiskInfo>*>(user)->push_back(*d);
}
void KeepDisk(int srvId, const void* disk, void* user) {
    // disk is the record from its UUID on.
    DiskInfo d{};
    // Copies the tail of the structure to the same offsets in d, from UUID to the end. What lies
    // before UUID stays zero, except for the server id, which arrives as a separate argument.
    memcpy(reinterpret_cast<char*>(&d) + offsetof(DiskInfo, UUID), disk, sizeof d - offsetof(DiskInfo, UUID));
    d.iSrvID = srvId;
    static_cast<std::vector<DiskInfo>*>(user)->push_back(d);
}

// Two servers: 41 is online with two disks, 42 is offline with none. The disk requests therefore
// report two disks of server 41, while the slave request reports both servers. The values include
// a size above 2^31 and a lock size of -1.
const char* const kStorage =
    "{\"iOperResult\":0,\"iItemNums\":2,\"vectorItemp\":["
    "{\"stSlave\":{\"iSrvID\":41,\"iRole\":1,\"bOnline\":1,\"iLoginPort\":9300,\"szServiceIP\":\"10.0.0.41\","
    "\"szLoginTime\":\"2024-05-01 08:00:00\"},\"iDiskNums\":2,\"vectorDisks\":["
    "{\"UUID\":\"disk-a\",\"szDiskLabel\":\"/"
    "data1\",\"iTotalSize\":4000000000,\"iFreeSize\":1200,\"iLockSize\":-1,"
    "\"iEnable\":1,\"iRole\":2,\"bActive\":1},"
    "{\"UUID\":\"disk-b\",\"szDiskLabel\":\"/data2\",\"iTotalSize\":10,\"iFreeSize\":0,\"iLockSize\":0,"
    "\"iEnable\":0,\"iRole\":2,\"bActive\":0}]},"
    "{\"stSlave\":{\"iSrvID\":42,\"iRole\":1,\"bOnline\":0,\"iLoginPort\":9300,\"szServiceIP\":\"10.0.0.42\","
    "\"szLoginTime\":\"\"},\"iDiskNums\":0,\"vectorDisks\":[]}]}";

// Sends each request once and compares its command, message, order of top-level keys and
// destination. What the callbacks receive is left to the tests below.
TEST_F(Admin, RequestShapes) {
    std::string text;
    std::vector<UserOnlineStatusInfo> users;
    std::vector<SlaverInfo> slaves;
    std::vector<DiskInfo> disks;
    int reserved = 0;
    // Doubles, like the destination columns of the table: brace initialisation refuses to turn an
    // int that is not a constant into a double.
    const double P = kPlatformId, L = kLoginId;
    struct Case {
        const char* what;
        // Stored as a function and not as a result, because the call has to run while Run stands
        // ready to answer it.
        std::function<int()> call;
        int reply;  // 0: a notice, not answered
        const char* answer;
        int cmd;
        std::string message;
        double dstPlatform, dstId;
    };
    // Where an answer is given, its command is the request's plus one, such as 811 and 812.
    // Control goes to the node's own platform and device (-1 and 25), the others to the login's
    // platform. Text that is itself JSON travels as one escaped string: {"a":1} is sent as the
    // value of szJsonMsg. The three storage requests send the same command, 924, and differ only
    // in what they take from the answer.
    const Case cases[] = {
        {"control",
         [&] {
             return ROZediv_SDK_ControlDevice(handle(), {-1, 9, 25, 4, 101}, 1, 0);
         },
         812, "{\"iOperResult\":0}", 811,
         "{\"iOperType\":1,\"iPlatformID\":-1,\"iDevID\":25,\"iChannelID\":4,\"iChannelType\":101,"
         "\"iEnable\":0}",
         -1, 25},
        {"confirm update", [&] { return ROZediv_SDK_ConfirmDataUpdate(handle()); }, 0, nullptr, 905, "{}", P,
         L},
        {"update notice", [&] { return ROZediv_SDK_UpdateNoticeToBMS(handle(), "3"); }, 0, nullptr, 1001,
         "{\"PlatformID\":\"3\"}", P, L},
        {"free message", [&] { return ROZediv_SDK_SendJsonMsgToBms(handle(), 5000, "{\"a\":1}"); }, 0,
         nullptr, 5000, "{\"szJsonMsg\":\"{\\\"a\\\":1}\"}", P, 0},
        {"force offline", [&] { return ROZediv_SDK_ForceUserOffline(handle(), "bob", &reserved); }, 1013,
         "{\"iOperResult\":0}", 1012, "{\"szUserName\":\"bob\"}", P, 0},
        {"users", [&] { return ROZediv_SDK_GetUserOnlineStatusInfo(handle(), &KeepUser, &users); }, 1015,
         "{\"iOperResult\":0,\"iUserNums\":1,\"vectorUsers\":[{}]}", 1014, "{}", P, 0},
        {"cascade", [&] { return ROZediv_SDK_GetCascadeDownBMSInfo(handle(), &KeepText, &text); }, 1028,
         "{\"iOperResult\":0}", 1027, "{}", P, 2800},
        {"connect down", [&] { return ROZediv_SDK_ConnectDownBMSInfo(handle(), "5", 0, &KeepText, &text); },
         1031, "{\"iOperResult\":0}", 1030, "{\"szDownBMSInfo\":\"5\"}", P, 2800},
        {"disks", [&] { return ROZediv_SDK_GetDiskInfo(handle(), &KeepDisk, &disks); }, 925, kStorage, 924,
         "{}", P, 0},
        {"running disks", [&] { return ROZediv_SDK_GetDiskRuningInfo(handle(), &KeepRunningDisk, &disks); },
         925, kStorage, 924, "{}", P, 0},
        {"slaves", [&] { return ROZediv_SDK_GetSlaverRuningInfo(handle(), &KeepSlave, &slaves); }, 925,
         kStorage, 924, "{}", P, 0},
        {"increment", [&] { return ROZediv_SDK_IncrementUpdateNotify(handle(), "{\"n\":[1]}"); }, 0, nullptr,
         1046, "{\"szJson\":\"{\\\"n\\\":[1]}\"}", P, 0},
        {"cascade change", [&] { return ROZediv_SDK_NotifyCascadeDataChange(handle(), "3,5"); }, 0, nullptr,
         1063, "{\"szPlatformID\":\"3,5\"}", P, 0},
        {"lower sync", [&] { return ROZediv_SDK_LowDataSyncNoticeToBms(handle(), "5"); }, 0, nullptr, 1113,
         "{\"szPlatformID\":\"5\"}", P, 0},
    };
    for (const Case& c : cases) {
        std::string req;
        EXPECT_EQ(Run(c.call, c.reply, c.answer, &req), 0) << c.what;
        EXPECT_EQ(TopNumber(req, "CommandID"), c.cmd) << c.what;
        EXPECT_EQ(MessageOf(req), c.message) << c.what;
        // The keys are compared as one joined text, so their order is part of the check, not just
        // their presence.
        EXPECT_EQ(TopKeys(req), "SessionId,SrcPlatformID,SysID,DstPlatformID,DstID,CommandID,Message")
            << c.what;
        EXPECT_EQ(TopNumber(req, "DstPlatformID"), c.dstPlatform) << c.what;
        EXPECT_EQ(TopNumber(req, "DstID"), c.dstId) << c.what;
    }
}

TEST_F(Admin, NoticesDoNotWaitAndReportTheSend) {
    // With the link down a notice that reports its send returns 10006 at once. ConfirmDataUpdate
    // is the exception and returns 0.
    m_link.SetConnected(false);
    EXPECT_EQ(ROZediv_SDK_ConfirmDataUpdate(handle()), 0) << "counts as given once built";
    EXPECT_EQ(ROZediv_SDK_UpdateNoticeToBMS(handle(), "3"), 10006);
    EXPECT_EQ(ROZediv_SDK_SendJsonMsgToBms(handle(), 5000, "{}"), 10006);
    EXPECT_EQ(ROZediv_SDK_IncrementUpdateNotify(handle(), "{}"), 10006);
    EXPECT_EQ(ROZediv_SDK_NotifyCascadeDataChange(handle(), "3"), 10006);
    EXPECT_EQ(ROZediv_SDK_LowDataSyncNoticeToBms(handle(), "3"), 10006);
    m_link.SetConnected(true);
    // A late answer to a notice finds nothing waiting and is dropped.
    EXPECT_EQ(ROZediv_SDK_UpdateNoticeToBMS(handle(), "3"), 0);
    // The request is taken off the link for its session id, so that the late answer names the very
    // notice just sent.
    const std::string sent = m_link.Pop();
    Deliver(Reply(int(TopNumber(sent, "SessionId")), 1002, "{\"iOperResult\":0}"));
}

TEST_F(Admin, UsersOnline) {
    std::vector<UserOnlineStatusInfo> users;
    // Longer than the name field, to show the cut at 31 characters.
    const std::string longName(40, 'u');
    // iUserNums claims five users but the list has three, and the last two lack most of their
    // members.
    const std::string three =
        "{\"iOperResult\":0,\"iUserNums\":5,\"vectorUsers\":["
        "{\"szUserName\":\"" +
        longName +
        "\",\"bOnline\":1,\"iLoginPort\":70000,"
        "\"szUserIP\":\"192.168.100.200.1\",\"szLoginTime\":\"t1\",\"szBMSCurrentTime\":\"t2\"},"
        "{\"szUserName\":\"b\"},{\"bOnline\":1}]}";
    ASSERT_EQ(Run([&] { return ROZediv_SDK_GetUserOnlineStatusInfo(handle(), &KeepUser, &users); }, 1015,
                  three.c_str()),
              0);
    ASSERT_EQ(users.size(), 3u) << "never more than the array holds";
    EXPECT_EQ(std::string(users[0].szUserName), std::string(31, 'u'));
    EXPECT_EQ(users[0].bOnline, 1);
    // The port is kept in 16 bits, so 70000 arrives as 70000 - 65536 = 4464.
    EXPECT_EQ(users[0].iLoginPort, uint16_t(70000 & 0xffff));
    // The 17 characters sent are cut to 15, the length of the longest dotted IPv4 address.
    EXPECT_STREQ(users[0].szUserIP, "192.168.100.200");
    EXPECT_STREQ(users[0].szBMSCurrentTime, "t2");
    EXPECT_STREQ(users[1].szUserName, "b");
    // Members missing from the reply come out as zero or an empty text, and the user is still
    // reported.
    EXPECT_EQ(users[1].bOnline, 0);
    EXPECT_STREQ(users[2].szUserName, "");

    // Now the count is smaller than the list: one claimed, two present, one reported. With the
    // case above, the smaller of the two numbers decides.
    users.clear();
    ASSERT_EQ(Run([&] { return ROZediv_SDK_GetUserOnlineStatusInfo(handle(), &KeepUser, &users); }, 1015,
                  "{\"iOperResult\":0,\"iUserNums\":1,\"vectorUsers\":[{\"szUserName\":\"a\"},{"
                  "\"szUserName\":\"b\"}]}"),
              0);
    EXPECT_EQ(users.size(), 1u) << "iUserNums bounds the calls";

    // Every failure of this request is reported as "no data".
    struct Case {
        const char* what;
        int cmd;
        const char* reply;
    };
    // The platform's own code 26 is hidden here, as are a wrong CommandID and a missing reply; the
    // storage requests, by contrast, pass a platform code through.
    const Case failures[] = {
        {"empty list", 1015, "{\"iOperResult\":0,\"iUserNums\":0,\"vectorUsers\":[]}"},
        {"platform error", 1015, "{\"iOperResult\":26}"},
        {"list missing", 1015, "{\"iOperResult\":0,\"iUserNums\":1}"},
        {"wrong reply", 1016, "{\"iOperResult\":0,\"iUserNums\":1,\"vectorUsers\":[{}]}"},
        {"no reply", 0, nullptr},
    };
    for (const Case& c : failures) {
        users.clear();
        EXPECT_EQ(Run([&] { return ROZediv_SDK_GetUserOnlineStatusInfo(handle(), &KeepUser, &users); }, c.cmd,
                      c.reply),
                  10011)
            << c.what;
        EXPECT_TRUE(users.empty()) << c.what;
    }
    // A null callback is accepted and the answer is only read. A null user value, however, is
    // refused with 10013, as CascadeTextsAndBadArguments checks.
    EXPECT_EQ(Run([&] { return ROZediv_SDK_GetUserOnlineStatusInfo(handle(), nullptr, &users); }, 1015,
                  three.c_str()),
              0);
}

TEST_F(Admin, StorageServersAndDisks) {
    std::vector<DiskInfo> disks;
    ASSERT_EQ(Run([&] { return ROZediv_SDK_GetDiskInfo(handle(), &KeepDisk, &disks); }, 925, kStorage), 0);
    ASSERT_EQ(disks.size(), 2u);
    // Server 42 has no disks, so its id must not turn up in the disk callback.
    for (const DiskInfo& d : disks) EXPECT_EQ(d.iSrvID, 41);
    EXPECT_STREQ(disks[0].UUID, "disk-a");
    EXPECT_STREQ(disks[0].szDiskLabel, "/data1");
    EXPECT_EQ(disks[0].iTotalSize, 4000000000LL) << "sizes past 2^31 kept whole";
    EXPECT_EQ(disks[0].iLockSize, -1);
    // The address is not part of the disk's own entry; it is filled in from the stSlave of the
    // server that holds the disk.
    EXPECT_STREQ(disks[0].szServiceIP, "10.0.0.41");
    EXPECT_STREQ(disks[1].UUID, "disk-b");

    disks.clear();
    // The same answer read through the other callback, which gets the whole DiskInfo with iSrvID
    // already in it.
    ASSERT_EQ(
        Run([&] { return ROZediv_SDK_GetDiskRuningInfo(handle(), &KeepRunningDisk, &disks); }, 925, kStorage),
        0);
    ASSERT_EQ(disks.size(), 2u);
    EXPECT_EQ(disks[0].iSrvID, 41);
    EXPECT_EQ(disks[0].iFreeSize, 1200);
    EXPECT_EQ(disks[0].iEnable, 1);
    EXPECT_EQ(disks[0].iRole, 2);
    EXPECT_EQ(disks[0].bActive, 1);
    const char zero[4] = {};
    // Bytes the answer says nothing about must reach the caller as zero.
    EXPECT_EQ(memcmp(disks[0].reserved1, zero, 4), 0);

    std::vector<SlaverInfo> slaves;
    ASSERT_EQ(
        Run([&] { return ROZediv_SDK_GetSlaverRuningInfo(handle(), &KeepSlave, &slaves); }, 925, kStorage),
        0);
    ASSERT_EQ(slaves.size(), 2u) << "a slave without disks is still reported";
    EXPECT_EQ(slaves[0].iSrvID, 41);
    EXPECT_EQ(slaves[0].bOnline, 1);
    EXPECT_EQ(slaves[0].iLoginPort, 9300);
    EXPECT_STREQ(slaves[0].szLoginTime, "2024-05-01 08:00:00");
    EXPECT_EQ(slaves[1].iSrvID, 42);
    EXPECT_STREQ(slaves[1].szServiceIP, "10.0.0.42");

    struct Case {
        const char* what;
        const char* reply;
        int rc;
        size_t calls;
    };
    // Only a missing iItemNums is an error of the reply itself (10088). A count past the list
    // stops at the list's end, so 3 with one entry gives one call. An entry without stSlave is
    // passed over and the result is still 0. With a count of 0 the list is not read, even though
    // it has an entry.
    const Case odd[] = {
        {"no item count", "{\"iOperResult\":0,\"vectorItemp\":[]}", 10088, 0},
        {"count past the list",
         "{\"iOperResult\":0,\"iItemNums\":3,\"vectorItemp\":[{\"stSlave\":{\"iSrvID\":1}}]}", 0, 1},
        {"entry without slave", "{\"iOperResult\":0,\"iItemNums\":1,\"vectorItemp\":[{\"iDiskNums\":1}]}", 0,
         0},
        {"count 0", "{\"iOperResult\":0,\"iItemNums\":0,\"vectorItemp\":[{\"stSlave\":{}}]}", 0, 0},
        {"platform error", "{\"iOperResult\":50}", 50, 0},
    };
    for (const Case& c : odd) {
        slaves.clear();
        EXPECT_EQ(
            Run([&] { return ROZediv_SDK_GetSlaverRuningInfo(handle(), &KeepSlave, &slaves); }, 925, c.reply),
            c.rc)
            << c.what;
        EXPECT_EQ(slaves.size(), c.calls) << c.what;
    }
    // A null callback is found out only after the answer.
    std::string req;
    EXPECT_EQ(Run([&] { return ROZediv_SDK_GetDiskInfo(handle(), nullptr, &disks); }, 925, kStorage, &req),
              10013);
    EXPECT_EQ(TopNumber(req, "CommandID"), 924);
}

TEST_F(Admin, CascadeTextsAndBadArguments) {
    std::string text = "untouched";
    // Unlike in most requests here, iOperResult 56 does not become the return value: the call
    // gives 0 and the caller finds the code in the text.
    EXPECT_EQ(Run([&] { return ROZediv_SDK_GetCascadeDownBMSInfo(handle(), &KeepText, &text); }, 1028,
                  "{\"iOperResult\":56,\"vectorBMS\":[]}"),
              0);
    // The answer was sent without spaces; the callback gets it printed anew, with tabs and one
    // member a line.
    EXPECT_EQ(text, "{\n\t\"iOperResult\":\t56,\n\t\"vectorBMS\":\t[]\n}");
    // Connect down accepts a null callback, while the cascade query refuses one in the table
    // below.
    EXPECT_EQ(
        Run([&] { return ROZediv_SDK_ConnectDownBMSInfo(handle(), "5", 0, nullptr, &text); }, 1031, "{}"), 0);
    // The answer to the cascade request is 1028; 1029 under the same session id is refused with
    // 10015.
    EXPECT_EQ(Run([&] { return ROZediv_SDK_GetCascadeDownBMSInfo(handle(), &KeepText, &text); }, 1029, "{}"),
              10015);
    // Control passes the platform's code 14 on. The second number of the node may be 0, whereas a
    // device number of 0 is refused below.
    EXPECT_EQ(Run(
                  [&] {
                      return ROZediv_SDK_ControlDevice(handle(), {3, 0, 25, 4, 101}, 1, 1);
                  },
                  812, "{\"iOperResult\":14}"),
              14);

    // Its value is not checked here, but the pointer must not be null: the table has a case for
    // that.
    int reserved = 0;
    struct Case {
        const char* what;
        int got, want;
    };
    // These calls run while the table is built and nobody answers them, so the arguments must be
    // refused before anything is sent. Missing texts and user values give 10013, and so do empty
    // texts for the cascade change and lower sync notices. A handle that is no login gives 10012.
    const Case cases[] = {
        {"control, device 0", ROZediv_SDK_ControlDevice(handle(), {3, 0, 0, 4, 101}, 1, 1), 10013},
        {"update notice, null", ROZediv_SDK_UpdateNoticeToBMS(handle(), nullptr), 10013},
        {"free message, null", ROZediv_SDK_SendJsonMsgToBms(handle(), 5000, nullptr), 10013},
        {"offline, no name", ROZediv_SDK_ForceUserOffline(handle(), nullptr, &reserved), 10013},
        {"offline, no reserved", ROZediv_SDK_ForceUserOffline(handle(), "bob", nullptr), 10013},
        {"users, no user value", ROZediv_SDK_GetUserOnlineStatusInfo(handle(), &KeepUser, nullptr), 10013},
        {"cascade, no callback", ROZediv_SDK_GetCascadeDownBMSInfo(handle(), nullptr, &text), 10013},
        {"cascade, no user value", ROZediv_SDK_GetCascadeDownBMSInfo(handle(), &KeepText, nullptr), 10013},
        {"connect down, no text", ROZediv_SDK_ConnectDownBMSInfo(handle(), nullptr, 0, &KeepText, &text),
         10013},
        {"connect down, no user value", ROZediv_SDK_ConnectDownBMSInfo(handle(), "5", 0, &KeepText, nullptr),
         10013},
        {"disks, no user value", ROZediv_SDK_GetDiskInfo(handle(), &KeepDisk, nullptr), 10013},
        {"slaves, no user value", ROZediv_SDK_GetSlaverRuningInfo(handle(), &KeepSlave, nullptr), 10013},
        {"increment, null", ROZediv_SDK_IncrementUpdateNotify(handle(), nullptr), 10013},
        {"cascade change, empty", ROZediv_SDK_NotifyCascadeDataChange(handle(), ""), 10013},
        {"cascade change, null", ROZediv_SDK_NotifyCascadeDataChange(handle(), nullptr), 10013},
        {"lower sync, empty", ROZediv_SDK_LowDataSyncNoticeToBms(handle(), ""), 10013},
        {"unknown login", ROZediv_SDK_ConfirmDataUpdate(reinterpret_cast<void*>(0x3)), 10012},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
    // One look after all the cases is enough, since a request sent by any of them would still be
    // waiting here.
    EXPECT_TRUE(m_link.Pop(50).empty());
}

}  // namespace
