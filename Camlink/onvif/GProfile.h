#pragma once
// The profile store: the configuration and AR rows that an ONVIF camera serves from its own MySQL
// database (table Profile: Type, SubType, AttrName, Value; rows found by the first three, AttrName
// always "Null"). A second back end keeps the same table in an SQLite file. The insert and the
// update are prepared and their values bound; the MySQL read is a query whose texts are escaped for
// the connection's character set, read through the protocol whose row reader checks each length
// against the packet it came in. No text changes what a statement does. Failures print one line on
// standard output; values are never printed.
#include <cstdint>

enum {
    GPROFILE_OK = 0,
    GPROFILE_ERR_STATEMENT = 1,  // the connection or a statement failed
    GPROFILE_ERR_NO_HANDLE = 2,  // no handle or no connection
    GPROFILE_ERR_ARGUMENT = 3,   // a missing argument or an unknown back end
    GPROFILE_ERR_NO_ROW = 4,     // no such row (and a failed MySQL read)
};

enum { GPROFILE_BACKEND_SQLITE = 1, GPROFILE_BACKEND_MYSQL = 2 };

// The Type of the AR rows.
inline constexpr char kGProfileArType[] = "AugmentedReality";

struct GProfileHandle {
    int32_t backend;
    void* connection;  // MYSQL* or sqlite3*
};

// MySQL on host:port (0: the client's default port), connect, reads and writes bounded in time,
// native-password login only, packets of at most 1 MiB taken; then "set names 'gbk'".
// 0 with *handle set; 1 with *handle null when the connection fails, or left as it was when
// the character set is refused.
int GProfile_OpenDB(const char* password, GProfileHandle** handle, const char* host, const char* database,
                    const char* user, int port = 0);
// The SQLite back end over a database file.
int GProfile_OpenSqliteDB(const char* path, GProfileHandle** handle);
// Inserts ("AugmentedReality", "Reference", "Null", "null").
int GProfile_AddStr(GProfileHandle* handle);
// Value of ("AugmentedReality", subType, "Null") = value.
int GProfile_UpdateStr(const char* value, GProfileHandle* handle, const char* subType);
// Value of (type, subType, "Null") into buffer: at most *length - 1 bytes and a NUL; *length
// becomes the value's full length. A row that is missing leaves the buffer as it was; so does a
// row the database sent malformed (4, and the connection is dropped: later statements fail).
int GProfile_GetStr(GProfileHandle* handle, int* length, const char* subType, char* buffer, const char* type);
int GProfile_GetStr_MySql(GProfileHandle* handle, int* length, const char* subType, char* buffer,
                          const char* type);
int GProfile_GetStr_Sqlite(GProfileHandle* handle, int* length, const char* subType, char* buffer,
                           const char* type);
int GProfile_CloseDB(GProfileHandle* handle);
// Test-only: the read and write time-out of MySQL connections in seconds (0 restores the default).
void GProfile_SetReadTimeoutForTest(int seconds);
