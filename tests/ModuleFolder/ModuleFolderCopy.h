#pragma once
// A copy of the module folder without the log folders other tests write beside the libraries while
// the copy runs (a file they rotate away would break a copy of the whole folder).
#include <filesystem>
#include <string>

namespace zvtest {

inline void CopyModuleFolder(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::filesystem::create_directories(to);
    for (const auto& entry : std::filesystem::directory_iterator(from)) {
        const std::string name = entry.path().filename().string();
        if (name == "Log" || name == "log" || name == "CamlinkLOG") continue;
        std::filesystem::copy(entry.path(), to / name, std::filesystem::copy_options::recursive);
    }
}

}  // namespace zvtest
