#include "RecordingRegistry.h"

#include <mutex>
#include <set>
#include <sys/stat.h>
#include <utility>

namespace {
using FileKey = std::pair<dev_t, ino_t>;

std::mutex& RegistryLock() {
    static std::mutex m;
    return m;
}
std::multiset<FileKey>& Registry() {
    static auto* s = new std::multiset<FileKey>;  // outlives static destruction for late callers
    return *s;
}

bool FileKeyOf(FILE* file, FileKey& key) {
    struct stat st {};
    if (!file || fstat(fileno(file), &st) != 0) return false;
    key = {st.st_dev, st.st_ino};
    return true;
}
}  // namespace

void RegisterRecordingFile(FILE* file) {
    FileKey key;
    if (!FileKeyOf(file, key)) return;
    std::lock_guard<std::mutex> g(RegistryLock());
    Registry().insert(key);
}

void UnregisterRecordingFile(FILE* file) {
    FileKey key;
    if (!FileKeyOf(file, key)) return;
    std::lock_guard<std::mutex> g(RegistryLock());
    auto it = Registry().find(key);
    if (it != Registry().end()) Registry().erase(it);
}

bool IsRecordingFile(FILE* file) {
    FileKey key;
    if (!FileKeyOf(file, key)) return false;
    std::lock_guard<std::mutex> g(RegistryLock());
    return Registry().count(key) != 0;
}

bool IsRecordingPath(const char* path) {
    struct stat st {};
    if (!path || stat(path, &st) != 0) return false;
    std::lock_guard<std::mutex> g(RegistryLock());
    return Registry().count({st.st_dev, st.st_ino}) != 0;
}

bool IsSameFile(const char* a, const char* b) {
    struct stat sa {
    }, sb{};
    if (!a || !b || stat(a, &sa) != 0 || stat(b, &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}
