#include "ZVWin32Path.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string TrimTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

bool IsDriveRooted(std::string_view path) {
    if (path.size() < 2 || path[1] != ':') return false;
    const char drive = path[0];
    if (!((drive >= 'A' && drive <= 'Z') || (drive >= 'a' && drive <= 'z'))) return false;
    return path.size() == 2 || path[2] == '\\' || path[2] == '/';
}

// Makes every missing level of the folder, then a file in it: the only test that holds for every
// reason a write fails (permissions, a read-only or immutable folder, a file in a folder's place),
// and for root too.
bool MakeWritableFolder(const std::string& folder) {
    if (folder.empty()) return false;
    for (size_t i = 1; i <= folder.size(); ++i) {
        if (i < folder.size() && folder[i] != '/') continue;
        const std::string level = folder.substr(0, i);
        if (mkdir(level.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    std::string probe = folder + "/.zvlog-XXXXXX";
    const int fd = mkstemp(probe.data());
    if (fd < 0) return false;
    close(fd);
    unlink(probe.c_str());
    return true;
}

}  // namespace

std::string ZVNormalizePath(std::string_view path) {
    std::string out(path);
    for (char& c : out) {
        if (c == '\\') c = '/';
    }
    return out;
}

std::string ZVGetAppDataFolder() {
    const char* xdg = getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/') return TrimTrailingSlashes(xdg);
    const char* home = getenv("HOME");
    std::string base;
    if (home && *home) {
        base = home;
    } else if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) {
        base = pw->pw_dir;
    }
    base = TrimTrailingSlashes(base);
    if (base == "/") base.clear();
    return base + "/.local/share";
}

std::string ZVMapWindowsPath(const char* path) {
    if (!path) return {};
    const std::string_view text(path);
    if (!IsDriveRooted(text)) return ZVNormalizePath(text);
    std::string rest = ZVNormalizePath(text.substr(2));
    while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
    const std::string base = ZVGetAppDataFolder();
    return rest.empty() ? base : base + "/" + rest;
}

std::string ZVLogFolder(std::string_view moduleFolder, std::string_view relative) {
    std::string below = ZVNormalizePath(relative);
    while (!below.empty() && below.front() == '/') below.erase(0, 1);
    below = TrimTrailingSlashes(below);
    auto join = [&below](std::string base) {
        base = TrimTrailingSlashes(std::move(base));
        if (below.empty()) return base;
        return base.empty() || base.back() == '/' ? base + below : base + "/" + below;
    };
    const std::string beside = join(ZVNormalizePath(moduleFolder));
    if (MakeWritableFolder(beside)) return beside;
    const std::string user = join(ZVGetAppDataFolder());
    if (MakeWritableFolder(user)) return user;
    return {};
}
