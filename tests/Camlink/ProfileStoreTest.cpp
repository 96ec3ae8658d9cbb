// The profile store against a MariaDB server of the test's own (values read back with the mariadb
// client) and over an SQLite file made with the sqlite3 shell.
#include <chrono>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "OnvifTestUtil.h"
#include "onvif/GProfile.h"
#include "zv_test_support.h"

namespace {

using onviftest::MariaDb;
using onviftest::TheDb;

const char kLabels[] = "<Labels><Label ID=\"1\"/></Labels>";

class ProfileStore : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(TheDb().port(), 0) << TheDb().error();
        ASSERT_TRUE(TheDb().Reset({{"Network", "Parameters", "<Root><Network/></Root>"},
                                   {"Device", "Infomation", "<Root><Device/></Root>"},
                                   {"AugmentedReality", "Label", kLabels},
                                   {"AugmentedReality", "Ptz", "<Root/>"}}));
        ASSERT_EQ(GProfile_OpenDB("vxkq", &m_handle, "127.0.0.1", "zidav", "root", TheDb().port()),
                  GPROFILE_OK);
        ASSERT_NE(m_handle, nullptr);
    }
    void TearDown() override {
        if (m_handle) {
            EXPECT_EQ(GProfile_CloseDB(m_handle), GPROFILE_OK);
        }
    }
    GProfileHandle* m_handle = nullptr;
};

TEST_F(ProfileStore, OperationsGiveTheirCodes) {
    char buffer[256];
    int length = sizeof(buffer);
    EXPECT_EQ(GProfile_GetStr(m_handle, &length, "Label", buffer, "AugmentedReality"), GPROFILE_OK);
    EXPECT_STREQ(buffer, kLabels);
    EXPECT_EQ(length, int(strlen(kLabels)));

    // A missing row leaves the buffer as it was; the insert makes it.
    memset(buffer, 'z', sizeof(buffer));
    length = sizeof(buffer);
    EXPECT_EQ(GProfile_GetStr(m_handle, &length, "Reference", buffer, "AugmentedReality"),
              GPROFILE_ERR_NO_ROW);
    EXPECT_EQ(buffer[0], 'z');
    EXPECT_EQ(GProfile_AddStr(m_handle), GPROFILE_OK);
    EXPECT_EQ(TheDb().Count("AugmentedReality", "Reference"), 1);
    EXPECT_EQ(TheDb().ValueHex("AugmentedReality", "Reference"), MariaDb::Hex("null"));
    EXPECT_EQ(GProfile_UpdateStr("<R/>", m_handle, "Reference"), GPROFILE_OK);
    EXPECT_EQ(TheDb().ValueHex("AugmentedReality", "Reference"), MariaDb::Hex("<R/>"));

    // Arguments and handles.
    EXPECT_EQ(GProfile_UpdateStr(nullptr, m_handle, "Label"), GPROFILE_ERR_ARGUMENT);
    EXPECT_EQ(TheDb().ValueHex("AugmentedReality", "Label"), MariaDb::Hex(kLabels));
    EXPECT_EQ(GProfile_UpdateStr("x", m_handle, nullptr), GPROFILE_ERR_ARGUMENT);
    EXPECT_EQ(GProfile_GetStr(m_handle, &length, "Label", buffer, nullptr), GPROFILE_ERR_ARGUMENT);
    EXPECT_EQ(GProfile_GetStr(m_handle, &length, "Label", nullptr, "AugmentedReality"),
              GPROFILE_ERR_ARGUMENT);
    EXPECT_EQ(GProfile_UpdateStr("x", nullptr, "Label"), GPROFILE_ERR_NO_HANDLE);
    EXPECT_EQ(GProfile_GetStr(nullptr, &length, "Label", buffer, "AugmentedReality"), GPROFILE_ERR_NO_HANDLE);
    EXPECT_EQ(GProfile_AddStr(nullptr), GPROFILE_ERR_NO_HANDLE);
    EXPECT_EQ(GProfile_CloseDB(nullptr), GPROFILE_ERR_NO_HANDLE);
    GProfileHandle unknown{7, m_handle->connection};
    EXPECT_EQ(GProfile_UpdateStr("x", &unknown, "Label"), GPROFILE_ERR_ARGUMENT);
    EXPECT_EQ(GProfile_GetStr(&unknown, &length, "Label", buffer, "AugmentedReality"), GPROFILE_ERR_ARGUMENT);
}

// Values are bound, never spliced into the statement: quotes, backslashes, SQL and GBK text are
// stored as they are.
TEST_F(ProfileStore, ValuesRoundTripAsBytes) {
    const std::string values[] = {
        "it's",
        "say \"hi\"",
        "C:\\path\\",
        "x'); DELETE FROM Profile; --",
        zvtest::Gbk("标签 一号"),
        std::string(5000, 'v'),
    };
    for (const std::string& value : values) {
        SCOPED_TRACE(value.substr(0, 40));
        ASSERT_EQ(GProfile_UpdateStr(value.c_str(), m_handle, "Label"), GPROFILE_OK);
        EXPECT_EQ(TheDb().ValueHex("AugmentedReality", "Label"), MariaDb::Hex(value));
        std::string buffer(8192, '\0');
        int length = int(buffer.size());
        ASSERT_EQ(GProfile_GetStr(m_handle, &length, "Label", buffer.data(), "AugmentedReality"),
                  GPROFILE_OK);
        EXPECT_EQ(length, int(value.size()));
        EXPECT_EQ(std::string(buffer.c_str()), value);
    }
    EXPECT_EQ(TheDb().Count("Network", "Parameters"), 1);
}

// The texts a read looks a row up by are escaped for the connection's character set: quotes,
// backslashes and GBK text find their own row, and no text changes what the select does (a GBK
// lead byte before a quote does not swallow the quote's escape). The server here does not tell
// the client of the character set "set names" chose, as older servers do not.
TEST_F(ProfileStore, LookupTextsAreEscaped) {
    const std::string tracked = TheDb().Sql("SELECT @@global.session_track_system_variables;").out;
    ASSERT_EQ(TheDb().Sql("SET GLOBAL session_track_system_variables='';").exitCode, 0);
    GProfileHandle* handle = nullptr;
    ASSERT_EQ(GProfile_OpenDB("vxkq", &handle, "127.0.0.1", "zidav", "root", TheDb().port()), GPROFILE_OK);
    const std::string subTypes[] = {"it's", "C:\\dir\\", zvtest::Gbk("标签"), "a\nb", "\x81\\"};
    std::vector<std::vector<std::string>> rows;
    for (const std::string& subType : subTypes)
        rows.push_back({"AugmentedReality", subType, "value of " + MariaDb::Hex(subType)});
    ASSERT_TRUE(TheDb().Reset(rows));
    for (const std::string& subType : subTypes) {
        SCOPED_TRACE(MariaDb::Hex(subType));
        char buffer[128] = "";
        int length = sizeof buffer;
        EXPECT_EQ(GProfile_GetStr(handle, &length, subType.c_str(), buffer, kGProfileArType), GPROFILE_OK);
        EXPECT_EQ(std::string(buffer), "value of " + MariaDb::Hex(subType));
    }
    EXPECT_EQ(GProfile_CloseDB(handle), GPROFILE_OK);
    EXPECT_EQ(TheDb().Sql("SET GLOBAL session_track_system_variables='" + tracked.substr(0, tracked.find('\n')) + "';")
                  .exitCode,
              0);
    const std::string attempts[] = {"x' or '1'='1", "x\\' or 1=1 -- ", "\xbf' or 1=1 -- ",
                                    "\xbf\\' or 1=1 -- ", "x'; delete from Profile; -- "};
    for (const std::string& subType : attempts) {
        SCOPED_TRACE(MariaDb::Hex(subType));
        char buffer[128] = "untouched";
        int length = sizeof buffer;
        EXPECT_EQ(GProfile_GetStr(m_handle, &length, subType.c_str(), buffer, kGProfileArType),
                  GPROFILE_ERR_NO_ROW);
        EXPECT_STREQ(buffer, "untouched");
    }
    EXPECT_EQ(TheDb().Count("AugmentedReality", "it's"), 1);
}

// A short buffer gets what fits with its terminator; the length tells the whole value's size.
TEST_F(ProfileStore, ShortReadTerminatesAndTellsTheFullLength) {
    const std::string value = "abcdefghijklmnopqrstuvwxy";
    ASSERT_EQ(GProfile_UpdateStr(value.c_str(), m_handle, "Label"), GPROFILE_OK);
    char buffer[16];
    memset(buffer, 'z', sizeof(buffer));
    int length = 10;
    EXPECT_EQ(GProfile_GetStr(m_handle, &length, "Label", buffer, "AugmentedReality"), GPROFILE_OK);
    EXPECT_EQ(length, 25);
    EXPECT_STREQ(buffer, "abcdefghi");
    EXPECT_EQ(buffer[10], 'z');
}

TEST(ProfileStoreOpen, NoServerOrWrongPasswordGivesOne) {
    GProfileHandle* handle = reinterpret_cast<GProfileHandle*>(0x1);
    camtest::HeldPort nobody;
    EXPECT_EQ(GProfile_OpenDB("vxkq", &handle, "127.0.0.1", "zidav", "root", nobody.port()),
              GPROFILE_ERR_STATEMENT);
    EXPECT_EQ(handle, nullptr);
    ASSERT_NE(TheDb().port(), 0) << TheDb().error();
    handle = reinterpret_cast<GProfileHandle*>(0x1);
    EXPECT_EQ(GProfile_OpenDB("wrong", &handle, "127.0.0.1", "zidav", "root", TheDb().port()),
              GPROFILE_ERR_STATEMENT);
    EXPECT_EQ(handle, nullptr);
}

// A server that asks for the password in clear gets nothing: the store logs in with the native
// password scheme only.
TEST(ProfileStoreOpen, ClearTextPasswordIsRefused) {
    zvtest::TempDir dir;
    zvtest::ChildProcess peer;
    const int port = peer.StartServer({zvtest::Python(), zvtest::SourceDir() + "/tests/Camlink/mysql_peer.py",
                                       "clear-text", dir.File("log")});
    ASSERT_GT(port, 0);
    GProfileHandle* handle = reinterpret_cast<GProfileHandle*>(1);
    EXPECT_EQ(GProfile_OpenDB("vxkq", &handle, "127.0.0.1", "zidav", "root", port), GPROFILE_ERR_STATEMENT);
    EXPECT_EQ(handle, nullptr);
    const std::string sent = zvtest::ReadFile(dir.File("log"));
    EXPECT_EQ(sent.find(onviftest::MariaDb::Hex("vxkq").substr(0, 8)), std::string::npos) << sent;
    EXPECT_EQ(sent.find("76786b71"), std::string::npos) << sent;
    peer.Stop();
}

// A server that stops answering does not hold the caller: reads and writes have a time-out.
TEST(ProfileStoreOpen, SilentServerTimesOut) {
    zvtest::TempDir dir;
    zvtest::ChildProcess peer;
    const int port = peer.StartServer(
        {zvtest::Python(), zvtest::SourceDir() + "/tests/Camlink/mysql_peer.py", "silent", dir.File("log")});
    ASSERT_GT(port, 0);
    GProfile_SetReadTimeoutForTest(1);
    GProfileHandle* handle = nullptr;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(GProfile_OpenDB("vxkq", &handle, "127.0.0.1", "zidav", "root", port), GPROFILE_ERR_STATEMENT);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(handle, nullptr);
    EXPECT_NE(zvtest::ReadFile(dir.File("log")).find("query set names"), std::string::npos);
    GProfile_SetReadTimeoutForTest(0);
    peer.Stop();
}

// A camera's database that lies in the row it answers with: the read fails with its code and a
// line, reads nothing past the bytes that came and allocates nothing for a length that did not
// come, and the handle still closes. The peer sends the Value field the SubType spells in hex.
TEST(ProfileStoreHostile, LyingRowsFailTheRead) {
    zvtest::TempDir dir;
    zvtest::ChildProcess peer;
    const int port = peer.StartServer(
        {zvtest::Python(), zvtest::SourceDir() + "/tests/Camlink/mysql_peer.py", "rows", dir.File("log")});
    ASSERT_GT(port, 0);
    struct Case {
        const char* name;
        std::string field;  // the Value field as it goes out, in hex
        int result;
        const char* value;  // read back when the row is sound
    } const cases[] = {
        {"a sound row", "03414243", GPROFILE_OK, "ABC"},
        // To the client library a progress report: the result has no row.
        {"a 4 GiB length with nothing behind it", "ffffffffffffffffff", GPROFILE_ERR_NO_ROW, nullptr},
        {"a 4 GiB length before 1 byte", "feffffffff0000000041", GPROFILE_ERR_NO_ROW, nullptr},
        {"4096 bytes said, 3 sent", "fc0010414243", GPROFILE_ERR_NO_ROW, nullptr},
        {"5 bytes said, 4 sent", "0541424344", GPROFILE_ERR_NO_ROW, nullptr},
        {"a 2-byte length cut short", "fc10", GPROFILE_ERR_NO_ROW, nullptr},
        {"a 2-byte length with nothing", "fc", GPROFILE_ERR_NO_ROW, nullptr},
        {"a 3-byte length cut short", "fd01", GPROFILE_ERR_NO_ROW, nullptr},
        // To the client library the end of the rows.
        {"an 8-byte length cut short", "fe0102", GPROFILE_ERR_NO_ROW, nullptr},
        {"NULL in a column that is never NULL", "fb", GPROFILE_ERR_NO_ROW, nullptr},
        {"a value over the store's 1 MiB", "size 1100000", GPROFILE_ERR_NO_ROW, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GProfileHandle* handle = nullptr;
        ASSERT_EQ(GProfile_OpenDB("vxkq", &handle, "127.0.0.1", "zidav", "root", port), GPROFILE_OK);
        std::string buffer(10240, 'z');
        int length = int(buffer.size());
        const auto before = zvtest::ReadFile(dir.File("log")).size();
        EXPECT_EQ(GProfile_GetStr(handle, &length, c.field.c_str(), buffer.data(), kGProfileArType), c.result);
        if (c.value) {
            EXPECT_EQ(length, int(strlen(c.value)));
            EXPECT_STREQ(buffer.c_str(), c.value);
        } else {
            EXPECT_TRUE(buffer == std::string(10240, 'z')) << buffer.substr(0, 40);
        }
        // The select was answered (the failure is the row's, not the connection's).
        EXPECT_GT(zvtest::ReadFile(dir.File("log")).size(), before);
        EXPECT_EQ(GProfile_CloseDB(handle), GPROFILE_OK);
    }
    peer.Stop();
}

// A database that stops in the middle of its answer to the select does not hold the read past its
// deadline.
TEST(ProfileStoreHostile, StalledAnswerEndsAtTheDeadline) {
    zvtest::TempDir dir;
    zvtest::ChildProcess peer;
    const int port = peer.StartServer(
        {zvtest::Python(), zvtest::SourceDir() + "/tests/Camlink/mysql_peer.py", "rows", dir.File("log")});
    ASSERT_GT(port, 0);
    GProfileHandle* handle = nullptr;
    ASSERT_EQ(GProfile_OpenDB("vxkq", &handle, "127.0.0.1", "zidav", "root", port), GPROFILE_OK);
    GProfile_SetReadTimeoutForTest(1);
    char buffer[64] = "untouched";
    int length = sizeof buffer;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(GProfile_GetStr(handle, &length, "stall", buffer, kGProfileArType), GPROFILE_ERR_NO_ROW);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
    EXPECT_STREQ(buffer, "untouched");
    GProfile_SetReadTimeoutForTest(0);
    EXPECT_EQ(GProfile_CloseDB(handle), GPROFILE_OK);
    peer.Stop();
}

TEST(ProfileStoreSqlite, SameOperationsOverAFile) {
    if (!zvtest::HaveProgram("sqlite3")) GTEST_SKIP() << "no sqlite3 shell";
    zvtest::TempDir dir;
    const std::string path = dir.File("profile.db");
    ASSERT_EQ(zvtest::RunProcess({"sqlite3", path},
                                 "CREATE TABLE Profile(Type TEXT, SubType TEXT, AttrName TEXT, Value TEXT);"
                                 "INSERT INTO Profile VALUES('AugmentedReality','Label','Null','old');")
                  .exitCode,
              0);
    GProfileHandle* handle = nullptr;
    ASSERT_EQ(GProfile_OpenSqliteDB(path.c_str(), &handle), GPROFILE_OK);
    const std::string value = "a'b\"c\\" + zvtest::Gbk("中文");
    EXPECT_EQ(GProfile_UpdateStr(value.c_str(), handle, "Label"), GPROFILE_OK);
    char buffer[64];
    int length = sizeof(buffer);
    EXPECT_EQ(GProfile_GetStr(handle, &length, "Label", buffer, "AugmentedReality"), GPROFILE_OK);
    EXPECT_EQ(std::string(buffer), value);
    length = 0;
    EXPECT_EQ(GProfile_GetStr(handle, &length, "Label", buffer, "AugmentedReality"), GPROFILE_ERR_NO_ROW);
    length = sizeof(buffer);
    EXPECT_EQ(GProfile_GetStr(handle, &length, "Reference", buffer, "AugmentedReality"), GPROFILE_ERR_NO_ROW);
    EXPECT_EQ(GProfile_AddStr(handle), GPROFILE_OK);
    EXPECT_EQ(GProfile_CloseDB(handle), GPROFILE_OK);
    auto rows =
        zvtest::RunProcess({"sqlite3", path, "SELECT SubType, hex(Value) FROM Profile ORDER BY SubType;"});
    EXPECT_EQ(rows.out, "Label|" + MariaDb::Hex(value) + "\nReference|" + MariaDb::Hex("null") + "\n");
}

// The SQLite back end takes its lengths from SQLite, which checks them against the record: a
// file whose Value claims more bytes than its record holds gives a failed read, not a read past it.
TEST(ProfileStoreSqlite, ValueLongerThanItsRecordIsAnError) {
    if (!zvtest::HaveProgram("sqlite3")) GTEST_SKIP() << "no sqlite3 shell";
    zvtest::TempDir dir;
    const std::string path = dir.File("profile.db");
    const std::string value = "MARKER" + std::string(34, 'x');
    ASSERT_EQ(zvtest::RunProcess({"sqlite3", path},
                                 "CREATE TABLE Profile(Type TEXT, SubType TEXT, AttrName TEXT, Value TEXT);"
                                 "INSERT INTO Profile VALUES('AugmentedReality','Label','Null','" +
                                     value + "');")
                  .exitCode,
              0);
    // The record's header: text serial types 13 + 2n of 16, 5, 4 and 40 bytes; the last becomes 57.
    std::string file = zvtest::ReadFile(path);
    const size_t at = file.find("\x2d\x17\x15\x5d");
    ASSERT_NE(at, std::string::npos);
    file[at + 3] = '\x7f';
    zvtest::WriteFile(path, file);
    GProfileHandle* handle = nullptr;
    ASSERT_EQ(GProfile_OpenSqliteDB(path.c_str(), &handle), GPROFILE_OK);
    char buffer[128] = "untouched";
    int length = sizeof buffer;
    EXPECT_EQ(GProfile_GetStr(handle, &length, "Label", buffer, kGProfileArType), GPROFILE_ERR_STATEMENT);
    EXPECT_STREQ(buffer, "untouched");
    EXPECT_EQ(GProfile_CloseDB(handle), GPROFILE_OK);
}

}  // namespace
