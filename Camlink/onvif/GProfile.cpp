#include "GProfile.h"

#include <mysql.h>
#include <poll.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "CamlinkThread.h"

namespace {

const char kAttrName[] = "Null";
const char kInsertSql[] = "insert into Profile(Type,SubType,AttrName,Value) values(?,?,?,?)";
const char kUpdateSql[] = "update Profile set Value=? where Type=? and SubType=? and AttrName=?";
const char kSelectSql[] = "select Value from Profile where Type=? and SubType=? and AttrName=?";
const char kCharset[] = "gbk";
// The largest packet taken from a camera's database, so the largest value read: a header that
// announces more does not make the client set memory aside for it.
const unsigned long kMaxPacketBytes = 1ul << 20;
const int kConnectTimeoutS = 6;
// A camera's database that stops answering, or trickles, does not hold the export waiting for
// it: each exchange (the login, a statement) ends within this, however its bytes arrive.
const unsigned kReadTimeoutS = 10;
std::atomic<unsigned> g_readTimeoutS{kReadTimeoutS};
// The one login scheme that never sends the password itself: a server asking for another (the
// clear-text plugin, the dialog plugin) gets no login.
const char kAuthPlugin[] = "mysql_native_password";

void PrintError(const char* function, int line) {
    printf("%s,%d error !\n", function, line);
}

bool HasConnection(const GProfileHandle* handle) {
    return handle && handle->connection;
}

// What the caller's buffer takes of a value (*length - 1 bytes and a terminator), kept until the
// read has ended well, and the value's full length.
struct Value {
    std::string head;
    size_t size = 0;
};

size_t Room(const int* length) {
    return *length > 0 ? static_cast<size_t>(*length) - 1 : 0;
}

void Keep(Value& value, const char* data, size_t size, size_t room) {
    value.head.assign(data, size < room ? size : room);
    value.size = size;
}

// Copies what fits with its terminator; the caller learns the full length.
int CopyValue(const Value& value, int* length, char* buffer) {
    if (*length < 1) return GPROFILE_ERR_NO_ROW;
    memcpy(buffer, value.head.data(), value.head.size());
    buffer[value.head.size()] = '\0';
    *length = static_cast<int>(value.size);
    return GPROFILE_OK;
}

// ---- MySQL -------------------------------------------------------------------------------

using Clock = std::chrono::steady_clock;

Clock::time_point ExchangeDeadline() {
    return Clock::now() + std::chrono::seconds(g_readTimeoutS.load());
}

// Past its deadline a step's connection is cancelled (every later read and write on it fails at
// once) and the step is let run to its end, so that it leaves the client library's state whole for
// the calls that free and close; a step that still waits after that is left as it is.
template <class Cont>
void CancelStep(MYSQL* mysql, int status, Cont cont) {
    mariadb_cancel(mysql);
    for (int round = 0; round < 16 && status != 0; ++round)
        status = cont(status & (MYSQL_WAIT_READ | MYSQL_WAIT_WRITE | MYSQL_WAIT_EXCEPT | MYSQL_WAIT_TIMEOUT));
}

// Runs one step of the client library to its end through its non-blocking calls, waiting on the
// connection's socket until the deadline: start() gives the first wait status (0: done),
// cont(events) the next. Past the deadline the connection is cancelled and false is returned; its
// owner closes it.
template <class Start, class Cont>
bool RunBy(MYSQL* mysql, Clock::time_point deadline, Start start, Cont cont) {
    int status = start();
    while (status != 0) {
        const long long left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // A cut exchange (NET_Cleanup, its session closed) ends as one past its deadline.
        if (left <= 0 || CamlinkExchangeCut()) {
            CancelStep(mysql, status, cont);
            return false;
        }
        pollfd p{static_cast<int>(mysql_get_socket(mysql)), 0, 0};
        if (status & MYSQL_WAIT_READ) p.events |= POLLIN;
        if (status & MYSQL_WAIT_WRITE) p.events |= POLLOUT;
        if (status & MYSQL_WAIT_EXCEPT) p.events |= POLLPRI;
        long long wait = std::min<long long>(left, kCamlinkCutCheckMs);
        bool ownTimeout = false;
        if (status & MYSQL_WAIT_TIMEOUT) {
            const long long library = mysql_get_timeout_value_ms(mysql);
            if (library <= wait) {
                wait = library;
                ownTimeout = true;
            }
        }
        const int ready = p.fd >= 0 ? poll(&p, 1, static_cast<int>(wait)) : (poll(nullptr, 0, static_cast<int>(wait)), 0);
        if (ready < 0) {
            if (errno == EINTR) continue;
            CancelStep(mysql, status, cont);
            return false;
        }
        int events = 0;
        if (ready == 0) {
            // Our deadline is looked at above; the library's own time-out goes back to it.
            if (!ownTimeout) continue;
            events = MYSQL_WAIT_TIMEOUT;
        } else {
            if (p.revents & (POLLIN | POLLHUP | POLLERR)) events |= MYSQL_WAIT_READ;
            if (p.revents & (POLLOUT | POLLHUP | POLLERR)) events |= MYSQL_WAIT_WRITE;
            if (p.revents & POLLPRI) events |= MYSQL_WAIT_EXCEPT;
        }
        status = cont(events);
    }
    return true;
}

MYSQL_BIND TextBind(const char* text, unsigned long* length) {
    MYSQL_BIND bind;
    memset(&bind, 0, sizeof(bind));
    bind.buffer_type = MYSQL_TYPE_STRING;
    bind.buffer = const_cast<char*>(text);
    *length = static_cast<unsigned long>(strlen(text));
    bind.buffer_length = *length;
    bind.length = length;
    return bind;
}

// One prepared statement, whose exchanges (prepare, execute, storing a result) share one deadline.
class MyStatement {
public:
    MyStatement(MYSQL* mysql, const char* sql) : m_deadline(ExchangeDeadline()), m_stmt(mysql_stmt_init(mysql)) {
        int result = 1;
        const unsigned long length = static_cast<unsigned long>(strlen(sql));
        if (m_stmt &&
            (!RunBy(
                 mysql, m_deadline, [&] { return mysql_stmt_prepare_start(&result, m_stmt, sql, length); },
                 [&](int events) { return mysql_stmt_prepare_cont(&result, m_stmt, events); }) ||
             result != 0)) {
            mysql_stmt_close(m_stmt);
            m_stmt = nullptr;
        }
    }
    ~MyStatement() {
        if (m_stmt) mysql_stmt_close(m_stmt);
    }
    MyStatement(const MyStatement&) = delete;
    MyStatement& operator=(const MyStatement&) = delete;

    // Binds the texts in order and runs the statement.
    bool Execute(std::initializer_list<const char*> texts) {
        if (!m_stmt || texts.size() > 4) return false;
        MYSQL_BIND binds[4];
        unsigned long lengths[4];
        size_t i = 0;
        for (const char* text : texts) {
            binds[i] = TextBind(text, &lengths[i]);
            ++i;
        }
        if (mysql_stmt_bind_param(m_stmt, binds) != 0) return false;
        int result = 1;
        return RunBy(
                   m_stmt->mysql, m_deadline, [&] { return mysql_stmt_execute_start(&result, m_stmt); },
                   [&](int events) { return mysql_stmt_execute_cont(&result, m_stmt, events); }) &&
               result == 0;
    }
    // The whole result read into the client, within the statement's deadline.
    bool StoreResult() {
        int result = 1;
        return RunBy(
                   m_stmt->mysql, m_deadline, [&] { return mysql_stmt_store_result_start(&result, m_stmt); },
                   [&](int events) { return mysql_stmt_store_result_cont(&result, m_stmt, events); }) &&
               result == 0;
    }
    MYSQL_STMT* get() { return m_stmt; }

private:
    const Clock::time_point m_deadline;
    MYSQL_STMT* m_stmt;
};

// The select with Type and SubType escaped for the connection's character set (and for a server
// that takes backslashes as they are).
bool SelectSql(MYSQL* mysql, const char* type, const char* subType, std::string* sql) {
    auto quoted = [mysql](const char* text, std::string& out) {
        const size_t n = strlen(text);
        std::string escaped(n * 2 + 1, '\0');
        const unsigned long written =
            mysql_real_escape_string(mysql, escaped.data(), text, static_cast<unsigned long>(n));
        if (written == static_cast<unsigned long>(-1)) return false;
        out += '\'';
        out.append(escaped.data(), written);
        out += '\'';
        return true;
    };
    *sql = "select Value from Profile where Type=";
    if (!quoted(type, *sql)) return false;
    *sql += " and SubType=";
    if (!quoted(subType, *sql)) return false;
    *sql += " and AttrName='";
    *sql += kAttrName;
    *sql += "'";
    return true;
}

// The server's error in place of a row or of the result's end (an error packet; a row the client
// library found malformed).
bool ServerFailed(MYSQL* mysql) {
    return mysql_errno(mysql) != 0 || strcmp(mysql_sqlstate(mysql), "00000") != 0;
}

int MySqlExecute(GProfileHandle* handle, const char* sql, std::initializer_list<const char*> texts) {
    MyStatement statement(static_cast<MYSQL*>(handle->connection), sql);
    return statement.Execute(texts) ? GPROFILE_OK : GPROFILE_ERR_STATEMENT;
}

// ---- SQLite ------------------------------------------------------------------------------

int SqliteExecute(GProfileHandle* handle, const char* sql, std::initializer_list<const char*> texts) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(static_cast<sqlite3*>(handle->connection), sql, -1, &stmt, nullptr) != SQLITE_OK)
        return GPROFILE_ERR_STATEMENT;
    int index = 1;
    bool ok = true;
    for (const char* text : texts)
        ok = ok && sqlite3_bind_text(stmt, index++, text, -1, SQLITE_STATIC) == SQLITE_OK;
    ok = ok && sqlite3_step(stmt) == SQLITE_DONE;
    sqlite3_finalize(stmt);
    return ok ? GPROFILE_OK : GPROFILE_ERR_STATEMENT;
}

int Execute(GProfileHandle* handle, const char* function, int line, const char* sql,
            std::initializer_list<const char*> texts) {
    int result;
    switch (handle->backend) {
        case GPROFILE_BACKEND_SQLITE:
            result = SqliteExecute(handle, sql, texts);
            break;
        case GPROFILE_BACKEND_MYSQL:
            result = MySqlExecute(handle, sql, texts);
            break;
        default:
            printf("%s,%d ParamInvalid error !\n", function, line);
            return GPROFILE_ERR_ARGUMENT;
    }
    if (result != GPROFILE_OK) PrintError(function, line);
    return result;
}

}  // namespace

int GProfile_OpenDB(const char* password, GProfileHandle** handle, const char* host, const char* database,
                    const char* user, int port) {
    if (!handle) return GPROFILE_ERR_STATEMENT;
    MYSQL* mysql = mysql_init(nullptr);
    if (mysql) {
        unsigned int timeout = kConnectTimeoutS;
        unsigned int io = g_readTimeoutS;
        mysql_options(mysql, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
        mysql_options(mysql, MYSQL_OPT_READ_TIMEOUT, &io);
        mysql_options(mysql, MYSQL_OPT_WRITE_TIMEOUT, &io);
        // The client escapes the select's texts for the character set the connection speaks.
        mysql_options(mysql, MYSQL_SET_CHARSET_NAME, kCharset);
        mysql_options(mysql, MYSQL_OPT_MAX_ALLOWED_PACKET, &kMaxPacketBytes);
        mysql_options(mysql, MYSQL_DEFAULT_AUTH, kAuthPlugin);
        mysql_optionsv(mysql, MARIADB_OPT_RESTRICTED_AUTH, kAuthPlugin);
        mysql_options(mysql, MYSQL_OPT_NONBLOCK, nullptr);
    }
    // The login is one exchange: connecting, the greeting, the password and the character set
    // all within one deadline.
    const Clock::time_point deadline = ExchangeDeadline();
    MYSQL* connected = nullptr;
    const unsigned int at = port > 0 ? static_cast<unsigned int>(port) : 0;
    if (!mysql ||
        !RunBy(
            mysql, deadline,
            [&] { return mysql_real_connect_start(&connected, mysql, host, user, password, database, at, nullptr, 0); },
            [&](int events) { return mysql_real_connect_cont(&connected, mysql, events); }) ||
        !connected) {
        PrintError("GProfile_OpenDB", __LINE__);
        if (mysql) mysql_close(mysql);
        *handle = nullptr;
        return GPROFILE_ERR_STATEMENT;
    }
    static const char kNames[] = "set names 'gbk'";
    int named = 1;
    if (!RunBy(
            mysql, deadline, [&] { return mysql_real_query_start(&named, mysql, kNames, sizeof kNames - 1); },
            [&](int events) { return mysql_real_query_cont(&named, mysql, events); }) ||
        named != 0) {
        PrintError("GProfile_OpenDB", __LINE__);
        mysql_close(mysql);
        return GPROFILE_ERR_STATEMENT;
    }
    auto* record = new (std::nothrow) GProfileHandle{GPROFILE_BACKEND_MYSQL, mysql};
    if (!record) {
        mysql_close(mysql);
        *handle = nullptr;
        return GPROFILE_ERR_STATEMENT;
    }
    *handle = record;
    return GPROFILE_OK;
}

int GProfile_OpenSqliteDB(const char* path, GProfileHandle** handle) {
    if (!handle || !path) return GPROFILE_ERR_ARGUMENT;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path, &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        PrintError("GProfile_OpenSqliteDB", __LINE__);
        sqlite3_close(db);
        *handle = nullptr;
        return GPROFILE_ERR_STATEMENT;
    }
    auto* record = new (std::nothrow) GProfileHandle{GPROFILE_BACKEND_SQLITE, db};
    if (!record) {
        sqlite3_close(db);
        *handle = nullptr;
        return GPROFILE_ERR_STATEMENT;
    }
    *handle = record;
    return GPROFILE_OK;
}

int GProfile_AddStr(GProfileHandle* handle) {
    printf("%s,%d sql=insert into Profile(Type,SubType,AttrName,Value) values('%s','%s','%s','%s')\n",
           "GProfile_AddStr", __LINE__, kGProfileArType, "Reference", kAttrName, "null");
    if (!HasConnection(handle)) {
        PrintError("GProfile_AddStr", __LINE__);
        return GPROFILE_ERR_NO_HANDLE;
    }
    return Execute(handle, "GProfile_AddStr", __LINE__, kInsertSql,
                   {kGProfileArType, "Reference", kAttrName, "null"});
}

int GProfile_UpdateStr(const char* value, GProfileHandle* handle, const char* subType) {
    if (!HasConnection(handle)) {
        PrintError("GProfile_UpdateStr", __LINE__);
        return GPROFILE_ERR_NO_HANDLE;
    }
    if (!value || !subType) return GPROFILE_ERR_ARGUMENT;
    return Execute(handle, "GProfile_UpdateStr", __LINE__, kUpdateSql,
                   {value, kGProfileArType, subType, kAttrName});
}

int GProfile_GetStr(GProfileHandle* handle, int* length, const char* subType, char* buffer,
                    const char* type) {
    if (!HasConnection(handle)) {
        PrintError("GProfile_GetStr", __LINE__);
        return GPROFILE_ERR_NO_HANDLE;
    }
    if (!type || !subType || !buffer || !length) return GPROFILE_ERR_ARGUMENT;
    switch (handle->backend) {
        case GPROFILE_BACKEND_SQLITE:
            return GProfile_GetStr_Sqlite(handle, length, subType, buffer, type);
        case GPROFILE_BACKEND_MYSQL:
            return GProfile_GetStr_MySql(handle, length, subType, buffer, type);
        default:
            return GPROFILE_ERR_ARGUMENT;
    }
}

int GProfile_GetStr_MySql(GProfileHandle* handle, int* length, const char* subType, char* buffer,
                          const char* type) {
    auto* mysql = static_cast<MYSQL*>(handle->connection);
    // The row is read through the text protocol, whose reader checks each length against the
    // packet it came in (a binary row's lengths are taken as they come); the texts are escaped.
    std::string sql;
    if (!SelectSql(mysql, type, subType, &sql)) {
        PrintError("GProfile_GetStr_MySql", __LINE__);
        return GPROFILE_ERR_NO_ROW;
    }
    const Clock::time_point deadline = ExchangeDeadline();
    int failed = 1;
    if (!RunBy(
            mysql, deadline,
            [&] { return mysql_real_query_start(&failed, mysql, sql.data(), static_cast<unsigned long>(sql.size())); },
            [&](int events) { return mysql_real_query_cont(&failed, mysql, events); }) ||
        failed != 0) {
        PrintError("GProfile_GetStr_MySql", __LINE__);
        return GPROFILE_ERR_NO_ROW;
    }
    MYSQL_RES* result = mysql_use_result(mysql);
    if (!result) {
        // An answer without a result set: the connection is not where the next statement expects.
        mariadb_cancel(mysql);
        PrintError("GProfile_GetStr_MySql", __LINE__);
        return GPROFILE_ERR_NO_ROW;
    }
    // Row by row to the result's end, within the deadline; the first row's value is kept.
    Value value;
    bool sound = mysql_num_fields(result) == 1;
    bool found = false;
    while (sound) {
        MYSQL_ROW row = nullptr;
        if (!RunBy(
                mysql, deadline, [&] { return mysql_fetch_row_start(&row, result); },
                [&](int events) { return mysql_fetch_row_cont(&row, result, events); })) {
            sound = false;
            break;
        }
        if (!row) {
            sound = !ServerFailed(mysql);
            break;
        }
        if (found) continue;
        found = true;
        const unsigned long* lengths = mysql_fetch_lengths(result);
        if (row[0] && lengths) {
            Keep(value, row[0], lengths[0], Room(length));
        } else if (row[0] || IS_NOT_NULL(mysql_fetch_field_direct(result, 0)->flags)) {
            sound = false;  // no lengths, or NULL where the column says there is always a value
        }
    }
    // What follows on the connection can no longer be told from a reply: it is cancelled, so the
    // result is released without reading on, and later statements fail.
    if (!sound) mariadb_cancel(mysql);
    mysql_free_result(result);
    if (!sound) {
        PrintError("GProfile_GetStr_MySql", __LINE__);
        return GPROFILE_ERR_NO_ROW;
    }
    if (!found) return GPROFILE_ERR_NO_ROW;
    return CopyValue(value, length, buffer);
}

int GProfile_GetStr_Sqlite(GProfileHandle* handle, int* length, const char* subType, char* buffer,
                           const char* type) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(static_cast<sqlite3*>(handle->connection), kSelectSql, -1, &stmt, nullptr) !=
        SQLITE_OK) {
        PrintError("GProfile_GetStr_Sqlite", __LINE__);
        return GPROFILE_ERR_STATEMENT;
    }
    sqlite3_bind_text(stmt, 1, type, -1, SQLITE_STATIC);
    sqlite3_bind_text(stmt, 2, subType, -1, SQLITE_STATIC);
    sqlite3_bind_text(stmt, 3, kAttrName, -1, SQLITE_STATIC);
    // The lengths are SQLite's own, checked against the record they were read from.
    Value first;
    int rows = 0;
    int step;
    while ((step = sqlite3_step(stmt)) == SQLITE_ROW) {
        if (rows++ == 0) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
            if (text) Keep(first, text, static_cast<size_t>(sqlite3_column_bytes(stmt, 0)), Room(length));
        }
    }
    sqlite3_finalize(stmt);
    if (step != SQLITE_DONE) {
        PrintError("GProfile_GetStr_Sqlite", __LINE__);
        return GPROFILE_ERR_STATEMENT;
    }
    printf("get %d record\n", rows);
    if (rows == 0) return GPROFILE_ERR_NO_ROW;
    return CopyValue(first, length, buffer);
}

void GProfile_SetReadTimeoutForTest(int seconds) {
    g_readTimeoutS = seconds > 0 ? unsigned(seconds) : kReadTimeoutS;
}

int GProfile_CloseDB(GProfileHandle* handle) {
    if (!HasConnection(handle)) return GPROFILE_ERR_NO_HANDLE;
    if (handle->backend == GPROFILE_BACKEND_SQLITE) {
        if (sqlite3_close(static_cast<sqlite3*>(handle->connection)) != SQLITE_OK) {
            PrintError("GProfile_CloseDB", __LINE__);
            return GPROFILE_ERR_STATEMENT;
        }
    } else if (handle->backend == GPROFILE_BACKEND_MYSQL) {
        mysql_close(static_cast<MYSQL*>(handle->connection));
    }
    delete handle;
    return GPROFILE_OK;
}
