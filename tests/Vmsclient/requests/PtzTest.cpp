// PTZ commands, presets, cruises, keep-watch and the PTZ push, with the test answering as the BMS.
#include "LiveTestSupport.h"
#include "ROZediv_SDK.h"
#include "sessions/PTZSession.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace {

using namespace livetest;

// Checks the PTZ exports from both ends: the JSON each one sends, and the code or callbacks it
// yields for a given reply. Run makes an export call, captures the request and, for exports that
// wait, answers under the given CommandID; MessageOf, TopKeys and TopNumber then take the request
// apart. The list exports deliver through callbacks that append to a vector passed as the user
// pointer, which the test reads once the call is back. The push test at the end needs no login and
// feeds texts straight to HandlePTZControlPush.
class Ptz : public LoginFixture {};

TEST_F(Ptz, RequestShapes) {
    // The two lengths sit on either side of the limit for adding a preset: 127 bytes are accepted
    // here, while BadArgumentsSendNothing gets 10013 for 128. A rename sends all 128.
    const std::string name127(127, 'p'), name128(128, 'p');
    int32_t track[3] = {5, 6, 7};
    int32_t oldTrack[1] = {9};
    CruiseCtrlRecord cruise{};
    // The values are positional, so their order must follow the record. After the node come
    // operation 2, cruise 11, interval 30, speed 5, once 1, default 0 and 3 track points. The
    // node's second value, 9, and its type, 101, do not appear in the request, and iEnable goes
    // out as 0 without a value here.
    cruise = {3, 9, 25, 4, 101, 2, 11, 30, 5, 1, 0, 3, track, "tour", 1, oldTrack};
    CruiseCtrlRecord empty{};
    // Null lists are accepted as long as their counts are 0, and go out as empty arrays. The
    // noList record in the next test shows the refused combination.
    empty = {3, 9, 25, 4, 101, 1, 12, 10, 1, 0, 1, 0, nullptr, "", 0, nullptr};
    int status = 0;
    struct Case {
        const char* what;
        std::function<int()> call;
        int reply;  // 0: sent without waiting
        std::string message;
        const char* keys;  // top-level keys, or null for the usual envelope
    };
    // The calls are lambdas because each must run inside Run, which supplies the reply. A PTZ name
    // travels as a top-level szName, and only for operation 18 with a non-null name: operation 17
    // drops "ignored". Deleting a preset sends iIndex 0 although 7 was passed, while calling one
    // sends the 7. The keep-watch row captures status by reference.
    const Case cases[] = {
        {"PTZ move", [&] { return ROZediv_SDK_PTZControl(handle(), kCam, 4, 17, 6, "ignored"); }, 0,
         "{\"iChannel\":4,\"iOperType\":17,\"iOperContent\":4,\"iExtParam\":6}", nullptr},
        {"PTZ named", [&] { return ROZediv_SDK_PTZControl(handle(), kCam, 4, 18, 6, "home"); }, 0,
         "{\"iChannel\":4,\"iOperType\":18,\"iOperContent\":4,\"iExtParam\":6}",
         "SessionId,SrcPlatformID,SysID,DstPlatformID,DstID,CommandID,szName,Message"},
        {"PTZ named without name", [&] { return ROZediv_SDK_PTZControl(handle(), kCam, 4, 18, 6, nullptr); }, 0,
         "{\"iChannel\":4,\"iOperType\":18,\"iOperContent\":4,\"iExtParam\":6}", nullptr},
        {"PTZ platform -1", [&] { return ROZediv_SDK_PTZControl(handle(), {-1, 0, 25, 4, 101}, 1, 2, 3, nullptr); }, 0,
         "{\"iChannel\":4,\"iOperType\":2,\"iOperContent\":1,\"iExtParam\":3}", nullptr},
        {"preset add", [&] { return ROZediv_SDK_SetPTZPreset(handle(), kCam, 0, 7, name127.c_str()); }, 511,
         "{\"iChannel\":4,\"iOperType\":0,\"iIndex\":7,\"szName\":\"" + name127 + "\"}", nullptr},
        {"preset rename, long name", [&] { return ROZediv_SDK_SetPTZPreset(handle(), kCam, 1, 7, name128.c_str()); }, 511,
         "{\"iChannel\":4,\"iOperType\":1,\"iIndex\":7,\"szName\":\"" + name128 + "\"}", nullptr},
        {"preset delete", [&] { return ROZediv_SDK_SetPTZPreset(handle(), kCam, 2, 7, "x"); }, 511,
         "{\"iChannel\":4,\"iOperType\":2,\"iIndex\":0}", nullptr},
        {"preset call", [&] { return ROZediv_SDK_SetPTZPreset(handle(), kCam, 3, 7, "x"); }, 511,
         "{\"iChannel\":4,\"iOperType\":3,\"iIndex\":7}", nullptr},
        {"default preset", [&] { return ROZediv_SDK_SetDefaultPTZPreset(handle(), 5, kCam); }, 515,
         "{\"iPlatformID\":3,\"iDevID\":25,\"iChnID\":4,\"iIndexID\":5}", nullptr},
        {"cruise control", [&] { return ROZediv_SDK_CruiseCtrl(handle(), cruise); }, 506,
         "{\"iOperType\":2,\"stDevInfo\":{\"iPlatformID\":3,\"iDevID\":25,\"iChnID\":4},\"stCruiseInfo\":{"
         "\"iCruiseID\":11,\"szCruiseName\":\"tour\",\"iCruiseInterval\":30,\"iCruiseSpeed\":5,\"iCruiseOnce\":1,"
         "\"iCruiseDefault\":0,\"iTrackNum\":3,\"iEnable\":0,\"iOldTrackNum\":1,\"iCruiseTrack\":[5,6,7],"
         "\"iOldCruiseTrack\":[9]}}", nullptr},
        {"cruise control, no tracks", [&] { return ROZediv_SDK_CruiseCtrl(handle(), empty); }, 506,
         "{\"iOperType\":1,\"stDevInfo\":{\"iPlatformID\":3,\"iDevID\":25,\"iChnID\":4},\"stCruiseInfo\":{"
         "\"iCruiseID\":12,\"szCruiseName\":\"\",\"iCruiseInterval\":10,\"iCruiseSpeed\":1,\"iCruiseOnce\":0,"
         "\"iCruiseDefault\":1,\"iTrackNum\":0,\"iEnable\":0,\"iOldTrackNum\":0,\"iCruiseTrack\":[],"
         "\"iOldCruiseTrack\":[]}}", nullptr},
        {"keep-watch", [&] { return ROZediv_SDK_PTZKeepWatch(handle(), kCam, 2, &status); }, 1100,
         "{\"iDevID\":25,\"iChnID\":4,\"iPlatformID\":3,\"enOperType\":2}", nullptr},
    };
    for (const Case& c : cases) {
        std::string req;
        // One reply body serves all the waiting exports: iOperResult 0 makes them succeed, and
        // iStatus is there for keep-watch.
        int rc = Run(c.call, c.reply, c.reply ? "{\"iOperResult\":0,\"iStatus\":1}" : nullptr, &req);
        EXPECT_EQ(rc, 0) << c.what;
        EXPECT_EQ(MessageOf(req), c.message) << c.what;
        // The keys are compared as one ordered list, so a moved key fails as well as a missing
        // one. For the named PTZ command szName has to stand just before Message.
        EXPECT_EQ(TopKeys(req), c.keys ? c.keys : "SessionId,SrcPlatformID,SysID,DstPlatformID,DstID,CommandID,Message")
            << c.what;
        // The device is the destination in every row, including the one whose platform is -1.
        EXPECT_EQ(TopNumber(req, "DstID"), 25) << c.what;
    }
    // Only the keep-watch row writes status, so the 1 must have come from iStatus in its reply.
    EXPECT_EQ(status, 1);
}

// The exports run while the table is being built, outside Run and without a reply, so each code
// has to come from the argument checks.
TEST_F(Ptz, BadArgumentsSendNothing) {
    const std::string name128(128, 'p');
    int status = 0;
    // Gives the channel 0 row a non-null user pointer, so that the missing user is not what gets
    // it refused.
    int dummy = 0;
    CruiseCtrlRecord noList{};
    // Counts 2 track points but has no list to read them from.
    noList = {3, 9, 25, 4, 101, 2, 11, 30, 5, 1, 0, 2, nullptr, "tour", 0, nullptr};
    CruiseCtrlRecord noChannel{};
    // Counts 0 points, which makes the null list acceptable and leaves channel 0 as the only
    // reason to refuse.
    noChannel = {3, 9, 25, 0, 101, 2, 11, 30, 5, 1, 0, 0, nullptr, "tour", 0, nullptr};
    struct Case {
        const char* what;
        int got, want;
    };
    // The unknown login row also has device 0, yet it yields 10012 and not 10013: the login is
    // looked up before the node is checked.
    const Case cases[] = {
        {"PTZ channel 0", ROZediv_SDK_PTZControl(handle(), {3, 0, 25, 0, 101}, 1, 2, 3, nullptr), 10013},
        {"PTZ device 0", ROZediv_SDK_PTZControl(handle(), {3, 0, 0, 4, 101}, 1, 2, 3, nullptr), 10013},
        {"PTZ unknown login", ROZediv_SDK_PTZControl(reinterpret_cast<void*>(0x3), {3, 0, 0, 4, 101}, 1, 2, 3, nullptr), 10012},
        {"preset add, no name", ROZediv_SDK_SetPTZPreset(handle(), kCam, 0, 7, nullptr), 10013},
        {"preset add, 128 bytes", ROZediv_SDK_SetPTZPreset(handle(), kCam, 0, 7, name128.c_str()), 10013},
        {"preset rename, no name", ROZediv_SDK_SetPTZPreset(handle(), kCam, 1, 7, nullptr), 10013},
        {"get presets, no user", ROZediv_SDK_GetPTZPreset(handle(), kCam, nullptr, nullptr), 10013},
        {"get cruises, no user", ROZediv_SDK_GetCruise(handle(), kCam, nullptr, nullptr), 10013},
        {"get cruises, channel 0", ROZediv_SDK_GetCruise(handle(), {3, 0, 25, 0, 101}, nullptr, &dummy), 10013},
        {"default preset, device 0", ROZediv_SDK_SetDefaultPTZPreset(handle(), 1, {3, 0, 0, 4, 101}), 10013},
        {"cruise, channel 0", ROZediv_SDK_CruiseCtrl(handle(), noChannel), 10013},
        {"cruise, count without list", ROZediv_SDK_CruiseCtrl(handle(), noList), 10013},
        {"keep-watch, no status", ROZediv_SDK_PTZKeepWatch(handle(), kCam, 1, nullptr), 10013},
        {"keep-watch, channel 0", ROZediv_SDK_PTZKeepWatch(handle(), {3, 0, 25, 0, 101}, 1, &status), 10013},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
    // One look at the link covers the whole table, since any request sent by a row would still be
    // waiting here.
    EXPECT_TRUE(m_link.Pop(50).empty());
    // The link goes down only after the table is done, so that 10006 cannot mix with the argument
    // codes. The call below has valid arguments, which leaves the link as the cause.
    m_link.SetConnected(false);
    EXPECT_EQ(ROZediv_SDK_PTZControl(handle(), kCam, 1, 2, 3, nullptr), 10006);
}

struct Preset {
    int index;
    std::string name;
    int def;
};
// The name is copied into a string, because the test reads it after the export has returned.
void KeepPreset(int index, const char* name, int def, void* user) {
    static_cast<std::vector<Preset>*>(user)->push_back({index, name, def});
}

TEST_F(Ptz, PresetListsDeliverTheCountedEntries) {
    // The second name is longer than what is delivered: its 200 characters arrive cut to 127.
    const std::string two = "[{\"iIndex\":1,\"iDefaultPreset\":0,\"szName\":\"gate\"},"
                            "{\"iIndex\":2,\"iDefaultPreset\":1,\"szName\":\"" + std::string(200, 'q') + "\"}]";
    struct Case {
        const char* what;
        std::string message;
        int cmd;
        int result;
        size_t calls;
    };
    // The number of calls is the smaller of iNum and the array length: 3 against 2 entries gives 2
    // calls, 1 against 2 gives 1. A bad second element stops the good first one from being
    // delivered too, so the list is checked as a whole before the first callback. A code from the
    // platform is returned as it is.
    const Case cases[] = {
        {"count above the array", "{\"iOperResult\":0,\"iChnID\":4,\"iNum\":3,\"stPreset\":" + two + "}", 513, 0, 2},
        {"count below the array", "{\"iOperResult\":0,\"iChnID\":4,\"iNum\":1,\"stPreset\":" + two + "}", 513, 0, 1},
        {"element without name",
         "{\"iOperResult\":0,\"iChnID\":4,\"iNum\":2,\"stPreset\":[{\"iIndex\":1,\"iDefaultPreset\":0,\"szName\":\"a\"},"
         "{\"iIndex\":2,\"iDefaultPreset\":0}]}", 513, 10006, 0},
        {"no iNum", "{\"iOperResult\":0,\"iChnID\":4,\"stPreset\":" + two + "}", 513, 10006, 0},
        {"platform code", "{\"iOperResult\":21}", 513, 21, 0},
        {"other CommandID", "{\"iOperResult\":0,\"iChnID\":4,\"iNum\":2,\"stPreset\":" + two + "}", 514, 10015, 0},
    };
    for (const Case& c : cases) {
        std::vector<Preset> got;
        std::string req;
        int rc = Run([&] { return ROZediv_SDK_GetPTZPreset(handle(), kCam, &KeepPreset, &got); }, c.cmd,
                     c.message.c_str(), &req);
        EXPECT_EQ(rc, c.result) << c.what;
        EXPECT_EQ(got.size(), c.calls) << c.what;
        // The request is checked for the failing rows too, as it is sent before the reply decides
        // the result.
        EXPECT_EQ(MessageOf(req), "{\"iChnID\":4}");
        if (c.calls == 2) {
            EXPECT_EQ(got[0].index, 1);
            EXPECT_EQ(got[0].name, "gate");
            EXPECT_EQ(got[1].def, 1);
            EXPECT_EQ(got[1].name, std::string(127, 'q'));
        }
    }
    // A null callback runs the request and delivers nothing.
    int user = 0;
    // The user pointer must still be set: the same call with a null one is refused with 10013 in
    // BadArgumentsSendNothing.
    EXPECT_EQ(Run([&] { return ROZediv_SDK_GetPTZPreset(handle(), kCam, nullptr, &user); }, 513, cases[0].message.c_str()), 0);
}

// Stores a copy of the record and not the pointer, so that the cruises can be compared after the
// call.
void KeepCruise(const CruiseInfo* info, void* user) { static_cast<std::vector<CruiseInfo>*>(user)->push_back(*info); }

// The declared count and the number of listed points are separate so that they can disagree:
// CruiseJson(5, 4) says iTrackNum 5 but lists 100 to 103. The old track list has one entry
// whatever oldNum says.
std::string CruiseJson(int trackNum, int listed, int oldNum = 0, const char* skip = nullptr) {
    std::string tracks = "[";
    for (int i = 0; i < listed; ++i) tracks += std::string(i ? "," : "") + std::to_string(100 + i);
    tracks += "]";
    std::string s = "{\"iCruiseID\":8,\"szCruiseName\":\"night\",\"iCruiseInterval\":20,\"iCruiseSpeed\":4,"
                    "\"iCruiseOnce\":1,\"iEnable\":1,\"iCruiseDefault\":0,\"iTrackNum\":" + std::to_string(trackNum) +
                    ",\"iOldTrackNum\":" + std::to_string(oldNum) + ",\"iCruiseTrack\":" + tracks +
                    ",\"iOldCruiseTrack\":[1]}";
    // Cuts from the key's opening quote through the next comma, so skipping iEnable removes
    // "iEnable":1, and leaves valid JSON. This suits a key whose value holds no comma and which
    // has another key after it.
    if (skip) {
        size_t at = s.find(std::string("\"") + skip + "\"");
        size_t end = s.find(',', at);
        s.erase(at, end - at + 1);
    }
    return s;
}

TEST_F(Ptz, CruisesAreFilledWithinTheirRecord) {
    struct Case {
        const char* what;
        std::string message;
        int cmd;
        int result;
        std::vector<int> trackNums;  // per delivered cruise
    };
    // num is the declared cruise count and need not match the items.
    auto list = [](int num, const std::string& items) {
        return "{\"iOperResult\":0,\"iNum\":" + std::to_string(num) + ",\"stCruiseInfo\":[" + items + "]}";
    };
    // The two counts are treated differently. Declaring 4 cruises with 2 present delivers those 2,
    // but declaring 5 points with 4 present fails the whole reply with 10006. With 200 points the
    // record keeps 128 and its iTrackNum says 128. A reply under another CommandID gives 10006
    // here, where the preset list gives 10015.
    const Case cases[] = {
        {"three points", list(1, CruiseJson(3, 3)), 504, 0, {3}},
        {"over 128 points keeps 128", list(1, CruiseJson(200, 200)), 504, 0, {128}},
        {"count above the array", list(4, CruiseJson(2, 2) + "," + CruiseJson(1, 1)), 504, 0, {2, 1}},
        {"fewer points than counted", list(1, CruiseJson(5, 4)), 504, 10006, {}},
        {"fewer old points than counted", list(1, CruiseJson(1, 1, 2)), 504, 10006, {}},
        {"element without iEnable", list(1, CruiseJson(1, 1, 0, "iEnable")), 504, 10006, {}},
        {"other CommandID leaves no reply", list(1, CruiseJson(1, 1)), 505, 10006, {}},
        {"platform code", "{\"iOperResult\":42}", 504, 42, {}},
    };
    for (const Case& c : cases) {
        std::vector<CruiseInfo> got;
        std::string req;
        int rc = Run([&] { return ROZediv_SDK_GetCruise(handle(), kCam, &KeepCruise, &got); }, c.cmd,
                     c.message.c_str(), &req);
        EXPECT_EQ(rc, c.result) << c.what;
        EXPECT_EQ(MessageOf(req), "{\"stDevChn\":{\"iChnID\":4,\"iDevID\":25,\"iPlatformID\":3}}");
        // Stops the test on a mismatch, because the loop below indexes trackNums by the number of
        // delivered cruises.
        ASSERT_EQ(got.size(), c.trackNums.size()) << c.what;
        for (size_t i = 0; i < got.size(); ++i) {
            const CruiseInfo& ci = got[i];
            EXPECT_EQ(ci.iTrackNum, c.trackNums[i]) << c.what;
            // Walks all 128 slots, not just the used ones: those past iTrackNum must be 0. In the
            // two-cruise row the second record holds 100 and then zeros, so the 101 of the first
            // must not carry over.
            for (int t = 0; t < 128; ++t) EXPECT_EQ(ci.iCruiseTrack[t], t < ci.iTrackNum ? 100 + t : 0) << c.what;
            EXPECT_STREQ(ci.szCruiseName, "night");
            EXPECT_EQ(ci.iCruiseID, 8);
            EXPECT_EQ(ci.iEnable, 1);
            EXPECT_EQ(ci.iCruiseOnce, 1);
        }
    }
}

TEST_F(Ptz, KeepWatchNeedsItsStatus) {
    // -1 differs from the status 3 in the replies, so any write on a failing path would show.
    int status = -1;
    // Success without iStatus counts as an unreadable reply and leaves the caller's value alone.
    EXPECT_EQ(Run([&] { return ROZediv_SDK_PTZKeepWatch(handle(), kCam, 1, &status); }, 1100, "{\"iOperResult\":0}"), 10006);
    EXPECT_EQ(status, -1);
    // The reply does carry an iStatus, but with a platform code it is not stored.
    EXPECT_EQ(Run([&] { return ROZediv_SDK_PTZKeepWatch(handle(), kCam, 1, &status); }, 1100, "{\"iOperResult\":26,\"iStatus\":3}"), 26);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(Run([&] { return ROZediv_SDK_PTZKeepWatch(handle(), kCam, 1, &status); }, 1100, "{\"iOperResult\":0,\"iStatus\":3}"), 0);
    EXPECT_EQ(status, 3);
}

struct PtzCall {
    void* login;
    int result;
    NodeRecord node;
};
// Keeps all three delivered values, so the test can also see that the login is handed through.
void KeepPtz(void* login, int result, NodeRecord node, void* user) {
    static_cast<std::vector<PtzCall>*>(user)->push_back({login, result, node});
}

TEST(PtzPush, OnlyOperationOneIsDelivered) {
    struct Case {
        const char* what;
        const char* text;
        bool delivered;
        int result;
        NodeRecord node;
    };
    // Only iOperType 1 reaches the callback. Absent ids and an absent iOperResult become 0, while
    // the node's second field is 1 and its type 101 in both delivered rows, even though the first
    // push says iChnType 1.
    const Case cases[] = {
        {"locked out", "{\"CommandID\":501,\"Message\":{\"iOperResult\":42,\"iOperType\":1,\"iPlatformID\":2,\"iDevID\":30,\"iChnID\":5,\"iChnType\":1}}",
         true, 42, {2, 1, 30, 5, 101}},
        {"ids absent", "{\"CommandID\":501,\"Message\":{\"iOperType\":1}}", true, 0, {0, 1, 0, 0, 101}},
        {"operation 2", "{\"CommandID\":501,\"Message\":{\"iOperResult\":42,\"iOperType\":2,\"iDevID\":30}}", false, 0, {}},
        {"no Message", "{\"CommandID\":501}", false, 0, {}},
        {"not JSON", "501", false, 0, {}},
        {"Message not an object", "{\"CommandID\":501,\"Message\":[1]}", false, 0, {}},
    };
    int login = 0;
    for (const Case& c : cases) {
        std::vector<PtzCall> got;
        // The address of a local int stands in for the session. That works only while the handler
        // passes the pointer on without reading through it.
        HandlePTZControlPush(reinterpret_cast<CBMSSessionStack*>(&login), c.text, &KeepPtz, &got);
        ASSERT_EQ(got.size(), c.delivered ? 1u : 0u) << c.what;
        // Without a delivery there is no got[0] to look at.
        if (!c.delivered) continue;
        EXPECT_EQ(got[0].login, &login);
        EXPECT_EQ(got[0].result, c.result) << c.what;
        // Comparing the bytes covers all of the node's fields in one go.
        EXPECT_EQ(0, memcmp(&got[0].node, &c.node, sizeof c.node)) << c.what;
    }
}

}  // namespace
