// Exclusive control locks: take and release, lock status, and the lock push.
#include "LiveTestSupport.h"
#include "ROZediv_SDK.h"
#include "sessions/DeviceLockSession.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace {

using namespace livetest;

class Lock : public LoginFixture {};

// The record starts zeroed and strncpy stops one byte short of the field, so the reason is
// terminated however long it is.
LockDeviceRecord Rec(int op, int lock, const char* reason, int wall) {
    LockDeviceRecord r{};
    r.iOperType = op;
    r.iLock = lock;
    strncpy(r.szLockReason, reason, sizeof r.szLockReason - 1);
    r.iWallID = wall;
    return r;
}

TEST_F(Lock, LockRequestShapes) {
    // Rec would cut a long reason to 127 characters, so the field is filled here by hand. The last
    // case expects all 128 characters in the request, which holds only if the reader stops at the
    // end of the field.
    LockDeviceRecord fullReason = Rec(1, 1, "", 0);
    memset(fullReason.szLockReason, 'r', sizeof fullReason.szLockReason);  // no terminator
    struct Case {
        const char* what;
        NodeRecord node;
        LockDeviceRecord rec;
        double dstPlatform, dstId;
        std::string message;
    };
    // Operation 3 addresses the wall and ignores the node: iDevID and DstID are iWallID, the
    // channel is -1 and the request goes to the login's own platform. Both of those ids happen to
    // be 7 here. The other operations take platform 5, device 8 and channel 9 from the node. The
    // domain, 6, appears in none of the messages.
    const Case cases[] = {
        {"TV wall", {5, 6, 8, 9, 100}, Rec(3, 1, "wall", 7), kPlatformId, 7,
         "{\"iLock\":1,\"szLockReason\":\"wall\",\"stOperLockDeviceInfo\":{\"iChnID\":-1,\"iDevID\":7,\"iOperType\":3,"
         "\"iPlatformID\":7}}"},
        {"channel, lock 3 sent as 2", {5, 6, 8, 9, 101}, Rec(1, 3, "ptz", 0), 5, 8,
         "{\"iLock\":2,\"szLockReason\":\"ptz\",\"stOperLockDeviceInfo\":{\"iChnID\":9,\"iDevID\":8,\"iOperType\":1,"
         "\"iPlatformID\":5}}"},
        {"device", {5, 6, 8, 9, 100}, Rec(2, 0, "", 0), 5, 8,
         "{\"iLock\":0,\"szLockReason\":\"\",\"stOperLockDeviceInfo\":{\"iChnID\":9,\"iDevID\":8,\"iOperType\":2,"
         "\"iPlatformID\":5}}"},
        {"other operation, any node", {5, 6, 8, 9, 42}, Rec(4, 1, "x", 0), 5, 8,
         "{\"iLock\":1,\"szLockReason\":\"x\",\"stOperLockDeviceInfo\":{\"iChnID\":9,\"iDevID\":8,\"iOperType\":4,"
         "\"iPlatformID\":5}}"},
        {"reason filling its field", {5, 6, 8, 9, 101}, fullReason, 5, 8,
         "{\"iLock\":1,\"szLockReason\":\"" + std::string(128, 'r') +
             "\",\"stOperLockDeviceInfo\":{\"iChnID\":9,\"iDevID\":8,\"iOperType\":1,\"iPlatformID\":5}}"},
    };
    for (const Case& c : cases) {
        std::string req;
        const NodeRecord n = c.node;
        const LockDeviceRecord r = c.rec;
        int rc = Run([&] { return ROZediv_SDK_LockDevice(handle(), n.iPlatformID, n.iDomainID, n.iDeviceID, n.iChannelID, n.iNodeType, r); },
                     791, "{\"iOperResult\":0}", &req);
        EXPECT_EQ(rc, 0) << c.what;
        EXPECT_EQ(MessageOf(req), c.message) << c.what;
        EXPECT_EQ(TopNumber(req, "DstPlatformID"), c.dstPlatform) << c.what;
        EXPECT_EQ(TopNumber(req, "DstID"), c.dstId) << c.what;
    }
    // A nonzero iOperResult comes back unchanged as the return value.
    EXPECT_EQ(Run([&] { return ROZediv_SDK_LockDevice(handle(), 5, 6, 8, 9, 101, Rec(1, 1, "", 0)); }, 791,
                  "{\"iOperResult\":42}"), 42);
    // The body reports success but arrives under 792 instead of 791, so the CommandID decides and
    // the result is 10015.
    EXPECT_EQ(Run([&] { return ROZediv_SDK_LockDevice(handle(), 5, 6, 8, 9, 101, Rec(1, 1, "", 0)); }, 792,
                  "{\"iOperResult\":0}"), 10015);
    // Operation and node type that do not match are refused before sending.
    EXPECT_EQ(ROZediv_SDK_LockDevice(handle(), 5, 6, 8, 9, 100, Rec(1, 1, "", 0)), 10013);
    // The accepted cases pair operation 1 with node type 101 and operation 2 with 100; this call
    // and the one before it swap the types.
    EXPECT_EQ(ROZediv_SDK_LockDevice(handle(), 5, 6, 8, 9, 101, Rec(2, 1, "", 0)), 10013);
    // Operation 1 on node type 100 would give 10013 by itself, so 10012 shows that the login is
    // checked first.
    EXPECT_EQ(ROZediv_SDK_LockDevice(reinterpret_cast<void*>(0x8), 5, 6, 8, 9, 100, Rec(1, 1, "", 0)), 10012);
    EXPECT_TRUE(m_link.Pop(50).empty());
}

TEST_F(Lock, StatusReplyFillsTheCallersRecord) {
    // The user level is a quoted number here, "12", and must still arrive as the integer 12. The
    // lock push further down carries it as a plain number.
    const char* full =
        "{\"iOperResult\":0,\"stOperLockDeviceInfo\":{\"iPlatformID\":5,\"iDevID\":8,\"iChnID\":9,\"iOperType\":1},"
        "\"iLock\":1,\"iUserMonolizeRight\":2,\"stLockUserInfo\":{\"szUserName\":\"admin\",\"iUserLevel\":\"12\"},"
        "\"szLockReason\":\"maintenance\"}";
    DeviceLockStatus status{};
    // The export takes a pointer to this pointer and fills the record it points at, so the record
    // must exist before the call. Null at either level is refused at the end of the test.
    DeviceLockStatus* out = &status;
    std::string req;
    EXPECT_EQ(Run([&] { return ROZediv_SDK_GetDeviceLockStatus(handle(), {5, 0, 8, 9, 101}, 1, &out); }, 793, full, &req), 0);
    EXPECT_EQ(MessageOf(req), "{\"stOperLockDeviceInfo\":{\"iChnID\":9,\"iDevID\":8,\"iOperType\":1,\"iPlatformID\":5}}");
    EXPECT_EQ(TopNumber(req, "DstID"), 8);
    EXPECT_EQ(status.iLock, 1);
    EXPECT_EQ(status.iUserMonolizeRight, 2);
    EXPECT_EQ(status.iUserLevel, 12);
    EXPECT_STREQ(status.szUserName, "admin");
    EXPECT_STREQ(status.szLockReason, "maintenance");

    struct Case {
        const char* what;
        std::string message;
        int cmd;
        int result;
    };
    // The erased piece starts at the comma before the key, so the text stays valid JSON and the
    // 10006 comes from the missing field, not from a parse error.
    std::string noReason = full;
    noReason.erase(noReason.find(",\"szLockReason\""), std::string(",\"szLockReason\":\"maintenance\"").size());
    std::string noUser = full;
    // The 16 characters are the key with its quotes. Its value stays in place under the other
    // name.
    noUser.replace(noUser.find("\"stLockUserInfo\""), 16, "\"stOtherInfo\"");
    const Case cases[] = {
        {"no szLockReason", noReason, 793, 10006},
        {"no stLockUserInfo", noUser, 793, 10006},
        {"platform code", "{\"iOperResult\":41}", 793, 41},
        {"other CommandID", full, 794, 10015},
    };
    for (const Case& c : cases) {
        DeviceLockStatus untouched{};
        // Three of the four replies carry iLock 1, so a surviving 77 shows that a failed call does
        // not leave a half-filled record behind.
        untouched.iLock = 77;
        DeviceLockStatus* p = &untouched;
        EXPECT_EQ(Run([&] { return ROZediv_SDK_GetDeviceLockStatus(handle(), {5, 0, 8, 9, 101}, 1, &p); }, c.cmd,
                      c.message.c_str()),
                  c.result)
            << c.what;
        EXPECT_EQ(untouched.iLock, 77) << c.what;
    }

    DeviceLockStatus* none = nullptr;
    EXPECT_EQ(ROZediv_SDK_GetDeviceLockStatus(handle(), {5, 0, 8, 9, 101}, 1, nullptr), 10013);
    EXPECT_EQ(ROZediv_SDK_GetDeviceLockStatus(handle(), {5, 0, 8, 9, 101}, 1, &none), 10013);
    // A negative channel is refused here and a negative platform in the next call, while domain 0
    // passed in the successful call above.
    EXPECT_EQ(ROZediv_SDK_GetDeviceLockStatus(handle(), {5, 0, 8, -1, 101}, 1, &out), 10013);
    EXPECT_EQ(ROZediv_SDK_GetDeviceLockStatus(handle(), {-1, 0, 8, 9, 101}, 1, &out), 10013);
    EXPECT_TRUE(m_link.Pop(50).empty());
}

// One callback as it was received. Node and info are copied by value so that they can be compared
// after the push handler has returned.
struct LockCall {
    void* login;
    NodeRecord node;
    DeviceLockInfo info;
};
void KeepLock(void* login, const NodeRecord* node, const DeviceLockInfo* info, void* user) {
    static_cast<std::vector<LockCall>*>(user)->push_back({login, *node, *info});
}

// Builds the push text. Unlike Reply it has no SessionId, since a push answers no request. extra
// goes in just before the brace that closes Message, so it has to begin with a comma to keep the
// JSON valid.
std::string LockPush(int op, int kind, const char* extra = "") {
    return "{\"CommandID\":794,\"Message\":{\"stOperLockDeviceInfo\":{\"iPlatformID\":5,\"iDevID\":8,\"iChnID\":9,"
           "\"iOperType\":" + std::to_string(op) + "},\"szReason\":\"r1\",\"stLockUserInfo\":{\"szUserName\":\"bob\","
           "\"iUserLevel\":3},\"iMonolizeType\":" + std::to_string(kind) + extra + "}}";
}

// Uses no fixture: the handler is called directly with the text, so neither SDK start-up nor a
// link takes part.
TEST(LockPush, NodeAndInfoByOperationType) {
    struct Case {
        const char* what;
        std::string text;
        bool delivered;
        NodeRecord node;
        int kind, op;
    };
    // Renaming the key and leaving its value keeps the text parsable, so what is tested is the
    // missing field. The same is done for iMonolizeType below.
    std::string noReason = LockPush(1, 1);
    noReason.replace(noReason.find("\"szReason\""), 10, "\"szOther\"");
    std::string noKind = LockPush(1, 1);
    noKind.replace(noKind.find("\"iMonolizeType\""), 15, "\"iOther\"");
    std::string noIds = LockPush(3, 2);
    // The 38 characters cover the three ids and the comma after each, which leaves iOperType as
    // the first key of a valid object.
    noIds.replace(noIds.find("\"iPlatformID\":5,\"iDevID\":8,\"iChnID\":9,"), 38, "");
    // The push has no domain, so the node's domain is 0 throughout. Operation 1 gives node type
    // 101 with the channel, operation 2 gives 100 with the channel set to 0. An unknown value does
    // not suppress the callback: kind 5 keeps the node but reports kind and operation as 0, and
    // operation 7 clears the node as well. A missing szReason or iMonolizeType does suppress it.
    const Case cases[] = {
        {"channel", LockPush(1, 1), true, {5, 0, 8, 9, 101}, 1, 1},
        {"device", LockPush(2, 0), true, {5, 0, 8, 0, 100}, 0, 2},
        // A wall names itself by its id in iDevID (its lock is asked with channel -1): the node
        // carries the ids as the platform gives them, so that a host holding several walls can
        // tell which one moved; a wall node has no node type.
        {"TV wall", LockPush(3, 2), true, {5, 0, 8, 9, 0}, 2, 3},
        {"TV wall without ids", noIds, true, {0, 0, 0, 0, 0}, 2, 3},
        {"unknown lock kind", LockPush(1, 5), true, {5, 0, 8, 9, 101}, 0, 0},
        {"unknown operation", LockPush(7, 1), true, {0, 0, 0, 0, 0}, 0, 0},
        {"no szReason", noReason, false, {}, 0, 0},
        {"no iMonolizeType", noKind, false, {}, 0, 0},
        {"not JSON", "{\"CommandID\":794,", false, {}, 0, 0},
    };
    // Only the address matters to the test: the callback must get the session pointer back as its
    // login.
    int login = 0;
    for (const Case& c : cases) {
        std::vector<LockCall> got;
        HandleDeviceLockPush(reinterpret_cast<CBMSSessionStack*>(&login), c.text.c_str(), &KeepLock, &got);
        ASSERT_EQ(got.size(), c.delivered ? 1u : 0u) << c.what;
        // With no callback, got is empty and got[0] below would be out of range.
        if (!c.delivered) continue;
        EXPECT_EQ(got[0].login, &login);
        // A comparison of raw bytes, so a field added to NodeRecord is covered at once, but any
        // padding would be compared too.
        EXPECT_EQ(0, memcmp(&got[0].node, &c.node, sizeof c.node)) << c.what;
        EXPECT_EQ(got[0].info.iMonolizeType, c.kind) << c.what;
        EXPECT_EQ(got[0].info.iOperType, c.op) << c.what;
        EXPECT_STREQ(got[0].info.szReason, "r1") << c.what;
        EXPECT_STREQ(got[0].info.szUserName, "bob") << c.what;
        EXPECT_EQ(got[0].info.iUserLevel, 3) << c.what;
    }
}

}  // namespace
