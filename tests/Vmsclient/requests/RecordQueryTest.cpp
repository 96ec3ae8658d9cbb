// Recording file and time queries and playback URLs, with the test answering as the BMS.
#include "LiveTestSupport.h"
#include "ROZediv_SDK.h"
#include "records/DBStorage.h"
#include "sessions/QueryRecordInfoSession.h"
#include "zv_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <sstream>
#include <vector>

namespace {

using namespace livetest;

// Checks the recording queries and the playback URL export, from the request through to what the
// caller receives. FileQuery and TimeQuery supply valid parameters that tests then alter, and
// RecordEntry and QueryReply build matching replies, with ways to leave out a key or misstate a
// count. KeepFile and KeepSpan copy delivered records into the vector behind the user pointer.
// Queries go out as 721 and are answered by 722, URLs as 723 and 724. The last test differs: it
// uses the local database, with no valid login and no reply.
class RecordQuery : public LoginFixture {};

// The times are parameters so that a test can pass a bad text. They are copied without a length
// check, so they have to fit their fields. Fields not set here stay zero.
RecordFileQueryParam FileQuery(const char* start = "2017-01-13 08:00:00",
                               const char* end = "2017-01-13 09:00:00") {
    RecordFileQueryParam q{};
    q.iDstPlatformID = 3;
    q.iStorageType = 1;
    q.iRelevantReason = 4;
    strcpy(q.szStartTime, start);
    strcpy(q.szEndTime, end);
    q.iLocked = 2;
    q.iSortWay = 1;
    // The start row and the wanted count differ from each other and from the other values, so
    // swapped fields would show in the request.
    q.iStartRowIndex = 21;
    q.iWantedRcdNum = 10;
    return q;
}

// The time query is given no sort way and no row range. The request still has those keys, filled
// with 0, -1 and -1.
RecordTimeQueryParam TimeQuery() {
    RecordTimeQueryParam q{};
    q.iDstPlatformID = 3;
    q.iStorageType = 1;
    q.iRelevantReason = 4;
    strcpy(q.szStartTime, "2017-01-13 08:00:00");
    strcpy(q.szEndTime, "2017-01-13 09:00:00");
    q.iLocked = 2;
    return q;
}

// Writes the time object used both in expected requests and in replies. The numbers are not
// padded: 8 o'clock is written as 8.
std::string Time(int y, int mo, int d, int h, int mi, int s, int ms) {
    std::ostringstream o;
    o << "{\"iYear\":" << y << ",\"iMonth\":" << mo << ",\"iDay\":" << d << ",\"iHour\":" << h
      << ",\"iMinute\":" << mi << ",\"iSecond\":" << s << ",\"iMilliSecond\":" << ms << "}";
    return o.str();
}

// These two must match the default texts in FileQuery and the times in TimeQuery, since the
// expected requests are built from them.
const std::string kStartObj = Time(2017, 1, 13, 8, 0, 0, 0);
const std::string kEndObj = Time(2017, 1, 13, 9, 0, 0, 0);

// drop leaves one key out, to test replies with incomplete elements. Storage type and lock state
// are parameters because the two queries treat them differently.
std::string RecordEntry(int row, int storage, int locked, const std::string& name = "a.qrf",
                        const char* drop = nullptr) {
    // Some values are large on purpose. 65540 is 65536 + 4, and the file query is expected to
    // deliver 4; 4000000000 is above the signed 32-bit maximum of 2147483647. The four times are
    // repeated in the script input of TimeTextsMatchPythonsTimeModule and must change together
    // with it.
    const std::pair<const char*, std::string> items[] = {
        {"iRowIndex", std::to_string(row)},
        {"iPlatformID", "3"},
        {"iDevID", "25"},
        {"iChnID", "4"},
        {"iStorageType", std::to_string(storage)},
        {"iMediaType", "0"},
        {"iRelevantReason", "65540"},
        {"iLocked", std::to_string(locked)},
        {"uiRcdFileSize", "4000000000"},
        {"strRcdFilename", "\"" + name + "\""},
        {"stRcdStartTime", Time(2017, 1, 13, 8, 5, 9, 7)},
        {"stRcdEndTime", Time(2017, 1, 13, 8, 35, 0, 250)},
        {"stLockStartTime", Time(2016, 12, 31, 23, 59, 59, 0)},
        {"stLockEndTime", Time(2017, 2, 1, 0, 0, 0, 0)},
    };
    std::string e;
    // The first item kept opens the brace and later ones add a comma, so the object stays valid
    // even if the first key is dropped.
    for (const auto& [key, value] : items)
        if (!drop || strcmp(drop, key) != 0)
            e += std::string(e.empty() ? "{" : ",") + "\"" + key + "\":" + value;
    return e + "}";
}

// num, the number of entries and totals are independent, so a reply can contradict itself.
std::string QueryReply(int num, const std::vector<std::string>& entries, int totals = 3) {
    std::string list;
    for (const std::string& e : entries) list += (list.empty() ? "" : ",") + e;
    return "{\"iOperResult\":0,\"iVersion\":1,\"iTotals\":" + std::to_string(totals) +
           ",\"iRcdNum\":" + std::to_string(num) + ",\"stRcdContent\":[" + list + "]}";
}

// Copies the node as well as the file, so the test can check which node the caller is told about.
void KeepFile(const NodeRecord* node, const RecordFileInfo* info, void* user) {
    auto* v = static_cast<std::vector<std::pair<NodeRecord, RecordFileInfo>>*>(user);
    v->push_back({*node, *info});
}
void KeepSpan(const NodeRecord*, const RecordTimeInfo* info, void* user) {
    static_cast<std::vector<RecordTimeInfo>*>(user)->push_back(*info);
}

TEST_F(RecordQuery, FileQueryRequestFollowsTheNodeType) {
    struct Case {
        const char* what;
        NodeRecord node;
        const char* nodePart;  // "iNodeID" and "iChnID" as sent
    };
    // The node type decides which id is sent: for a domain the node's second value, 9, with
    // channel 0; for a device 25 with channel -1; for a channel 25 with its own 4.
    const Case cases[] = {
        {"domain", {3, 9, 25, 4, 99}, "\"iNodeID\":9,\"iChnID\":0,\"iNodeType\":99"},
        {"device", {3, 9, 25, 4, 100}, "\"iNodeID\":25,\"iChnID\":-1,\"iNodeType\":100"},
        {"channel", {3, 9, 25, 4, 101}, "\"iNodeID\":25,\"iChnID\":4,\"iNodeType\":101"},
    };
    for (const Case& c : cases) {
        std::string req;
        // A null callback together with a null user is accepted here, unlike the preset and cruise
        // queries, which insist on a user pointer.
        EXPECT_EQ(
            Run([&] { return ROZediv_SDK_RecordFileQuery(handle(), c.node, FileQuery(), nullptr, nullptr); },
                722, QueryReply(0, {}), &req),
            0)
            << c.what;
        EXPECT_EQ(MessageOf(req),
                  std::string("{\"iPlatformID\":3,") + c.nodePart +
                      ",\"iStorageType\":1,\"iMediaType\":0,\"iRelevantReason\":4,\"stRcdStartTime\":" +
                      kStartObj + ",\"stRcdEndTime\":" + kEndObj +
                      ",\"iLocked\":2,\"iSortWay\":1,\"iStartRowIndex\":21,\"iWantedRcdNum\":10}")
            << c.what;
        EXPECT_EQ(TopNumber(req, "CommandID"), 721);
        EXPECT_EQ(TopNumber(req, "DstPlatformID"), 3);
        // The request goes to device 25 even when a domain is queried, and a domain node with
        // device 0 is refused in BadQueriesSendNothing.
        EXPECT_EQ(TopNumber(req, "DstID"), 25);
    }
    std::string req;
    ASSERT_EQ(Run([&] { return ROZediv_SDK_RecordTimeQuery(handle(), kCam, TimeQuery(), nullptr, nullptr); },
                  722, QueryReply(0, {}), &req),
              0);
    EXPECT_EQ(MessageOf(req),
              "{\"iPlatformID\":3,\"iNodeID\":25,\"iChnID\":4,\"iNodeType\":101,\"iStorageType\":1,"
              "\"iMediaType\":0,\"iRelevantReason\":4,\"stRcdStartTime\":" +
                  kStartObj + ",\"stRcdEndTime\":" + kEndObj +
                  ",\"iLocked\":2,\"iSortWay\":0,\"iStartRowIndex\":-1,\"iWantedRcdNum\":-1}");
}

TEST_F(RecordQuery, BadQueriesSendNothing) {
    RecordFileQueryParam unterminated = FileQuery();
    // Fills the field to its last byte, so no terminator is left and the text cannot be a valid
    // time.
    memset(unterminated.szEndTime, '1', sizeof unterminated.szEndTime);
    struct Case {
        const char* what;
        int got, want;
    };
    // The time query takes channel nodes only, so type 100 is refused there although the file
    // query accepts it. The calls run while the table is built and get no reply.
    const Case cases[] = {
        {"domain, device 0",
         ROZediv_SDK_RecordFileQuery(handle(), {3, 9, 0, 4, 99}, FileQuery(), nullptr, nullptr), 10013},
        {"channel 0",
         ROZediv_SDK_RecordFileQuery(handle(), {3, 9, 25, 0, 101}, FileQuery(), nullptr, nullptr), 10013},
        {"node type 102",
         ROZediv_SDK_RecordFileQuery(handle(), {3, 9, 25, 4, 102}, FileQuery(), nullptr, nullptr), 10013},
        {"bad start", ROZediv_SDK_RecordFileQuery(handle(), kCam, FileQuery("yesterday"), nullptr, nullptr),
         10013},
        {"unterminated end", ROZediv_SDK_RecordFileQuery(handle(), kCam, unterminated, nullptr, nullptr),
         10013},
        {"unknown login",
         ROZediv_SDK_RecordFileQuery(reinterpret_cast<void*>(0x3), kCam, FileQuery(), nullptr, nullptr),
         10012},
        {"time, device node",
         ROZediv_SDK_RecordTimeQuery(handle(), {3, 9, 25, 4, 100}, TimeQuery(), nullptr, nullptr), 10013},
        {"time, channel 0",
         ROZediv_SDK_RecordTimeQuery(handle(), {3, 9, 25, 0, 101}, TimeQuery(), nullptr, nullptr), 10013},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
    EXPECT_TRUE(m_link.Pop(50).empty());
}

TEST_F(RecordQuery, FileRepliesAreDeliveredWithinTheirElements) {
    struct Case {
        const char* what;
        int cmd;
        std::string message;
        int result;
        std::vector<int> lockStates;  // per delivered file
    };
    // Lock states 0 and 1 are delivered as 1 and 2, while 5 passes unchanged. A count above the
    // array delivers what is there, and a negative one delivers nothing and still succeeds. A
    // missing stRcdContent is an error even when iRcdNum is 0.
    const Case cases[] = {
        {"lock states",
         722,
         QueryReply(3, {RecordEntry(1, 1, 0), RecordEntry(2, 1, 1), RecordEntry(70000, 65538, 5)}),
         0,
         {1, 2, 5}},
        {"count above the array",
         722,
         QueryReply(9, {RecordEntry(1, 1, 0), RecordEntry(2, 1, 1)}),
         0,
         {1, 2}},
        {"count below the array", 722, QueryReply(1, {RecordEntry(1, 1, 0), RecordEntry(2, 1, 1)}), 0, {1}},
        {"count negative", 722, QueryReply(-4, {RecordEntry(1, 1, 0)}), 0, {}},
        {"no files", 722, QueryReply(0, {}), 0, {}},
        {"element without iLocked", 722, QueryReply(1, {RecordEntry(1, 1, 0, "a", "iLocked")}), 10006, {}},
        {"element without a time",
         722,
         QueryReply(1, {RecordEntry(1, 1, 0, "a", "stLockEndTime")}),
         10006,
         {}},
        {"no iRcdNum",
         722,
         "{\"iOperResult\":0,\"iVersion\":1,\"iTotals\":1,\"stRcdContent\":[]}",
         10006,
         {}},
        {"no content", 722, "{\"iOperResult\":0,\"iVersion\":1,\"iTotals\":1,\"iRcdNum\":0}", 10006, {}},
        {"platform code", 722, "{\"iOperResult\":31}", 31, {}},
        {"other CommandID", 724, QueryReply(1, {RecordEntry(1, 1, 0)}), 10015, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<NodeRecord, RecordFileInfo>> got;
        EXPECT_EQ(
            Run([&] { return ROZediv_SDK_RecordFileQuery(handle(), kCam, FileQuery(), &KeepFile, &got); },
                c.cmd, c.message),
            c.result)
            << c.what;
        // Stops on a mismatch, because the loop below uses got's size to index lockStates.
        ASSERT_EQ(got.size(), c.lockStates.size()) << c.what;
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_EQ(got[i].second.iLockState, c.lockStates[i]) << c.what;
    }
    // The table compares lock states only; this single file checks the remaining fields.
    std::vector<std::pair<NodeRecord, RecordFileInfo>> got;
    ASSERT_EQ(Run([&] { return ROZediv_SDK_RecordFileQuery(handle(), kCam, FileQuery(), &KeepFile, &got); },
                  722, QueryReply(1, {RecordEntry(70000, 65538, 0, std::string(200, 'n'))}, 3)),
              0);
    ASSERT_EQ(got.size(), 1u);
    const RecordFileInfo& f = got[0].second;
    // The callback gets the node the caller asked for.
    EXPECT_EQ(memcmp(&got[0].first, &kCam, sizeof kCam), 0);
    // 70000 does not fit in 16 bits, so the row index must not be cut the way the storage type is.
    EXPECT_EQ(f.iRowIndex, 70000);
    // The total comes from the reply and is not the number of files delivered, which is 1.
    EXPECT_EQ(f.iTotals, 3);
    // The reply says 65538, which is 65536 + 2; only the low 16 bits are kept.
    EXPECT_EQ(f.iStorageType, 2);
    EXPECT_EQ(f.iRelevantReason, 4);
    EXPECT_EQ(f.uiFileSize, 4000000000u);
    EXPECT_EQ(std::string(f.szFileName), std::string(127, 'n'));
    // A null callback runs the request and delivers nothing.
    EXPECT_EQ(Run([&] { return ROZediv_SDK_RecordFileQuery(handle(), kCam, FileQuery(), nullptr, &got); },
                  722, QueryReply(1, {RecordEntry(1, 1, 0)})),
              0);
}

TEST_F(RecordQuery, TimeTextsMatchPythonsTimeModule) {
    std::vector<RecordTimeInfo> spans;
    ASSERT_EQ(Run([&] { return ROZediv_SDK_RecordTimeQuery(handle(), kCam, TimeQuery(), &KeepSpan, &spans); },
                  722, QueryReply(2, {RecordEntry(1, 1, 0), RecordEntry(2, 7, 5)})),
              0);
    ASSERT_EQ(spans.size(), 2u);
    // The file query would deliver 1 for this same 0.
    EXPECT_EQ(spans[0].iLocked, 0);  // handed on unchanged
    EXPECT_EQ(spans[1].iLocked, 5);
    EXPECT_EQ(spans[1].iStorageType, 7);
    // Lets a Python script work out the expected texts from the times RecordEntry writes. The
    // order of the input lines matters, as the answers are read back by position: four formatted
    // times, then one parsed time.
    auto ref = zvtest::RunProcess(
        {zvtest::Python(), zvtest::SourceDir() + "/tests/Vmsclient/requests/record_times.py"},
        "fmt 2017 1 13 8 5 9 7\nfmt 2017 1 13 8 35 0 250\nfmt 2016 12 31 23 59 59 0\n"
        "fmt 2017 2 1 0 0 0 0\nparse 2017-01-13 08:00:00\n");
    std::istringstream lines(ref.out);
    std::string want[5];
    for (std::string& w : want) std::getline(lines, w);
    // Pins the script's own output to a literal. The 7 milliseconds appear as 07 after a colon.
    EXPECT_EQ(want[0], "2017-01-13 08:05:09:07");
    EXPECT_EQ(spans[0].szStartTime, want[0]);
    EXPECT_EQ(spans[0].szEndTime, want[1]);
    EXPECT_EQ(spans[0].szLockStartTime, want[2]);
    EXPECT_EQ(spans[0].szLockEndTime, want[3]);
    // The request's start object holds what strptime reads from the same text.
    int y, mo, d, h, mi, s;
    // Reads the parsed time back as six numbers; if any is missing the test ends before they are
    // used.
    ASSERT_EQ(sscanf(want[4].c_str(), "%d %d %d %d %d %d", &y, &mo, &d, &h, &mi, &s), 6);
    EXPECT_EQ(kStartObj, Time(y, mo, d, h, mi, s, 0));
}

TEST_F(RecordQuery, UrlKindsAndTheCallersBuffer) {
    RecordURLParam p{};
    p.iDstPlatformID = 3;
    p.iStorageType = 1;
    p.iRelevantReason = 4;
    strcpy(p.szFileName, "/vod/a.qrf");
    strcpy(p.szStartTime, "2017-01-13 08:00:00");
    strcpy(p.szPlayTime, "2017-01-13 08:10:00");
    strcpy(p.szEndTime, "2017-01-13 09:00:00");
    // The three times in the order start, play, end, joined by commas. This takes the place of the
    // file name for the kinds that ask by time.
    const std::string span = "2017-01-13 08:00:00,2017-01-13 08:10:00,2017-01-13 09:00:00";
    struct Case {
        int kind;
        int operType;  // -1: refused without a request
        std::string name;
    };
    // The kinds do not map to operations in order: 1 and 5 become 0, 2 and 6 become 2, 3 becomes 1
    // and 4 becomes 3. Odd kinds send the file name, even ones the time span. Kinds 0 and 7 are
    // outside the range.
    const Case cases[] = {{1, 0, "/vod/a.qrf"}, {2, 2, span}, {3, 1, "/vod/a.qrf"}, {4, 3, span},
                          {5, 0, "/vod/a.qrf"}, {6, 2, span}, {7, -1, ""},          {0, -1, ""}};
    const std::string url = "rtsp://127.0.0.1:554/vod/1";
    for (const Case& c : cases) {
        p.iRequestType = c.kind;
        char buffer[64];
        // len goes in as the size of the buffer. It is set again for each kind and has to be
        // unchanged after a success.
        int len = sizeof buffer;
        if (c.operType < 0) {
            EXPECT_EQ(ROZediv_SDK_GetRecordURLByBMS(handle(), kCam, p, buffer, &len), 10013) << c.kind;
            EXPECT_TRUE(m_link.Pop(50).empty());
            continue;
        }
        std::string req;
        ASSERT_EQ(Run([&] { return ROZediv_SDK_GetRecordURLByBMS(handle(), kCam, p, buffer, &len); }, 724,
                      "{\"iOperResult\":0,\"strRecFileURI\":\"" + url + "\"}", &req),
                  0)
            << c.kind;
        EXPECT_EQ(std::string(buffer), url);
        EXPECT_EQ(len, 64);
        EXPECT_EQ(MessageOf(req), "{\"iOperType\":" + std::to_string(c.operType) +
                                      ",\"iVersion\":0,\"strRcdFilename\":\"" + c.name +
                                      "\",\"iPlatformID\":3,\"iDevID\":25,\"iChnID\":4,\"iStorageType\":1,"
                                      "\"iRelevantReason\":4}")
            << c.kind;
        EXPECT_EQ(TopNumber(req, "CommandID"), 723);
    }
    // The buffer: exactly the URL and its terminator fits; one byte less is refused untouched.
    p.iRequestType = 1;
    char buffer[64];
    memset(buffer, '#', sizeof buffer);
    // The URL has 26 characters, so 26 bytes leave no room for the terminator. The refused call
    // sets len to 27, and the next call passes that value straight back and succeeds.
    int len = int(url.size());
    const std::string reply = "{\"iOperResult\":0,\"strRecFileURI\":\"" + url + "\"}";
    EXPECT_EQ(Run([&] { return ROZediv_SDK_GetRecordURLByBMS(handle(), kCam, p, buffer, &len); }, 724, reply),
              10037);
    EXPECT_EQ(len, int(url.size()) + 1);
    // The fill character shows that not even part of the URL was written.
    EXPECT_EQ(buffer[0], '#');
    EXPECT_EQ(Run([&] { return ROZediv_SDK_GetRecordURLByBMS(handle(), kCam, p, buffer, &len); }, 724, reply),
              0);
    EXPECT_EQ(std::string(buffer), url);
    // Texts that fill their fields are taken up to the field's end.
    memset(p.szFileName, 'f', sizeof p.szFileName);
    std::string req;
    EXPECT_EQ(
        Run([&] { return ROZediv_SDK_GetRecordURLByBMS(handle(), kCam, p, buffer, &len); }, 724, reply, &req),
        0);
    // The quotes on both sides make this an exact length check: 511 characters, no more and no
    // fewer. The name is in the request because the kind is still 1.
    EXPECT_NE(MessageOf(req).find("\"strRcdFilename\":\"" + std::string(511, 'f') + "\""), std::string::npos);
    // Failures.
    struct Fail {
        const char* what;
        int cmd;
        std::string message;
        int result;
    };
    // The last row sends a valid URL reply under 722, the query's CommandID, and is refused for
    // that alone.
    const Fail fails[] = {
        {"no URI", 724, "{\"iOperResult\":0}", 10006},
        {"platform code", 724, "{\"iOperResult\":51}", 51},
        {"other CommandID", 722, reply, 10015},
    };
    for (const Fail& f : fails)
        EXPECT_EQ(Run([&] { return ROZediv_SDK_GetRecordURLByBMS(handle(), kCam, p, buffer, &len); }, f.cmd,
                      f.message),
                  f.result)
            << f.what;
    EXPECT_EQ(ROZediv_SDK_GetRecordURLByBMS(handle(), {3, 9, 0, 4, 101}, p, buffer, &len), 10013);
    // Without len the export cannot know the size of the buffer, so it refuses before sending.
    EXPECT_EQ(ROZediv_SDK_GetRecordURLByBMS(handle(), kCam, p, buffer, nullptr), 10013);
}

TEST_F(RecordQuery, LocalStorageIsServedFromTheIndexWithoutALogin) {
    VMSCLIENT::CDBStorage* db = VMSCLIENT::GetDBStorage();
    // The test needs a real database, so it is skipped rather than failed where none is open.
    if (!db->IsOpen()) GTEST_SKIP() << "local database not open";
    // Gives a platform id from 700000 to 799999 that depends on the process, so parallel runs
    // seldom meet each other's rows. Process 123456 gets 723456.
    const int platform = 700000 + int(getpid() % 100000);
    const std::string path = "/rec/" + std::to_string(platform) + ".qrf";
    DownloadRecord rec{};
    rec.iPlatformID = platform;
    rec.iDeviceID = 25;
    rec.iChannelID = 4;
    strcpy(rec.szLocalPath, path.c_str());
    // Lies five minutes into the queried hour, which is what makes the record match.
    strcpy(rec.szStartTime, "2017-01-13 08:05:00");
    rec.iRecordType = 1;
    int64_t row = 0;
    ASSERT_EQ(db->InsertLocalRecord("", &row, rec), 0);
    RecordFileQueryParam q = FileQuery();
    // Storage type 2 selects the local index. The start row goes back to 1, since there is one
    // record to find and the helper asks from row 21.
    q.iStorageType = 2;
    q.iRelevantReason = 0;
    q.iStartRowIndex = 1;
    std::vector<std::pair<NodeRecord, RecordFileInfo>> got;
    const NodeRecord node{platform, 0, 25, 4, 101};
    // The same handle gives 10012 for storage type 1, so a result of 0 shows that the login is not
    // consulted for local records.
    int rc = ROZediv_SDK_RecordFileQuery(reinterpret_cast<void*>(0x3), node, q, &KeepFile, &got);
    // The same query moved back a year, to a span without records.
    RecordFileQueryParam before = q;
    strcpy(before.szStartTime, "2016-01-13 08:00:00");
    strcpy(before.szEndTime, "2016-01-13 09:00:00");
    std::vector<std::pair<NodeRecord, RecordFileInfo>> none;
    const int rcNone =
        ROZediv_SDK_RecordFileQuery(reinterpret_cast<void*>(0x3), node, before, &KeepFile, &none);
    // Removes the row before anything is checked, so that a failing assertion below cannot leave
    // it in the database.
    db->DeleteRecordRow(path.c_str());
    EXPECT_EQ(rc, 0);
    // An empty local result is an error code, whereas the BMS query returns 0 for a reply without
    // files.
    EXPECT_EQ(rcNone, 10016);  // nothing in that span
    EXPECT_TRUE(none.empty());
    EXPECT_TRUE(m_link.Pop(50).empty());
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].second.iStorageType, 2);
    EXPECT_EQ(std::string(got[0].second.szFileName), path);
    // The total counts the one matching record.
    EXPECT_EQ(got[0].second.iTotals, 1);
    EXPECT_EQ(got[0].first.iNodeType, 101);
}

}  // namespace
