// The wall information table: the platform's reply read into records, the lookups of the wall
// windows, the list for the host, the ocx id, and the loader over the client SDK's test double.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <json/json.h>

#include "MonideskTestUtil.h"
#include "VideoSDKMgt/VideoSDKMgt.h"
#include "VmsclientFake.h"
#include "WallTestUtil.h"
#include "ZVJson.h"
#include "ZVMatrixMoudle/MatrixData/MatrixInfoMgt.h"

namespace {

using walltest::Eventually;
using walltest::HostLog;

// The backslash before each quote is part of the text: Split puts this XML inside a JSON string,
// and parsing that JSON turns \" back into a plain quote. ChnXml(1, 11) thus reaches the table as
// SCREENID="1" VMDCSID="11".
std::string ChnXml(int screen, int slave) {
    return "<NUM>1</NUM><CONFIG1><CONFIG SCREENID=\\\"" + std::to_string(screen) + "\\\" VMDCSID=\\\"" +
           std::to_string(slave) + "\\\" DCID=\\\"9\\\" CHN=\\\"1\\\"/></CONFIG1>";
}

// Both texts go in unescaped, so chn must already be fit for a JSON string, as ChnXml makes it. An
// empty chn gives an entry without channels.
std::string Split(const std::string& split, const std::string& chn) {
    return "{\"SplitScreen\":\"" + split + "\",\"ChnCfg\":\"" + chn + "\"}";
}

// splitNum is written as given and not taken from splits.size(), so that a test can let the count
// and the array disagree.
std::string WallRecord(int id, const std::string& name, int splitNum,
                       const std::vector<std::string>& splits) {
    std::string list;
    for (const std::string& s : splits) list += (list.empty() ? "" : ",") + s;
    return "{\"Name\":\"" + name + "\",\"MatrixID\":" + std::to_string(id) +
           ",\"SplitScreenNum\":" + std::to_string(splitNum) + ",\"SplitScreen\":[" + list + "]}";
}

// As with splitNum, num is independent of the number of records; Reply(2, {one}) announces two and
// carries one.
std::string Reply(int num, const std::vector<std::string>& records) {
    std::string list;
    for (const std::string& r : records) list += (list.empty() ? "" : ",") + r;
    return "{\"iOperResult\":0,\"MatrixNum\":" + std::to_string(num) + ",\"MatrixInfo\":[" + list + "]}";
}

// The manager is a singleton that outlives each test, so its table, its ocx id and the SDK double
// are reset both before and after a test.
class MatrixInfo : public ::testing::Test {
protected:
    void SetUp() override { Clear(); }
    void TearDown() override {
        // The last load is joined here, not by the manager's end after the libraries' statics.
        mgr->StopGetMatrixInfo();
        // Tests set the address of a local variable as the login handle; it is dropped here so
        // that the next test does not start with a pointer to a variable that is gone. The load is
        // joined first, as it may still be using the handle.
        CVideoSDKMgt::GetInstance()->SetLoginHandle(nullptr);
        Clear();
    }
    void Clear() {
        mgr->ReplaceMatrixInfo({});
        // The member has to be present: a text without an ocxID string leaves the earlier id in
        // place.
        mgr->SetOcxParam("{\"ocxID\":\"\"}");
        vmsfake::Reset();
    }
    // Feeds the reply to the loader's callback on the calling thread, without a request or a
    // worker, so the lookups can follow at once.
    void Load(const std::string& reply) { GetMatrixInfoCallBack(reply.c_str(), int(reply.size()), mgr); }
    // "id:name" of every record, as the host's list gives them.
    std::string List() {
        HostLog log;
        EXPECT_EQ(mgr->GetMatrixInfoList(&HostLog::Callback, &log), 0);
        const std::vector<std::string> texts = log.Texts();
        EXPECT_EQ(texts.size(), 1u);
        // EXPECT above does not leave the function, so the empty case needs its own answer before
        // the first text is indexed.
        return texts.empty() ? "" : texts[0];
    }
    std::string SplitOf(int id) {
        // The preset tells a text left alone ("0 unset") from one that the lookup emptied ("0 ").
        std::string out = "unset";
        return std::to_string(mgr->GetSplitScreenCfg(id, out)) + " " + out;
    }
    std::string ChnOf(int id) {
        std::string out = "unset";
        return std::to_string(mgr->GetChnCfg(id, out)) + " " + out;
    }
    // "result name slave" of a screen's entry.
    std::string ScreenOf(int id, int screen) {
        std::string name = "unset";
        MatrixWndBinding entry;
        // A lookup that finds no entry for the screen leaves this -1 to be seen, as in "0 wall
        // -1".
        entry.VMDCSID = -1;
        const int result = mgr->GetScreenChnCfg(id, screen, name, entry);
        return std::to_string(result) + " " + name + " " + std::to_string(entry.VMDCSID);
    }

    CMatrixInfoMgt* mgr = CMatrixInfoMgt::GetInstance();
};

TEST_F(MatrixInfo, ReplyTable) {
    const std::string one = WallRecord(1, "one", 1, {Split("s1", ChnXml(1, 11))});
    struct Case {
        const char* what;
        std::string reply;
        std::string list;  // the "data" of the host's list, "" without one
    } cases[] = {
        {"one record", Reply(1, {one}), "[{\"nVMSID\":1,\"szVMSName\":\"one\"}]"},
        {"ascending ids", Reply(2, {WallRecord(3, "three", 0, {}), one}),
         "[{\"nVMSID\":1,\"szVMSName\":\"one\"},{\"nVMSID\":3,\"szVMSName\":\"three\"}]"},
        {"first record of an id wins", Reply(2, {one, WallRecord(1, "again", 0, {})}),
         "[{\"nVMSID\":1,\"szVMSName\":\"one\"}]"},
        {"MatrixNum 0", Reply(0, {one}), ""},
        {"MatrixNum absent", "{\"MatrixInfo\":[" + one + "]}", ""},
        {"MatrixNum 2 with one element: no record beyond the array", Reply(2, {one}),
         "[{\"nVMSID\":1,\"szVMSName\":\"one\"}]"},
        {"MatrixNum beyond int", "{\"MatrixNum\":1e300,\"MatrixInfo\":[" + one + "]}", ""},
        {"members of other types read as absent",
         Reply(1, {"{\"Name\":5,\"MatrixID\":\"7\",\"SplitScreenNum\":1,\"SplitScreen\":{}}"}),
         "[{\"nVMSID\":0,\"szVMSName\":\"\"}]"},
        {"an element that is no object", Reply(1, {"[1]"}), "[{\"nVMSID\":0,\"szVMSName\":\"\"}]"},
        {"MatrixInfo no array", "{\"MatrixNum\":1,\"MatrixInfo\":{}}", ""},
        {"not JSON", "{\"MatrixNum\":1,", ""},
        {"a JSON array", "[1,2]", ""},
    };
    for (const Case& c : cases) {
        // Record 9 is in the table before each case, so a list without "data" proves that the
        // reply emptied the table; even a text that is no JSON does so, rather than being ignored.
        Load(Reply(1, {WallRecord(9, "before", 0, {})}));
        Load(c.reply);
        const std::string head = "{\"action\":\"GetMatrixInfoList\",\"code\":0,";
        // An empty table leaves the "data" member out altogether instead of giving an empty array.
        const std::string want =
            head + (c.list.empty() ? std::string() : "\"data\":" + c.list + ",") + "\"ocxID\":\"\"}\n";
        EXPECT_EQ(List(), want) << c.what;
    }
}

TEST_F(MatrixInfo, SplitTextsTakeTheLastEntryAndChannelsGatherEvery) {
    // The split and channel texts come from the last entry read, s3, while a screen is searched in
    // the channels of all three: screen 1 is found in the first entry, screen 2 in the second.
    Load(Reply(1, {WallRecord(6, "wall", 3,
                              {Split("s1", ChnXml(1, 11)), Split("s2", ChnXml(2, 12)), Split("s3", "")})}));
    EXPECT_EQ(SplitOf(6), "1 s3");
    EXPECT_EQ(ChnOf(6), "0 ") << "the last entry's empty channel text";
    EXPECT_EQ(ScreenOf(6, 1), "1 wall 11");
    EXPECT_EQ(ScreenOf(6, 2), "1 wall 12");
    EXPECT_EQ(ScreenOf(6, 3), "0 wall -1") << "the name is set when the wall is known";

    // SplitScreenNum bounds the entries read, and never reaches past the array.
    Load(Reply(1, {WallRecord(6, "wall", 1, {Split("s1", ChnXml(1, 11)), Split("s2", ChnXml(2, 12))})}));
    EXPECT_EQ(SplitOf(6), "1 s1");
    EXPECT_EQ(ScreenOf(6, 2), "0 wall -1");
    Load(Reply(1, {WallRecord(6, "wall", 5, {Split("s1", ChnXml(1, 11))})}));
    EXPECT_EQ(SplitOf(6), "1 s1") << "no empty entries read beyond the array";
    EXPECT_EQ(ChnOf(6).substr(0, 2), "1 ");
    // With a count of zero or less the wall is still known, so the split lookup succeeds with an
    // empty text and the screen lookup still sets the name.
    for (int num : {0, -2}) {
        Load(Reply(1, {WallRecord(6, "wall", num, {Split("s1", ChnXml(1, 11))})}));
        EXPECT_EQ(SplitOf(6), "1 ") << num;
        EXPECT_EQ(ScreenOf(6, 1), "0 wall -1") << num;
    }
}

TEST_F(MatrixInfo, LookupsByIdRules) {
    EXPECT_EQ(SplitOf(5), "0 ") << "an empty table empties the text";
    EXPECT_EQ(ChnOf(0), "0 ");
    EXPECT_EQ(ScreenOf(5, 1), "0 unset -1");

    // A record with id 0 is really in the table, with a channel for screen 1, so the refusals of
    // id 0 below come from the id rule and not from a missing record.
    Load(Reply(2, {WallRecord(0, "zero", 1, {Split("s0", ChnXml(1, 10))}),
                   WallRecord(5, "five", 1, {Split("s5", "")})}));
    EXPECT_EQ(SplitOf(0), "0 unset") << "id 0 is not looked up, the text left alone";
    EXPECT_EQ(SplitOf(-1), "0 unset");
    EXPECT_EQ(SplitOf(5), "1 s5");
    EXPECT_EQ(SplitOf(7), "0 ");
    EXPECT_EQ(ChnOf(0).substr(0, 2), "1 ") << "the channel text of a record with id 0";
    // The result follows the channel text, not the record: wall 5 exists and its split lookup
    // gives 1, but its channel text is empty.
    EXPECT_EQ(ChnOf(5), "0 ");
    EXPECT_EQ(ChnOf(-1), "0 ");
    EXPECT_EQ(ScreenOf(0, 1), "0 unset -1");
    // Screen 0 is turned down before the wall is looked up: the name stays "unset" although wall 5
    // is known.
    EXPECT_EQ(ScreenOf(5, 0), "0 unset -1");
    EXPECT_EQ(ScreenOf(7, 1), "0 unset -1");
}

TEST_F(MatrixInfo, NamesAreCutTo127BytesOnACharacterBoundary) {
    // "屏" is two bytes in GBK: 64 of them would end in the middle of the 64th.
    std::string wide;
    // 64 characters make 128 bytes. A plain cut at 127 would keep half of the last one, so 63
    // whole characters, 126 bytes, are expected.
    for (int i = 0; i < 64; ++i) wide += mdtest::Gbk("屏");
    const std::string ascii(200, 'n');
    Json::Value reply;
    reply["MatrixNum"] = 3;
    const std::string names[] = {wide, ascii, std::string(127, 'x')};
    for (int i = 0; i < 3; ++i) {
        reply["MatrixInfo"][i]["MatrixID"] = i + 1;
        reply["MatrixInfo"][i]["Name"] = names[i];
    }
    Load(WriteJsonText(reply));
    std::string name;
    MatrixWndBinding entry;
    // These records have no screens, so the result is of no interest; the call serves to read the
    // stored name, which is set once the wall is found.
    mgr->GetScreenChnCfg(1, 1, name, entry);
    EXPECT_EQ(name, wide.substr(0, 126));
    mgr->GetScreenChnCfg(2, 1, name, entry);
    EXPECT_EQ(name, ascii.substr(0, 127));
    mgr->GetScreenChnCfg(3, 1, name, entry);
    EXPECT_EQ(name, names[2]);
}

TEST_F(MatrixInfo, TheHostListAndTheOcxId) {
    EXPECT_EQ(mgr->GetMatrixInfoList(nullptr, nullptr), -1);
    struct Case {
        const char* json;
        const char* ocxId;
    } cases[] = {
        {"{\"ocxID\":\"ocx-7\"}", "ocx-7"},
        {"{\"ocxID\":", "ocx-7"},
        {"{\"other\":1}", "ocx-7"},
        {"{\"ocxID\":12}", "ocx-7"},
        {"[\"ocxID\"]", "ocx-7"},
        {nullptr, "ocx-7"},
        {"{\"ocxID\":\"ocx-8\",\"more\":[]}", "ocx-8"},
    };
    // The cases build on each other: the first sets ocx-7, the next five are unusable and must
    // keep it, and the last replaces it. The result is 0 even for the unusable ones.
    for (const Case& c : cases) {
        EXPECT_EQ(mgr->SetOcxParam(c.json), 0);
        EXPECT_EQ(mgr->GetOcxID(), c.ocxId) << (c.json ? c.json : "null");
    }
    EXPECT_EQ(List(), "{\"action\":\"GetMatrixInfoList\",\"code\":0,\"ocxID\":\"ocx-8\"}\n");
}

TEST_F(MatrixInfo, TheLoaderReplacesTheTableOnAReplyOnly) {
    int login = 0;
    CVideoSDKMgt::GetInstance()->SetLoginHandle(&login);
    Load(Reply(1, {WallRecord(9, "old", 0, {})}));
    vmsfake::SetReplies("GetMatrixInfo", {Reply(1, {WallRecord(4, "new", 0, {})})});
    // The queued result is used up by the first request, which fails; the second one gets the
    // reply with wall 4.
    vmsfake::QueueResult("GetMatrixInfo", 10006);
    mgr->GetMatrixInfo();
    EXPECT_EQ(SplitOf(9), "1 ") << "a failed request keeps the table";

    mgr->StartGetMatrixInfo();
    // StartGetMatrixInfo loads on another thread, so the new table has to be waited for, whereas
    // GetMatrixInfo above had finished when it returned.
    EXPECT_TRUE(Eventually([&] { return SplitOf(4) == "1 "; }));
    EXPECT_EQ(SplitOf(9), "0 ");
    const auto calls = vmsfake::CallsOf("GetMatrixInfo");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].login, &login);

    CVideoSDKMgt::GetInstance()->SetLoginHandle(nullptr);
    mgr->GetMatrixInfo();
    EXPECT_EQ(vmsfake::CallsOf("GetMatrixInfo").size(), 2u) << "no request without a login";
    EXPECT_EQ(SplitOf(4), "1 ");
}

TEST_F(MatrixInfo, LoadsRacingLookups) {
    int login = 0;
    CVideoSDKMgt::GetInstance()->SetLoginHandle(&login);
    vmsfake::SetReplies(
        "GetMatrixInfo",
        {Reply(2, {WallRecord(6, "wall", 1, {Split("s", ChnXml(1, 11))}), WallRecord(7, "other", 0, {})})});
    std::atomic<bool> done{false};
    // The reader checks no results, as a lookup may fall before the first load; it only keeps all
    // four lookups running while the table is being replaced.
    std::thread reader([&] {
        while (!done) {
            std::string text, name;
            MatrixWndBinding entry;
            mgr->GetSplitScreenCfg(6, text);
            mgr->GetChnCfg(6, text);
            mgr->GetScreenChnCfg(6, 1, name, entry);
            HostLog log;
            mgr->GetMatrixInfoList(&HostLog::Callback, &log);
        }
    });
    for (int i = 0; i < 50; ++i) mgr->StartGetMatrixInfo();
    // The last start returns before its load has ended, so its request is waited for here.
    Eventually([] { return vmsfake::CallsOf("GetMatrixInfo").size() >= 50; });
    // The flag must be set before the join, as the reader loops until it sees it.
    done = true;
    reader.join();
    // Every start joined the load before it; each made one request.
    EXPECT_EQ(vmsfake::CallsOf("GetMatrixInfo").size(), 50u);
    // All loads bring the same reply, so the answer does not depend on which of them filled the
    // table last.
    EXPECT_EQ(ScreenOf(6, 1), "1 wall 11");
}

}  // namespace
