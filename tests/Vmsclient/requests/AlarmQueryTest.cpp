// Alarm history pages by node and by key word, with the test answering as the BMS.
#include "AlarmTestSupport.h"
#include "LiveTestSupport.h"
#include "ROZediv_SDK.h"
#include "sessions/AlarmSession.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace {

using namespace livetest;
using alarmtest::MessageNumber;

// The JSON form of the start time that both query builders set as text. Requests are compared as
// whole strings, so key order, the missing leading zeros (month 05 becomes 5) and the zero
// milliseconds all count.
const char* const kTime =
    "{\"iYear\":2024,\"iMonth\":5,\"iDay\":6,\"iHour\":7,\"iMinute\":8,\"iSecond\":9,"
    "\"iMilliSecond\":0}";
// The same for the end time, 2024-05-07 00:00:00.
const char* const kEnd =
    "{\"iYear\":2024,\"iMonth\":5,\"iDay\":7,\"iHour\":0,\"iMinute\":0,\"iSecond\":0,"
    "\"iMilliSecond\":0}";

// The numeric fields all hold different values, so two fields swapped in the request would show up
// in the comparison.
AlarmNodeQuery NodeQuery() {
    AlarmNodeQuery q{};
    q.iAlarmType = 1;
    q.iAlarmLevel = 2;
    q.iAlarmSourceType = 3;
    q.iAlarmStatus = 5;
    strcpy(q.szStartTime, "2024-05-06 07:08:09");
    strcpy(q.szEndTime, "2024-05-07 00:00:00");
    q.iPageIndex = 4;
    q.iPageSize = 20;
    return q;
}

// Holds the same filters, times and paging as NodeQuery plus two key words. The node type is left
// to the caller because it decides the iQueryType that is sent.
AlarmKeywordQuery KeywordQuery(int nodeType) {
    AlarmKeywordQuery q{};
    strcpy(q.szKeyName, "gate");
    strcpy(q.szDescriKey, "fire");
    q.iNodeType = nodeType;
    q.iAlarmType = 1;
    q.iAlarmLevel = 2;
    q.iAlarmSourceType = 3;
    q.iAlarmStatus = 5;
    strcpy(q.szStartTime, "2024-05-06 07:08:09");
    strcpy(q.szEndTime, "2024-05-07 00:00:00");
    q.iPageIndex = 4;
    q.iPageSize = 20;
    return q;
}

// Copies of the records of one callback run, so they can be checked after the query has returned.
struct Delivered {
    NodeRecord node;
    AlarmQueryItem item;
};
// Dereferences user without a check, so it may only run with a vector behind it; the last step of
// the replies test relies on no call being made for a null user value.
void KeepAlarmItem(const NodeRecord* node, const AlarmQueryItem* item, void* user) {
    static_cast<std::vector<Delivered>*>(user)->push_back({*node, *item});
}

class AlarmQuery : public LoginFixture {};

// A good reply without alarms, for tests that only look at the request. It still carries the total
// and the array, because a page lacking either one is answered with 10006.
const char* const kEmptyPage =
    "{\"iOperResult\":0,\"iAlarmNum\":0,\"iPageIndex\":4,\"iTotalAlarmNum\":0,\"stCmdAlarmQueryContent\":[]}";

// Each query is answered with an empty page while the request it sent is kept in req. The message
// is compared as text, which also pins the key order, and that order differs between the two
// queries.
TEST_F(AlarmQuery, RequestsCarryTheQueryInTheirOrder) {
    std::string req;
    ASSERT_EQ(
        Run([&] { return ROZediv_SDK_QueryAlarmInfoByNode(handle(), kCam, NodeQuery(), nullptr, nullptr); },
            605, kEmptyPage, &req),
        0);
    // The node's platform, domain, device and channel ids go into the message, the query type is
    // 0, and both key words are sent as empty strings.
    EXPECT_EQ(MessageOf(req),
              std::string("{\"iAlarmLevel\":2,\"iAlarmSourceType\":3,\"iAlarmType\":1,\"iPageIndex\":4,"
                          "\"iPageSize\":20,\"iAlarmStatus\":5,\"szUserName\":\"\",\"TimeStart\":") +
                  kTime + ",\"TimeEnd\":" + kEnd +
                  ",\"iQueryType\":0,\"iPlatformID\":3,\"iDomainID\":9,\"iDeviceID\":25,"
                  "\"iChannelID\":4,\"iChannelTypeID\":101,\"szKeyName\":\"\",\"szDescriKey\":\"\"}");
    // The request goes out as 604 and is answered by 605.
    EXPECT_EQ(TopNumber(req, "CommandID"), 604);
    EXPECT_EQ(TopNumber(req, "DstPlatformID"), kPlatformId);
    EXPECT_EQ(TopNumber(req, "DstID"), kPlatformId);
    EXPECT_EQ(TopNumber(req, "SysID"), kLoginId);

    ASSERT_EQ(Run(
                  [&] {
                      return ROZediv_SDK_QueryAlarmInfoByKeyword(handle(), KeywordQuery(100), nullptr,
                                                                 nullptr);
                  },
                  605, kEmptyPage, &req),
              0);
    // A keyword query names no node, so its five ids are sent as -1. Node type 100 becomes query
    // type 3.
    EXPECT_EQ(MessageOf(req),
              std::string("{\"szUserName\":\"\",\"iPageIndex\":4,\"iPageSize\":20,\"iQueryType\":3,"
                          "\"iAlarmStatus\":5,\"iAlarmType\":1,\"iAlarmSourceType\":3,\"iAlarmLevel\":2,"
                          "\"TimeStart\":") +
                  kTime + ",\"TimeEnd\":" + kEnd +
                  ",\"iPlatformID\":-1,\"iDomainID\":-1,\"iDeviceID\":-1,\"iChannelID\":-1,"
                  "\"iChannelTypeID\":-1,\"szKeyName\":\"gate\",\"szDescriKey\":\"fire\"}");
    EXPECT_EQ(TopNumber(req, "DstID"), kPlatformId);
}

// Checks the two mappings made before sending: node to domain and channel type, and keyword node
// type to query type.
TEST_F(AlarmQuery, NodeAndKeywordSelectTheirTypes) {
    struct NodeCase {
        NodeRecord node;
        int domain, channelType;
    };
    // Types 101 to 103 are sent as they are when the node has a channel; other types, or channel
    // -1, send -1. For example {3, 2, 25, -1, 101} keeps domain 2 but sends channel type -1 in
    // spite of its 101.
    const NodeCase nodes[] = {
        {{3, -5, 25, 4, 102}, -1, 102},  // negative domain sent as -1
        {{3, 2, 25, -1, 101}, 2, -1},    // channel -1 whatever the node type
        {{3, 0, 25, 4, 104}, 0, -1},     // not a channel kind
        {{3, 0, 25, 0, 100}, 0, -1},    {{3, 0, 25, 2, 103}, 0, 103},
    };
    for (const NodeCase& c : nodes) {
        std::string req;
        ASSERT_EQ(Run(
                      [&] {
                          return ROZediv_SDK_QueryAlarmInfoByNode(handle(), c.node, NodeQuery(), nullptr,
                                                                  nullptr);
                      },
                      605, kEmptyPage, &req),
                  0);
        EXPECT_EQ(MessageNumber(req, "iDomainID"), c.domain) << c.node.iNodeType;
        EXPECT_EQ(MessageNumber(req, "iChannelTypeID"), c.channelType) << c.node.iNodeType;
        // Stays 0 whatever the node type is; only the keyword query varies it.
        EXPECT_EQ(MessageNumber(req, "iQueryType"), 0);
    }
    // Pairs of node type and expected query type: 100 gives 3, 101 to 103 give 4, and the
    // neighbours 99 and 104, like 0, fall back to 1.
    const std::pair<int, int> types[] = {{100, 3}, {101, 4}, {102, 4}, {103, 4}, {99, 1}, {104, 1}, {0, 1}};
    for (const auto& t : types) {
        std::string req;
        ASSERT_EQ(Run(
                      [&] {
                          return ROZediv_SDK_QueryAlarmInfoByKeyword(handle(), KeywordQuery(t.first), nullptr,
                                                                     nullptr);
                      },
                      605, kEmptyPage, &req),
                  0);
        EXPECT_EQ(MessageNumber(req, "iQueryType"), t.second) << t.first;
    }
}

TEST_F(AlarmQuery, BadArgumentsSendNothing) {
    AlarmNodeQuery badStart = NodeQuery();
    strcpy(badStart.szStartTime, "yesterday");
    AlarmNodeQuery badEnd = NodeQuery();
    memset(badEnd.szEndTime, '1', sizeof badEnd.szEndTime);  // no terminator
    AlarmKeywordQuery longKey = KeywordQuery(100);
    // Fills the whole field, leaving no room for a terminator, so the text has no valid end and
    // must be refused.
    memset(longKey.szKeyName, 'k', sizeof longKey.szKeyName);
    AlarmKeywordQuery longDescri = KeywordQuery(100);
    memset(longDescri.szDescriKey, 'd', sizeof longDescri.szDescriKey);
    AlarmKeywordQuery badTime = KeywordQuery(100);
    // A date without a time of day is refused as well.
    strcpy(badTime.szEndTime, "2024-05-07");
    int user = 0;
    struct Case {
        const char* what;
        int got, want;
    };
    // The queries run while this table is being built, so all six are over before the first result
    // is compared.
    const Case cases[] = {
        {"start time", ROZediv_SDK_QueryAlarmInfoByNode(handle(), kCam, badStart, &KeepAlarmItem, &user),
         10013},
        {"end time without terminator",
         ROZediv_SDK_QueryAlarmInfoByNode(handle(), kCam, badEnd, &KeepAlarmItem, &user), 10013},
        {"key word of 128 bytes",
         ROZediv_SDK_QueryAlarmInfoByKeyword(handle(), longKey, &KeepAlarmItem, &user), 10013},
        {"description of 128 bytes",
         ROZediv_SDK_QueryAlarmInfoByKeyword(handle(), longDescri, &KeepAlarmItem, &user), 10013},
        {"keyword query time", ROZediv_SDK_QueryAlarmInfoByKeyword(handle(), badTime, &KeepAlarmItem, &user),
         10013},
        {"unknown login",
         ROZediv_SDK_QueryAlarmInfoByNode(reinterpret_cast<void*>(0x3), kCam, NodeQuery(), &KeepAlarmItem,
                                          &user),
         10012},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
    // One look at the link covers all six calls above: none of them may have sent a request.
    EXPECT_TRUE(m_link.Pop(50).empty());
    // 127 bytes still go.
    AlarmKeywordQuery key127 = KeywordQuery(100);
    // The longest key word that fits: 127 characters, with the terminator in the last of the 128
    // bytes.
    memset(key127.szKeyName, 'k', 127);
    key127.szKeyName[127] = 0;
    std::string req;
    EXPECT_EQ(
        Run([&] { return ROZediv_SDK_QueryAlarmInfoByKeyword(handle(), key127, &KeepAlarmItem, &user); }, 605,
            kEmptyPage, &req),
        0);
    EXPECT_EQ(alarmtest::MessageText(req, "szKeyName"), std::string(127, 'k'));
}

// One element of the reply array. Platform 3, device 25 and the alarm time are fixed; device type,
// channel and channel type decide the node handed to the callback. The two texts are inserted
// unescaped.
std::string AlarmEntry(long long id, int deviceType, int channel, int channelType,
                       const std::string& channelName, const std::string& descri = "smoke") {
    return "{\"iAlarmID\":" + std::to_string(id) +
           ",\"iAlarmStatus\":1,\"iDeviceType\":" + std::to_string(deviceType) +
           ",\"iAlarmType\":12,\"iAlarmLevel\":3,\"stAlarmTime\":{\"iYear\":2024,\"iMonth\":5,\"iDay\":6,"
           "\"iHour\":7,"
           "\"iMinute\":8,\"iSecond\":9,\"iMilliSecond\":10},\"iPlatformID\":3,\"iDomainID\":9,"
           "\"szDomainName\":\"east\","
           "\"iDeviceID\":25,\"szDeviceName\":\"nvr\",\"iChannelID\":" +
           std::to_string(channel) + ",\"iChannelTypeID\":" + std::to_string(channelType) +
           ",\"szChannemName\":\"" + channelName + "\",\"szDescriKey\":\"" + descri +
           "\",\"iAlarmRepeatNum\":6,\"iAlarmShieldTime\":30}";
}

// num is written as given and need not match the number of items, which the count cases use. skip
// names a key to leave out of the page.
std::string Page(int num, const std::string& items, const char* skip = nullptr) {
    std::string s = "{\"iOperResult\":0,\"iAlarmNum\":" + std::to_string(num) +
                    ",\"iPageIndex\":3,\"iTotalAlarmNum\":41,\"stCmdAlarmQueryContent\":[" + items + "]}";
    if (skip) {
        size_t at = s.find(std::string("\"") + skip + "\"");
        // Cuts from the opening quote of the key through the next comma, so "iTotalAlarmNum":41,
        // disappears whole and the JSON stays valid. The key must be present, with a plain value
        // that has another key after it.
        s.erase(at, s.find(',', at) - at + 1);
    }
    return s;
}

// Each case answers a node query with its own reply and checks the return code, the number of
// callback runs and, where given, the records.
TEST_F(AlarmQuery, RepliesAreDeliveredOneAlarmPerCall) {
    const std::string long300(300, 'c');
    struct Case {
        const char* what;
        std::string message;
        // The CommandID of the reply, then the code the query must return. With 606 in place of
        // 605 the page is not accepted and the result is 10015.
        int cmd, result;
        // The smaller of the announced count and the array length: 5 announced with one element
        // gives one call, and 1 announced with two elements also gives one. Failed replies give
        // none.
        size_t calls;
        // Left null where the number of calls says enough.
        std::function<void(const std::vector<Delivered>&)> check;
    };
    const Case cases[] = {
        {"two alarms", Page(2, AlarmEntry(-2, 109, -1, 101, "door") + "," + AlarmEntry(8, 5, 4, 102, "yard")),
         605, 0, 2,
         [](const std::vector<Delivered>& got) {
             // A 109 device with channel -1 is delivered as a device node, with channel 0 and type
             // 100. The second alarm has device type 5, for which the node stays all zero.
             const NodeRecord device{3, 0, 25, 0, 100}, zero{};
             EXPECT_EQ(0, memcmp(&got[0].node, &device, sizeof device));
             EXPECT_EQ(0, memcmp(&got[1].node, &zero, sizeof zero));
             const AlarmQueryItem& a = got[0].item;
             EXPECT_EQ(a.iAlarmID, -2);
             // The domain reaches the caller in the item; the same place in the node is 0.
             EXPECT_EQ(a.iDomainID, 9);
             EXPECT_EQ(a.iAlarmRepeatNum, 6);
             EXPECT_EQ(a.iAlarmShieldTime, 30);
             EXPECT_EQ(a.iAlarmType, 12);
             EXPECT_EQ(a.iAlarmLevel, 3);
             EXPECT_EQ(a.iDeviceType, 109);
             EXPECT_EQ(a.iAlarmStatus, 1);
             // The milliseconds, 10 here, form the last group.
             EXPECT_STREQ(a.szAlarmTime, "2024-05-06 07:08:09:10");
             EXPECT_STREQ(a.szDomainName, "east");
             EXPECT_STREQ(a.szDeviceName, "nvr");
             EXPECT_STREQ(a.szChannelName, "door");
             EXPECT_STREQ(a.szDescriKey, "smoke");
             // Page index and total come from the page around the entries, since AlarmEntry writes
             // neither of them.
             EXPECT_EQ(a.iPageIndex, 3);
             EXPECT_EQ(a.iTotalAlarmNum, 41);
             EXPECT_EQ(got[1].item.iAlarmID, 8);
         }},
        {"channel of a 109 device", Page(1, AlarmEntry(1, 109, 4, 102, "door")), 605, 0, 1,
         [](const std::vector<Delivered>& got) {
             // With a channel present, the node keeps the channel number and its type from the
             // entry.
             const NodeRecord chn{3, 0, 25, 4, 102};
             EXPECT_EQ(0, memcmp(&got[0].node, &chn, sizeof chn));
         }},
        {"long texts cut to 127 bytes", Page(1, AlarmEntry(1, 109, 4, 101, long300, std::string(300, 'd'))),
         605, 0, 1,
         [](const std::vector<Delivered>& got) {
             // 300 characters come in and 127 are left, followed by the terminator.
             EXPECT_EQ(std::string(got[0].item.szChannelName), std::string(127, 'c'));
             EXPECT_EQ(std::string(got[0].item.szDescriKey), std::string(127, 'd'));
         }},
        {"element without keys", Page(1, "{}"), 605, 0, 1,
         [](const std::vector<Delivered>& got) {
             // An element without keys does not fail the page: it is delivered with a zero id and
             // empty texts.
             EXPECT_EQ(got[0].item.iAlarmID, 0);
             EXPECT_STREQ(got[0].item.szChannelName, "");
         }},
        {"empty page", Page(0, ""), 605, 0, 0, nullptr},
        {"count above the array", Page(5, AlarmEntry(1, 5, 4, 101, "a")), 605, 0, 1, nullptr},
        {"count below the array",
         Page(1, AlarmEntry(1, 5, 4, 101, "a") + "," + AlarmEntry(2, 5, 4, 101, "b")), 605, 0, 1, nullptr},
        {"no iTotalAlarmNum", Page(1, AlarmEntry(1, 5, 4, 101, "a"), "iTotalAlarmNum"), 605, 10006, 0,
         nullptr},
        {"no array", "{\"iOperResult\":0,\"iAlarmNum\":0,\"iPageIndex\":3,\"iTotalAlarmNum\":41}", 605, 10006,
         0, nullptr},
        {"array is an object",
         "{\"iOperResult\":0,\"iAlarmNum\":1,\"iPageIndex\":3,\"iTotalAlarmNum\":41,"
         "\"stCmdAlarmQueryContent\":{}}",
         605, 10006, 0, nullptr},
        {"other CommandID", Page(1, AlarmEntry(1, 5, 4, 101, "a")), 606, 10015, 0, nullptr},
        {"platform code", "{\"iOperResult\":41}", 605, 41, 0, nullptr},
        {"no iOperResult", "{\"iAlarmNum\":0}", 605, 10006, 0, nullptr},
    };
    for (const Case& c : cases) {
        std::vector<Delivered> got;
        int rc = Run(
            [&] {
                return ROZediv_SDK_QueryAlarmInfoByNode(handle(), kCam, NodeQuery(), &KeepAlarmItem, &got);
            },
            c.cmd, c.message);
        EXPECT_EQ(rc, c.result) << c.what;
        // Must hold before check runs, because the checks index got without testing its size.
        ASSERT_EQ(got.size(), c.calls) << c.what;
        if (c.check) c.check(got);
    }
    // Without a user value nothing is delivered; the page was still read.
    EXPECT_EQ(Run(
                  [&] {
                      // The page used is the first case with its two alarms, so there is something
                      // to deliver. KeepAlarmItem would write through the null user value if it
                      // were called, yet the query still returns 0.
                      return ROZediv_SDK_QueryAlarmInfoByKeyword(handle(), KeywordQuery(101), &KeepAlarmItem,
                                                                 nullptr);
                  },
                  605, cases[0].message),
              0);
}

}  // namespace
