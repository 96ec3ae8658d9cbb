#pragma once
// Shared by the fuzz targets of the SQLite stores: a row's columns from input bytes, each led by a
// byte for its type (text, integer written as text, null, blob); missing columns are null.
#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

inline void BindInputColumns(sqlite3_stmt* stmt, const std::vector<std::string>& columns, int count) {
    for (int c = 0; c < count && size_t(c) < columns.size(); ++c) {
        const std::string& v = columns[size_t(c)];
        const std::string value = v.empty() ? std::string() : v.substr(1);
        switch (v.empty() ? 2 : uint8_t(v[0]) % 4) {
            case 0:
                sqlite3_bind_text(stmt, c + 1, value.data(), int(value.size()), SQLITE_TRANSIENT);
                break;
            case 1:
                sqlite3_bind_int64(stmt, c + 1, strtoll(value.c_str(), nullptr, 10));
                break;
            case 2:
                sqlite3_bind_null(stmt, c + 1);
                break;
            default:
                sqlite3_bind_blob(stmt, c + 1, value.data(), int(value.size()), SQLITE_TRANSIENT);
                break;
        }
    }
}
