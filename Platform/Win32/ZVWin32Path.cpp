#include "ZVWin32Path.h"

#include <cstdlib>
#include <pwd.h>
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
