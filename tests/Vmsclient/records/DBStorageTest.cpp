// The local database against the sqlite3 shell: schema, version change, paging, domain queries.
#include "DBStorage.h"
#include "RecordsTestSupport.h"
#include "SdkLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using VMSCLIENT::CDBStorage;
using VMSCLIENT::LocalRecordFileInfo;

namespace {

// Each test runs CDBStorage on a database file in its own temporary folder and checks it from two
// sides: through the storage's own queries, whose rows a callback gathers into a vector, and
// through the sqlite3 shell, which reads the same file mostly while the storage still has it open.
// SetUp only prepares the environment and the path; a test opens the database itself, so calls
// before Open can be tested too. Tests that need the shell skip themselves when it is missing.
// Members are destroyed in reverse order, so db goes before the folder that holds its file.
class DbTest : public ::testing::Test {
protected:
    void SetUp() override {
        rectest::OpenTestLog();
        // Open takes no path, so this variable has to be set before it; the shell checks read
        // `path` and only work if both name the same file.
        setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
        path = dir.File("ZV_PlatSDK.db");
    }
    // A test may have closed the storage already, as PictureSettingsRoundTrip does, so this can be
    // a second Close and its result is not checked.
    void TearDown() override { db.Close(); }

    // The record is zeroed first and strncpy stops one byte short of each buffer, so both strings
    // stay terminated and an overlong one is cut.
    static DownloadRecord Record(int plat, int dev, int chan, const std::string& file,
                                 const std::string& start, int type = -1) {
        DownloadRecord r{};
        r.iPlatformID = plat;
        r.iDeviceID = dev;
        r.iChannelID = chan;
        strncpy(r.szLocalPath, file.c_str(), sizeof r.szLocalPath - 1);
        strncpy(r.szStartTime, start.c_str(), sizeof r.szStartTime - 1);
        r.iRecordType = type;
        r.iRecordFromType = 2;
        return r;
    }

    // Holds copies of both structs, so the rows can be examined after the query has returned.
    struct Got {
        NodeRecord node;
        LocalRecordFileInfo info;
    };
    // Static, so that it can be passed as a plain function pointer; the vector to fill travels
    // through `user`.
    static void Collect(const NodeRecord* node, const LocalRecordFileInfo* info, void* user) {
        static_cast<std::vector<Got>*>(user)->push_back({*node, *info});
    }

    zvtest::TempDir dir;
    std::string path;
    CDBStorage db;
};

TEST_F(DbTest, FreshFileHasTheFourTablesAndOneVersionRow) {
    if (!zvtest::HaveProgram("sqlite3")) GTEST_SKIP() << "sqlite3 shell missing";
    ASSERT_EQ(db.Open(), 0);
    EXPECT_EQ(db.Open(), 0);  // already open
    // The text is compared exactly: a changed column type, table order or even a space fails here.
    EXPECT_EQ(
        rectest::Sqlite(path, ".schema"),
        "CREATE TABLE ZVLocalRecordFileIndex(nPlatID int, nDomainID int, nDeviceID int, nChannelID int, "
        "szFileName varchar(260), szStartTime datetime, szEndTime datetime, uiFileSize INTEGER, "
        "nMediaType int, nRecordType int, nRecordFromType int);\n"
        "CREATE TABLE ZVPictureQualityControl(nUserName varchar(16), nPlatID int, nDomainID int, "
        "nDeviceID int, nChannelID int, parameter varchar(32), szTime datetime);\n"
        "CREATE TABLE ZVDBVersion(szDBVersion varchar(16), szTime datetime);\n"
        "CREATE TABLE ZVDevDomainMap(nPlatID int, nDomainID int, nDeviceID int);\n");
    // The length 19 is that of a time written like 2024-03-05 09:07:02.
    EXPECT_EQ(rectest::Sqlite(path, "SELECT szDBVersion, length(szTime) FROM ZVDBVersion;"),
              "20120828100300|19\n");
    // Row changes go to a write-ahead log, which other processes read as well.
    EXPECT_EQ(rectest::Sqlite(path, "PRAGMA journal_mode;"), "wal\n");
    // A second start finds everything in place and changes nothing.
    ASSERT_EQ(db.Close(), 0);
    ASSERT_EQ(db.Open(), 0);
    EXPECT_EQ(rectest::Sqlite(path, "SELECT COUNT(*) FROM ZVDBVersion;"), "1\n");
}

TEST_F(DbTest, AnotherVersionDropsTheRecordingRowsKeepsColoursAndLogsTheOrphans) {
    if (!zvtest::HaveProgram("sqlite3")) GTEST_SKIP() << "sqlite3 shell missing";
    ASSERT_EQ(db.Open(), 0);
    int64_t row = 0;
    ASSERT_EQ(db.InsertLocalRecord("", &row, Record(1, 7, 1, "/rec/orphan-4711.qrf", "2024-03-05 09:07:02")),
              0);
    ASSERT_EQ(db.InsertPictureQuality("admin", 1, 2, 7, 1, "50,50,50,50"), 0);
    ASSERT_EQ(db.Close(), 0);
    // The row is changed while the storage is closed, so the next Open is the one that meets a
    // foreign version and has to act on it.
    rectest::Sqlite(path, "UPDATE ZVDBVersion SET szDBVersion='20110101000000';");

    ASSERT_EQ(db.Open(), 0);
    EXPECT_EQ(rectest::Sqlite(path, "SELECT COUNT(*) FROM ZVLocalRecordFileIndex;"), "0\n");
    EXPECT_EQ(rectest::Sqlite(path, "SELECT parameter FROM ZVPictureQualityControl;"), "50,50,50,50\n");
    EXPECT_EQ(rectest::Sqlite(path, "SELECT szDBVersion FROM ZVDBVersion;"), "20120828100300\n");
    // The row that pointed to this recording is gone, so the log is where its path can still be
    // found.
    EXPECT_NE(rectest::LogText().find("/rec/orphan-4711.qrf"), std::string::npos);
}

TEST_F(DbTest, RecorderRowThenUpdateCarriesSizeAndEndTime) {
    if (!zvtest::HaveProgram("sqlite3")) GTEST_SKIP() << "sqlite3 shell missing";
    int64_t row = 0;
    // Before Open both the insert and the update answer 10001.
    EXPECT_EQ(db.InsertLocalRecord("", &row, Record(1, 7, 1, "/a.qrf", "2024-03-05 09:07:02")), 10001);
    EXPECT_EQ(db.UpdateLocalRecord(1, 5, ""), 10001);
    ASSERT_EQ(db.Open(), 0);
    ASSERT_EQ(db.InsertLocalRecord("", &row, Record(1, 7, 3, "/a.qrf", "2024-03-05 09:07:02", 4)), 0);
    // After the ROWID come platform 1, domain -1, device 7 and channel 3. The end time starts out
    // equal to the start and the size as 0, until UpdateLocalRecord fills them in; the last three
    // numbers are media type 2, record type 4 and origin 2.
    EXPECT_EQ(rectest::Sqlite(path, "SELECT ROWID, * FROM ZVLocalRecordFileIndex;"),
              std::to_string(row) + "|1|-1|7|3|/a.qrf|2024-03-05 09:07:02|2024-03-05 09:07:02|0|2|4|2\n");
    // 5000000000 does not fit in 32 bits: a size narrowed on the way would come back as 705032704.
    ASSERT_EQ(db.UpdateLocalRecord(row, 5000000000LL, "2024-03-05 10:00:00"), 0);
    EXPECT_EQ(rectest::Sqlite(
                  path, "SELECT szEndTime, uiFileSize, typeof(uiFileSize) FROM ZVLocalRecordFileIndex;"),
              "2024-03-05 10:00:00|5000000000|integer\n");
}

TEST_F(DbTest, PageOfElevenToTwentyNewestFirstWithTotal) {
    ASSERT_EQ(db.Open(), 0);
    // The starts run from second 01 to second 25, one row each, so a row's number also gives its
    // place in time.
    for (int i = 1; i <= 25; ++i) {
        char start[32];
        snprintf(start, sizeof start, "2024-01-01 00:00:%02d", i);
        int64_t row = 0;
        ASSERT_EQ(db.InsertLocalRecord("", &row, Record(3, 9, 1, "/r/" + std::to_string(i) + ".qrf", start)),
                  0);
    }
    std::vector<Got> got;
    // The last two numbers are the first row wanted, counted from 1, and the page size.
    ASSERT_EQ(db.QueryLocalRecords(0, 0, 0, 0, 0, "2024-01-01 00:00:00", "2024-01-01 00:01:00", 11, 10,
                                   &DbTest::Collect, &got),
              0);
    ASSERT_EQ(got.size(), 10u);
    for (size_t k = 0; k < got.size(); ++k) {
        const int i = 25 - 10 - int(k);  // newest first: rows 11..20 are starts 15..6
        EXPECT_EQ(std::string(got[k].info.szFileName), "/r/" + std::to_string(i) + ".qrf");
        EXPECT_EQ(got[k].info.iStorageType, 2);
        int32_t total = 0;
        // The total is read at its byte offset instead of by member name, so a shifted struct
        // layout fails here. It counts all 25 matches, not the 10 on the page.
        memcpy(&total, reinterpret_cast<const char*>(&got[k].info) + 1044, 4);
        EXPECT_EQ(total, 25);
        // The rows were stored with platform 3, yet the node is expected to carry the 0 given to
        // the query.
        EXPECT_EQ(got[k].node.iPlatformID, 0);
        EXPECT_EQ(got[k].node.iNodeType, 101);
    }
    // Past the end: no rows, no callback.
    got.clear();
    EXPECT_EQ(db.QueryLocalRecords(0, 0, 0, 0, 0, "2024-01-01 00:00:00", "2024-01-01 00:01:00", 26, 10,
                                   &DbTest::Collect, &got),
              10016);
    EXPECT_TRUE(got.empty());
}

TEST_F(DbTest, OverlapFindsRecordingsStartingEndingOrEnclosingTheSpan) {
    ASSERT_EQ(db.Open(), 0);
    // The span asked for is 10:00 to 11:00. The enclosing recording has neither end inside it, so
    // a check of the two ends alone would miss it.
    struct Case {
        const char* start;
        const char* end;
        bool found;
    } cases[] = {
        {"2024-01-01 09:00:00", "2024-01-01 12:00:00", true},   // encloses
        {"2024-01-01 10:30:00", "2024-01-01 12:00:00", true},   // starts inside
        {"2024-01-01 08:00:00", "2024-01-01 10:30:00", true},   // ends inside
        {"2024-01-01 11:30:00", "2024-01-01 12:00:00", false},  // after
    };
    for (const Case& c : cases) {
        int64_t row = 0;
        ASSERT_EQ(
            db.InsertLocalRecord("", &row, Record(1, 2, 1, std::string("/o/") + c.start + ".qrf", c.start)),
            0);
        // Insert leaves the end equal to the start; without this update the first and third
        // recordings would be mere points before the span and would not be found.
        ASSERT_EQ(db.UpdateLocalRecord(row, 10, c.end), 0);
    }
    std::vector<Got> got;
    ASSERT_EQ(db.QueryLocalRecords(1, 0, 2, 1, 0, "2024-01-01 10:00:00", "2024-01-01 11:00:00", 1, 50,
                                   &DbTest::Collect, &got),
              0);
    std::vector<std::string> names;
    for (const Got& g : got) names.push_back(g.info.szFileName);
    for (const Case& c : cases) {
        bool present =
            std::find(names.begin(), names.end(), std::string("/o/") + c.start + ".qrf") != names.end();
        EXPECT_EQ(present, c.found) << c.start;
    }
}

TEST_F(DbTest, PathWithApostropheAndChineseIsStoredFoundAndDeleted) {
    if (!zvtest::HaveProgram("sqlite3")) GTEST_SKIP() << "sqlite3 shell missing";
    ASSERT_EQ(db.Open(), 0);
    // Pasted into a statement, the apostrophe and bracket would end the literal and the rest would
    // drop the version table; the row count below shows that the name was stored as data.
    const std::string file = Utf8ToAcp("/录像/门口 it's'); DROP TABLE ZVDBVersion;--.qrf");
    int64_t row = 0;
    ASSERT_EQ(db.InsertLocalRecord("", &row, Record(1, 2, 1, file, "2024-01-01 10:00:00")), 0);
    std::string hex;
    // Comparing hex keeps the shell's output encoding out of the check. The bytes are unsigned
    // because a negative char would be widened to FFFFFF.. and every such byte would print as FF.
    for (unsigned char ch : file) {
        char b[3];
        snprintf(b, sizeof b, "%02X", ch);
        hex += b;
    }
    EXPECT_EQ(rectest::Sqlite(path, "SELECT hex(szFileName) FROM ZVLocalRecordFileIndex;"), hex + "\n");
    EXPECT_EQ(rectest::Sqlite(path, "SELECT COUNT(*) FROM ZVDBVersion;"), "1\n");
    std::vector<Got> got;
    ASSERT_EQ(db.QueryLocalRecords(1, 0, 0, 0, 0, "2024-01-01 09:00:00", "2024-01-01 11:00:00", 1, 10,
                                   &DbTest::Collect, &got),
              0);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(std::string(got[0].info.szFileName), file);
    EXPECT_EQ(got[0].info.iRowID, row);
    EXPECT_EQ(db.DeleteRecordRow(file.c_str()), 0);
    EXPECT_EQ(rectest::Sqlite(path, "SELECT COUNT(*) FROM ZVLocalRecordFileIndex;"), "0\n");
}

TEST_F(DbTest, DomainQueriesUseTheImportedDevicesOfThatDomain) {
    if (!zvtest::HaveProgram("sqlite3")) GTEST_SKIP() << "sqlite3 shell missing";
    ASSERT_EQ(db.Open(), 0);
    // The arrays are read in parallel: domain 5 belongs to platform 1. The device is not in the
    // text but comes from the record, which gives the mapping 1|5|7.
    const char* json = R"({"nNum":1,"DomainID":[5],"PlatformID":[1]})";
    int64_t row = 0;
    ASSERT_EQ(db.InsertLocalRecord(json, &row, Record(1, 7, 1, "/d/7.qrf", "2024-01-01 10:00:00")), 0);
    ASSERT_EQ(db.InsertLocalRecord(json, &row, Record(1, 7, 2, "/d/7b.qrf", "2024-01-01 10:05:00")), 0);
    ASSERT_EQ(db.InsertLocalRecord("", &row, Record(1, 8, 1, "/d/8.qrf", "2024-01-01 10:00:00")), 0);
    // Importing the same pair again leaves one row.
    EXPECT_EQ(rectest::Sqlite(path, "SELECT * FROM ZVDevDomainMap;"), "1|5|7\n");

    std::vector<Got> got;
    // Device and channel 0 leave those filters open, so both channels of device 7 match, while
    // device 8, which has no mapping, stays out.
    ASSERT_EQ(db.QueryLocalRecords(1, 5, 0, 0, -1, "2024-01-01 09:00:00", "2024-01-01 11:00:00", 1, 10,
                                   &DbTest::Collect, &got),
              0);
    ASSERT_EQ(got.size(), 2u);
    for (const Got& g : got) {
        EXPECT_EQ(g.node.iDeviceID, 7);
        EXPECT_EQ(g.node.iPlatformID, 1);
        EXPECT_EQ(g.info.iTotal, 2);
    }
    // A domain without imported devices: rows carry domain -1, nothing matches.
    got.clear();
    EXPECT_EQ(db.QueryLocalRecords(1, 6, 0, 0, -1, "2024-01-01 09:00:00", "2024-01-01 11:00:00", 1, 10,
                                   &DbTest::Collect, &got),
              10016);
    EXPECT_TRUE(got.empty());
}

TEST_F(DbTest, ImportDevDomainMapCounts) {
    if (!zvtest::HaveProgram("sqlite3")) GTEST_SKIP() << "sqlite3 shell missing";
    ASSERT_EQ(db.Open(), 0);
    EXPECT_EQ(db.ImportDevDomainMap(R"({"nNum":0,"DomainID":[1],"PlatformID":[1]})", 4), 10013);
    // Text that cannot be parsed counts as success but adds no row.
    EXPECT_EQ(db.ImportDevDomainMap("not json at all", 4), 0);
    EXPECT_EQ(rectest::Sqlite(path, "SELECT COUNT(*) FROM ZVDevDomainMap;"), "0\n");
    // nNum sets the number of rows, not the array lengths: the third pair has no entries and is
    // stored as 0|0 with device 4.
    EXPECT_EQ(db.ImportDevDomainMap(R"({"nNum":3,"DomainID":[1,2],"PlatformID":[9,9]})", 4), 0);
    EXPECT_EQ(rectest::Sqlite(path, "SELECT * FROM ZVDevDomainMap ORDER BY ROWID;"), "9|1|4\n9|2|4\n0|0|4\n");
}

TEST_F(DbTest, CallbackMayUseTheStorageAgain) {
    ASSERT_EQ(db.Open(), 0);
    int64_t row = 0;
    ASSERT_EQ(db.InsertLocalRecord("", &row, Record(1, 2, 1, "/c.qrf", "2024-01-01 10:00:00")), 0);
    // The count starts at -2, so the final 0 proves that the callback ran and that its nested call
    // succeeded.
    struct Ctx {
        CDBStorage* db;
        int count = -2;
    } ctx{&db};
    auto cb = [](const NodeRecord*, const LocalRecordFileInfo*, void* user) {
        auto* c = static_cast<Ctx*>(user);
        c->count = c->db->CountPictureQuality("admin", -1, -1, -1, -1);  // would deadlock under the lock
    };
    ASSERT_EQ(
        db.QueryLocalRecords(1, 0, 0, 0, 0, "2024-01-01 09:00:00", "2024-01-01 11:00:00", 1, 10, cb, &ctx),
        0);
    EXPECT_EQ(ctx.count, 0);
}

TEST_F(DbTest, PictureSettingsRoundTrip) {
    ASSERT_EQ(db.Open(), 0);
    const char* user = "o'brien";
    EXPECT_EQ(db.CountPictureQuality(user, 1, 2, 3, 4), 0);
    ASSERT_EQ(db.InsertPictureQuality(user, 1, 2, 3, 4, "10,20,30,40"), 0);
    ASSERT_EQ(db.InsertPictureQuality(user, 1, 2, 3, 5, "1,1,1,1"), 0);
    EXPECT_EQ(db.CountPictureQuality(user, 1, 2, 3, 4), 1);
    EXPECT_EQ(db.CountPictureQuality(user, 1, 2, 3, -1), 2);  // -1 leaves the filter out
    // The new value comes first here, ahead of the user and the four ids that select the row.
    ASSERT_EQ(db.UpdatePictureQuality("'5,5,5,5", user, 1, 2, 3, 4), 0);
    // The stored text has 8 characters; the buffer holds 7 and the terminator, so the last 5 is
    // lost.
    char out[8] = "unset";
    ASSERT_EQ(db.SelectPictureParameter(user, 1, 2, 3, 4, out, sizeof out), 0);
    EXPECT_STREQ(out, "'5,5,5,");  // cut to the caller's buffer
    // Finding no row also answers 0 and leaves the buffer alone, so a caller has to fill it
    // beforehand to tell the two cases apart.
    char none[8] = "unset";
    ASSERT_EQ(db.SelectPictureParameter("nobody", 1, 2, 3, 4, none, sizeof none), 0);
    EXPECT_STREQ(none, "unset");
    db.Close();
    // The count and the error share one return value: 10001 means that the storage is closed, not
    // that there are that many rows.
    EXPECT_EQ(db.CountPictureQuality(user, 1, 2, 3, 4), 10001);
    EXPECT_NE(db.InsertPictureQuality(user, 1, 2, 3, 4, "x"), 0);  // no connection: an error, no crash
}

}  // namespace
