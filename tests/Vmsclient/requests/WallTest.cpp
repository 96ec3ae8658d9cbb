// TV-wall services, control rights, streams to wall windows, scenarios, polling, screen split and
// splicing, with the test answering as the BMS.
#include "LiveTestSupport.h"
#include "ROZediv_SDK.h"
#include "SdkLog.h"
#include "sessions/GetMatrixInfoSession.h"
#include "sessions/GetMatrixScenarioSession.h"
#include "sessions/SplitScreen.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace livetest;

// The tests play the BMS through the fixture: they run an SDK call, look at the request text it
// sent and answer with a chosen message.
class Wall : public LoginFixture {};

// Collects the texts and checks that the given length is the string length without the terminator.
void KeepTextLines(const char* text, int length, void* user) {
    auto* out = static_cast<std::vector<std::string>*>(user);
    out->push_back(text);
    EXPECT_EQ(size_t(length), strlen(text));
}

TEST_F(Wall, RequestShapes) {
    int user = 0;
    int32_t chn1[] = {11, 12, 13};
    // Each row is screen id, window count, channel count and channel list. A null list with count
    // 0 is valid and must be sent as an empty array.
    MatrixScenarioScreen screens[2] = {{1, 4, 3, chn1}, {2, 9, 0, nullptr}};
    MatrixScenarioInfo scenario{};
    scenario.scenarioid = 0;
    // A negative server id is passed on as it is: it must appear both as "vmsid" and as the
    // request's DstID.
    scenario.vmsid = -3;
    strcpy(scenario.name, "morning");
    scenario.ctrltype = 1;
    scenario.starttime = 28800;
    scenario.runtime = 3600;
    scenario.pollinterval = 30;
    scenario.configmode = 2;
    scenario.screennum = 2;
    scenario.screens = screens;
    // No screens at all: count 0 and a null pointer must still produce "screeninfo":[].
    MatrixScenarioInfo bare{};
    bare.vmsid = 8;
    bare.scenarioid = 44;
    MatrixStreamCtrlInfo open{};
    open.iOperType = 1;
    open.SysID = 6;
    open.streamtype = 2;
    strcpy(open.url, "rtsp://cam/1");
    // The value is shifted on the way out: 0 in the record is sent as "videotype":1.
    open.videotype = 0;
    open.opentype = 3;
    open.videoopertype = 4;
    open.wallid = 1;
    open.screenid = 2;
    open.wndid = 5;
    // Copied after open has been filled, so it carries a url, a stream type and open types as
    // well. The expected close message has none of them, which shows that the operation decides
    // which fields are sent.
    MatrixStreamCtrlInfo close = open;
    close.iOperType = 0;
    close.vmscloseall = 1;
    // Neither open nor close. The request still goes out, but with an empty message.
    MatrixStreamCtrlInfo other = open;
    other.iOperType = 2;
    int32_t hidden[] = {2, 3};
    MatrixSpliceInfo splice{1, 4, 1, 2, hidden};
    MatrixSpliceInfo noHidden{5, 6, 0, 0, nullptr};
    MatrixSplitScreenInfo split{3, 16, 2};
    // One lambda serves several callback types. The unary plus in the table turns it into a plain
    // function pointer, which CallbackAs then converts to the type wanted.
    auto noop = [](const void*, void*) {};
    // In the rows that wait, the reply number is the request number plus one, such as 820 for 819.
    // A reply of 0 means that the call returns without an answer.
    struct Case {
        const char* what;
        std::function<int()> call;
        int reply;  // 0: sent without waiting
        int command;
        double dstId;
        std::string message;
    };
    const double platform = kPlatformId, login = kLoginId;
    // DstID depends on the request: the platform for wall services and split, the wall for control
    // and streams, the scenario's vmsid for add, change and delete, the login for polling, and
    // fixed values such as 2800 or 0 for the others. The messages are compared as text, so the
    // order of the keys matters as much as their values.
    const Case cases[] = {
        {"wall services", [&] { return ROZediv_SDK_GetMatrixInfo(handle(), [](const char*, int, void*) {}, &user); }, 820, 819, platform,
         "{\"iMatrixID\":-1}"},
        {"control right", [&] {
             // The wall id appears twice, as iMatrixID and as DstID. An empty user name is
             // allowed, in contrast to a null one, which BadArgumentsSendNothing expects to be
             // refused.
             return ROZediv_SDK_OperMatrix(handle(), -5, 1, "", 3,
                                           [](int, const char*, int, const char*, unsigned short, int, void*) {}, &user);
         }, 826, 825, -5, "{\"iMatrixID\":-5,\"iLock\":1,\"stUserInfo\":{\"szUserName\":\"\",\"iUserLevel\":3}}"},
        {"stream open", [&] { return ROZediv_SDK_ReqStreamToMatrix_V4(handle(), 3, 99, 25, 4, 101, &open); }, 781, 780, 6,
         "{\"iOperType\":1,\"opentype\":3,\"videoopertype\":4,\"videotype\":1,\"screenctrlinfo\":{\"screenid\":2,"
         "\"wndid\":5,\"wallid\":1},\"devinfo\":{\"vmsplatformid\":3,\"devid\":25,\"chnid\":4,\"chntype\":101,"
         "\"streamtype\":2},\"url\":\"rtsp://cam/1\"}"},
        {"stream close", [&] { return ROZediv_SDK_ReqStreamToMatrix_V4(handle(), 3, 99, 25, 4, 101, &close); }, 781, 780, 6,
         "{\"iOperType\":0,\"vmscloseall\":1,\"screenctrlinfo\":{\"screenid\":2,\"wndid\":5,\"wallid\":1}}"},
        {"stream other operation", [&] { return ROZediv_SDK_ReqStreamToMatrix_V4(handle(), 0, 0, 0, 0, 0, &other); }, 781,
         780, 6, "{}"},
        {"id map", [&] { return ROZediv_SDK_GetMatrixIDMap(handle(), CallbackAs<MatrixIDMapCallback>(+noop), &user); },
         1021, 1020, 2800, "{}"},
        {"keyboards", [&] { return ROZediv_SDK_GetKeyBoardInfo(handle(), CallbackAs<KeyBoardInfoCallback>(+noop), &user); },
         1019, 1018, 2800, "{}"},
        {"scenario add", [&] { return ROZediv_SDK_AddMatrixScenario_V4(handle(), 5, &scenario); }, 835, 834, -3,
         "{\"iOperType\":5,\"scenario\":{\"scenarioid\":0,\"vmsid\":-3,\"ctrltype\":1,\"configmode\":2,"
         "\"pollinterval\":30,\"runtime\":3600,\"starttime\":28800,\"name\":\"morning\",\"screeninfo\":["
         "{\"screenid\":1,\"wndnum\":4,\"chninfo\":[11,12,13]},{\"screenid\":2,\"wndnum\":9,\"chninfo\":[]}]}}"},
        {"scenario change, no screens", [&] { return ROZediv_SDK_AddMatrixScenario_V4(handle(), 6, &bare); }, 835, 834, 8,
         "{\"iOperType\":6,\"scenario\":{\"scenarioid\":44,\"vmsid\":8,\"ctrltype\":0,\"configmode\":0,"
         "\"pollinterval\":0,\"runtime\":0,\"starttime\":0,\"name\":\"\",\"screeninfo\":[]}}"},
        {"scenario delete", [&] { return ROZediv_SDK_AddMatrixScenario_V4(handle(), 7, &bare); }, 0, 834, 8,
         "{\"iOperType\":7,\"scenarioid\":44}"},
        {"scenario other operation", [&] { return ROZediv_SDK_AddMatrixScenario_V4(handle(), 9, &bare); }, 835, 834, 8,
         "{\"iOperType\":9}"},
        {"scenario list", [&] {
             // The id asked for goes into the message, while DstID stays 2800 whatever the
             // scenario.
             return ROZediv_SDK_GetMatrixScenario_V4(handle(), 12, CallbackAs<MatrixScenarioCallback>(+noop), &user);
         }, 837, 836, 2800, "{\"scenarioid\":12}"},
        {"scenario start", [&] { return ROZediv_SDK_OperMatrixScenario(handle(), 7, 12, 3); }, 0, 832, 0,
         "{\"scenarioid\":12,\"iType\":3}"},
        {"scenario states", [&] {
             // Uses the same command, 832, as the scenario start above. The two differ in iType,
             // here a fixed 9 with scenario id 0, and in that this one waits for reply 833.
             return ROZediv_SDK_GetScenarioState_V4(handle(), CallbackAs<ScenarioStateCallback>(+noop), &user);
         }, 833, 832, 0, "{\"scenarioid\":0,\"iType\":9}"},
        {"polling", [&] { return ROZediv_SDK_GetPollingInfo(handle(), [](const char*, void*) {}, nullptr); }, 1080, 1079,
         login, "{}"},
        {"split", [&] { return ROZediv_SDK_MatrixSwitchScreen_V4(handle(), &split); }, 1104, 1103, platform,
         "{\"screenid\":3,\"wndnum\":16,\"wallid\":2}"},
        {"splice start", [&] { return ROZediv_SDK_StartSplite_V4(handle(), &splice); }, 1106, 1105, 0,
         "{\"start\":1,\"show\":1,\"end\":4,\"hidewnd\":[2,3]}"},
        {"splice stop", [&] { return ROZediv_SDK_StopSplite_V4(handle(), &splice); }, 1108, 1107, 0,
         "{\"start\":1,\"show\":1,\"end\":4,\"hidewnd\":[2,3]}"},
        {"splice start, none hidden", [&] { return ROZediv_SDK_StartSplite_V4(handle(), &noHidden); }, 1106, 1105, 0,
         "{\"start\":5,\"show\":0,\"end\":6,\"hidewnd\":[]}"},
        {"splice mode open", [&] { return ROZediv_SDK_OpenSplite_V4(handle()); }, 1110, 1109, 0, "{}"},
        {"splice mode close", [&] { return ROZediv_SDK_CloseSplite_V4(handle()); }, 1112, 1111, 0, "{}"},
        {"splicer", [&] { return ROZediv_SDK_GetSplicerInfo_V4(handle(), CallbackAs<SplicerInfoCallback>(+noop), &user); },
         1116, 1115, 0, "{}"},
        {"last splice", [&] { return ROZediv_SDK_SaveLastSplite_V4(handle(), ""); }, 0, 1117, 0,
         "{\"szLastSplite\":\"\"}"},
    };
    // Enough for every list reader: the lists are empty.
    const std::string reply = "{\"iOperResult\":0,\"StruDevChnnel\":[],\"KBInfoArray\":[],\"scenario\":[],"
                              "\"splicerinfo\":{}}";
    // One reply text serves all waiting rows. It holds the keys that the different readers look
    // for, and each reader ignores the rest.
    for (const Case& c : cases) {
        std::string req;
        // A null reply tells Run that nothing will be answered. The call must then return 0 by
        // itself once the request has been sent.
        int rc = Run(c.call, c.reply, c.reply ? reply.c_str() : nullptr, &req);
        EXPECT_EQ(rc, 0) << c.what;
        EXPECT_EQ(MessageOf(req), c.message) << c.what;
        // The envelope has the same seven keys in the same order for every request, including
        // those that are not answered.
        EXPECT_EQ(TopKeys(req), "SessionId,SrcPlatformID,SysID,DstPlatformID,DstID,CommandID,Message") << c.what;
        EXPECT_EQ(TopNumber(req, "CommandID"), c.command) << c.what;
        EXPECT_EQ(TopNumber(req, "DstID"), c.dstId) << c.what;
        EXPECT_EQ(TopNumber(req, "DstPlatformID"), platform) << c.what;
        EXPECT_EQ(TopNumber(req, "SysID"), login) << c.what;
    }
}

// Reads the timeout from freshly built sessions, without sending anything. Opening a stream,
// adding and listing scenarios and starting a splice get 10000, the splicer query 5000 and the
// others 2000.
TEST_F(Wall, TimeOutsOfTheSessions) {
    struct Case {
        const char* what;
        int got, want;
    };
    const Case cases[] = {
        {"wall services", CGetMatrixInfoSession().GetTimeout(), 2000},
        {"control right", COperMatrixSession().GetTimeout(), 2000},
        {"stream", CReqStreamToMatrixSession().GetTimeout(), 10000},
        {"id map", CGetMatrixIDMapSession().GetTimeout(), 2000},
        {"keyboards", CGetKeyBoardInfoSession().GetTimeout(), 2000},
        {"scenario add", CAddMatrixScenarioySession().GetTimeout(), 10000},
        {"scenario list", CGetMatrixScenarioSession().GetTimeout(), 10000},
        {"scenario states", CGetMatrixScenarioStateSession().GetTimeout(), 2000},
        {"polling", CGetPollingInfoSession().GetTimeout(), 2000},
        {"split", CSplitScreen().GetTimeout(), 2000},
        {"splice start", CStartSplice().GetTimeout(), 10000},
        {"splice stop", CStopSplice().GetTimeout(), 2000},
        {"splice open", COpenSplice().GetTimeout(), 2000},
        {"splice close", CCloseSplice().GetTimeout(), 2000},
        {"splicer", CGetSplicerInfoSession().GetTimeout(), 5000},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

// An allocator that always fails, to reach the path for a reply that cannot be copied.
void* NoMemory(size_t) { return nullptr; }

// The reply check every waiting wall session shares, and the reading of "iOperResult".
TEST_F(Wall, ReplyCheckAndResultReading) {
    // The split request stands for the waiting sessions here, as it has no list or callback of its
    // own that could change the result.
    MatrixSplitScreenInfo split{1, 4, 1};
    auto call = [&] { return ROZediv_SDK_MatrixSwitchScreen_V4(handle(), &split); };
    struct Case {
        const char* what;
        int cmd;
        const char* message;  // null: a reply without "Message"
        int result;
    };
    // A wrong CommandID gives 10015 even if the message is good. A missing Message, one that is
    // not an object and one without iOperResult share 10088. A code sent by the platform is
    // returned unchanged, whether or not the SDK knows it, as 47 shows.
    const Case cases[] = {
        {"success", 1104, "{\"iOperResult\":0}", 0},
        {"platform code passed through", 1104, "{\"iOperResult\":26}", 26},
        {"code outside the table", 1104, "{\"iOperResult\":47}", 47},
        {"other CommandID", 1106, "{\"iOperResult\":0}", 10015},
        {"no Message", 1104, nullptr, 10088},
        {"no iOperResult", 1104, "{\"x\":1}", 10088},
        {"Message not an object", 1104, "[0]", 10088},
    };
    for (const Case& c : cases) {
        int rc = -1;
        // The answer must carry the session id of the request, which Exchange hands to the second
        // function as sid.
        Exchange([&] { rc = call(); }, [&](const std::string&, int sid) { return Reply(sid, c.cmd, c.message); });
        EXPECT_EQ(rc, c.result) << c.what;
    }
    int rc = -1;
    // No memory for the copy of the reply.
    CMatrixReplySession::SetReplyAllocator(&NoMemory);
    // The same reply gave 0 in the table, so the 10026 expected here comes from the failing
    // allocator alone.
    Exchange([&] { rc = call(); }, [&](const std::string&, int sid) { return Reply(sid, 1104, "{\"iOperResult\":0}"); });
    // The allocator belongs to the class, not to one session, so it has to be put back before
    // another reply is received.
    CMatrixReplySession::SetReplyAllocator(nullptr);
    EXPECT_EQ(rc, 10026);

    // A missing reply text, as the receive path could hand it.
    CSplitScreen session;
    // The session is driven directly, without a link, because a null text cannot be sent as a
    // reply.
    session.ParseReply(session.GetSessionId(), 1104, nullptr);
    EXPECT_EQ(session.GetResultCode(), 10013);
    // The same session takes a second reply: the error code of the first must not stick.
    session.ParseReply(session.GetSessionId(), 1104, "{\"Message\":{\"iOperResult\":0}}");
    EXPECT_EQ(session.GetResultCode(), 0);
    session.ParseReply(session.GetSessionId(), 1104, "{\"Message\":{\"iOperResult\":1}}");  // replaces, no leak
    // The text of the latest reply must be the one kept. The pointer is used within the same
    // statement, while the object returned by TakeReply still exists.
    EXPECT_STREQ(session.TakeReply().get(), "{\"Message\":{\"iOperResult\":1}}");
}

// Each call must fail on its arguments before anything is sent. The codes tell the reasons apart:
// 10013 for a bad argument and 10012 for an unknown login.
TEST_F(Wall, BadArgumentsSendNothing) {
    int user = 0;
    MatrixStreamCtrlInfo info{};
    MatrixScenarioInfo noScreens{};
    // A count above 0 with a null list is the error. The same null list with count 0 is accepted
    // in RequestShapes.
    noScreens.screennum = 1;
    // The screen itself is present but announces two channels without a list, so the check has to
    // go into every screen and not stop at the scenario.
    MatrixScenarioScreen screen{1, 4, 2, nullptr};
    MatrixScenarioInfo noChannels{};
    noChannels.screennum = 1;
    noChannels.screens = &screen;
    MatrixSpliceInfo noHidden{1, 2, 1, 3, nullptr};
    auto cbText = [](const char*, int, void*) {};
    auto cbOper = [](int, const char*, int, const char*, unsigned short, int, void*) {};
    auto cbAny = [](const void*, void*) {};
    // A value that no login returned. In the services row the callback and user are null as well,
    // and 10012 shows that the login is checked before the arguments.
    void* unknown = reinterpret_cast<void*>(0x3);
    struct Case {
        const char* what;
        int got, want;
    };
    // The calls run while this table is being built, so by the time of the loop all of them have
    // been made. For streams -1 is refused as platform, device or channel, while 0 passes in
    // RequestShapes.
    const Case cases[] = {
        {"services, no user", ROZediv_SDK_GetMatrixInfo(handle(), cbText, nullptr), 10013},
        {"services, no callback", ROZediv_SDK_GetMatrixInfo(handle(), nullptr, &user), 10013},
        {"services, unknown login", ROZediv_SDK_GetMatrixInfo(unknown, nullptr, nullptr), 10012},
        {"control, no name", ROZediv_SDK_OperMatrix(handle(), 1, 1, nullptr, 1, cbOper, &user), 10013},
        {"control, no user", ROZediv_SDK_OperMatrix(handle(), 1, 1, "u", 1, cbOper, nullptr), 10013},
        {"stream, channel -1", ROZediv_SDK_ReqStreamToMatrix_V4(handle(), 3, 0, 25, -1, 101, &info), 10013},
        {"stream, device -1", ROZediv_SDK_ReqStreamToMatrix_V4(handle(), 3, 0, -1, 1, 101, &info), 10013},
        {"stream, platform -1", ROZediv_SDK_ReqStreamToMatrix_V4(handle(), -1, 0, 2, 1, 101, &info), 10013},
        {"stream, no record", ROZediv_SDK_ReqStreamToMatrix_V4(handle(), 3, 0, 25, 1, 101, nullptr), 10013},
        {"id map, no user", ROZediv_SDK_GetMatrixIDMap(handle(), CallbackAs<MatrixIDMapCallback>(+cbAny), nullptr), 10013},
        {"keyboards, no callback", ROZediv_SDK_GetKeyBoardInfo(handle(), nullptr, &user), 10013},
        {"scenario, no record", ROZediv_SDK_AddMatrixScenario_V4(handle(), 5, nullptr), 10013},
        {"scenario, screens missing", ROZediv_SDK_AddMatrixScenario_V4(handle(), 5, &noScreens), 10013},
        {"scenario, channels missing", ROZediv_SDK_AddMatrixScenario_V4(handle(), 6, &noChannels), 10013},
        {"scenario list, no user",
         ROZediv_SDK_GetMatrixScenario_V4(handle(), 0, CallbackAs<MatrixScenarioCallback>(+cbAny), nullptr), 10013},
        {"scenario control, vms 0", ROZediv_SDK_OperMatrixScenario(handle(), 0, 1, 3), 10013},
        {"scenario states, no user",
         ROZediv_SDK_GetScenarioState_V4(handle(), CallbackAs<ScenarioStateCallback>(+cbAny), nullptr), 10013},
        {"polling, no callback", ROZediv_SDK_GetPollingInfo(handle(), nullptr, &user), 10013},
        {"split, no record", ROZediv_SDK_MatrixSwitchScreen_V4(handle(), nullptr), 10013},
        {"splice start, no record", ROZediv_SDK_StartSplite_V4(handle(), nullptr), 10013},
        {"splice stop, hidden missing", ROZediv_SDK_StopSplite_V4(handle(), &noHidden), 10013},
        {"splicer, no user", ROZediv_SDK_GetSplicerInfo_V4(handle(), CallbackAs<SplicerInfoCallback>(+cbAny), nullptr),
         10013},
        {"last splice, null", ROZediv_SDK_SaveLastSplite_V4(handle(), nullptr), 10013},
        {"last splice, unknown login", ROZediv_SDK_SaveLastSplite_V4(unknown, ""), 10012},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
    // Covers the whole table at once: a single request sent by any row would be found here.
    EXPECT_TRUE(m_link.Pop(50).empty());
    // Requests that do not wait report a failed send with the session's preset.
    m_link.SetConnected(false);
    // These requests have no reply that could report an error, so the return value is where a
    // failed send shows.
    EXPECT_EQ(ROZediv_SDK_OperMatrixScenario(handle(), 7, 1, 3), 10006);
    EXPECT_EQ(ROZediv_SDK_SaveLastSplite_V4(handle(), "x"), 10006);
}

// The callback's arguments with the texts copied, so they can be compared after the call.
struct OperCall {
    int result;
    std::string name;
    int level;
    std::string ip;
    unsigned short port;
    int matrixId;
};
// Builds strings from name and ip, so both must be non-null even when there is nothing to report.
// The cases without a holder expect "".
void KeepOper(int result, const char* name, int level, const char* ip, unsigned short port, int matrixId, void* user) {
    static_cast<std::vector<OperCall>*>(user)->push_back({result, name, level, ip, port, matrixId});
}

TEST_F(Wall, ControlRightReachesTheCallback) {
    // Longer than the name field: 200 characters are sent and the callback must see 127.
    const std::string longName(200, 'n');
    struct Case {
        const char* what;
        std::string message;
        int result;
        bool called;
        OperCall call;
    };
    // A wall held by someone else is a successful call: 42 goes to the callback and the function
    // returns 0. The port is cut to 16 bits, 70000 - 65536 = 4464, and the 17 characters of the
    // address to 15.
    const Case cases[] = {
        {"granted", "{\"iOperResult\":0}", 0, true, {0, "", 0, "", 0, 9}},
        {"held by another user",
         "{\"iOperResult\":42,\"uiPort\":70000,\"szIP\":\"192.168.100.200.1\",\"stUserInfo\":{\"szUserName\":\"" +
             longName + "\",\"iUserLevel\":4}}",
         0, true, {42, std::string(127, 'n'), 4, "192.168.100.200", 70000 & 0xFFFF, 9}},
        {"no iOperResult", "{\"szIP\":\"1.2.3.4\"}", 10088, true, {0, "", 0, "", 0, 9}},
    };
    for (const Case& c : cases) {
        std::vector<OperCall> got;
        int rc = -1;
        // Asks for wall 9 in every row. Exchange is used instead of Run, with the reply built from
        // the row's message and the session id of the request.
        Exchange([&] { rc = ROZediv_SDK_OperMatrix(handle(), 9, 1, "me", 2, KeepOper, &got); },
                 [&](const std::string&, int sid) { return Reply(sid, 826, c.message.c_str()); });
        EXPECT_EQ(rc, c.result) << c.what;
        // Checked with ASSERT, since got[0] is read below.
        ASSERT_EQ(got.size(), c.called ? 1u : 0u) << c.what;
        if (!c.called) continue;
        EXPECT_EQ(got[0].result, c.call.result) << c.what;
        EXPECT_EQ(got[0].name, c.call.name) << c.what;
        EXPECT_EQ(got[0].level, c.call.level) << c.what;
        EXPECT_EQ(got[0].ip, c.call.ip) << c.what;
        EXPECT_EQ(got[0].port, c.call.port) << c.what;
        // The replies carry no wall id, so the 9 has to come from the request.
        EXPECT_EQ(got[0].matrixId, 9) << c.what;
    }
    // Not sent: the failure reaches the callback too.
    m_link.SetConnected(false);
    std::vector<OperCall> got;
    EXPECT_EQ(ROZediv_SDK_OperMatrix(handle(), 9, 0, "me", 2, KeepOper, &got), 10006);
    ASSERT_EQ(got.size(), 1u);
    // The callback gets the same 10006 as the caller, with an empty name rather than a null one.
    EXPECT_EQ(got[0].result, 10006);
    EXPECT_EQ(got[0].name, "");
}

TEST_F(Wall, ServiceListAndStreamUrl) {
    std::vector<std::string> texts;
    // The services text is not checked for iOperResult: an empty message is a success and is
    // handed over printed anew, with a line break between the braces.
    int rc = Run([&] { return ROZediv_SDK_GetMatrixInfo(handle(), KeepTextLines, &texts); }, 820, "{}");
    EXPECT_EQ(rc, 0);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], "{\n}");
    texts.clear();
    // Even a result of 5 gives return value 0 here. The code stays visible in the text, so it is
    // left to the caller to read it there.
    EXPECT_EQ(Run([&] { return ROZediv_SDK_GetMatrixInfo(handle(), KeepTextLines, &texts); }, 820,
                  "{\"iOperResult\":5,\"a\":[1]}"),
              0);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find("\"iOperResult\":\t5"), std::string::npos) << texts[0];

    const std::string longUrl(600, 'u');
    struct Case {
        const char* what;
        int videotype;
        std::string message;
        int result;
        std::string url;
    };
    // The caller's url is replaced when three things hold: the result is 0, videotype is 0 and the
    // reply has a url. Each of the last three rows breaks one of them.
    const Case cases[] = {
        {"filled from the reply", 0, "{\"iOperResult\":0,\"url\":\"rtsp://wall/7\"}", 0, "rtsp://wall/7"},
        {"cut to 511 bytes", 0, "{\"iOperResult\":0,\"url\":\"" + longUrl + "\"}", 0, std::string(511, 'u')},
        {"second video type keeps the caller's", 1, "{\"iOperResult\":0,\"url\":\"rtsp://wall/7\"}", 0, "mine"},
        {"no url in the reply", 0, "{\"iOperResult\":0}", 0, "mine"},
        {"refused", 0, "{\"iOperResult\":16,\"url\":\"rtsp://wall/7\"}", 16, "mine"},
    };
    for (const Case& c : cases) {
        MatrixStreamCtrlInfo info{};
        info.iOperType = 1;
        info.videotype = c.videotype;
        // A known text is put in first, so that "left alone" can be told from "emptied".
        strcpy(info.url, "mine");
        std::string req;
        rc = Run([&] { return ROZediv_SDK_ReqStreamToMatrix_V4(handle(), 3, 0, 25, 4, 101, &info); }, 781, c.message, &req);
        EXPECT_EQ(rc, c.result) << c.what;
        EXPECT_EQ(std::string(info.url), c.url) << c.what;
        // SysID is 0 in this record and no wall was named, so DstID follows it. RequestShapes
        // shows the same with 6.
        EXPECT_EQ(TopNumber(req, "DstID"), 0) << c.what;
    }
}

TEST_F(Wall, MapAndKeyboardLists) {
    int calls = 0;
    std::vector<MatrixIDMapInfo> maps;
    // Copies the whole entry, which holds its text in place and therefore needs no deeper copy.
    auto keepMap = [](const MatrixIDMapInfo* e, void* u) { static_cast<std::vector<MatrixIDMapInfo>*>(u)->push_back(*e); };
    struct MapCase {
        const char* what;
        std::string message;
        int result;
        size_t calls;
    };
    // An empty list is a success without callbacks, while a missing list key is the error 10088.
    // In the last row the number 7 is skipped, so three elements give two calls.
    const MapCase mapCases[] = {
        {"empty", "{\"iOperResult\":0,\"StruDevChnnel\":[]}", 0, 0},
        {"missing", "{\"iOperResult\":0}", 10088, 0},
        {"two and a number",
         "{\"iOperResult\":0,\"StruDevChnnel\":[{\"iPlatformID\":3,\"iDevID\":25,\"iDevChannelID\":4,\"iChannelType\":"
         "101,\"strChannelExtParam\":\"" + std::string(1100, 'x') + "\"},7,{\"iDevID\":26}]}",
         0, 2},
    };
    for (const MapCase& c : mapCases) {
        // Cleared for each row. The checks after the loop look at what the last row left behind,
        // so the row with two entries has to stay last.
        maps.clear();
        EXPECT_EQ(Run([&] { return ROZediv_SDK_GetMatrixIDMap(handle(), keepMap, &maps); }, 1021, c.message), c.result)
            << c.what;
        ASSERT_EQ(maps.size(), c.calls) << c.what;
    }
    EXPECT_EQ(maps[0].iChannelType, 101);
    // 1100 characters were sent; 1023 and the terminator fit.
    EXPECT_EQ(std::string(maps[0].strChannelExtParam), std::string(1023, 'x'));
    MatrixIDMapInfo second{};
    second.iDevID = 26;
    // The whole record is compared, so the keys missing from the second element must have left
    // zeros and not values of the first.
    EXPECT_EQ(0, memcmp(&maps[1], &second, sizeof second));

    // A keyboard's password is cut to its field.
    std::vector<KeyBoardInfo> kbs;
    auto keepKb = [](const KeyBoardInfo* k, void* u) { static_cast<std::vector<KeyBoardInfo>*>(u)->push_back(*k); };
    // 8 + 150 = 158 characters, of which the first 127 must arrive.
    const std::string secret = "kbsecret" + std::string(150, 's');
    EXPECT_EQ(Run([&] { return ROZediv_SDK_GetKeyBoardInfo(handle(), keepKb, &kbs); }, 1019,
                  "{\"iOperResult\":0,\"KBInfoArray\":[{\"nVMSID\":6,\"szKBName\":\"desk\",\"nKBType\":2,"
                  "\"nKBInputType\":1,\"szUsrName\":\"op\",\"szPsw\":\"" + secret + "\",\"nPort\":9000,"
                  "\"szIP\":\"10.0.0.9\",\"nSerialPort\":3,\"szSerialParam\":\"9600,n,8,1\",\"nSerialType\":1,"
                  "\"nUseType\":2}]}"),
              0);
    ASSERT_EQ(kbs.size(), 1u);
    EXPECT_EQ(std::string(kbs[0].szPsw), secret.substr(0, 127));
    EXPECT_EQ(kbs[0].nVMSID, 6);
    EXPECT_STREQ(kbs[0].szKBName, "desk");
    EXPECT_EQ(kbs[0].nPort, 9000);
    EXPECT_STREQ(kbs[0].szSerialParam, "9600,n,8,1");
    EXPECT_EQ(kbs[0].nUseType, 2);
    // Without the list the call has to fail before any callback. keepKb must not run here, because
    // calls is not the vector it casts its user value to.
    EXPECT_EQ(Run([&] { return ROZediv_SDK_GetKeyBoardInfo(handle(), keepKb, &calls); }, 1019, "{\"iOperResult\":0}"),
              10088);
}

// A deep copy of one scenario. The pointers inside info and screens still refer to the callback's
// memory, so later checks read the two vectors and not through those pointers.
struct SeenScenario {
    MatrixScenarioInfo info;
    std::vector<MatrixScenarioScreen> screens;
    std::vector<std::vector<int32_t>> channels;
};
void KeepScenario(const MatrixScenarioInfo* s, void* user) {
    SeenScenario seen{*s, {}, {}};
    for (int i = 0; i < s->screennum; ++i) {
        seen.screens.push_back(s->screens[i]);
        // For a screen without channels this is the range null to null, which gives an empty
        // vector.
        seen.channels.emplace_back(s->screens[i].chninfo, s->screens[i].chninfo + s->screens[i].chnnum);
        if (s->screens[i].chnnum == 0) {
            EXPECT_EQ(s->screens[i].chninfo, nullptr);
        }
    }
    static_cast<std::vector<SeenScenario>*>(user)->push_back(seen);
}

TEST_F(Wall, ScenariosListStatesAndAdd) {
    std::vector<SeenScenario> got;
    // Four scenarios are sent and two arrive. Number 2 has an empty screen list and number 3 none
    // at all, and both are passed over without an error.
    const std::string list =
        "{\"iOperResult\":0,\"scenario\":["
        "{\"scenarioid\":1,\"vmsid\":6,\"name\":\"" + std::string(140, 'm') + "\",\"runtime\":60,\"ctrltype\":1,"
        "\"pollinterval\":5,\"configmode\":2,\"starttime\":100,\"screeninfo\":["
        "{\"screenid\":1,\"wndnum\":4,\"chninfo\":[7,8]},{\"screenid\":2,\"wndnum\":1,\"chninfo\":[]},\"x\"]},"
        "{\"scenarioid\":2,\"screeninfo\":[]},"
        "{\"scenarioid\":3},"
        "{\"scenarioid\":4,\"screeninfo\":[{\"screenid\":9}]}]}";
    EXPECT_EQ(Run([&] { return ROZediv_SDK_GetMatrixScenario_V4(handle(), 0, KeepScenario, &got); }, 837, list), 0);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].info.scenarioid, 1);
    EXPECT_EQ(got[0].info.vmsid, 6);
    // 140 characters cut to 127.
    EXPECT_EQ(std::string(got[0].info.name), std::string(127, 'm'));
    EXPECT_EQ(got[0].info.runtime, 60);
    EXPECT_EQ(got[0].info.starttime, 100);
    // Counts the elements of the array, the text "x" included, so a place is kept for it.
    EXPECT_EQ(got[0].info.screennum, 3);
    EXPECT_EQ(got[0].screens[0].chnnum, 2);
    EXPECT_EQ(got[0].channels[0], (std::vector<int32_t>{7, 8}));
    EXPECT_EQ(got[0].screens[1].screenid, 2);
    EXPECT_EQ(got[0].screens[1].chnnum, 0);
    EXPECT_EQ(got[0].screens[2].screenid, 0);  // an element that is not a screen stays zeroed
    // The second one received is scenario 4, since 2 and 3 were passed over.
    EXPECT_EQ(got[1].info.scenarioid, 4);
    EXPECT_EQ(got[1].screens[0].screenid, 9);
    got.clear();
    // A reply without the list is an error and the empty list after it is not. Neither may call
    // back, which the check of got confirms for both.
    EXPECT_EQ(Run([&] { return ROZediv_SDK_GetMatrixScenario_V4(handle(), 0, KeepScenario, &got); }, 837, "{\"iOperResult\":0}"),
              10088);
    EXPECT_EQ(Run([&] { return ROZediv_SDK_GetMatrixScenario_V4(handle(), 0, KeepScenario, &got); }, 837,
                  "{\"iOperResult\":0,\"scenario\":[]}"),
              0);
    EXPECT_TRUE(got.empty());

    std::vector<MatrixScenarioState> states;
    auto keepState = [](const MatrixScenarioState* s, void* u) {
        static_cast<std::vector<MatrixScenarioState>*>(u)->push_back(*s);
    };
    // The missing state of scenario 4 reads as 0, and the number 5 is skipped.
    EXPECT_EQ(Run([&] { return ROZediv_SDK_GetScenarioState_V4(handle(), keepState, &states); }, 833,
                  "{\"iOperResult\":0,\"scenario\":[{\"scenarioid\":3,\"state\":1},{\"scenarioid\":4},5]}"),
              0);
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[0].state, 1);
    EXPECT_EQ(states[1].scenarioid, 4);
    EXPECT_EQ(states[1].state, 0);
    EXPECT_EQ(Run([&] { return ROZediv_SDK_GetScenarioState_V4(handle(), keepState, &states); }, 833, "{\"iOperResult\":0}"),
              10088);

    MatrixScenarioInfo add{};
    add.vmsid = 6;
    struct Case {
        const char* what;
        int operation;
        std::string message;
        int result, id;
    };
    // The new id is stored after a successful add (operation 5) whose reply has one. A change
    // ignores the id in the reply, and a refused add leaves the record as it was.
    const Case cases[] = {
        {"add takes the new id", 5, "{\"iOperResult\":0,\"scenarioid\":31}", 0, 31},
        {"add without an id", 5, "{\"iOperResult\":0}", 0, -1},
        {"change keeps the id", 6, "{\"iOperResult\":0,\"scenarioid\":32}", 0, -1},
        {"refused", 5, "{\"iOperResult\":58,\"scenarioid\":33}", 58, -1},
    };
    for (const Case& c : cases) {
        // add is shared by the rows and written by a successful one, so it is reset each time. -1
        // then means that the call did not touch the id.
        add.scenarioid = -1;
        EXPECT_EQ(Run([&] { return ROZediv_SDK_AddMatrixScenario_V4(handle(), c.operation, &add); }, 835, c.message),
                  c.result)
            << c.what;
        EXPECT_EQ(add.scenarioid, c.id) << c.what;
    }
}

TEST_F(Wall, PollingTextAndSplicer) {
    struct Polling {
        std::string text;
        void* user;
        int calls = 0;
    };
    // Static, because the callback is a lambda without captures and the user value has to stay
    // null for this test, so it cannot lead to the result.
    static Polling seen;
    // Clears what an earlier run in the same process may have left, for instance when the tests
    // are repeated.
    seen = {};
    auto keep = [](const char* text, void* user) {
        seen.text = text;
        seen.user = user;
        ++seen.calls;
    };
    // A null user value is accepted for polling, unlike the queries in BadArgumentsSendNothing,
    // and is passed on. The reply needs no iOperResult, and the text arrives printed anew with
    // line breaks and tabs.
    EXPECT_EQ(Run([&] { return ROZediv_SDK_GetPollingInfo(handle(), keep, nullptr); }, 1080, "{\"a\":1}"), 0);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.user, nullptr);
    EXPECT_EQ(seen.text, "{\n\t\"a\":\t1\n}");
    // The right number is 1080, so a reply numbered 1081 is refused with 10015, as for the other
    // sessions.
    EXPECT_EQ(Run([&] { return ROZediv_SDK_GetPollingInfo(handle(), keep, nullptr); }, 1081, "{\"a\":1}"), 10015);
    int rc = -1;
    Exchange([&] { rc = ROZediv_SDK_GetPollingInfo(handle(), keep, nullptr); },
             [&](const std::string&, int sid) { return Reply(sid, 1080, nullptr); });
    // Differs from the split request, where a reply without Message gives 10088.
    EXPECT_EQ(rc, 10006) << "a reply without Message";
    // Still the one call from the first reply: neither failure reached the callback.
    EXPECT_EQ(seen.calls, 1);

    std::vector<SplicerInfo> splicers;
    auto keepSplicer = [](const SplicerInfo* s, void* u) { static_cast<std::vector<SplicerInfo>*>(u)->push_back(*s); };
    // An empty object still counts as a splicer and gives one callback with a zeroed record. A
    // reply without the key gives 10088 and no callback.
    EXPECT_EQ(Run([&] { return ROZediv_SDK_GetSplicerInfo_V4(handle(), keepSplicer, &splicers); }, 1116,
                  "{\"iOperResult\":0,\"splicerinfo\":{}}"),
              0);
    ASSERT_EQ(splicers.size(), 1u);
    const SplicerInfo zero{};
    EXPECT_EQ(0, memcmp(&splicers[0], &zero, sizeof zero));
    EXPECT_EQ(Run([&] { return ROZediv_SDK_GetSplicerInfo_V4(handle(), keepSplicer, &splicers); }, 1116,
                  "{\"iOperResult\":0}"),
              10088);
    // Two texts are longer than their fields: 130 characters are cut to 127 in name, and 1030 to
    // 1023 in matrixscreen.
    EXPECT_EQ(Run([&] { return ROZediv_SDK_GetSplicerInfo_V4(handle(), keepSplicer, &splicers); }, 1116,
                  "{\"iOperResult\":0,\"splicerinfo\":{\"id\":2,\"name\":\"" + std::string(130, 'a') +
                      "\",\"vmsid\":6,\"vender\":1,\"param\":\"p\",\"address\":9,\"matrixscreen\":\"" +
                      std::string(1030, 'b') + "\",\"chnnum\":16,\"splicerscreen\":\"s\",\"spliteinfo\":\"i\","
                      "\"usetype\":3}}"),
              0);
    // One from the empty object and one from this reply. The failed call in between added nothing,
    // so the filled record is at index 1.
    ASSERT_EQ(splicers.size(), 2u);
    const SplicerInfo& s = splicers[1];
    EXPECT_EQ(s.id, 2);
    EXPECT_EQ(std::string(s.name), std::string(127, 'a'));
    EXPECT_EQ(std::string(s.matrixscreen), std::string(1023, 'b'));
    EXPECT_EQ(s.chnnum, 16);
    EXPECT_STREQ(s.spliteinfo, "i");
    EXPECT_EQ(s.usetype, 3);
}

}  // namespace
