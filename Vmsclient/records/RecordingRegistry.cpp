#include "RecordingRegistry.h"

#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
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

namespace {
struct ClaimedTarget {
    std::string target;  // absolute
    std::string temp;    // the writer's temporary file, once it has one
};

std::mutex& ClaimLock() {
    static std::mutex m;
    return m;
}
std::map<uint64_t, ClaimedTarget>& Claims() {
    static auto* m = new std::map<uint64_t, ClaimedTarget>;  // outlives static destruction for late callers
    return *m;
}

// The path from the root, its folder resolved as the system resolves it (links followed before a
// ".." step is taken), so that a later change of the working folder does not move it and two
// spellings of one existing folder give one text.
std::string Absolute(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path p = fs::absolute(path, ec);
    if (ec) p = path;
    const fs::path name = p.filename();
    if (name.empty() || name == "." || name == "..") {
        fs::path whole = fs::weakly_canonical(p, ec);
        return ec ? p.lexically_normal().string() : whole.string();
    }
    // The name itself is not followed: a link to the file is a file of that folder.
    fs::path folder = fs::weakly_canonical(p.parent_path(), ec);
    if (ec) folder = p.parent_path().lexically_normal();
    return (folder / name).string();
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}
std::string NameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Judged when asked, not when claimed: a folder or file made meanwhile is seen. Both absolute.
bool SameTarget(const std::string& a, const std::string& b) {
    if (a.empty() || b.empty()) return false;
    if (a == b || IsSameFile(a.c_str(), b.c_str())) return true;
    return NameOf(a) == NameOf(b) && IsSameFile(FolderOf(a).c_str(), FolderOf(b).c_str());
}

// Under the claim lock; the path absolute.
bool HeldLocked(const std::string& path) {
    for (const auto& [id, held] : Claims())
        if (SameTarget(held.target, path) || SameTarget(held.temp, path)) return true;
    return false;
}
}  // namespace

RecordingTargetClaim& RecordingTargetClaim::operator=(RecordingTargetClaim&& other) noexcept {
    if (this != &other) {
        Release();
        m_id = other.m_id;
        other.m_id = 0;
    }
    return *this;
}

bool RecordingTargetClaim::Claim(const std::string& target) {
    Release();
    const std::string path = Absolute(target);
    std::lock_guard<std::mutex> g(ClaimLock());
    if (HeldLocked(path)) return false;
    static uint64_t next = 0;
    m_id = ++next;
    Claims()[m_id] = ClaimedTarget{path, std::string()};
    return true;
}

bool IsClaimedTarget(const char* path) {
    if (!path || !*path) return false;
    const std::string p = Absolute(path);
    std::lock_guard<std::mutex> g(ClaimLock());
    return HeldLocked(p);
}

void RecordingTargetClaim::SetTemporary(const std::string& temp) {
    if (!m_id) return;
    const std::string path = Absolute(temp);
    std::lock_guard<std::mutex> g(ClaimLock());
    auto it = Claims().find(m_id);
    if (it != Claims().end()) it->second.temp = path;
}

void RecordingTargetClaim::Release() {
    if (!m_id) return;
    std::lock_guard<std::mutex> g(ClaimLock());
    Claims().erase(m_id);
    m_id = 0;
}
