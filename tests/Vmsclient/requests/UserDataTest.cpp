// Per-user data kept on the platform and hot spots, with the test answering as the BMS.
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

// Exercises the exports that save and read per-user data, layouts, hot spots and polling, with the
// test answering each request itself. One table fixes the exact request each export sends:
// command, message text, order of top-level keys and destination. A second test feeds in stored
// data and failing replies and watches what reaches the callbacks, and a third passes bad
// arguments and expects silence on the link. The Keep callbacks flatten what they receive into
// strings, so one comparison covers text and number together.
const char* const kKeys = "SessionId,SrcPlatformID,SysID,DstPlatformID,DstID,CommandID,Message";
// TopKeys is compared as one string, so the order of the names counts as well as their presence.
// This is the form for requests that carry no Message member.
const char* const kNoMessage = "SessionId,SrcPlatformID,SysID,DstPlatformID,DstID,CommandID";

class UserData : public LoginFixture {};

// Appends one entry per view, for example "3_#_25_4_101@0" for window 0, so the vector shows both
// the order and the number of calls.
void KeepView(const char* nodeId, int window, void* user) {
    static_cast<std::vector<std::string>*>(user)->push_back(std::string(nodeId) + "@" +
                                                            std::to_string(window));
}
// Overwrites its target and adds the length after a slash: "g1,g2" with length 5 becomes
// "g1,g2/5".
void KeepGroup(const char* text, int length, void* user) {
    *static_cast<std::string*>(user) = std::string(text) + "/" + std::to_string(length);
}
void KeepCircle(const char* group, int groupLength, const char* schema, int schemaLength, void* user) {
    *static_cast<std::string*>(user) = std::string(group) + "/" + std::to_string(groupLength) + "|" + schema +
                                       "/" + std::to_string(schemaLength);
}

TEST_F(UserData, RequestShapes) {
    // The middle node has channel 0 and type 100. The saved message leaves it out but does not
    // renumber the rest, so the keys are "StruChannelNode 0" and "StruChannelNode 2".
    const NodeRecord a{3, 1, 25, 4, 101}, dev{3, 1, 26, 0, 100}, b{5, 2, 27, 9, 101};
    const NodeRecord* three[] = {&a, &dev, &b};
    const int windows[] = {0, 1, 2};
    std::string text;
    std::vector<std::string> views;
    HotSpotQueryInfo hot{};
    hot.nHotspotType = 2;
    strcpy(hot.szBeginTime, "2024-05-01 00:00:00");
    memset(hot.szEndTime, 'e', sizeof hot.szEndTime);  // no terminator: all 64 bytes go
    hot.nHotspotChnNum = 10;
    LayoutOperInfo layout{};
    layout.iID = 4;
    layout.iOperType = 1;
    layout.iIsDefault = 1;
    memset(layout.szLayoutName, 'n', sizeof layout.szLayoutName);  // no terminator: 127 bytes go
    // The length decides how much text is sent: 3 cuts "abcdef" down to "abc".
    layout.iLayoutInfoLen = 3;
    layout.szLayoutInfo = "abcdef";
    // The length is left at 0 here, so the text set below is not sent and szLayoutInfo goes out
    // empty.
    LayoutOperInfo empty{};
    strcpy(empty.szLayoutName, "plain");
    empty.szLayoutInfo = "ignored";
    // Expected destinations differ by export: the group and tour saves carry -1 in both fields,
    // reading the group uses P and 0, and the others use P with either P or L.
    const double P = kPlatformId, L = kLoginId;
    struct Case {
        const char* what;
        std::function<int()> call;
        int reply;
        int cmd;
        std::string message;
        const char* keys;
        double dstPlatform, dstId;
    };
    const Case cases[] = {
        {"save views", [&] { return ROZediv_SDK_SaveLastPlayInfo(handle(), three, windows, 3); }, 801, 800,
         "{\"StruChannelNode 0\":{\"iChnID\":4,\"iDevID\":25,\"iPlatformID\":3,\"iWindowID\":0},"
         "\"StruChannelNode 2\":{\"iChnID\":9,\"iDevID\":27,\"iPlatformID\":5,\"iWindowID\":2}}",
         kKeys, P, P},
        {"save no views", [&] { return ROZediv_SDK_SaveLastPlayInfo(handle(), nullptr, nullptr, 0); }, 801,
         800, "{}", kKeys, P, P},
        {"read views", [&] { return ROZediv_SDK_GetLastPlayInfo(handle(), &KeepView, &views); }, 803, 802,
         "<none>", kNoMessage, P, P},
        {"save group", [&] { return ROZediv_SDK_SaveLogicGroupInfo(handle(), "g1,g2", 5); }, 814, 813,
         "{\"nLen\":5,\"szLogicGroup\":\"g1,g2\"}", kKeys, -1, -1},
        {"read group", [&] { return ROZediv_SDK_GetLogicGroupInfo(handle(), &KeepGroup, &text); }, 816, 815,
         "<none>", kNoMessage, P, 0},
        {"save tour", [&] { return ROZediv_SDK_SaveGroupCircleInfo(handle(), "grp", 3, "sch", 3); }, 807, 806,
         "{\"nGroupInfoLen\":3,\"szGroupInfo\":\"grp\",\"nSchemaInfoLen\":3,\"szSchemaInfo\":\"sch\"}", kKeys,
         -1, -1},
        {"read tour", [&] { return ROZediv_SDK_GetGroupCircleInfo(handle(), &KeepCircle, &text); }, 804, 804,
         "<none>", kNoMessage, P, P},
        {"hot spots", [&] { return ROZediv_SDK_GetHotSpot(handle(), hot, &KeepText, &text); }, 1026, 1025,
         "{\"nHotspotType\":2,\"szBeginTime\":\"2024-05-01 00:00:00\",\"szEndTime\":\"" +
             std::string(64, 'e') + "\",\"nHotspotChnNum\":10}",
         kKeys, P, L},
        {"layouts", [&] { return ROZediv_SDK_GetLayoutInfo(handle(), &KeepText, &text); }, 1042, 1042,
         "\" \"", kKeys, P, L},
        {"layout operation", [&] { return ROZediv_SDK_OperLayOut(handle(), layout); }, 1045, 1044,
         "{\"iID\":4,\"iOperType\":1,\"iIsDefault\":1,\"szLayoutName\":\"" + std::string(127, 'n') +
             "\",\"iLayoutInfoLen\":3,\"szLayoutInfo\":\"abc\"}",
         kKeys, P, L},
        {"layout without text", [&] { return ROZediv_SDK_OperLayOut(handle(), empty); }, 1045, 1044,
         "{\"iID\":0,\"iOperType\":0,\"iIsDefault\":0,\"szLayoutName\":\"plain\",\"iLayoutInfoLen\":0,"
         "\"szLayoutInfo\":\"\"}",
         kKeys, P, L},
        {"polling", [&] { return ROZediv_SDK_PollingOper(handle(), " {\"iOperType\":1, \"a\":[1,2]} "); },
         1082, 1081, "{\"iOperType\":1,\"a\":[1,2]}", kKeys, P, P},
    };
    for (const Case& c : cases) {
        std::string req;
        // One reply serves the whole table. It contains the text fields that the group and tour
        // reads require, and empty strings are enough for them to return 0.
        EXPECT_EQ(
            Run(c.call, c.reply,
                "{\"iOperResult\":0,\"szLogicGroup\":\"\",\"szGroupInfo\":\"\",\"szSchemaInfo\":\"\"}", &req),
            0)
            << c.what;
        EXPECT_EQ(TopNumber(req, "CommandID"), c.cmd) << c.what;
        EXPECT_EQ(MessageOf(req), c.message) << c.what;
        EXPECT_EQ(TopKeys(req), c.keys) << c.what;
        EXPECT_EQ(TopNumber(req, "DstPlatformID"), c.dstPlatform) << c.what;
        EXPECT_EQ(TopNumber(req, "DstID"), c.dstId) << c.what;
    }
}

TEST_F(UserData, StoredDataIsReadBackUnderTheSavedKeys) {
    std::vector<std::string> views;
    // The reply has a gap in the numbering, a foreign key and a platform of -1. The foreign key is
    // passed over, and both views are delivered with their values unchanged.
    EXPECT_EQ(Run([&] { return ROZediv_SDK_GetLastPlayInfo(handle(), &KeepView, &views); }, 803,
                  "{\"iOperResult\":0,\"StruChannelNode 0\":{\"iChnID\":4,\"iDevID\":25,\"iPlatformID\":3,"
                  "\"iWindowID\":0},\"szOther\":\"x\",\"StruChannelNode 2\":{\"iChnID\":9,\"iDevID\":27,"
                  "\"iPlatformID\":-1,\"iWindowID\":15}}"),
              0);
    // The stored entries hold no node type, yet the node ids handed over end in 101.
    EXPECT_EQ(views, (std::vector<std::string>{"3_#_25_4_101@0", "-1_#_27_9_101@15"}));

    std::string got;
    // The length handed on is the text's own, whatever count was stored beside it.
    EXPECT_EQ(Run([&] { return ROZediv_SDK_GetLogicGroupInfo(handle(), &KeepGroup, &got); }, 816,
                  "{\"iOperResult\":0,\"nLen\":900,\"szLogicGroup\":\"g1,g2\"}"),
              0);
    EXPECT_EQ(got, "g1,g2/5");
    EXPECT_EQ(Run([&] { return ROZediv_SDK_GetGroupCircleInfo(handle(), &KeepCircle, &got); }, 804,
                  "{\"iOperResult\":0,\"nGroupInfoLen\":3,\"szGroupInfo\":\"grp\",\"nSchemaInfoLen\":2,"
                  "\"szSchemaInfo\":\"schema\"}"),
              0);
    // The schema was stored with a length of 2, but its text has 6 characters, and 6 is what
    // arrives.
    EXPECT_EQ(got, "grp/3|schema/6");

    // A marker that is not reset between the cases: if one of the failing reads called its
    // callback, the check after the loop would see it.
    got = "untouched";
    struct Case {
        const char* what;
        std::function<int()> call;
        int cmd;
        const char* reply;
        int rc;
    };
    // The first two rows use the command plus one, which is the usual pattern but wrong for these
    // two exports, and get 10015. Codes set by the platform, here 41, 61 and 26, come back
    // unchanged. The null reply selects the separate branch in the loop.
    const Case cases[] = {
        {"tour under 805", [&] { return ROZediv_SDK_GetGroupCircleInfo(handle(), &KeepCircle, &got); }, 805,
         "{\"iOperResult\":0,\"szGroupInfo\":\"g\",\"szSchemaInfo\":\"s\"}", 10015},
        {"layouts under 1043", [&] { return ROZediv_SDK_GetLayoutInfo(handle(), &KeepText, &got); }, 1043,
         "{\"iOperResult\":0}", 10015},
        {"tour without schema", [&] { return ROZediv_SDK_GetGroupCircleInfo(handle(), &KeepCircle, &got); },
         804, "{\"iOperResult\":0,\"szGroupInfo\":\"g\"}", 10006},
        {"group not stored", [&] { return ROZediv_SDK_GetLogicGroupInfo(handle(), &KeepGroup, &got); }, 816,
         "{\"iOperResult\":41}", 41},
        {"layouts refused", [&] { return ROZediv_SDK_GetLayoutInfo(handle(), &KeepText, &got); }, 1042,
         "{\"iOperResult\":61}", 61},
        {"hot spots without Message",
         [&] { return ROZediv_SDK_GetHotSpot(handle(), HotSpotQueryInfo{}, &KeepText, &got); }, 1026, nullptr,
         10006},
        {"save refused", [&] { return ROZediv_SDK_SaveLogicGroupInfo(handle(), "g", 1); }, 814,
         "{\"iOperResult\":26}", 26},
    };
    for (const Case& c : cases) {
        if (c.reply) {
            EXPECT_EQ(Run(c.call, c.cmd, c.reply), c.rc) << c.what;
        } else {
            // No "Message" at all.
            int rc = 0;
            // Run is given the reply's text, so this case goes through Exchange directly and
            // passes a null message to Reply.
            Exchange([&] { rc = c.call(); },
                     [&](const std::string&, int sid) { return Reply(sid, c.cmd, nullptr); });
            EXPECT_EQ(rc, c.rc) << c.what;
        }
    }
    EXPECT_EQ(got, "untouched");

    // Hot spots are handed over also when the platform reports a failure: the caller reads it.
    EXPECT_EQ(Run([&] { return ROZediv_SDK_GetHotSpot(handle(), HotSpotQueryInfo{}, &KeepText, &got); }, 1026,
                  "{\"iOperResult\":26,\"szReason\":\"\xe6\x97\xa0\"}"),
              0);
    // The callback gets the reply printed anew with line breaks and tabs, not the bytes that were
    // sent, and the UTF-8 character stays unescaped. The export itself returned 0, so the 26 can
    // be seen only in this text.
    EXPECT_EQ(got, "{\n\t\"iOperResult\":\t26,\n\t\"szReason\":\t\"\xe6\x97\xa0\"\n}");
}

TEST_F(UserData, BadArgumentsSendNothing) {
    const NodeRecord a{3, 1, 25, 4, 101};
    // The null sits at index 1, so it is in reach only with a count of 2. The case without windows
    // passes a count of 1, which leaves the missing window array as its only fault.
    const NodeRecord* withHole[] = {&a, nullptr};
    const int windows[] = {0, 1};
    std::string s;
    LayoutOperInfo noText{};
    noText.iLayoutInfoLen = 4;
    struct Case {
        const char* what;
        int got, want;
    };
    // Each call runs as the table is built. A count of -1 is refused, whereas RequestShapes sends
    // "{}" for a count of 0 with the same null arrays. Text that is not JSON has its own code,
    // 10089, and the last row pairs valid JSON with an unknown handle so that 10012 can come only
    // from the login.
    const Case cases[] = {
        {"views, count -1", ROZediv_SDK_SaveLastPlayInfo(handle(), nullptr, nullptr, -1), 10013},
        {"views, no arrays", ROZediv_SDK_SaveLastPlayInfo(handle(), nullptr, windows, 1), 10013},
        {"views, no windows", ROZediv_SDK_SaveLastPlayInfo(handle(), withHole, nullptr, 1), 10013},
        {"views, null entry", ROZediv_SDK_SaveLastPlayInfo(handle(), withHole, windows, 2), 10013},
        {"read views, no callback", ROZediv_SDK_GetLastPlayInfo(handle(), nullptr, &s), 10013},
        {"group, empty", ROZediv_SDK_SaveLogicGroupInfo(handle(), "", 3), 10013},
        {"group, null", ROZediv_SDK_SaveLogicGroupInfo(handle(), nullptr, 3), 10013},
        {"group, length 0", ROZediv_SDK_SaveLogicGroupInfo(handle(), "g", 0), 10013},
        {"read group, no callback", ROZediv_SDK_GetLogicGroupInfo(handle(), nullptr, &s), 10013},
        {"tour, no schema", ROZediv_SDK_SaveGroupCircleInfo(handle(), "g", 1, nullptr, 1), 10013},
        {"tour, schema length 0", ROZediv_SDK_SaveGroupCircleInfo(handle(), "g", 1, "s", 0), 10013},
        {"tour, group length -1", ROZediv_SDK_SaveGroupCircleInfo(handle(), "g", -1, "s", 1), 10013},
        {"read tour, no callback", ROZediv_SDK_GetGroupCircleInfo(handle(), nullptr, &s), 10013},
        {"hot spots, no callback", ROZediv_SDK_GetHotSpot(handle(), HotSpotQueryInfo{}, nullptr, &s), 10013},
        {"layouts, no callback", ROZediv_SDK_GetLayoutInfo(handle(), nullptr, &s), 10013},
        {"layout, length without text", ROZediv_SDK_OperLayOut(handle(), noText), 10013},
        {"polling, null", ROZediv_SDK_PollingOper(handle(), nullptr), 10013},
        {"polling, not JSON", ROZediv_SDK_PollingOper(handle(), "{\"iOperType\":"), 10089},
        {"unknown login", ROZediv_SDK_PollingOper(reinterpret_cast<void*>(0x3), "{}"), 10012},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
    // The refusals must come before sending: after the whole table has run, the link holds no
    // request.
    EXPECT_TRUE(m_link.Pop(50).empty());
}

}  // namespace
