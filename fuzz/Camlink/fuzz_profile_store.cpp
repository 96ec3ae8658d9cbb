// The ONVIF cameras' profile store read back through its SQLite back end: the rows of table Profile
// (Type, SubType, AttrName, Value), whatever a damaged or foreign file holds, read as the camera
// sessions read them (the device, network and AR rows) into buffers of every size, then the AR row
// written and read again. Byte 0: even, the rest are rows in a fresh store; odd, the rest is the
// whole database file. Byte 1 (rows only) sets the read buffer's size.
//
// Rows: records separated by "\x1e\x1e", columns by "\x1f", each column led by a byte for its type
// (text, integer written as text, null, blob).
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "FuzzQuiet.h"
#include "FuzzSqlite.h"
#include "onvif/GProfile.h"

namespace {

std::string g_path;

void RemoveStore() {
    unlink(g_path.c_str());
    unlink((g_path + "-journal").c_str());
}

void WriteRows(const std::string& text) {
    sqlite3* db = nullptr;
    if (sqlite3_open(g_path.c_str(), &db) != SQLITE_OK) abort();
    if (sqlite3_exec(db, "CREATE TABLE Profile(Type TEXT, SubType TEXT, AttrName TEXT, Value TEXT);", nullptr,
                     nullptr, nullptr) != SQLITE_OK)
        abort();
    for (const std::string& record : SplitInput(text)) {
        if (record.empty()) continue;
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, "INSERT INTO Profile VALUES(?,?,?,?)", -1, &stmt, nullptr) != SQLITE_OK)
            abort();
        BindInputColumns(stmt, SplitInput(record, "\x1f"), 4);
        sqlite3_step(stmt);
        sqlite3_finalize(stmt);
    }
    if (sqlite3_close(db) != SQLITE_OK) abort();
}

// One read into a buffer of `size` bytes with a guard after it: the value ends inside the buffer,
// the length says the whole value, and a missing row leaves the buffer alone.
void Read(GProfileHandle* handle, const char* type, const char* subType, int size) {
    std::vector<char> buffer(size_t(size) + 1, 'x');
    buffer[size_t(size)] = '\xaa';
    int length = size;
    const int r = GProfile_GetStr(handle, &length, subType, buffer.data(), type);
    if (buffer[size_t(size)] != '\xaa') abort();
    if (r == GPROFILE_OK) {
        if (length < 0 || !memchr(buffer.data(), 0, size_t(size))) abort();
        if (strlen(buffer.data()) > size_t(length)) abort();
    } else if (r == GPROFILE_ERR_NO_ROW) {
        if (size > 0 && std::string(buffer.data(), size_t(size)) != std::string(size_t(size), 'x')) abort();
    } else if (r != GPROFILE_ERR_STATEMENT) {
        abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The store prints each failure and each read's row count, to standard output.
    QuietLibraryPrints();
    g_path = "/dev/shm/fuzz_profile_store." + std::to_string(getpid()) + ".db";
    atexit(RemoveStore);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > (1u << 20)) return 0;
    RemoveStore();
    int bufferSize = 8192;
    if (data[0] % 2 == 0) {
        bufferSize = data[1];
        WriteRows(std::string(reinterpret_cast<const char*>(data + 2), size - 2));
    } else {
        FILE* f = fopen(g_path.c_str(), "wb");
        if (!f) abort();
        const bool written = fwrite(data + 1, 1, size - 1, f) == size - 1;
        if (fclose(f) != 0 || !written) abort();
    }
    GProfileHandle* handle = nullptr;
    if (GProfile_OpenSqliteDB(g_path.c_str(), &handle) != GPROFILE_OK) return 0;
    if (!handle) abort();
    Read(handle, "Device", "Infomation", bufferSize);
    Read(handle, "Network", "Parameters", bufferSize);
    Read(handle, kGProfileArType, "Label", bufferSize);
    Read(handle, kGProfileArType, "Reference", 1);
    Read(handle, kGProfileArType, "Reference", 0);
    if (GProfile_UpdateStr("<Root/>", handle, "Reference") == GPROFILE_OK)
        Read(handle, kGProfileArType, "Reference", 64);
    GProfile_AddStr(handle);
    Read(handle, kGProfileArType, "Reference", bufferSize);
    if (GProfile_CloseDB(handle) != GPROFILE_OK) abort();
    return 0;
}
