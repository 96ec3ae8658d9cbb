// The client's local database as the SDK reads it back: the rows of its recording index, device
// domain map, picture settings and version table, whatever a damaged or foreign file holds, through
// the queries the SDK makes. Byte 0: even, the rest are rows written into a fresh database of the
// SDK's own making; odd, the rest is the whole database file. Bytes 1 to 8 (rows only) set the
// query: platform, domain, device, channel, record type, page start and size, picture buffer size.
//
// Rows: records separated by "\x1e\x1e"; a record's first byte picks its table (recording index,
// domain map, picture settings, version), then its columns separated by "\x1f", each led by a
// byte for its type (text, integer written as text, null, blob).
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
#include "records/DBStorage.h"

namespace {

std::string g_folder;

void RemoveDatabase() {
    const std::string db = VMSCLIENT::CDBStorage::DatabasePath();
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) unlink((db + suffix).c_str());
}

void RemoveFolder() {
    RemoveDatabase();
    rmdir(g_folder.c_str());
}

void WriteRows(const std::string& text) {
    static const struct {
        const char* insert;
        int columns;
    } kTables[] = {
        {"INSERT INTO ZVLocalRecordFileIndex VALUES(?,?,?,?,?,?,?,?,?,?,?)", 11},
        {"INSERT INTO ZVDevDomainMap VALUES(?,?,?)", 3},
        {"INSERT INTO ZVPictureQualityControl VALUES(?,?,?,?,?,?,?)", 7},
        {"INSERT INTO ZVDBVersion VALUES(?,?)", 2},
    };
    sqlite3* db = nullptr;
    if (sqlite3_open(VMSCLIENT::CDBStorage::DatabasePath().c_str(), &db) != SQLITE_OK) abort();
    for (const std::string& record : SplitInput(text)) {
        if (record.empty()) continue;
        const auto& table = kTables[uint8_t(record[0]) % 4];
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, table.insert, -1, &stmt, nullptr) != SQLITE_OK) abort();
        BindInputColumns(stmt, SplitInput(record.substr(1), "\x1f"), table.columns);
        sqlite3_step(stmt);
        sqlite3_finalize(stmt);
    }
    if (sqlite3_close(db) != SQLITE_OK) abort();
}

// Every text of a record handed out ends inside its field.
void OnRecord(const NodeRecord* node, const VMSCLIENT::LocalRecordFileInfo* file, void* user) {
    if (!node || !file) abort();
    for (const auto* field : {file->szStartTime, file->szEndTime, file->szFileName}) {
        const size_t size = field == file->szFileName ? sizeof file->szFileName : sizeof file->szStartTime;
        if (!memchr(field, 0, size)) abort();
    }
    auto* names = static_cast<std::vector<std::string>*>(user);
    names->emplace_back(file->szFileName);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    QuietLibraryDiagnostics();
    char folder[] = "/dev/shm/fuzz_local_db.XXXXXX";
    if (!mkdtemp(folder)) abort();
    g_folder = folder;
    setenv("XDG_DATA_HOME", folder, 1);
    atexit(RemoveFolder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 9 || size > (1u << 20)) return 0;
    RemoveDatabase();
    const bool rows = data[0] % 2 == 0;
    const uint8_t* q = data + 1;
    VMSCLIENT::CDBStorage storage;
    if (rows) {
        // The SDK makes its tables, then the rows go in beside its own.
        if (storage.Open() != 0) abort();
        storage.Close();
        WriteRows(std::string(reinterpret_cast<const char*>(data + 9), size - 9));
    } else {
        FILE* f = fopen(VMSCLIENT::CDBStorage::DatabasePath().c_str(), "wb");
        if (!f) abort();
        const bool written = fwrite(data + 1, 1, size - 1, f) == size - 1;
        if (fclose(f) != 0 || !written) abort();
    }
    if (storage.Open() != 0) return 0;

    const int platform = int8_t(q[0]), domain = int8_t(q[1]), device = int8_t(q[2]), channel = int8_t(q[3]);
    const int recordType = int8_t(q[4]), start = q[5], page = q[6], outSize = q[7];
    std::vector<std::string> names;
    storage.QueryLocalRecords(platform, domain, device, channel, recordType, "2000-01-01 00:00:00",
                              "2099-12-31 23:59:59", start, page, &OnRecord, &names);
    for (const std::string& name : names) {
        bool found = false;
        storage.HasRecordRow(name.c_str(), &found);
        storage.DeleteRecordRow(name.c_str());
    }
    int* ids = nullptr;
    int count = 0;
    if (storage.SelectDomainDevices(platform, domain, &ids, &count) == 0 &&
        (count < 0 || (count > 0 && !ids)))
        abort();
    delete[] ids;
    // The parameter (when a row has one) ends inside the buffer; the byte after it stays.
    std::vector<char> out(size_t(outSize) + 1, 'x');
    out[size_t(outSize)] = '\xaa';
    storage.CountPictureQuality("admin", platform, domain, device, channel);
    storage.SelectPictureParameter("admin", platform, domain, device, channel, out.data(), outSize);
    const bool copied =
        outSize > 0 && std::string(out.data(), size_t(outSize)) != std::string(size_t(outSize), 'x');
    if (out[size_t(outSize)] != '\xaa' || (copied && !memchr(out.data(), 0, size_t(outSize)))) abort();
    storage.UpdateLocalRecord(1, 4096, "2024-05-06 07:08:09");
    storage.Close();
    return 0;
}
