// Platform and device recording, recording locks and month retrieval, with the test answering
// as the BMS.
#include "LiveTestSupport.h"
#include "ROZediv_SDK.h"
#include "sessions/VODSRecordSession.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace {

using namespace livetest;

// Checks the recording exports: what they send, which arguments they refuse and how they turn
// replies into codes and callbacks. Run makes each call, answers it under a chosen CommandID and
// can hand back the request. Result and RecordReply build the answers to starts and stops, with
// counts that may contradict the list, and KeepResult and KeepMonth store what the callbacks get
// in the object passed as the user pointer. Most tests are tables, so a new case is usually a new
// row. The same broken reply can give different codes, as the platform start and the device start
// each have their own.
const char kChannel[] = "{\"iPlatformID\":3,\"iDevID\":25,\"iChnID\":4,\"iChnType\":101}";

// Adds nothing to the login fixture; a class of its own gives these tests their own suite name.
class RecordControl : public LoginFixture {};

// Builds one entry of aResults. Passing "{}" as the channel keeps stDeviceChannel present but
// empties it, which is how the missing channel keys are tested.
std::string Result(int oper, int task, const std::string& name = "rec.qrf", const char* channel = nullptr) {
    return "{\"iOperResult\":" + std::to_string(oper) + ",\"strRcdFilename\":\"" + name +
           "\",\"iTaskID\":" + std::to_string(task) + ",\"stDeviceChannel\":" +
           (channel ? channel : "{\"iPlatformID\":3,\"iDevID\":25,\"iChnID\":4,\"iChnType\":101}") + "}";
}

// counts is written as given and is not derived from results, so a row can declare 5 entries and
// list 2.
std::string RecordReply(int counts, const std::vector<std::string>& results) {
    std::string list;
    for (const std::string& r : results) list += (list.empty() ? "" : ",") + r;
    return "{\"eOperation\":0,\"iResultCounts\":" + std::to_string(counts) + ",\"aResults\":[" + list + "]}";
}

// Casts user without a check. The row without a user value relies on the export making no call at
// all when user is null.
void KeepResult(const VODSRecordResult* r, void* user) {
    static_cast<std::vector<VODSRecordResult>*>(user)->push_back(*r);
}

TEST_F(RecordControl, RequestShapes) {
    std::vector<VODSRecordResult> sink;
    // Operations 2 and 1 go out as iOperType 1 and 0, one less than the caller's value. This one
    // is the unlock.
    RecordLockParam lock{};
    strcpy(lock.szFileName, "/vod/a.qrf");
    lock.iOperation = 2;
    lock.iStorageType = 1;
    lock.iLockTimeLen = 3600;
    RecordLockParam lockLong = lock;
    // Fills the whole field and leaves no terminator, so the name has to be read with a bound. The
    // request is expected to carry 127 characters of it.
    memset(lockLong.szFileName, 'f', sizeof lockLong.szFileName);
    lockLong.iOperation = 1;
    // In order: version 1, platform 3, device 25, channel 4, storage type 1, year 2017, month 1.
    // The request repeats them in the same order.
    RecordMonthParam month{1, 3, 25, 4, 1, 2017, 1};
    // Captures nothing, so the + in the table can turn it into a plain function pointer. The body
    // is empty because only the request matters here.
    auto onMonth = [](int, const uint16_t*, void*) {};
    const std::string ch = kChannel;
    struct Case {
        const char* what;
        std::function<int()> call;
        int reply;  // 0: sent without waiting
        std::string message;
        int dstPlatform, dstId;
    };
    // iStorageType separates the pairs: 0 for platform recording, 1 for device recording. Stops
    // send an iMaxRecordTime of 5 that the caller does not pass. The platform stop names its task
    // in vArgs next to the channel list, while the device stop has no task and puts a single
    // channel object directly in iChannel. The two lock calls wait for no reply.
    const Case cases[] = {
        {"start platform",
         [&] { return ROZediv_SDK_StartVODSRecord(handle(), kCam, 600, &KeepResult, &sink); }, 908,
         "{\"eOperation\":0,\"iChannelCounts\":1,\"iMaxRecordTime\":600,\"iStorageType\":0,\"vArgs\":{"
         "\"aChannels\":" +
             ch + "}}",
         3, 25},
        {"stop platform", [&] { return ROZediv_SDK_StopVODSRecord(handle(), kCam, 12); }, 908,
         "{\"eOperation\":1,\"iChannelCounts\":1,\"iMaxRecordTime\":5,\"iStorageType\":0,\"vArgs\":{"
         "\"aTask\":12,"
         "\"aChannels\":" +
             ch + "}}",
         3, 25},
        {"start device", [&] { return ROZediv_SDK_StartDevManualRecord(handle(), kCam, 300); }, 908,
         "{\"eOperation\":0,\"iChannelCounts\":1,\"iMaxRecordTime\":300,\"iStorageType\":1,\"vArgs\":{"
         "\"aChannels\":" +
             ch + "}}",
         3, 25},
        {"stop device", [&] { return ROZediv_SDK_StopDevManualRecord(handle(), kCam); }, 908,
         "{\"eOperation\":1,\"iChannelCounts\":1,\"iMaxRecordTime\":5,\"iStorageType\":1,\"iChannel\":" + ch +
             "}",
         3, 25},
        {"unlock", [&] { return ROZediv_SDK_VODSRecordLock(handle(), kCam, lock); }, 0,
         "{\"iLockTimeLen\":3600,\"stRcecordFileLockInfo\":{\"iOperType\":1,\"iVersion\":0,"
         "\"strRcdFilename\":"
         "\"/vod/"
         "a.qrf\",\"iPlatformID\":3,\"iDevID\":25,\"iChnID\":4,\"iStorageType\":1,\"iRelevantReason\":0,"
         "\"szIPAddr\":\"\"}}",
         3, 25},
        {"lock, full name field", [&] { return ROZediv_SDK_VODSRecordLock(handle(), kCam, lockLong); }, 0,
         "{\"iLockTimeLen\":3600,\"stRcecordFileLockInfo\":{\"iOperType\":0,\"iVersion\":0,"
         "\"strRcdFilename\":\"" +
             std::string(127, 'f') +
             "\",\"iPlatformID\":3,\"iDevID\":25,\"iChnID\":4,\"iStorageType\":1,"
             "\"iRelevantReason\":0,\"szIPAddr\":\"\"}}",
         3, 25},
        {"month", [&] { return ROZediv_SDK_RecordMonthRetrieval(handle(), month, +onMonth, nullptr); }, 1094,
         "{\"iVersion\":1,\"iPlatformID\":3,\"iDevID\":25,\"iChnID\":4,\"iStorageType\":1,\"iYear\":2017,"
         "\"iMonth\":1}",
         3, 25},
    };
    for (const Case& c : cases) {
        std::string req;
        // Starts and stops need an aResults list to succeed. The other reply serves the month
        // query, which accepts an answer without iValid.
        const std::string reply =
            c.reply == 908 ? RecordReply(1, {Result(0, 7)}) : "{\"iOperResult\":0,\"iVersion\":1}";
        EXPECT_EQ(Run(c.call, c.reply, c.reply ? reply : "", &req), 0) << c.what;
        EXPECT_EQ(MessageOf(req), c.message) << c.what;
        EXPECT_EQ(TopNumber(req, "DstPlatformID"), c.dstPlatform) << c.what;
        EXPECT_EQ(TopNumber(req, "DstID"), c.dstId) << c.what;
        // The list is ordered, so this also fixes the position of Message at the end.
        EXPECT_EQ(TopKeys(req), "SessionId,SrcPlatformID,SysID,DstPlatformID,DstID,CommandID,Message")
            << c.what;
    }
}

TEST_F(RecordControl, BadArgumentsSendNothing) {
    RecordLockParam lock{};
    // A valid lock request; the two copies below each change one field, so each refusal has a
    // single cause.
    lock.iOperation = 1;
    lock.iLockTimeLen = 10;
    RecordLockParam noTime = lock;
    noTime.iLockTimeLen = 0;
    RecordLockParam otherOperation = lock;
    otherOperation.iOperation = 3;
    struct Case {
        const char* what;
        int got, want;
    };
    // The calls run while the table is built. The last row passes a null callback as well as an
    // unknown login and still yields 10012, so the login is looked up first.
    const Case cases[] = {
        {"stop, task 0", ROZediv_SDK_StopVODSRecord(handle(), kCam, 0), 10013},
        {"start, time 0", ROZediv_SDK_StartVODSRecord(handle(), kCam, 0, nullptr, nullptr), 10013},
        {"start, platform 0", ROZediv_SDK_StartVODSRecord(handle(), {0, 9, 25, 4, 101}, 60, nullptr, nullptr),
         10013},
        {"device start, channel 0", ROZediv_SDK_StartDevManualRecord(handle(), {3, 9, 25, 0, 101}, 60),
         10013},
        {"device stop, device 0", ROZediv_SDK_StopDevManualRecord(handle(), {3, 9, 0, 4, 101}), 10013},
        {"lock, no time", ROZediv_SDK_VODSRecordLock(handle(), kCam, noTime), 10013},
        {"lock, operation 3", ROZediv_SDK_VODSRecordLock(handle(), kCam, otherOperation), 10013},
        {"month, no callback",
         ROZediv_SDK_RecordMonthRetrieval(handle(), RecordMonthParam{}, nullptr, nullptr), 10013},
        {"month, unknown login",
         ROZediv_SDK_RecordMonthRetrieval(reinterpret_cast<void*>(0x3), RecordMonthParam{}, nullptr, nullptr),
         10012},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
    // Has to come before the link is taken down, while a request sent by mistake could still be
    // seen.
    EXPECT_TRUE(m_link.Pop(50).empty());
    // With the link down nothing can be answered: each export reports it its own way.
    m_link.SetConnected(false);
    EXPECT_EQ(ROZediv_SDK_StartVODSRecord(handle(), kCam, 60, nullptr, nullptr), 10006);
    // The device start uses 10011 for an unreadable reply as well, so its code alone does not tell
    // a dead link from a bad answer.
    EXPECT_EQ(ROZediv_SDK_StartDevManualRecord(handle(), kCam, 60), 10011);
    EXPECT_EQ(ROZediv_SDK_StopVODSRecord(handle(), kCam, 12), 10006);
    // The lock waits for no reply while the link is up, yet a link that is down still shows in its
    // result.
    EXPECT_EQ(ROZediv_SDK_VODSRecordLock(handle(), kCam, lock), 10006);
}

TEST_F(RecordControl, StartResultsReachTheCallbackWithinTheirElements) {
    struct Case {
        const char* what;
        int cmd;
        std::string message;
        bool withUser;
        int result;
        size_t calls;
    };
    // As with the request counts, the smaller of iResultCounts and the array length decides the
    // calls: 5 against 2 gives 2, 1 against 2 gives 1. A null user suppresses the callback but the
    // start still succeeds. A refused entry returns its own code, 48, without a call. An entry may
    // lack its channel keys, but not its task id.
    const Case cases[] = {
        {"two results", 908, RecordReply(2, {Result(0, 7), Result(0, -1, std::string(200, 'n'))}), true, 0,
         2},
        {"no user value", 908, RecordReply(2, {Result(0, 7), Result(0, 8)}), false, 0, 0},
        {"count above the array", 908, RecordReply(5, {Result(0, 7), Result(0, 8)}), true, 0, 2},
        {"count below the array", 908, RecordReply(1, {Result(0, 7), Result(0, 8)}), true, 0, 1},
        {"channel keys missing", 908, RecordReply(1, {Result(0, 7, "a", "{}")}), true, 0, 1},
        {"entry refused", 908, RecordReply(1, {Result(48, 0)}), true, 48, 0},
        {"element without task", 908,
         "{\"eOperation\":0,\"iResultCounts\":1,\"aResults\":[{\"iOperResult\":0,\"strRcdFilename\":\"a\","
         "\"stDeviceChannel\":{}}]}",
         true, 10006, 0},
        {"no aResults", 908, "{\"eOperation\":0,\"iResultCounts\":1}", true, 10006, 0},
        {"other CommandID", 910, RecordReply(1, {Result(0, 7)}), true, 10015, 0},
    };
    for (const Case& c : cases) {
        std::vector<VODSRecordResult> got;
        EXPECT_EQ(Run(
                      [&] {
                          // The address of got is what KeepResult casts back, so the two types
                          // must stay in step.
                          return ROZediv_SDK_StartVODSRecord(handle(), kCam, 600, &KeepResult,
                                                             c.withUser ? &got : nullptr);
                      },
                      c.cmd, c.message),
                  c.result)
            << c.what;
        // Must stop the test on a mismatch, as the checks below read got[0] and got[1].
        ASSERT_EQ(got.size(), c.calls) << c.what;
        // The detail checks hang on the row's text: renaming the row without changing this
        // comparison would skip them silently.
        if (std::string(c.what) == "two results") {
            // Each delivered record carries the count from the reply, not its own position.
            EXPECT_EQ(got[0].iResultCounts, 2);
            EXPECT_EQ(got[1].iResultCounts, 2);
            EXPECT_EQ(got[0].iTaskID, 7);
            // The negative task id must keep its sign in the wider field.
            EXPECT_EQ(got[1].iTaskID, int64_t(-1));
            // The reply's name has 200 characters, of which 127 are kept.
            EXPECT_EQ(std::string(got[1].szFileName), std::string(127, 'n'));
            EXPECT_EQ(got[0].iChnType, 101);
            EXPECT_EQ(got[0].iDevID, 25);
        }
        if (std::string(c.what) == "channel keys missing") {
            // Keys missing from the channel object read as 0; the ids of the requested channel are
            // not filled in.
            EXPECT_EQ(got[0].iPlatformID, 0);
            EXPECT_EQ(got[0].iChnType, 0);
        }
    }
    // Stops and the device start report a refused entry; a readable reply is otherwise 0.
    struct Stop {
        const char* what;
        std::function<int()> call;
        std::string message;
        int result;
    };
    // The device stop accepts an empty result list as success. The last row has a count but no
    // aResults: the device start reports 10011 for it, where the platform start above reports
    // 10006.
    const Stop stops[] = {
        {"stop", [&] { return ROZediv_SDK_StopVODSRecord(handle(), kCam, 12); },
         RecordReply(1, {Result(0, 12)}), 0},
        {"stop refused", [&] { return ROZediv_SDK_StopVODSRecord(handle(), kCam, 12); },
         RecordReply(1, {Result(33, 12)}), 33},
        {"device stop", [&] { return ROZediv_SDK_StopDevManualRecord(handle(), kCam); }, RecordReply(0, {}),
         0},
        {"device start", [&] { return ROZediv_SDK_StartDevManualRecord(handle(), kCam, 60); },
         RecordReply(1, {Result(0, 1)}), 0},
        {"device start refused", [&] { return ROZediv_SDK_StartDevManualRecord(handle(), kCam, 60); },
         RecordReply(1, {Result(48, 0)}), 48},
        {"device start, unreadable", [&] { return ROZediv_SDK_StartDevManualRecord(handle(), kCam, 60); },
         "{\"iResultCounts\":1}", 10011},
    };
    for (const Stop& s : stops) EXPECT_EQ(Run(s.call, 908, s.message), s.result) << s.what;
}

// calls is counted so that a repeated callback fails as well as a missing one.
struct Month {
    int calls = 0;
    int version = 0;
    std::vector<uint16_t> ids;
};
void KeepMonth(int version, const uint16_t* ids, void* user) {
    auto* m = static_cast<Month*>(user);
    ++m->calls;
    m->version = version;
    // Reads exactly 32 slots, so the export has to pass an array of at least that size however few
    // ids the reply held.
    m->ids.assign(ids, ids + 32);
}

TEST_F(RecordControl, MonthSlotsHoldTheRecordIds) {
    std::string forty;
    // Gives the ids 1 to 40, which is 8 more than there are slots; 33 to 40 must be dropped.
    for (int i = 0; i < 40; ++i)
        forty += std::string(i ? "," : "") + "{\"recordId\":" + std::to_string(i + 1) + "}";
    std::vector<uint16_t> firstThirtyTwo(32);
    for (int i = 0; i < 32; ++i) firstThirtyTwo[i] = uint16_t(i + 1);
    // Ids fill the slots in the order of the reply, so 3 and 17 land in slots 0 and 1 and not in
    // slots 3 and 17.
    std::vector<uint16_t> threeSeventeen(32, 0);
    threeSeventeen[0] = 3;
    threeSeventeen[1] = 17;
    // 131071 is 0x1ffff, whose low 16 bits are 0xffff. The empty element still takes up slot 1,
    // which stays 0, so the 5 lands in slot 2.
    std::vector<uint16_t> gap(32, 0);
    gap[0] = 0xffff;
    gap[2] = 5;
    struct Case {
        const char* what;
        int cmd;
        std::string message;
        int result;
        int calls;
        std::vector<uint16_t> ids;
    };
    // A missing iValid is a success with one callback and 32 zeros, but a missing iVersion makes
    // the reply unreadable. The failing rows expect no callback at all.
    const Case cases[] = {
        {"two ids", 1094,
         "{\"iOperResult\":0,\"iVersion\":4,\"iValid\":[{\"recordId\":3},{\"recordId\":17}]}", 0, 1,
         threeSeventeen},
        {"no iValid", 1094, "{\"iOperResult\":0,\"iVersion\":4}", 0, 1, std::vector<uint16_t>(32, 0)},
        {"forty ids", 1094, "{\"iOperResult\":0,\"iVersion\":4,\"iValid\":[" + forty + "]}", 0, 1,
         firstThirtyTwo},
        {"low 16 bits, element without id", 1094,
         "{\"iOperResult\":0,\"iVersion\":4,\"iValid\":[{\"recordId\":131071},{},{\"recordId\":5}]}", 0, 1,
         gap},
        {"no iVersion", 1094, "{\"iOperResult\":0}", 10006, 0, {}},
        {"platform code", 1094, "{\"iOperResult\":41}", 41, 0, {}},
        {"other CommandID", 1095, "{\"iOperResult\":0,\"iVersion\":4}", 10015, 0, {}},
    };
    for (const Case& c : cases) {
        Month m;
        EXPECT_EQ(Run(
                      [&] {
                          return ROZediv_SDK_RecordMonthRetrieval(
                              handle(), RecordMonthParam{1, 3, 25, 4, 1, 2017, 1}, &KeepMonth, &m);
                      },
                      c.cmd, c.message),
                  c.result)
            << c.what;
        EXPECT_EQ(m.calls, c.calls) << c.what;
        // Without a callback the version keeps its initial 0, so it is compared only after a call.
        if (c.calls) {
            EXPECT_EQ(m.version, 4);
            EXPECT_EQ(m.ids, c.ids) << c.what;
        }
    }
}

}  // namespace
