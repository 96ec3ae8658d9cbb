/*
 * Keeps the index of local recordings, a device-to-domain map and picture settings per user in one
 * SQLite file in the user's data folder. Open has to come first: it creates missing tables and
 * compares the stored version, rebuilding the recording index when that differs. The methods build
 * SQL with placeholders and hand it to Run, which binds the values and returns rows as texts. One
 * mutex guards the shared connection, m_error and the statement calls; methods ending in Locked
 * expect it to be held. Recording queries copy their rows under the lock and call the caller back
 * after releasing it.
 */
#include "DBStorage.h"

#include "SdkLog.h"
#include "SdkUtil.h"
#include "VmsclientError.h"

#include <json/json.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace VMSCLIENT {
namespace {

// Column order is part of the contract: InsertLocalRecord fills the columns by position and
// BuildRows reads them by number. An existing table is not altered, so a changed layout reaches
// old files only together with a changed kVersion, which makes VersionCheckLocked rebuild it.
const char kCreateRecordIndex[] =
    "CREATE TABLE ZVLocalRecordFileIndex(nPlatID int, nDomainID int, nDeviceID int, nChannelID int, "
    "szFileName varchar(260), szStartTime datetime, szEndTime datetime, uiFileSize INTEGER, nMediaType int, "
    "nRecordType int, nRecordFromType int);";
const char kCreatePicture[] =
    "CREATE TABLE ZVPictureQualityControl(nUserName varchar(16), nPlatID int, nDomainID int, nDeviceID int, "
    "nChannelID int, parameter varchar(32), szTime datetime);";
const char kCreateDomainMap[] = "CREATE TABLE ZVDevDomainMap(nPlatID int, nDomainID int, nDeviceID int);";
const char kCreateVersion[] = "CREATE TABLE ZVDBVersion(szDBVersion varchar(16), szTime datetime);";

// A value bound to one '?' of a statement: nothing is ever pasted into the SQL text.
struct Arg {
    // Selects which of the two value fields is bound; the other one is ignored.
    bool isText;
    int64_t number;
    std::string text;
};
Arg Int(int64_t v) {
    return {false, v, {}};
}
// A null pointer becomes an empty text, so the statement compares with or stores '' and not SQL
// NULL.
Arg Text(const char* s) {
    return {true, 0, s ? s : ""};
}
Arg Text(std::string s) {
    return {true, 0, std::move(s)};
}

using Row = std::vector<std::optional<std::string>>;

// A missing column and an SQL NULL both read as an empty text, which the atoi calls on top of it
// turn into 0.
std::string Cell(const Row& row, size_t i) {
    return i < row.size() && row[i] ? *row[i] : std::string();
}

// Prepares, binds and runs one statement; rows (as texts) go to *rows when given.
int Run(sqlite3* db, const std::string& sql, const std::vector<Arg>& args, std::vector<Row>* rows,
        std::string& error) {
    // The text belongs to this call alone; clearing it keeps an older failure out of a later log
    // line.
    error.clear();
    if (!db) {
        error = "database not open";
        return SQLITE_MISUSE;
    }
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(db, sql.c_str(), int(sql.size()), &raw, nullptr);
    // Finalizes the statement on each return path below. A statement left open would make
    // sqlite3_close in Close fail as busy.
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> stmt(raw, sqlite3_finalize);
    if (rc != SQLITE_OK) {
        error = sqlite3_errmsg(db);
        return rc;
    }
    for (size_t i = 0; i < args.size(); ++i) {
        const Arg& a = args[i];
        // SQLite numbers placeholders from 1, so args[0] goes to the first '?'. The order of the
        // vector must therefore match the order of the marks in the SQL. SQLITE_TRANSIENT makes
        // SQLite take its own copy of the text.
        rc = a.isText
                 ? sqlite3_bind_text(raw, int(i + 1), a.text.data(), int(a.text.size()), SQLITE_TRANSIENT)
                 : sqlite3_bind_int64(raw, int(i + 1), a.number);
        if (rc != SQLITE_OK) {
            error = sqlite3_errmsg(db);
            return rc;
        }
    }
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
        // Without a place for rows the statement is still stepped to its end, so that it completes
        // and its final code is seen.
        if (!rows) continue;
        Row row(size_t(sqlite3_column_count(raw)));
        for (size_t c = 0; c < row.size(); ++c) {
            // The text is fetched before its byte count, because fetching may convert the value
            // and sqlite3_column_bytes then measures the converted form. A null pointer is SQL
            // NULL and leaves the cell without a value.
            const unsigned char* t = sqlite3_column_text(raw, int(c));
            if (t)
                row[c] =
                    std::string(reinterpret_cast<const char*>(t), size_t(sqlite3_column_bytes(raw, int(c))));
        }
        rows->push_back(std::move(row));
    }
    if (rc != SQLITE_DONE) {
        error = sqlite3_errmsg(db);
        return rc;
    }
    return SQLITE_OK;
}

// The SQL is added only when given, and shows its '?' marks without the bound values.
void LogDb(const char* words, int code, const char* between, const std::string& error,
           const std::string& sql = {}) {
    std::string line = AcpText(words);
    line += std::to_string(code);
    line += AcpText(between);
    line += error;
    if (!sql.empty()) {
        line += AcpText("。SQL语句:");
        line += sql;
    }
    WriteSdkLog(4, line);
}

void LogCode(const char* words, int code) {
    WriteSdkLog(4, AcpText(words) + std::to_string(code));
}

// The "%d-%02d-%02d %02d:%02d:%02d" form that the statements hand to datetime().
std::string DateArg(const char* text) {
    // Parsing and printing again gives the zero-padded form that SQLite's datetime() needs: year
    // 2024, month 3, day 5, 7:08:09 becomes "2024-03-05 07:08:09". The stored texts have that
    // shape too, so comparing them as text orders them by time.
    SdkDateTime t{};
    ParseDateTime(text, &t);
    char buf[64];
    snprintf(buf, sizeof buf, "%d-%02d-%02d %02d:%02d:%02d", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
             t.wSecond);
    return buf;
}

std::string FixedText(const char* field, size_t width) {
    // The length search stops at the field's width, so a field filled to its last byte without a
    // terminator is not read beyond its end.
    return std::string(field, strnlen(field, width));
}

void CopyText(char* out, size_t width, const std::string& text) {
    // Leaves room for the terminator: with width 4, "abc" is copied whole and "abcd" is cut to
    // "abc". The width must be at least 1, since width - 1 would wrap around for 0.
    size_t n = text.size() < width ? text.size() : width - 1;
    memcpy(out, text.data(), n);
    out[n] = '\0';
}

// The overlap of a recording with [S, E]: it starts inside, ends inside or encloses the span.
const char kOverlap[] =
    " AND \t\t((szStartTime>=datetime(?) AND szStartTime<=datetime(?)) OR (szEndTime>=datetime(?) AND "
    "szEndTime<=datetime(?)) \t\tOR (szStartTime<=datetime(?) AND szEndTime>=datetime(?)))";

void AddOverlap(std::vector<Arg>& args, const std::string& s, const std::string& e) {
    // kOverlap has six marks in the order S, E, S, E, S, E, hence three pairs. For a span of 10:30
    // to 11:00, a recording from 10:00 to 12:00 neither starts nor ends inside and is found by the
    // third pair alone.
    for (int i = 0; i < 3; ++i) {
        args.push_back(Text(s));
        args.push_back(Text(e));
    }
}

struct QueryRow {
    NodeRecord node;
    LocalRecordFileInfo info;
};

// Rows of "SELECT ROWID, ZVLocalRecordFileIndex.*": the caller's records.
void BuildRows(const std::vector<Row>& rows, int64_t total, const NodeRecord* fixedNode,
               std::vector<QueryRow>& out) {
    for (const Row& r : rows) {
        QueryRow q{};
        // With a fixed node each record reports the ids that were asked for; without one the ids
        // come from the row. Cell 0 is ROWID, so the table's own columns start at cell 1: platform
        // 1, domain 2, device 3, file name 5.
        if (fixedNode) {
            q.node = *fixedNode;
        } else {
            q.node.iPlatformID = atoi(Cell(r, 1).c_str());
            q.node.iDeviceID = atoi(Cell(r, 3).c_str());
            q.node.iChannelID = atoi(Cell(r, 2).c_str());  // the domain, in the caller's fourth slot
        }
        q.node.iDomainID = 0;
        q.node.iNodeType = 101;
        q.info.iStorageType = 2;
        q.info.iRecordType = atoi(Cell(r, 10).c_str());
        // Only the low 32 bits fit into the signed field: a size of 3000000000 arrives as
        // -1294967296, and a reader has to take it back as unsigned.
        q.info.uiFileSize = int32_t(uint32_t(strtoull(Cell(r, 8).c_str(), nullptr, 10)));
        CopyText(q.info.szStartTime, sizeof q.info.szStartTime, Cell(r, 6));
        CopyText(q.info.szEndTime, sizeof q.info.szEndTime, Cell(r, 7));
        CopyText(q.info.szFileName, sizeof q.info.szFileName, Cell(r, 5));
        q.info.iRowID = int32_t(strtoll(Cell(r, 0).c_str(), nullptr, 10));
        // The number of matches over the whole query, repeated in each record, so a caller can
        // work out its pages from any one of them.
        q.info.iTotal = int32_t(total);
        out.push_back(q);
    }
}

void Deliver(const std::vector<QueryRow>& rows, LocalRecordQueryCallback callback, void* user) {
    if (!callback) return;
    // The pointers lead into the query's own vector and are valid only during the call; a callback
    // that needs a record later must copy it.
    for (const QueryRow& q : rows) callback(&q.node, &q.info, user);
}

// " AND nPlatID=?" ... for each picture filter that is not -1.
std::string PictureFilters(int platformId, int domainId, int deviceId, int channelId,
                           std::vector<Arg>& args) {
    std::string sql;
    const std::pair<const char*, int> filters[] = {{" AND nPlatID=?", platformId},
                                                   {" AND nDomainID=?", domainId},
                                                   {" AND nDeviceID=?", deviceId},
                                                   {" AND nChannelID=?", channelId}};
    // Text and value are added together, which keeps marks and args in step. Platform 3, domain
    // -1, device 7 and channel -1 give " AND nPlatID=? AND nDeviceID=?" with 3 and 7. An id of 0
    // is still a filter here.
    for (const auto& [text, value] : filters) {
        if (value == -1) continue;
        sql += text;
        args.push_back(Int(value));
    }
    return sql;
}

}  // namespace

CDBStorage::~CDBStorage() {
    Close();
}

std::string CDBStorage::DatabasePath() {
    std::string folder;
    const char* xdg = getenv("XDG_DATA_HOME");
    // A variable that is set but empty counts as unset. The fallback is .local/share below HOME,
    // or below the current directory when HOME is missing too.
    if (xdg && *xdg) {
        folder = xdg;
    } else {
        const char* home = getenv("HOME");
        folder = std::string(home ? home : ".") + "/.local/share";
    }
    return folder + "/" + kFileName;
}

int CDBStorage::Open() {
    std::lock_guard<std::mutex> g(m_mutex);
    // Opening again is a success and leaves the connection alone.
    if (m_open) return 0;
    int rc = OpenLocked();
    m_lastResult = rc;
    if (rc != SQLITE_OK) {
        // OpenLocked has already closed and cleared the handle when the file itself did not open.
        // A handle still set here comes from a failed table or version step, and is closed so that
        // a later Open starts afresh.
        if (m_db) {
            sqlite3_close(m_db);
            m_db = nullptr;
        }
        LogCode("数据库初始化失败,错误码:", rc);
        return VMS_DB_OPEN_FAILED;
    }
    m_open = true;
    return 0;
}

namespace {
// A statement waits up to this long for another connection's lock before it fails as busy. The
// waiting thread holds m_mutex, so other users of this storage wait with it.
constexpr int kBusyTimeoutMs = 5000;
}  // namespace

int CDBStorage::OpenLocked() {
    std::string path = DatabasePath();
    std::string folder = path.substr(0, path.rfind('/'));
    // SQLite creates a missing database file but not the folders above it.
    MakeDirectories(folder.c_str());
    int rc = sqlite3_open(path.c_str(), &m_db);
    if (rc != SQLITE_OK) {
        // sqlite3_open usually hands out a handle even when it fails, and that handle has to be
        // closed; closing a null one does nothing.
        sqlite3_close(m_db);
        m_db = nullptr;
        LogCode("打开本地数据库失败。失败代码 : ", rc);
        return rc;
    }
    // Several client processes of one user share the file: wait for another's write to end
    // instead of failing at once with "database is locked".
    sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
    // A write-ahead log with normal syncing: a row change is one small append to the log, synced
    // at checkpoints rather than at every commit. Safe for several processes on one machine; a
    // commit is lost only with the machine, never torn. A file system that cannot share the log
    // index keeps the rollback journal.
    std::vector<Row> mode;
    if (Run(m_db, "PRAGMA journal_mode=WAL;", {}, &mode, m_error) != SQLITE_OK ||
        Cell(mode.empty() ? Row{} : mode[0], 0) != "wal")
        WriteSdkLog(2, AcpText("数据库未启用预写日志:") + m_error);
    Run(m_db, "PRAGMA synchronous=NORMAL;", {}, nullptr, m_error);
    const struct {
        const char* table;
        const char* create;
    } tables[] = {{"ZVLocalRecordFileIndex", kCreateRecordIndex},
                  {"ZVPictureQualityControl", kCreatePicture}};
    for (const auto& t : tables) {
        std::string count;
        // Asking first lets the plain CREATE TABLE statements serve both a new file and an
        // existing one. Counts stay texts, hence the comparison with "0".
        rc = CountTableLocked(t.table, count);
        if (rc != SQLITE_OK) return rc;
        if (count == "0") {
            rc = Run(m_db, t.create, {}, nullptr, m_error);
            if (rc != SQLITE_OK) {
                LogDb("创建数据库表失败。失败代码 : ", rc, "错误描述:", m_error);
                return rc;
            }
        }
    }
    // Comes after the loop because the version step may read the recording index, which by now
    // exists.
    return VersionCheckLocked();
}

int CDBStorage::CountTableLocked(const char* table, std::string& count) {
    std::vector<Row> rows;
    // The table name is compared with a column of sqlite_master, so it can be bound like any other
    // value.
    int rc = Run(m_db, "SELECT COUNT(*) FROM sqlite_master WHERE type='table' and name=?;", {Text(table)},
                 &rows, m_error);
    if (rc != SQLITE_OK) {
        LogDb("执行表查询失败。失败代码: ", rc, "。错误描述 : ", m_error);
        return rc;
    }
    count = rows.empty() ? "0" : Cell(rows[0], 0);
    return SQLITE_OK;
}

// Handles three states of the file: no version table (a new file, which gets the version and map
// tables), a version table without a row (the row is added), and a row whose version differs from
// kVersion (the recording index is rebuilt). An equal version changes nothing.
int CDBStorage::VersionCheckLocked() {
    std::string count;
    int rc = CountTableLocked("ZVDBVersion", count);
    if (rc != SQLITE_OK) return rc;
    if (count != "0") {
        std::vector<Row> rows;
        rc = Run(m_db, "SELECT * FROM ZVDBVersion;", {}, &rows, m_error);
        if (rc != SQLITE_OK) {
            LogDb("执行表查询失败。失败代码:", rc, ":", m_error);
            return rc;
        }
        if (rows.empty()) {
            // A version table without its row: the schema is ours, only the row is missing.
            rc = Run(m_db, "INSERT INTO ZVDBVersion VALUES(?, datetime(CURRENT_TIMESTAMP, 'localtime'));",
                     {Text(kVersion)}, nullptr, m_error);
            if (rc != SQLITE_OK) LogDb("插入数据失败。失败代码:", rc, "。错误描述:", m_error);
            return rc;
        }
        const std::string old = Cell(rows[0], 0);
        if (old == kVersion) return SQLITE_OK;
        // The recording index of another version is dropped: name every file that loses its row.
        std::vector<Row> files;
        // The names must be read before the drop. If reading them fails, the rebuild goes on
        // without this log.
        if (Run(m_db, "SELECT szFileName FROM ZVLocalRecordFileIndex;", {}, &files, m_error) == SQLITE_OK) {
            for (const Row& f : files)
                WriteSdkLog(2, AcpText("数据库版本变更,丢弃本地录像记录:") + Cell(f, 0));
            WriteSdkLog(2, AcpText("数据库版本变更,旧版本:") + old + AcpText(",丢弃记录数:") +
                               std::to_string(files.size()));
        }
        // Only the index rows go; the recorded files on disk are not touched here, and the map and
        // picture tables keep their content.
        rc = Run(m_db, "DROP TABLE IF EXISTS ZVLocalRecordFileIndex;", {}, nullptr, m_error);
        if (rc != SQLITE_OK) {
            LogDb("删除数据库表失败。失败代码:", rc, "。错误描述:", m_error);
            return rc;
        }
        rc = Run(m_db, kCreateRecordIndex, {}, nullptr, m_error);
        if (rc != SQLITE_OK) {
            LogDb("创建数据库表失败。失败代码:", rc, "。错误描述:", m_error);
            return rc;
        }
        // The version is written after the rebuild. If the rebuild stops halfway, the old version
        // is still stored and the next Open does the work again.
        rc =
            Run(m_db,
                "UPDATE ZVDBVersion SET szDBVersion=?, szTime=datetime(CURRENT_TIMESTAMP, 'localtime') WHERE "
                "szDBVersion=?;",
                {Text(kVersion), Text(old)}, nullptr, m_error);
        if (rc != SQLITE_OK) LogDb("更新数据库表失败。失败代码:", rc, "。错误描述:", m_error);
        return rc;
    }
    rc = Run(m_db, kCreateVersion, {}, nullptr, m_error);
    if (rc != SQLITE_OK) {
        LogDb("创建数据库表失败。失败代码:", rc, "。错误描述:", m_error);
        return rc;
    }
    const std::string insert = "INSERT INTO ZVDBVersion VALUES(?, datetime(CURRENT_TIMESTAMP, 'localtime'));";
    rc = Run(m_db, insert, {Text(kVersion)}, nullptr, m_error);
    if (rc != SQLITE_OK) {
        LogDb("插入数据失败。失败代码:", rc, "。错误描述:", m_error, insert);
        return rc;
    }
    rc = Run(m_db, kCreateDomainMap, {}, nullptr, m_error);
    if (rc != SQLITE_OK) {
        LogDb("创建数据库表失败。失败代码:", rc, "。错误描述:", m_error);
        return rc;
    }
    rc = CountTableLocked("ZVPictureQualityControl", count);
    if (rc != SQLITE_OK) return rc;
    if (count == "0") {
        rc = Run(m_db, kCreatePicture, {}, nullptr, m_error);
        if (rc != SQLITE_OK) LogDb("创建数据库表失败。失败代码:", rc, "。错误描述:", m_error);
    }
    return rc;
}

int CDBStorage::Close() {
    std::lock_guard<std::mutex> g(m_mutex);
    if (!m_open) return 0;
    // Fails as busy while a statement is still unfinalized. Handle and m_open then stay as they
    // are, so the storage remains usable and Close can be called again.
    int rc = sqlite3_close(m_db);
    m_lastResult = rc;
    if (rc != SQLITE_OK) {
        LogCode("关闭本地数据库失败。失败代码: ", rc);
        LogCode("数据库反初始化失败,错误码", rc);
        return VMS_DB_OPEN_FAILED;
    }
    m_db = nullptr;
    m_open = false;
    return 0;
}

int CDBStorage::InsertLocalRecord(const char* devDomainJson, int64_t* rowId, DownloadRecord record) {
    if (!m_open) return VMS_NOT_INITIALISED;
    // Has to run before the lock below is taken, because InsertDevDomain locks the same
    // non-recursive mutex. Its result is not used: a map that cannot be imported does not keep the
    // recording from being indexed.
    if (devDomainJson && *devDomainJson) ImportDevDomainMap(devDomainJson, record.iDeviceID);
    const std::string start = FixedText(record.szStartTime, sizeof record.szStartTime);
    // The domain column is always stored as -1; the domains of a device are held in
    // ZVDevDomainMap, where domain queries look them up.
    std::vector<Arg> args = {Int(record.iPlatformID), Int(-1), Int(record.iDeviceID), Int(record.iChannelID),
                             Text(FixedText(record.szLocalPath, sizeof record.szLocalPath))};
    std::string sql = "INSERT INTO ZVLocalRecordFileIndex VALUES(?, ?, ?, ?, ?, ";
    // The end time starts out equal to the start time and is set properly by UpdateLocalRecord.
    // Without a start time SQLite's local clock supplies both, and the two datetime marks and
    // their args are left out together.
    if (start.empty()) {
        sql += "datetime('now', 'localtime'), datetime('now', 'localtime'), ";
    } else {
        sql += "datetime(?), datetime(?), ";
        args.push_back(Text(DateArg(start.c_str())));
        args.push_back(Text(DateArg(start.c_str())));
    }
    sql += "?, ?, ?, ?);";
    // The last four columns in table order: file size 0 until the update, media type 2, record
    // type and record origin.
    for (int64_t v : {int64_t(0), int64_t(2), int64_t(record.iRecordType), int64_t(record.iRecordFromType)}) {
        args.push_back(Int(v));
    }
    std::lock_guard<std::mutex> g(m_mutex);
    int rc = Run(m_db, sql, args, nullptr, m_error);
    m_lastResult = rc;
    if (rc != SQLITE_OK) {
        LogDb("插入数据失败。失败代码: ", rc, "。错误描述:", m_error, sql);
        LogCode("插入本地录像记录失败。错误代码:", rc);
        return VMS_DB_WRITE_FAILED;
    }
    // SQLite keeps this id per connection, so it must be read under the same lock as the insert;
    // another thread's insert in between would replace it. UpdateLocalRecord takes it to find the
    // row.
    if (rowId) *rowId = sqlite3_last_insert_rowid(m_db);
    return 0;
}

int CDBStorage::UpdateLocalRecord(int64_t rowId, int64_t fileSize, const char* endTime) {
    if (!m_open) return VMS_NOT_INITIALISED;
    std::vector<Arg> args;
    std::string sql = "UPDATE ZVLocalRecordFileIndex SET szEndTime=";
    // The end time is the first mark in the statement when it is given, so it is pushed before
    // size and row id. Without it the current local time is used and only those two are bound.
    if (endTime && *endTime) {
        sql += "datetime(?)";
        args.push_back(Text(DateArg(endTime)));
    } else {
        sql += "datetime('now', 'localtime')";
    }
    sql += ", uiFileSize=? WHERE ROWID=?;";
    args.push_back(Int(fileSize));
    args.push_back(Int(rowId));
    std::lock_guard<std::mutex> g(m_mutex);
    // A row id that matches nothing is no error for SQLite: no row changes and the method still
    // returns 0.
    int rc = Run(m_db, sql, args, nullptr, m_error);
    m_lastResult = rc;
    if (rc != SQLITE_OK) {
        LogDb("插入数据失败。失败代码: ", rc, "。错误描述:", m_error, sql);
        LogCode("更新本地录像记录失败。错误代码:", rc);
        return VMS_DB_WRITE_FAILED;
    }
    return 0;
}

int CDBStorage::DeleteRecordRow(const char* filePath) {
    const std::string sql = "DELETE FROM ZVLocalRecordFileIndex WHERE szFileName=?";
    std::lock_guard<std::mutex> g(m_mutex);
    // Removes each row with exactly this file name, and reports success when there is none. Unlike
    // the insert, it returns the plain SQLite code; without an open database Run answers
    // SQLITE_MISUSE.
    int rc = Run(m_db, sql, {Text(filePath)}, nullptr, m_error);
    m_lastResult = rc;
    if (rc != SQLITE_OK) LogDb("删除录像记录失败。失败代码: ", rc, " 。错误描述:", m_error, sql);
    return rc;
}

// The found pointer must not be null, as it is written on failure too, with false. The return code
// tells a missing row from a failed query.
int CDBStorage::HasRecordRow(const char* filePath, bool* found) {
    const std::string sql = "SELECT 1 FROM ZVLocalRecordFileIndex WHERE szFileName=? LIMIT 1";
    std::vector<Row> rows;
    std::lock_guard<std::mutex> g(m_mutex);
    int rc = Run(m_db, sql, {Text(filePath)}, &rows, m_error);
    m_lastResult = rc;
    *found = rc == SQLITE_OK && !rows.empty();
    return rc;
}

int CDBStorage::QueryLocalRecords(int platformId, int domainId, int deviceId, int channelId, int recordType,
                                  const char* startTime, const char* endTime, int startIndex, int pageSize,
                                  LocalRecordQueryCallback callback, void* user) {
    const std::string s = DateArg(startTime), e = DateArg(endTime);
    // The start index counts from 1 while OFFSET counts from 0: index 21 with page size 20 skips
    // 20 rows and yields matches 21 to 40.
    const int64_t offset = int64_t(startIndex) - 1;
    std::vector<QueryRow> result;
    int rc = 0;
    int* ids = nullptr;
    int idCount = 0;
    // A domain is first turned into its devices through the map table. The lookup takes m_mutex
    // itself, so it has to finish before either branch below locks.
    if (domainId >= 1) {
        rc = SelectDomainDevices(platformId, domainId, &ids, &idCount);
        if (rc != 0) return rc;
    }
    // Takes over the array that SelectDomainDevices allocated, so the returns below release it.
    std::unique_ptr<int[]> idHolder(ids);
    // Reached when no domain was asked for, and also when the domain has no mapped devices.
    if (idCount == 0) {
        // Platform query.
        std::vector<Arg> args;
        // A platform below 1 means any platform other than 0: the comparison turns to != and 0 is
        // bound.
        std::string filters = platformId < 1 ? " WHERE nPlatID!=?" : " WHERE nPlatID=?";
        args.push_back(Int(platformId < 1 ? 0 : platformId));
        const int dom = domainId < 1 ? -1 : domainId;
        const std::pair<const char*, int> more[] = {{" AND nDomainID=?", dom},
                                                    {" AND nDeviceID=?", deviceId},
                                                    {" AND nChannelID=?", channelId},
                                                    {" AND nRecordType=?", recordType}};
        for (const auto& [text, value] : more) {
            // Zero and negative values mean "no filter" in this branch, unlike the device-list
            // branch, where only record type -1 does.
            if (value <= 0) continue;
            filters += text;
            args.push_back(Int(value));
        }
        // Must follow the filter values, because kOverlap comes after the filters in both
        // statements.
        AddOverlap(args, s, e);
        const std::string countSql =
            std::string("SELECT COUNT(*)  as   count FROM ZVLocalRecordFileIndex ") + filters + kOverlap;
        const std::string pageSql =
            std::string("SELECT ROWID, ZVLocalRecordFileIndex.* FROM ZVLocalRecordFileIndex ") + filters +
            kOverlap + " ORDER BY szStartTime DESC LIMIT ? OFFSET ?";
        NodeRecord node{platformId, 0, deviceId, dom, 101};
        // Counting and paging share one lock, so no other thread using this storage can change the
        // table between the total and the page.
        std::lock_guard<std::mutex> g(m_mutex);
        std::vector<Row> rows;
        rc = Run(m_db, countSql, args, &rows, m_error);
        if (rc != SQLITE_OK) {
            LogDb("录像记录查询失败。失败代码: ", rc, " 。错误描述: ", m_error, countSql);
        } else {
            const int64_t total = rows.empty() ? 0 : strtoll(Cell(rows[0], 0).c_str(), nullptr, 10);
            rows.clear();
            // The page statement has the same marks as the count statement plus LIMIT and OFFSET
            // at its end, so the same args are extended and used again.
            args.push_back(Int(pageSize));
            args.push_back(Int(offset));
            rc = Run(m_db, pageSql, args, &rows, m_error);
            if (rc != SQLITE_OK) {
                LogDb("录像记录查询失败。失败代码: ", rc, "。错误描述:", m_error, pageSql);
            } else {
                BuildRows(rows, total, &node, result);
                // A page beyond the last match is empty as well and gives VMS_NO_ITEMS, even when
                // the total is above zero.
                rc = result.empty() ? VMS_NO_ITEMS : 0;
            }
        }
        m_lastResult = rc;
    } else {
        // Device-list query.
        std::vector<Arg> args;
        std::string tail = " WHERE nDeviceID IN (";
        // Writes one mark for each device: ids 4, 7 and 9 give "IN (?,?,?)" with three bound
        // numbers. idCount is above zero in this branch, so the list is never empty.
        for (int i = 0; i < idCount; ++i) {
            tail += i ? ",?" : "?";
            args.push_back(Int(ids[i]));
        }
        tail += ")";
        if (recordType != -1) {
            tail += " AND nRecordType=?";
            args.push_back(Int(recordType));
        }
        tail += kOverlap;
        AddOverlap(args, s, e);
        const std::string countSql = "SELECT COUNT(*)  as   count FROM ZVLocalRecordFileIndex  " + tail;
        const std::string pageSql =
            "SELECT ROWID, ZVLocalRecordFileIndex.* FROM ZVLocalRecordFileIndex" + tail + " LIMIT ? OFFSET ?";
        std::lock_guard<std::mutex> g(m_mutex);
        std::vector<Row> rows;
        rc = Run(m_db, countSql, args, &rows, m_error);
        if (rc == SQLITE_OK) {
            const int64_t total = rows.empty() ? 0 : strtoll(Cell(rows[0], 0).c_str(), nullptr, 10);
            rows.clear();
            args.push_back(Int(pageSize));
            args.push_back(Int(offset));
            rc = Run(m_db, pageSql, args, &rows, m_error);
            if (rc == SQLITE_OK) {
                // The list may span several devices, so no fixed node is passed and each record
                // takes its ids from its own row.
                BuildRows(rows, total, nullptr, result);
                rc = result.empty() ? VMS_NO_ITEMS : 0;
            }
        }
        // A SQLite error is logged with its code and then answered as VMS_NO_ITEMS; the platform
        // branch hands the SQLite code back.
        if (rc != SQLITE_OK && rc != VMS_NO_ITEMS) {
            LogDb("录像记录查询失败。失败代码:", rc, "。错误描述:", m_error, pageSql);
            rc = VMS_NO_ITEMS;
        }
        m_lastResult = rc;
    }
    if (rc != 0) {
        LogCode("本地录像查询失败,错误码:", rc);
        return rc;
    }
    // Both locks have gone out of scope by now, so a callback may call this storage again without
    // blocking on its own thread.
    Deliver(result, callback, user);
    return 0;
}

int CDBStorage::ImportDevDomainMap(const char* json, int deviceId) {
    Json::Value root;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    const char* text = json ? json : "";
    // Text that does not parse, or whose root is not an object, counts as nothing to import and
    // returns 0. A readable object without a positive integer nNum is an error instead.
    if (!reader->parse(text, text + strlen(text), &root, nullptr) || !root.isObject()) return 0;
    const Json::Value& num = root["nNum"];
    const int count = num.isInt() ? num.asInt() : 0;
    if (count <= 0) return VMS_BAD_ARGUMENT;
    const Json::Value& domains = root["DomainID"];
    const Json::Value& platforms = root["PlatformID"];
    // Reads one array entry and gives 0 for a missing array, an index past its end or a value that
    // is not an int, so nNum may be larger than the arrays.
    auto at = [](const Json::Value& array, int i) {
        if (!array.isArray() || Json::ArrayIndex(i) >= array.size()) return 0;
        const Json::Value& v = array[Json::ArrayIndex(i)];
        return v.isInt() ? v.asInt() : 0;
    };
    // The arrays are read in parallel: nNum 2, PlatformID [1,1] and DomainID [5,6] for device 9
    // store (1,5,9) and (1,6,9). Each pair is its own statement, so those stored before a failure
    // remain.
    for (int i = 0; i < count; ++i) {
        int rc = InsertDevDomain(at(platforms, i), at(domains, i), deviceId);
        if (rc != 0) {
            LogCode("插入数据库记录失败,错误码:", rc);
            return VMS_DB_WRITE_FAILED;
        }
    }
    return 0;
}

int CDBStorage::InsertDevDomain(int platformId, int domainId, int deviceId) {
    std::lock_guard<std::mutex> g(m_mutex);
    return InsertDevDomainLocked(platformId, domainId, deviceId);
}

int CDBStorage::InsertDevDomainLocked(int platformId, int domainId, int deviceId) {
    std::vector<Row> rows;
    // The table has no unique key, so the count keeps a repeated import from adding the same
    // triple again. Count and insert need the same lock to hold together against other threads.
    int rc = Run(m_db, "SELECT COUNT(*) FROM ZVDevDomainMap WHERE nPlatID=? AND nDomainID=? AND nDeviceID=?;",
                 {Int(platformId), Int(domainId), Int(deviceId)}, &rows, m_error);
    if (rc != SQLITE_OK) {
        LogDb("执行表查询失败。失败代码:", rc, "。错误描述:", m_error);
    } else if (!rows.empty() && Cell(rows[0], 0) == "0") {
        rc = Run(m_db, "INSERT INTO ZVDevDomainMap VALUES(?, ?, ?);",
                 {Int(platformId), Int(domainId), Int(deviceId)}, nullptr, m_error);
        if (rc != SQLITE_OK) LogDb("插入数据失败。失败代码:", rc, "。错误描述:", m_error);
    }
    m_lastResult = rc;
    return rc;
}

// On success with matches the caller owns *ids and frees it with delete[]. No match also returns
// 0, leaving a null pointer and a count of 0.
int CDBStorage::SelectDomainDevices(int platformId, int domainId, int** ids, int* count) {
    if (!ids || !count) return SQLITE_MISUSE;
    *ids = nullptr;
    *count = 0;
    const std::string sql =
        "SELECT ZVDevDomainMap.nDeviceID FROM ZVDevDomainMap WHERE nPlatID=? AND nDomainID=?;";
    std::vector<Row> rows;
    std::lock_guard<std::mutex> g(m_mutex);
    int rc = Run(m_db, sql, {Int(platformId), Int(domainId)}, &rows, m_error);
    m_lastResult = rc;
    if (rc != SQLITE_OK) {
        LogDb("录像记录查询失败。失败代码:", rc, ":", m_error, sql);
        return rc;
    }
    if (rows.empty()) return 0;
    *ids = new int[rows.size()];
    for (size_t i = 0; i < rows.size(); ++i) (*ids)[i] = atoi(Cell(rows[i], 0).c_str());
    *count = int(rows.size());
    return 0;
}

int CDBStorage::CountPictureQuality(const char* userName, int platformId, int domainId, int deviceId,
                                    int channelId) {
    if (!m_open) return VMS_NOT_INITIALISED;
    // The user name's mark stands before the filters, so it must be in args before PictureFilters
    // appends the ids.
    std::vector<Arg> args = {Text(userName)};
    const std::string sql = "SELECT COUNT(*)  as   count FROM  ZVPictureQualityControl WHERE  nUserName = ?" +
                            PictureFilters(platformId, domainId, deviceId, channelId, args);
    std::vector<Row> rows;
    std::lock_guard<std::mutex> g(m_mutex);
    int rc = Run(m_db, sql, args, &rows, m_error);
    m_lastResult = rc;
    if (rc != SQLITE_OK) {
        LogDb("录像记录查询失败。失败代码:", rc, "。错误描述:", m_error, sql);
        return -1;
    }
    // The count itself is the result, while a failed query was answered with -1 above.
    return rows.empty() ? 0 : atoi(Cell(rows[0], 0).c_str());
}

int CDBStorage::InsertPictureQuality(const char* userName, int platformId, int domainId, int deviceId,
                                     int channelId, const char* parameter) {
    const std::string sql =
        "INSERT INTO ZVPictureQualityControl VALUES(?, ?, ?, ?, ?, ?,datetime('now', 'localtime'));";
    std::lock_guard<std::mutex> g(m_mutex);
    // Adds a row without looking for an existing one; the table has no key that would reject a
    // second row for the same user and channel.
    int rc =
        Run(m_db, sql,
            {Text(userName), Int(platformId), Int(domainId), Int(deviceId), Int(channelId), Text(parameter)},
            nullptr, m_error);
    m_lastResult = rc;
    if (rc != SQLITE_OK) LogDb("插入数据失败。失败代码:", rc, "。错误描述:", m_error, sql);
    return rc;
}

int CDBStorage::UpdatePictureQuality(const char* parameter, const char* userName, int platformId,
                                     int domainId, int deviceId, int channelId) {
    // The order follows the statement: the parameter in SET, then the user name in WHERE, then the
    // ids that PictureFilters adds. With the four ids at -1 the change reaches each row of that
    // user. Matching no row is still SQLITE_OK.
    std::vector<Arg> args = {Text(parameter), Text(userName)};
    const std::string sql =
        "UPDATE ZVPictureQualityControl SET szTime= datetime('now', 'localtime'), parameter = ? WHERE  "
        "nUserName = ?" +
        PictureFilters(platformId, domainId, deviceId, channelId, args);
    std::lock_guard<std::mutex> g(m_mutex);
    int rc = Run(m_db, sql, args, nullptr, m_error);
    m_lastResult = rc;
    if (rc != SQLITE_OK) LogDb("更新数据失败。失败代码:", rc, "。错误描述:", m_error, sql);
    return rc;
}

int CDBStorage::SelectPictureParameter(const char* userName, int platformId, int domainId, int deviceId,
                                       int channelId, char* out, int outSize) {
    std::vector<Arg> args = {Text(userName)};
    const std::string sql = "SELECT parameter FROM  ZVPictureQualityControl WHERE  nUserName = ?" +
                            PictureFilters(platformId, domainId, deviceId, channelId, args);
    std::vector<Row> rows;
    std::lock_guard<std::mutex> g(m_mutex);
    int rc = Run(m_db, sql, args, &rows, m_error);
    m_lastResult = rc;
    if (rc != SQLITE_OK) {
        LogDb("录像记录查询失败。失败代码:", rc, "。错误描述:", m_error, sql);
        return rc;
    }
    // Without a matching row the buffer stays untouched and the result is still 0, so a caller
    // should preset it to notice this. Of several matches the first one returned is used, and the
    // statement sets no order. The size test protects CopyText, which needs room for at least the
    // terminator.
    if (!rows.empty() && out && outSize > 0) CopyText(out, size_t(outSize), Cell(rows[0], 0));
    return 0;
}

CDBStorage* GetDBStorage() {
    // The language makes this first-call creation thread-safe. The object comes back unopened
    // until someone calls Open, and as it is not deleted, its destructor will not close the
    // database.
    static CDBStorage* storage = new CDBStorage;  // outlives static destruction for late callers
    return storage;
}

}  // namespace VMSCLIENT
