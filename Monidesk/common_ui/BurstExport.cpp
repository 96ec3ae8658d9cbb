#include "common_ui/BurstExport.h"

#include <filesystem>
#include <system_error>

#include "ZVWin32CodePage.h"
#include "base/ClientTrace.h"

namespace ZV_Common_Ui {

bool BrowseForExportFolder(HWND, std::string&) {
    return false;
}

bool ExportBurstFolder(const std::string& captureFolder, const std::string& burstName,
                       const std::string& targetFolder) {
    namespace fs = std::filesystem;
    // The name is our own; an empty one would copy the whole capture folder.
    if (burstName.empty() || burstName.find('/') != std::string::npos || burstName == "..") return false;
    std::error_code ec;
    const fs::path source = fs::path(captureFolder) / burstName;
    if (!fs::is_directory(source, ec) || !fs::is_directory(targetFolder, ec)) return false;
    const fs::path target = fs::path(targetFolder) / burstName;
    fs::create_directories(target, ec);
    if (!ec) fs::copy(source, target, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
    if (ec) {
        CLIENT_TRACE(1, ZV_A("连续抓图导出失败: %s -> %s: %s"), source.c_str(), target.c_str(),
                     ec.message().c_str());
        return false;
    }
    return true;
}

}  // namespace ZV_Common_Ui
