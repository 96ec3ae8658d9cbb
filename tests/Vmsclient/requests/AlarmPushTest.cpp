// The alarm push (603): the records handed to the alarm callback.
#include "AlarmTestSupport.h"
#include "LiveTestSupport.h"
#include "ROZediv_SDK.h"
#include "sessions/AlarmSession.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace livetest;

// One run of the callback, kept by value. KeepPush copies the pointed-to records into it, so a
// test can look at them after HandleAlarmPush or Deliver has returned; login stays a pointer
// because only its identity is compared.
struct PushCall {
    void* login;
    NodeRecord source, linked;
    AlarmPushRecord alarm;
};
// The user value must point to a vector of PushCall. All three record pointers are dereferenced
// unchecked, so the handler has to pass a linked record even when the push has no linkage; the
// tests then expect it to be all zero.
void KeepPush(void* login, const NodeRecord* source, const NodeRecord* linked, const AlarmPushRecord* alarm,
              void* user) {
    static_cast<std::vector<PushCall>*>(user)->push_back({login, *source, *linked, *alarm});
}

// Builds a complete 603 push. source and linkage are pasted in as raw JSON values, which lets a
// caller pass null for the linkage event, while info goes between quotes unescaped and must not
// contain quotes or backslashes.
std::string AlarmPush(const std::string& source, const std::string& linkage, long long alarmId = 77,
                      const std::string& info = "smoke at gate") {
    return "{\"SessionId\":0,\"CommandID\":603,\"Message\":{\"iOperResult\":0,\"iAlarmID\":" +
           std::to_string(alarmId) +
           ",\"stLinkageDest\":{\"iPlatformID\":1,\"iLinkageDestType\":0,\"iLinkageDestID\":0},"
           "\"stAlarmSourceItem\":" +
           source + ",\"stLinkageEvent\":" + linkage + ",\"stLinkagExInfo\":{\"szInfo\":\"" + info +
           "\",\"szPicUrl\":\"http://x/p.jpg\"},"
           "\"stDateTime\":{\"iYear\":2024,\"iMonth\":5,\"iDay\":6,\"iHour\":7,\"iMinute\":8,\"iSecond\":9,"
           "\"iMilliSecond\":5}}}";
}

// Passing -1 as channel or channelType makes a 109 device count as a source without a channel. The
// alarm type 14 and level 2 are fixed here and checked again in SourceAndLinkageForms.
std::string Source(int deviceType, int device, int channel, int channelType) {
    return "{\"iDeviceType\":" + std::to_string(deviceType) +
           ",\"iPlatformID\":1,\"iDeviceID\":" + std::to_string(device) +
           ",\"iChannelID\":" + std::to_string(channel) +
           ",\"iChannelTypeID\":" + std::to_string(channelType) +
           ",\"iAlarmType\":14,\"iAlarmLevelType\":2,\"iReserve\":0}";
}

// The linked node is fixed to device 8, channel 2, type 101 on platform 1, hence the expected text
// 1_#_8_2_101 wherever a linkage is reported.
std::string Linkage(int type, int usedLocalRecord = 1) {
    return "{\"iLinkageEventType\":" + std::to_string(type) +
           ",\"iReserve\":0,\"iLinkageEventLength\":0,\"iLinkageFlag\":0,\"szLinkageParam\":{"
           "\"iUsedLocalRecord\":" +
           std::to_string(usedLocalRecord) +
           ",\"iPlatformID\":1,\"iDeviceID\":8,\"iChannelID\":2,\"iChannelTypeID\":101,\"iDisplayWindowID\":"
           "0}}";
}

// Compares the raw bytes, so a field the handler left unset counts as a difference too.
bool Same(const NodeRecord& a, const NodeRecord& b) {
    return memcmp(&a, &b, sizeof a) == 0;
}

TEST(AlarmPush, SourceAndLinkageForms) {
    struct Case {
        const char* what;
        std::string push;
        NodeRecord source;
        const char* sourceText;
        // Expected kind: event type 1 gives 2 when the recording flag is 1 and 1 when it is 0;
        // event type 2 or no event gives 0.
        int kind;
        NodeRecord linked;
        const char* linkedText;
        // 0 goes with a filled linked node, -1 with an empty one.
        int mark;
    };
    // The flag 0x10000 has its low 16 bits all zero, so it must give kind 1 like a flag of 0, not
    // kind 2.
    const Case cases[] = {
        {"channel of a 109 device, recorded linkage",
         AlarmPush(Source(109, 7, 3, 101), Linkage(1)),
         {1, 0, 7, 3, 101},
         "1_#_7_3_101",
         2,
         {1, 0, 8, 2, 101},
         "1_#_8_2_101",
         0},
        {"109 device without channel",
         AlarmPush(Source(109, 7, -1, 101), Linkage(1, 0)),
         {1, 0, 7, 0, 100},
         "1_#_7_#_100",
         1,
         {1, 0, 8, 2, 101},
         "1_#_8_2_101",
         0},
        {"109 without channel type",
         AlarmPush(Source(109, 7, 3, -1), Linkage(2)),
         {1, 0, 7, 0, 100},
         "1_#_7_#_100",
         0,
         {},
         "",
         -1},
        {"other device type",
         AlarmPush(Source(5, 42, 3, 101), Linkage(2)),
         {0, 0, 42, 0, 0},
         "42",
         0,
         {},
         "",
         -1},
        {"recording flag beyond the low 16 bits",
         AlarmPush(Source(5, 42, 3, 101), Linkage(1, 0x10000)),
         {0, 0, 42, 0, 0},
         "42",
         1,
         {1, 0, 8, 2, 101},
         "1_#_8_2_101",
         0},
        {"no linkage event", AlarmPush(Source(5, 42, 3, 101), "null"), {0, 0, 42, 0, 0}, "42", 0, {}, "", -1},
    };
    // Only the address matters: it is passed as the session and must come back unchanged in the
    // callback. There is no session object behind it, so the handler must not read through the
    // pointer.
    int login = 0;
    for (const Case& c : cases) {
        std::vector<PushCall> got;
        HandleAlarmPush(reinterpret_cast<CBMSSessionStack*>(&login), c.push.c_str(), &KeepPush, &got);
        // Stops the test here on a wrong count, because got[0] is read next.
        ASSERT_EQ(got.size(), 1u) << c.what;
        const PushCall& p = got[0];
        EXPECT_EQ(p.login, &login);
        EXPECT_TRUE(Same(p.source, c.source)) << c.what;
        EXPECT_STREQ(p.alarm.szSourceNode, c.sourceText) << c.what;
        EXPECT_EQ(p.alarm.iLinkageKind, c.kind) << c.what;
        EXPECT_TRUE(Same(p.linked, c.linked)) << c.what;
        EXPECT_STREQ(p.alarm.szLinkageNode, c.linkedText) << c.what;
        EXPECT_EQ(p.alarm.iLinkageMark, c.mark) << c.what;
        EXPECT_EQ(p.alarm.iAlarmID, 77);
        EXPECT_EQ(p.alarm.iAlarmType, 14);
        EXPECT_EQ(p.alarm.iAlarmLevelType, 2);
        // The 5 milliseconds of the push appear as a last group padded to two digits, 05.
        EXPECT_STREQ(p.alarm.szAlarmTime, "2024-05-06 07:08:09:05");
        EXPECT_STREQ(p.alarm.szInfo, "smoke at gate");
    }
}

TEST(AlarmPush, TextsAreCutAndTerminated) {
    int login = 0;
    std::vector<PushCall> got;
    // Every byte of the record set beforehand would show through a missing terminator.
    const std::string push = AlarmPush(Source(5, 42, 3, 101), Linkage(2), -2, std::string(400, 'i'));
    HandleAlarmPush(reinterpret_cast<CBMSSessionStack*>(&login), push.c_str(), &KeepPush, &got);
    ASSERT_EQ(got.size(), 1u);
    // Of the 400 characters sent, the first 255 remain. Building a string from the field reads up
    // to the terminator, so a missing one would make the result differ.
    EXPECT_EQ(std::string(got[0].alarm.szInfo), std::string(255, 'i'));
    // A negative id is delivered like a positive one; only 0 is treated specially, as the dispatch
    // test shows.
    EXPECT_EQ(got[0].alarm.iAlarmID, -2);
    // Node texts of the widest ids still fit their fields.
    got.clear();
    // Written out by hand because Source always sends platform 1. Each id is the smallest 32-bit
    // value, 11 characters long, so the node text reaches 49 characters. It also shows that a
    // channel of -2147483648 is kept, unlike -1.
    const std::string wide = AlarmPush(
        "{\"iDeviceType\":109,\"iPlatformID\":-2147483648,\"iDeviceID\":-2147483648,"
        "\"iChannelID\":-2147483648,\"iChannelTypeID\":-2147483648}",
        Linkage(1));
    HandleAlarmPush(reinterpret_cast<CBMSSessionStack*>(&login), wide.c_str(), &KeepPush, &got);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_STREQ(got[0].alarm.szSourceNode, "-2147483648_#_-2147483648_-2147483648_-2147483648");
}

TEST(AlarmPush, DroppedPushesCallNothing) {
    int login = 0;
    // Text that does not parse, a push without Message, a Message that is an array, and one whose
    // alarm id is a string and which has no source item.
    const std::string cases[] = {
        "not json",
        "{\"SessionId\":0,\"CommandID\":603}",
        "{\"SessionId\":0,\"CommandID\":603,\"Message\":[1,2]}",
        "{\"SessionId\":0,\"CommandID\":603,\"Message\":{\"iAlarmID\":\"7\"}}",
    };
    for (const std::string& c : cases) {
        std::vector<PushCall> got;
        HandleAlarmPush(reinterpret_cast<CBMSSessionStack*>(&login), c.c_str(), &KeepPush, &got);
        EXPECT_TRUE(got.empty()) << c;
    }
    // A null text must be dropped as well. KeepPush would dereference the null user value, so a
    // wrong call could not pass unnoticed.
    HandleAlarmPush(reinterpret_cast<CBMSSessionStack*>(&login), nullptr, &KeepPush, nullptr);
    // Without a callback the push is read and dropped.
    HandleAlarmPush(reinterpret_cast<CBMSSessionStack*>(&login),
                    AlarmPush(Source(5, 1, 1, 101), Linkage(1)).c_str(), nullptr, nullptr);
}

// Here the pushes go through a logged-in session and the callback registered with the SDK, where
// the tests above call HandleAlarmPush directly.
class AlarmPushDispatch : public LoginFixture {};

TEST_F(AlarmPushDispatch, RegisteredCallbackGetsTheLoginAndAlarmIdZeroIsOnlyLogged) {
    std::vector<PushCall> got;
    ASSERT_EQ(ROZediv_SDK_SetAlarmEventNotify(&KeepPush, &got), 0);
    Deliver(AlarmPush(Source(109, 7, 3, 101), Linkage(1)));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].login, handle());
    EXPECT_STREQ(got[0].alarm.szSourceNode, "1_#_7_3_101");

    // Taken before the push, so that the search below sees only what this push logged.
    const size_t mark = alarmtest::LogSize();
    Deliver(AlarmPush(Source(109, 7, 3, 101), Linkage(1), 0));
    // Still the one call from before: the push with id 0 left its log line and did not reach the
    // callback.
    EXPECT_EQ(got.size(), 1u);
    EXPECT_NE(alarmtest::LogSince(mark).find(alarmtest::Gbk("现在没有报警停止的消息，不作处理，直接返回")),
              std::string::npos);

    // The other alarm registration is kept but no push calls it.
    EXPECT_EQ(ROZediv_SDK_SetTransparentAlarmNotify(nullptr, nullptr), 0);
    // Clearing the registration also drops the pointer to the local vector before the test ends.
    // The push that follows must leave the count at 1.
    ASSERT_EQ(ROZediv_SDK_SetAlarmEventNotify(nullptr, nullptr), 0);
    Deliver(AlarmPush(Source(109, 7, 3, 101), Linkage(1)));
    EXPECT_EQ(got.size(), 1u);
}

TEST(AlarmPushFrame, RegistrationsNeedTheLibrary) {
    // Puts the library into the uninitialised state whatever ran before. The 10001 has to come
    // ahead of any argument check, since the calls below pass null handles.
    ROZediv_SDK_UnInit();
    EXPECT_EQ(ROZediv_SDK_SetAlarmEventNotify(&KeepPush, nullptr), 10001);
    EXPECT_EQ(ROZediv_SDK_SetTransparentAlarmNotify(nullptr, nullptr), 10001);
    EXPECT_EQ(ROZediv_SDK_AlarmConfirm(nullptr, 0, nullptr, nullptr), 10001);
    EXPECT_EQ(ROZediv_SDK_QueryARLabelInfo(nullptr, {}, nullptr, nullptr), 10001);
}

}  // namespace
