// Device tree, device lists, states, GB/T 28181 codes and the device status push, with the test
// answering as the BMS.
#include "LiveTestSupport.h"
#include "ROZediv_SDK.h"
#include "RequestCallbacks.h"
#include "sessions/DeviceSession.h"
#include "zv_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <thread>
#include <vector>

namespace {

using namespace livetest;

// GBK bytes of "设备" and "通道".
const std::string kDeviceGbk = "\xC9\xE8\xB1\xB8";
const std::string kChannelGbk = "\xCD\xA8\xB5\xC0";

// A tree text of at least minBytes, tagged so that two variants never compare equal.
std::string MakeTree(size_t minBytes, int tag) {
    // The tag is the first number of the root id, so the texts for tags 0 and 1 have the same
    // length and differ in that one digit. A full string comparison is needed to tell them apart.
    std::string t = "{\"szNodeId\":\"" + std::to_string(tag) + "_0_0_0_98\",\"children\":[";
    // Size is checked between devices only, so the text passes minBytes by at most part of a
    // device plus the closing brackets, and the JSON is always closed properly.
    for (int dev = 1; t.size() < minBytes; ++dev) {
        if (dev > 1) t += ',';
        t += "{\"szNodeId\":\"1_1_" + std::to_string(dev) + "_#_100\",\"szNodeName\":\"" + kDeviceGbk +
             std::to_string(dev) + "\",\"iNodeType\":100,\"children\":[";
        for (int c = 1; c <= 8; ++c)
            t += std::string(c > 1 ? "," : "") + "{\"szNodeId\":\"1_1_" + std::to_string(dev) + "_" +
                 std::to_string(c) + "_101\",\"szNodeName\":\"" + kChannelGbk + std::to_string(dev) + "-" +
                 std::to_string(c) + "\",\"iNodeType\":101,\"iNodeStatus\":1}";
        t += "]}";
    }
    return t + "]}";
}

// Turns raw text into a JSON string literal, escaping only the quote and the backslash. Control
// characters pass through unescaped, so the input must not hold them; MakeTree produces none. GBK
// bytes are copied one by one and stay as they are.
std::string JsonString(const std::string& raw) {
    std::string out = "\"";
    for (char c : raw) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// The user pointer must be a std::string. Assignment copies the text, so the checks can run after
// the callback has returned.
void KeepTree(const char* text, void* user) { *static_cast<std::string*>(user) = text; }
void CountTree(const char*, void* user) { ++*static_cast<int*>(user); }

class DeviceTree : public LoginFixture {
protected:
    // Runs one tree request while the responder answers with the given message and CommandID, and
    // returns the SDK's result. A null message makes the responder return an empty string. The
    // text lands in out through KeepTree, and the request as sent is stored when asked for.
    int Fetch(int flag, std::string* out, int waitMs, const char* message, int replyCommand = 706,
              std::string* request = nullptr) {
        // Starts at a value that no test expects, so a call that did not run cannot pass for a
        // success.
        int rc = -1;
        std::string req = Exchange(
            [&] { rc = ROZediv_SDK_GetAllNodeDataInfo(handle(), flag, &KeepTree, out, waitMs); },
            [&](const std::string&, int sid) { return message ? Reply(sid, replyCommand, message) : ""; });
        if (request) *request = req;
        return rc;
    }
};

TEST_F(DeviceTree, ManyThreadsFetchALargeGbkTreeByteForByte) {
    // Ten callers with six fetches each make 60 replies. Each caller waits for its own reply
    // before asking again, so at most ten requests are open at a time.
    constexpr int kThreads = 10, kFetches = 6;
    // Two different trees, chosen by the node id the request names, so a reply that lands in
    // the wrong caller shows.
    const std::string trees[2] = {MakeTree(2 << 20, 0), MakeTree(2 << 20, 1)};
    ASSERT_GE(trees[0].size(), size_t(2 << 20));
    // Each body begins at the comma after the session number, so the peer only has to put
    // {"SessionId":N in front. Escaping the 2 MB trees once here keeps that work out of the reply
    // loop.
    const std::string bodies[2] = {",\"CommandID\":706,\"Message\":{\"iOperResult\":0,\"root\":" +
                                       JsonString(trees[0]) + "}}",
                                   ",\"CommandID\":706,\"Message\":{\"iOperResult\":0,\"root\":" +
                                       JsonString(trees[1]) + "}}"};
    std::atomic<bool> stop{false};
    std::thread peer([&] {
        // The fixed seed repeats the sequence of random numbers, but the batches still depend on
        // how the threads run.
        std::mt19937 rng(7);
        std::vector<std::string> batch;
        while (!stop) {
            std::string req = m_link.Pop(2);
            if (!req.empty()) batch.push_back(req);
            // Collects up to six requests, but answers sooner once Pop comes back empty. With only
            // three callers left, the fourth Pop gives nothing and those three are served; waiting
            // for a full batch would leave them hanging.
            if (batch.size() < 6 && !req.empty()) continue;
            // Answering out of order means that replies can only be matched by SessionId, not by
            // arrival.
            std::shuffle(batch.begin(), batch.end(), rng);
            for (const std::string& r : batch) {
                // The request names 0_0_1_0_0 for flag 1 and 0_0_0_0_0 for flag 0, so the node id
                // alone tells which tree the caller expects.
                int variant = MessageOf(r).find("0_0_1_0_0") != std::string::npos ? 1 : 0;
                Deliver("{\"SessionId\":" + std::to_string(int(TopNumber(r, "SessionId"))) + bodies[variant]);
            }
            // Without this, requests already answered would be answered again with the next batch.
            batch.clear();
        }
    });
    // Callers only count mismatches here, and the main thread checks the total once they are
    // joined.
    std::atomic<int> wrong{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < kThreads; ++t)
        callers.emplace_back([&, t] {
            for (int i = 0; i < kFetches; ++i) {
                // A fresh string for each fetch: if the callback is not called it stays empty and
                // counts as wrong, instead of matching the tree from the round before.
                std::string got;
                // The caller's wait is not what is tested: sixty 2 MB replies parsed on loaded cores
                // take their time.
                int rc = ROZediv_SDK_GetAllNodeDataInfo(handle(), t % 2, &KeepTree, &got, zvtest::kPeerStartMs);
                if (rc != 0 || got != trees[t % 2]) ++wrong;
            }
        });
    // The callers must finish before the peer is stopped, since it is the one answering them. The
    // peer is then joined before the locals it refers to go out of scope.
    for (auto& c : callers) c.join();
    stop = true;
    peer.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST_F(DeviceTree, RequestShapeAndReplyOutcomes) {
    std::string out, req;
    EXPECT_EQ(Fetch(0x100, &out, 2000, "{\"root\":\"{}\"}", 706, &req), 0);  // only the low byte counts
    // 0x100 has a low byte of 0, so the request carries the node id of flag 0.
    EXPECT_EQ(MessageOf(req), "{\"iStartIndex\":0,\"iNodeNum\":0,\"szNodeId\":\"0_0_0_0_0\"}");
    // Compares the key names as one string, so their order in the request is fixed as well.
    EXPECT_EQ(TopKeys(req), "SessionId,SrcPlatformID,SysID,DstPlatformID,DstID,CommandID,Message");
    EXPECT_EQ(TopNumber(req, "DstPlatformID"), kPlatformId);
    // The tree request leaves DstID at 0, unlike the device list and code list requests, which put
    // the platform id there.
    EXPECT_EQ(TopNumber(req, "DstID"), 0);
    EXPECT_EQ(TopNumber(req, "SysID"), kLoginId);
    EXPECT_EQ(Fetch(1, &out, 2000, "{\"root\":\"{}\"}", 706, &req), 0);
    EXPECT_NE(MessageOf(req).find("\"0_0_1_0_0\""), std::string::npos);

    struct Case {
        const char* what;
        const char* message;
        int command;
        int result;
        const char* delivered;  // null: no callback
    };
    // An empty root gives 1 without a callback, and a non-zero iOperResult such as 26 does not
    // stop delivery. A missing or mistyped root and a missing Message all give 10006, the same
    // result as no reply at all, while a wrong CommandID gives 10015.
    const Case cases[] = {
        {"empty root", "{\"iOperResult\":0,\"root\":\"\"}", 706, 1, nullptr},
        {"platform code ignored", "{\"iOperResult\":26,\"root\":\"[1]\"}", 706, 0, "[1]"},
        {"other CommandID", "{\"root\":\"[1]\"}", 707, 10015, nullptr},
        {"root not a string", "{\"root\":{}}", 706, 10006, nullptr},
        {"no root", "{\"iOperResult\":0}", 706, 10006, nullptr},
        {"no Message", nullptr, 706, 10006, nullptr},
    };
    for (const Case& c : cases) {
        // The marker tells "callback not called" apart from "called with an empty text".
        std::string got = "<none>";
        int rc = -1;
        Exchange([&] { rc = ROZediv_SDK_GetAllNodeDataInfo(handle(), 0, &KeepTree, &got, 1000); },
                 [&](const std::string&, int sid) {
                     // Reply needs a message, so the reply without one is written out by hand.
                     return c.message ? Reply(sid, c.command, c.message)
                                      : "{\"SessionId\":" + std::to_string(sid) + ",\"CommandID\":706}";
                 });
        EXPECT_EQ(rc, c.result) << c.what;
        EXPECT_EQ(got, c.delivered ? c.delivered : "<none>") << c.what;
    }
}

TEST_F(DeviceTree, NullCallbackRunsTheRequestAndNoReplyTimesOut) {
    int rc = -1;
    Exchange([&] { rc = ROZediv_SDK_GetAllNodeDataInfo(handle(), 0, nullptr, nullptr, 2000); },
             [](const std::string&, int sid) { return Reply(sid, 706, "{\"root\":\"x\"}"); });
    EXPECT_EQ(rc, 0);
    int calls = 0;
    // The responder returns an empty string, so the call runs out its wait of 100 and must leave
    // the counter untouched.
    Exchange([&] { rc = ROZediv_SDK_GetAllNodeDataInfo(handle(), 0, &CountTree, &calls, 100); },
             [](const std::string&, int) { return std::string(); });
    EXPECT_EQ(rc, 10006);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(ROZediv_SDK_GetAllNodeDataInfo(reinterpret_cast<void*>(0x5), 0, nullptr, nullptr, 100), 10012);
}

// ---- device list --------------------------------------------------------------------------------

struct Child {
    // Holds copies of both structs, so the checks do not depend on the pointers the callback was
    // given.
    NodeRecord node;
    DeviceListNodeInfo info;
};
void KeepChild(const NodeRecord* node, const DeviceListNodeInfo* info, void* user) {
    static_cast<std::vector<Child>*>(user)->push_back({*node, *info});
}

TEST_F(DeviceTree, DeviceListNodeIdsFollowTheNodeType) {
    struct Case {
        NodeRecord node;
        const char* nodeId;
    };
    // The node type decides which numbers enter the id, and the others become #. Type 99 keeps the
    // domain, 100 the device, and 101 and 103 the device and channel: {1,4,25,3,101} gives
    // 1_#_25_3_101, dropping domain 4. Type 104 gives an empty id, yet the request is still sent.
    const Case cases[] = {
        {{1, 4, 9, 9, 99}, "1_4_#_#_99"},      {{1, 4, 25, 9, 100}, "1_#_25_#_100"},
        {{1, 4, 25, 3, 101}, "1_#_25_3_101"},  {{2, 0, 25, 3, 103}, "2_#_25_3_103"},
        {{1, 4, 25, 3, 104}, ""},
    };
    for (const Case& c : cases) {
        std::vector<Child> got;
        int rc = -1;
        std::string req = Exchange(
            [&] {
                rc = ROZediv_SDK_GetDeviceList(handle(), c.node.iPlatformID, c.node.iDomainID,
                                               c.node.iDeviceID, c.node.iChannelID, c.node.iNodeType,
                                               &KeepChild, &got);
            },
            [](const std::string&, int sid) { return Reply(sid, 701, "{\"iOperResult\":41}"); });
        // Here a non-zero iOperResult becomes the result of the call, whereas the tree request
        // ignores it.
        EXPECT_EQ(rc, 41) << c.nodeId;
        EXPECT_EQ(MessageOf(req), std::string("{\"iStartIndex\":-1,\"iNodeNum\":-1,\"szNodeId\":\"") + c.nodeId + "\"}");
        EXPECT_EQ(TopNumber(req, "DstID"), kPlatformId);
        EXPECT_TRUE(got.empty());
    }
}

TEST_F(DeviceTree, DeviceListDeliversTheCountedChildrenOnly) {
    const char* three =
        "[{\"iNodeType\":101,\"szNodeId\":\"1_#_25_3_101\",\"szNodeName\":\"\xCD\xA8\xB5\xC0\",\"iNodeStatus\":1,"
        "\"iSubNodeFlag\":0},{\"iNodeType\":100,\"szNodeId\":\"1_2_26_#_100\",\"szNodeName\":\"b\"},"
        "{\"szNodeId\":\"1_2_27_#_100\"}]";
    const std::string longName(300, 'n');
    struct Case {
        const char* what;
        std::string message;
        int result;
        size_t calls;
    };
    // The number delivered is the smaller of iNodeNum and the array length, and a negative count
    // gives none: 2 of 3 gives 2, 5 of 3 gives 3, -3 gives 0. A missing iNodeSum fails before any
    // delivery. A bad id fails only when reached, so the child before it has already been
    // delivered.
    const Case cases[] = {
        {"count below the array", std::string("{\"iOperResult\":0,\"szUpNodeId\":\"u\",\"iNodeSum\":9,\"iNodeNum\":2,\"stCmdNodeItemInfo\":") + three + "}", 0, 2},
        {"count above the array", std::string("{\"iOperResult\":0,\"szUpNodeId\":\"u\",\"iNodeSum\":9,\"iNodeNum\":5,\"stCmdNodeItemInfo\":") + three + "}", 0, 3},
        {"negative count", std::string("{\"iOperResult\":0,\"szUpNodeId\":\"u\",\"iNodeSum\":9,\"iNodeNum\":-3,\"stCmdNodeItemInfo\":") + three + "}", 0, 0},
        {"no iNodeSum", std::string("{\"iOperResult\":0,\"szUpNodeId\":\"u\",\"iNodeNum\":2,\"stCmdNodeItemInfo\":") + three + "}", 10006, 0},
        {"bad id stops", "{\"iOperResult\":0,\"szUpNodeId\":\"u\",\"iNodeSum\":2,\"iNodeNum\":3,\"stCmdNodeItemInfo\":"
                         "[{\"szNodeId\":\"1_#_2_#_100\"},{\"szNodeId\":\"x1_#_2_#_100\"},{\"szNodeId\":\"1_#_3_#_100\"}]}", 10013, 1},
        {"long name cut", "{\"iOperResult\":0,\"szUpNodeId\":\"u\",\"iNodeSum\":1,\"iNodeNum\":1,\"stCmdNodeItemInfo\":"
                          "[{\"szNodeId\":\"1_#_2_#_100\",\"szNodeName\":\"" + longName + "\"}]}", 0, 1},
    };
    for (const Case& c : cases) {
        std::vector<Child> got;
        int rc = -1;
        Exchange([&] { rc = ROZediv_SDK_GetDeviceList(handle(), 1, 0, 25, 0, 100, &KeepChild, &got); },
                 [&](const std::string&, int sid) { return Reply(sid, 701, c.message.c_str()); });
        EXPECT_EQ(rc, c.result) << c.what;
        EXPECT_EQ(got.size(), c.calls) << c.what;
    }
    // The first case in detail.
    std::vector<Child> got;
    // The detailed checks pick rows by index, cases[0] here and cases[5] below, so the order of
    // the table matters.
    Exchange([&] { ROZediv_SDK_GetDeviceList(handle(), 1, 0, 25, 0, 100, &KeepChild, &got); },
             [&](const std::string&, int sid) { return Reply(sid, 701, cases[0].message.c_str()); });
    ASSERT_EQ(got.size(), 2u);
    // The # in the child's id 1_#_25_3_101 reads back as 0, here in the domain field.
    const NodeRecord want{1, 0, 25, 3, 101};
    EXPECT_EQ(0, memcmp(&got[0].node, &want, sizeof want));
    // This is the iNodeSum of the whole reply, 9, not the two children delivered.
    EXPECT_EQ(got[0].info.iNodeSum, 9);
    EXPECT_STREQ(got[0].info.szNodeName, "\xCD\xA8\xB5\xC0");
    EXPECT_EQ(got[0].info.iNodeType, 101);
    EXPECT_EQ(got[0].info.iNodeStatus, 1);
    EXPECT_EQ(got[1].node.iDomainID, 2);
    EXPECT_EQ(std::string(got[1].info.szReserved, sizeof got[1].info.szReserved), std::string(32, '\0'));
    // A name longer than the field arrives cut and terminated (last case).
    got.clear();
    Exchange([&] { ROZediv_SDK_GetDeviceList(handle(), 1, 0, 25, 0, 100, &KeepChild, &got); },
             [&](const std::string&, int sid) { return Reply(sid, 701, cases[5].message.c_str()); });
    ASSERT_EQ(got.size(), 1u);
    // Of 300 letters 127 remain, followed by the terminator.
    EXPECT_EQ(std::string(got[0].info.szNodeName), std::string(127, 'n'));
}

TEST_F(DeviceTree, DeviceListArgumentsAreCheckedBeforeSending) {
    std::vector<Child> got;
    EXPECT_EQ(ROZediv_SDK_GetDeviceList(handle(), 1, 0, 2, 0, 100, nullptr, &got), 10013);
    EXPECT_EQ(ROZediv_SDK_GetDeviceList(handle(), -1, 0, 2, 0, 100, &KeepChild, &got), 10013);
    EXPECT_EQ(ROZediv_SDK_GetDeviceList(handle(), 1, 0, 2, 0, -1, &KeepChild, &got), 10013);
    // The handle is checked first: the platform id and the callback are bad too, yet the result is
    // 10012 and not 10013.
    EXPECT_EQ(ROZediv_SDK_GetDeviceList(reinterpret_cast<void*>(0x9), -1, 0, 2, 0, 100, nullptr, &got),
              10012);
    // Nothing may reach the link from any of the four refused calls.
    EXPECT_TRUE(m_link.Pop(50).empty());
}

// ---- states and codes ---------------------------------------------------------------------------

TEST_F(DeviceTree, StatusTextIsTheReplyMessageAgain) {
    std::string got;
    int rc = -1;
    std::string req = Exchange([&] { rc = ROZediv_SDK_GetDevAndChnStatus(handle(), &KeepText, &got); },
                               [](const std::string&, int sid) {
                                   return Reply(sid, 1062, "{\"stDev\":[{\"iDevID\":3,\"iStatus\":1}]}");
                               });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(MessageOf(req), "{}");
    // The text is parsed instead of compared, so its spacing does not matter.
    Json parsed = Parse(got);
    ASSERT_TRUE(parsed);
    // Reads the first member of the first device, which is iDevID as long as the member order of
    // the reply is kept.
    EXPECT_EQ(cJSON_GetArrayItem(cJSON_GetObjectItem(parsed.get(), "stDev"), 0)->child->valueint, 3);
    // No user value: the request runs, nothing is called.
    Exchange([&] { rc = ROZediv_SDK_GetDevAndChnStatus(handle(), &KeepText, nullptr); },
             [](const std::string&, int sid) { return Reply(sid, 1062, "{}"); });
    EXPECT_EQ(rc, 0);
    Exchange([&] { rc = ROZediv_SDK_GetDevAndChnStatus(handle(), &KeepText, &got); },
             [](const std::string&, int sid) { return Reply(sid, 1063, "{}"); });
    EXPECT_EQ(rc, 10015);
}

// The fields follow the order of the callback's arguments because KeepCode fills them by position.
// As the test below shows, text1 carries the node name and text2 the GB code.
struct Code {
    int count;
    std::string text2, nodeId, text1;
    int nodeType;
};
void KeepCode(int count, const char* text2, const char* nodeId, const char* text1, int nodeType, void* user) {
    static_cast<std::vector<Code>*>(user)->push_back({count, text2, nodeId, text1, nodeType});
}

// Node type 7 in the third item ends delivery but not the call, which still returns 0 after two
// items. The fourth item also lies beyond iNum, which is 3.
TEST_F(DeviceTree, CodeListDeliversUntilAnUnknownNodeTypeAndReturnsTheRealResult) {
    std::vector<Code> got;
    int rc = -1;
    std::string req = Exchange(
        [&] { rc = ROZediv_SDK_GetGB28181CodeList(handle(), &KeepCode, &got); },
        [](const std::string&, int sid) {
            return Reply(sid, 402,
                         "{\"iOperResult\":0,\"iNum\":3,\"stCodeInfo\":["
                         "{\"iPlatformID\":1,\"iDevID\":5,\"iChnID\":2,\"iNodeType\":101,\"szNodeName\":\"cam\","
                         "\"szGBCode\":\"34020000001320000001\"},"
                         "{\"iPlatformID\":1,\"iDomainID\":3,\"iNodeType\":99,\"szNodeName\":\"area\",\"szGBCode\":\"3402\"},"
                         "{\"iPlatformID\":1,\"iNodeType\":7},{\"iPlatformID\":1,\"iNodeType\":100}]}");
        });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(MessageOf(req), "{\"iClientType\":107,\"iRequestType\":8}");
    EXPECT_EQ(TopNumber(req, "DstID"), kPlatformId);
    ASSERT_EQ(got.size(), 2u);
    // Each call gets the announced iNum, so count is 3 although only two items arrive.
    EXPECT_EQ(got[0].count, 3);
    EXPECT_EQ(got[0].nodeId, "1_#_5_2_101");
    EXPECT_EQ(got[0].text1, "cam");
    EXPECT_EQ(got[0].text2, "34020000001320000001");
    EXPECT_EQ(got[1].nodeId, "1_3_#_#_99");
    // Failures after sending are reported as they are.
    Exchange([&] { rc = ROZediv_SDK_GetGB28181CodeList(handle(), &KeepCode, &got); },
             [](const std::string&, int sid) { return Reply(sid, 403, "{\"iOperResult\":0}"); });
    EXPECT_EQ(rc, 10015);
    Exchange([&] { rc = ROZediv_SDK_GetGB28181CodeList(handle(), &KeepCode, &got); },
             [](const std::string&, int sid) { return Reply(sid, 402, "{\"iOperResult\":66}"); });
    EXPECT_EQ(rc, 66);
}

// ---- push 201 -----------------------------------------------------------------------------------

struct StatusCall {
    void* login;
    NodeRecord node;
    int status;
};
void KeepStatus(void* login, const NodeRecord* node, int status, void* user) {
    static_cast<std::vector<StatusCall>*>(user)->push_back({login, *node, status});
}

// Builds n units with ids from 100 and states cycling 0, 1, 2, so the expected values follow from
// the position alone: unit 4 has id 104 and state 1.
std::string Units(int n) {
    std::string s = "[";
    for (int i = 0; i < n; ++i)
        s += std::string(i ? "," : "") + "{\"iUnitID\":" + std::to_string(100 + i) + ",\"iStatusType\":" +
             std::to_string(i % 3) + "}";
    return s + "]";
}

// Calls the push handler directly, so no login or link is needed.
TEST(DeviceStatusPush, DeliversOneCallPerNamedDevice) {
    struct Case {
        const char* what;
        std::string text;
        size_t calls;
    };
    // The announced count is passed separately from the array, so the two can be made to disagree.
    auto push = [](int type, int num, const std::string& units) {
        return "{\"SessionId\":0,\"CommandID\":201,\"Message\":{\"iPlatformID\":4,\"iUnitType\":" +
               std::to_string(type) + ",\"iUnitNum\":" + std::to_string(num) + ",\"stUnitStatusArray\":" + units + "}}";
    };
    // Delivery needs unit type 109 and stops at the smaller of the count and the array length. 256
    // elements all arrive, but 257 are dropped as a whole, not cut to 256. A count of 300 over
    // three elements still delivers three, so a large count alone does not reject the push.
    const Case cases[] = {
        {"two devices", push(109, 2, Units(2)), 2},
        {"other unit type", push(108, 2, Units(2)), 0},
        {"count above the array", push(109, 300, Units(3)), 3},
        {"count below the array", push(109, 1, Units(3)), 1},
        {"full table", push(109, 256, Units(256)), 256},
        {"257 elements", push(109, 257, Units(257)), 0},
        {"array missing", push(109, 2, "null"), 0},
        {"negative count", push(109, -1, Units(2)), 0},
        {"no Message", "{\"SessionId\":0,\"CommandID\":201}", 0},
        {"not JSON", "{\"SessionId\":0,", 0},
    };
    int login = 0;
    for (const Case& c : cases) {
        std::vector<StatusCall> got;
        HandleDeviceStatusPush(reinterpret_cast<CBMSSessionStack*>(&login), c.text.c_str(), &KeepStatus, &got);
        // Must hold before the loop, which works out the expected values from the index.
        ASSERT_EQ(got.size(), c.calls) << c.what;
        for (size_t i = 0; i < got.size(); ++i) {
            // The unit id goes into the device field, with domain and channel 0. The node type is
            // 100, although the push itself says unit type 109.
            const NodeRecord want{4, 0, int(100 + i), 0, 100};
            EXPECT_EQ(0, memcmp(&got[i].node, &want, sizeof want)) << c.what;
            EXPECT_EQ(got[i].status, int(i % 3)) << c.what;
            EXPECT_EQ(got[i].login, &login);
        }
    }
    // The push is a good one that delivered two calls above, so the missing callback is the only
    // difference.
    std::vector<StatusCall> none;
    HandleDeviceStatusPush(nullptr, push(109, 2, Units(2)).c_str(), nullptr, &none);  // no callback: nothing
    EXPECT_TRUE(none.empty());
}

}  // namespace
