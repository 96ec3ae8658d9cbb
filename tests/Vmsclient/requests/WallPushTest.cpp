// The TV-wall pushes 829 and 831 parsed into their records, and the registrations of their
// callbacks.
#include "ExportFrame.h"
#include "LiveTestSupport.h"
#include "ROZediv_SDK.h"
#include "sessions/SetMatrixDataSynNotifySession.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// The tests compare whole records byte for byte and write their lengths as plain numbers, so 572,
// 12, 140, 8 and 280 in the tables below depend on these sizes. A changed field or packing then
// stops the build here instead of showing up as an unexplained mismatch. MatrixSpliceInfo is not
// listed: it holds a pointer, so its size follows the platform, and its cases use sizeof.
static_assert(sizeof(MatrixStreamCtrlInfo) == 572);
static_assert(sizeof(MatrixSplitScreenInfo) == 12);
static_assert(sizeof(MatrixCommandInfo) == 140);
static_assert(sizeof(MatrixServiceState) == 8);
static_assert(sizeof(MatrixDecoderInfo) == 280);
static_assert(sizeof(MatrixDecodeServerInfo) == 140);
static_assert(sizeof(MatrixScenarioState) == 8);
static_assert(sizeof(MatrixIDMapInfo) == 1040);
static_assert(sizeof(KeyBoardInfo) == 1052);
static_assert(sizeof(SplicerInfo) == 2456);

// One callback call, copied by value. operType is the callback's own argument and infoOperType the
// copy in MatrixSynInfo; they are kept apart so that a test can require both to agree.
struct Seen {
    void* login;
    int operType, infoOperType, length, sysId, screenId;
    std::string bytes;              // the record as handed over
    std::vector<int32_t> hidden;    // a splice's hidden windows
};

// Copies everything during the call, so that the checks made after the push has returned do not
// depend on how long info->data stays valid.
void KeepData(void* login, const MatrixSynInfo* info, int operType, int sysId, int screenId, void* user) {
    Seen s{login, operType, info->iOperType, info->length, sysId, screenId, {}, {}};
    if (info->data) s.bytes.assign(static_cast<const char*>(info->data), size_t(info->length));
    if (operType == 4) {
        // A splice record holds a pointer to its window ids, so the raw bytes would keep just the
        // address. The ids are therefore read through it while the callback is still running.
        const auto* splice = static_cast<const MatrixSpliceInfo*>(info->data);
        s.hidden.assign(splice->hidewnd, splice->hidewnd + splice->hidecount);
        // An empty list must arrive as a null pointer. The assign above then gets the range null
        // to null and copies nothing.
        if (splice->hidecount == 0) {
            EXPECT_EQ(splice->hidewnd, nullptr);
        }
    }
    static_cast<std::vector<Seen>*>(user)->push_back(s);
}

// This callback has no operation or screen argument, so both operation fields are filled from the
// info and screenId stays 0. Without data the length must be 0 as well.
void KeepWallStatus(void* login, const MatrixSynInfo* info, int sysId, void* user) {
    Seen s{login, info->iOperType, info->iOperType, info->length, sysId, 0, {}, {}};
    if (info->data) s.bytes.assign(static_cast<const char*>(info->data), size_t(info->length));
    else EXPECT_EQ(info->length, 0);
    static_cast<std::vector<Seen>*>(user)->push_back(s);
}

// The raw image of a record. Bytes behind a string's terminator count too, so a match also
// requires the unused rest of each text field to be zero.
template <typename T>
std::string Bytes(const T& record) {
    return std::string(reinterpret_cast<const char*>(&record), sizeof record);
}

// The message is pasted in as JSON, not quoted, so a case can pass an array or a broken shape. The
// default SysID is above the largest int32_t, 2147483647, so the screen cases also cover the wrap
// to a negative number.
std::string Push(int command, const std::string& message, const char* sysId = "4000000000") {
    return "{\"SessionId\":0,\"SysID\":" + std::string(sysId) + ",\"CommandID\":" + std::to_string(command) +
           ",\"Message\":" + message + "}";
}

// Fields shared by the expected close and open records; the rest starts at zero and each case adds
// its own.
MatrixStreamCtrlInfo Stream(int oper) {
    MatrixStreamCtrlInfo s{};
    s.iOperType = oper;
    // 4000000000 - 4294967296 = -294967296, the value the parser must store for the default SysID.
    s.SysID = int32_t(4000000000u);
    s.screenid = 3;
    s.wndid = 2;
    s.wallid = 1;
    return s;
}

TEST(WallPush, ScreenControlRecords) {
    const std::string screen = "\"screenctrlinfo\":{\"screenid\":3,\"wndid\":2,\"wallid\":1}";
    MatrixStreamCtrlInfo close = Stream(0);
    close.vmscloseall = 1;
    MatrixStreamCtrlInfo open = Stream(1);
    open.videoopertype = 5;
    open.opentype = 6;
    memset(open.url, 0, sizeof open.url);
    // The push sends 600 characters and the record must hold the first 511 and a zero. The push
    // also carries "videotype":3, which is not set here, so the byte comparison requires that
    // field to stay 0.
    memset(open.url, 'u', 511);
    open.vmsplatformid = 3;
    open.devid = 25;
    open.chnid = 4;
    open.chntype = 101;
    open.streamtype = 2;
    open.vmscloseall = 0;
    MatrixCommandInfo command{};
    command.nparam = 7;
    strcpy(command.uuid, "kb-1");
    command.ncommandid = 8;
    command.nwaram = 9;
    // With calls at 0 the remaining fields are unused. An empty record means the bytes are not
    // compared, as for the splices, whose image contains an address.
    struct Case {
        const char* what;
        std::string text;
        int calls;
        int operType, length, screenId;
        std::string record;
        std::vector<int32_t> hidden;
    };
    // A missing iOperResult counts as success, while a non-zero one drops the push. Also dropped
    // are a close without screenctrlinfo, an open without devinfo, a splice without the hidewnd
    // key (an empty array is accepted) and operation 5. The screen id reaches the callback for
    // close and open; the split has screenid 4 in its record, but the argument must be 0.
    const Case cases[] = {
        {"close", Push(829, "{\"iOperType\":0,\"vmscloseall\":1," + screen + "}"), 1, 0, 572, 3, Bytes(close), {}},
        {"close without screen", Push(829, "{\"iOperType\":0,\"vmscloseall\":1}"), 0, 0, 0, 0, "", {}},
        {"open", Push(829, "{\"iOperType\":1,\"iOperResult\":0,\"videoopertype\":5,\"opentype\":6,\"url\":\"" +
                               std::string(600, 'u') + "\"," + screen +
                               ",\"devinfo\":{\"vmsplatformid\":3,\"devid\":25,\"chnid\":4,\"chntype\":101,"
                               "\"streamtype\":2},\"videotype\":3}"),
         1, 1, 572, 3, Bytes(open), {}},
        {"open without devinfo", Push(829, "{\"iOperType\":1," + screen + "}"), 0, 0, 0, 0, "", {}},
        {"split: screen id not passed on", Push(829, "{\"iOperType\":2,\"screenid\":4,\"wndnum\":9,\"wallid\":1}"), 1, 2,
         12, 0, Bytes(MatrixSplitScreenInfo{4, 9, 1}), {}},
        {"keyboard command", Push(829, "{\"iOperType\":3,\"nparam\":7,\"uuid\":\"kb-1\",\"ncommandid\":8,\"nwaram\":9}"), 1,
         3, 140, 0, Bytes(command), {}},
        {"splice", Push(829, "{\"iOperType\":4,\"start\":1,\"end\":4,\"show\":1,\"hidewnd\":[2,3]}"), 1, 4,
         int(sizeof(MatrixSpliceInfo)), 0, "", {2, 3}},
        {"splice none hidden", Push(829, "{\"iOperType\":4,\"start\":1,\"end\":4,\"show\":1,\"hidewnd\":[]}"), 1, 4,
         int(sizeof(MatrixSpliceInfo)), 0, "", {}},
        {"splice without hidewnd", Push(829, "{\"iOperType\":4,\"start\":1}"), 0, 0, 0, 0, "", {}},
        {"refused", Push(829, "{\"iOperType\":2,\"iOperResult\":5}"), 0, 0, 0, 0, "", {}},
        {"no operation", Push(829, "{\"screenid\":4}"), 0, 0, 0, 0, "", {}},
        {"operation 5", Push(829, "{\"iOperType\":5}"), 0, 0, 0, 0, "", {}},
        {"no SysID", "{\"CommandID\":829,\"Message\":{\"iOperType\":2}}", 0, 0, 0, 0, "", {}},
        {"other CommandID", Push(831, "{\"iOperType\":2}"), 0, 0, 0, 0, "", {}},
        {"Message not an object", "{\"CommandID\":829,\"SysID\":1,\"Message\":[2]}", 0, 0, 0, 0, "", {}},
        {"not JSON", "{\"CommandID\":829", 0, 0, 0, 0, "", {}},
    };
    // The address of an int serves as the session pointer. That works as long as the push function
    // hands it on without reading through it.
    int login = 0;
    for (const Case& c : cases) {
        std::vector<Seen> got;
        // The callback runs inside this call, so got can be checked straight away without waiting.
        OnMatrixScreenControlPush(c.text.c_str(), reinterpret_cast<CBMSSessionStack*>(&login), KeepData, &got);
        // Must be an ASSERT: the checks below index got[0].
        ASSERT_EQ(int(got.size()), c.calls) << c.what;
        if (!c.calls) continue;
        EXPECT_EQ(got[0].login, &login) << c.what;
        EXPECT_EQ(got[0].operType, c.operType) << c.what;
        EXPECT_EQ(got[0].infoOperType, c.operType) << c.what;
        EXPECT_EQ(got[0].length, c.length) << c.what;
        EXPECT_EQ(got[0].sysId, int32_t(4000000000u)) << c.what;
        EXPECT_EQ(got[0].screenId, c.screenId) << c.what;
        if (!c.record.empty()) {
            EXPECT_TRUE(got[0].bytes == c.record) << c.what;
        }
        if (c.operType == 4) {
            EXPECT_EQ(got[0].hidden, c.hidden) << c.what;
        }
    }
    std::vector<Seen> none;
    EXPECT_FALSE(OnMatrixScreenControlPush(nullptr, nullptr, KeepData, &none));
    // The text is one that was delivered in the loop, so the refusal cannot come from the text.
    EXPECT_FALSE(OnMatrixScreenControlPush(cases[0].text.c_str(), nullptr, nullptr, &none));
}

// Builds the expected decoder record. online is the value in the record, which is not the "state"
// number of the JSON: state 0 gives 1, while state 2 or no state gives 0.
MatrixDecoderInfo Decoder(const char* name, const char* ip, const char* server, int id, int online) {
    MatrixDecoderInfo d{};
    strcpy(d.dcname, name);
    strcpy(d.dcip, ip);
    strcpy(d.vmdcsname, server);
    d.dcid = id;
    d.online = online;
    return d;
}

TEST(WallPush, ServiceStateRecords) {
    const std::string two = "[{\"dcid\":1,\"dcip\":\"192.168.100.200.7\",\"dcname\":\"a\",\"vmdcsname\":\"s\","
                            "\"state\":0},{\"dcid\":2,\"dcname\":\"b\",\"state\":2},{\"dcid\":3}]";
    MatrixDecodeServerInfo server{};
    strcpy(server.vmdcsname, "srv");
    server.vmsid = 6;
    server.vmdcsid = 11;
    server.online = 1;
    // An empty records list means that no callback may come, and length is then unused. A list
    // with one "" means one callback without data.
    struct Case {
        const char* what;
        std::string text;
        int operType, length;
        std::vector<std::string> records;  // one per callback; "" for no data
    };
    // The decoder count limits the array but cannot extend it: dcnum 4 with three elements gives
    // three callbacks, dcnum 1 gives one, and no dcnum gives none. Scenarios carry no count; there
    // the element 7 is skipped because it is not an object, so three elements give two callbacks.
    const Case cases[] = {
        {"master", Push(831, "{\"iOperType\":0,\"iMasterID\":6,\"iOnLine\":1}", "12"), 0, 8,
         {Bytes(MatrixServiceState{6, 1})}},
        {"master, keys missing", Push(831, "{\"iOperType\":0}", "12"), 0, 8, {Bytes(MatrixServiceState{0, 0})}},
        {"decoders: count above the array", Push(831, "{\"iOperType\":2,\"dcnum\":4,\"dc\":" + two + "}", "12"), 2, 280,
         {Bytes(Decoder("a", "192.168.100.200", "s", 1, 1)), Bytes(Decoder("b", "", "", 2, 0)),
          Bytes(Decoder("", "", "", 3, 0))}},
        {"decoders: count below the array", Push(831, "{\"iOperType\":2,\"dcnum\":1,\"dc\":" + two + "}", "12"), 2, 280,
         {Bytes(Decoder("a", "192.168.100.200", "s", 1, 1))}},
        {"decoders without count", Push(831, "{\"iOperType\":2,\"dc\":" + two + "}", "12"), 2, 280, {}},
        {"notice", Push(831, "{\"iOperType\":4}", "12"), 4, 0, {""}},
        {"decode servers", Push(831, "{\"iOperType\":5,\"vmdcsnum\":1,\"vmdcs\":[{\"vmdcsid\":11,\"vmdcsname\":\"srv\","
                                     "\"vmsid\":6,\"state\":0}]}", "12"),
         5, 140, {Bytes(server)}},
        {"decode servers without list", Push(831, "{\"iOperType\":5,\"vmdcsnum\":1}", "12"), 5, 140, {}},
        {"scenarios", Push(831, "{\"iOperType\":6,\"scenario\":[{\"scenarioid\":3,\"state\":1},{\"scenarioid\":4},7]}",
                           "12"),
         6, 8, {Bytes(MatrixScenarioState{3, 1}), Bytes(MatrixScenarioState{4, 0})}},
        {"scenarios empty", Push(831, "{\"iOperType\":6,\"scenario\":[]}", "12"), 6, 8, {}},
        {"operation 3", Push(831, "{\"iOperType\":3}", "12"), 3, 0, {}},
        {"refused", Push(831, "{\"iOperType\":4,\"iOperResult\":1}", "12"), 4, 0, {}},
        {"CommandID 829", Push(829, "{\"iOperType\":4}", "12"), 4, 0, {}},
    };
    int login = 0;
    for (const Case& c : cases) {
        std::vector<Seen> got;
        OnMatrixServiceStatePush(c.text.c_str(), reinterpret_cast<CBMSSessionStack*>(&login), KeepWallStatus,
                                 &got);
        // Equal sizes are required before the loop, which uses the same index for both lists.
        ASSERT_EQ(got.size(), c.records.size()) << c.what;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].login, &login) << c.what;
            EXPECT_EQ(got[i].operType, c.operType) << c.what;
            EXPECT_EQ(got[i].length, c.length) << c.what;
            EXPECT_EQ(got[i].sysId, 12) << c.what;
            EXPECT_TRUE(got[i].bytes == c.records[i]) << c.what << " #" << i;
        }
    }
}

class WallPushDispatch : public livetest::LoginFixture {};

TEST_F(WallPushDispatch, RegistrationsAndDelivery) {
    std::vector<Seen> first, second, status;
    const std::string split = Push(829, "{\"iOperType\":2,\"screenid\":4,\"wndnum\":9,\"wallid\":1}");
    // With no callback registered the push must simply be dropped. It must not be kept for later
    // either, as the count of 1 below shows.
    Deliver(split);  // nothing registered yet
    EXPECT_EQ(ROZediv_SDK_SetMatrixDataSynNotify(KeepData, &first), 0);
    EXPECT_EQ(ROZediv_SDK_SetMatrixDataSynNotify(KeepData, nullptr), 10013);
    EXPECT_EQ(ROZediv_SDK_SetMatrixDataSynNotify(nullptr, &second), 10013);
    // Exactly one call in first shows that the two refused registrations left the earlier function
    // and user value in place.
    Deliver(split);
    EXPECT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].login, handle());
    EXPECT_EQ(ROZediv_SDK_SetMatrixDataSynNotify(KeepData, &second), 0);
    // A new registration replaces the old one instead of joining it: first stays at 1 and second
    // gets the push.
    Deliver(split);
    EXPECT_EQ(first.size(), 1u);
    EXPECT_EQ(second.size(), 1u);

    EXPECT_EQ(ROZediv_SDK_SetMatrixStatusSynNotify(KeepWallStatus, &status), 0);
    EXPECT_EQ(ROZediv_SDK_SetMatrixStatusSynNotify(KeepWallStatus, nullptr), 10013);
    // Operation 4 has no record, so this also takes the branch of KeepWallStatus that expects
    // length 0.
    Deliver(Push(831, "{\"iOperType\":4}"));
    EXPECT_EQ(status.size(), 1u);

    // Registrations send nothing.
    EXPECT_TRUE(m_link.Pop(20).empty());
}

// Function and user value change together while pushes arrive on another thread.
struct Tagged {
    // Counts calls that came with the other callback's user value. Atomic because the pushing
    // thread writes while the test thread reads.
    std::atomic<int> wrong{0};
    std::atomic<int> calls{0};
};
// Globals, so that each callback can compare its user value with a fixed address and notice a
// mixed pair such as CallA with &g_b.
Tagged g_a, g_b;
void CallA(void*, const MatrixSynInfo*, int, int, int, void* user) {
    ++g_a.calls;
    if (user != &g_a) ++g_a.wrong;
}
void CallB(void*, const MatrixSynInfo*, int, int, int, void* user) {
    ++g_b.calls;
    if (user != &g_b) ++g_b.wrong;
}

TEST_F(WallPushDispatch, RegistrationIsAtomicAgainstPushes) {
    const std::string split = Push(829, "{\"iOperType\":2,\"screenid\":4,\"wndnum\":9,\"wallid\":1}");
    // Done before the thread starts: the pusher needs a target from its first push, and a failed
    // ASSERT must not leave the test while a thread is still joinable.
    ASSERT_EQ(ROZediv_SDK_SetMatrixDataSynNotify(CallA, &g_a), 0);
    std::atomic<bool> stop{false};
    std::thread pusher([&] {
        while (!stop) OnMatrixScreenControlPush(split.c_str(), nullptr);
    });
    // Until the pusher has run often enough to meet the changes.
    for (int i = 0; i < 2000 || g_a.calls + g_b.calls < 500; ++i) {
        // Odd rounds register the A pair and even rounds the B pair. The loop goes on until there
        // were 2000 changes and at least 500 calls, so a slow pusher prolongs it.
        if (i % 2) ROZediv_SDK_SetMatrixDataSynNotify(CallA, &g_a);
        else ROZediv_SDK_SetMatrixDataSynNotify(CallB, &g_b);
    }
    stop = true;
    // The counters are final once the thread has been joined, so they are read after this.
    pusher.join();
    EXPECT_GT(g_a.calls + g_b.calls, 0);
    // A single wrong call would mean that a push saw the function of one registration with the
    // user value of the other.
    EXPECT_EQ(g_a.wrong + g_b.wrong, 0);
}

}  // namespace
