/*
 * Lets the user pick a folder and copies one burst capture into it. BrowseForExportFolder yields
 * the path in the ANSI code page, in the form ExportBurstFolder takes as its target. Both report
 * failure by returning false; the copy also traces the file system's error text.
 */
#include "common_ui/BurstExport.h"

#include <filesystem>
#include <system_error>

#include "ZVGuiCommDlg.h"
#include "ZVWin32CodePage.h"
#include "MonideskBase/ClientTrace.h"

namespace ZV_Common_Ui {

namespace {

// The browser's window gets no title, and its status line shows the selected folder's path.
int CALLBACK BrowseCallback(HWND hwnd, UINT message, LPARAM lParam, LPARAM) {
    if (message == BFFM_INITIALIZED) {
        ::SetWindowTextW(hwnd, L"");
    } else if (message == BFFM_SELCHANGED) {
        wchar_t path[MAX_PATH] = {};
        // Fails for shell items without a file system path; the status line then keeps its
        // previous text.
        if (SHGetPathFromIDListW(reinterpret_cast<PCIDLIST_ABSOLUTE>(lParam), path))
            ::SendMessageW(hwnd, BFFM_SETSTATUSTEXTW, 0, reinterpret_cast<LPARAM>(path));
    }
    return 0;
}

}  // namespace

bool BrowseForExportFolder(HWND owner, std::string& folder) {
    wchar_t name[MAX_PATH] = {};
    BROWSEINFOW info{};
    info.hwndOwner = owner;
    info.pszDisplayName = name;
    info.lpszTitle = L"请选择连续抓图导出目录:";
    info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_STATUSTEXT;
    info.lpfn = &BrowseCallback;
    PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&info);
    if (!chosen) return false;
    wchar_t path[MAX_PATH] = {};
    const BOOL got = SHGetPathFromIDListW(chosen, path);
    // The shell allocates the item list and the caller must free it, on the failure path too, so
    // this comes before the result is checked.
    CoTaskMemFree(chosen);
    bool converted = false;
    if (got) folder = ZVWideToAnsi(path, &converted);
    // A path that cannot be expressed in the ANSI code page is refused, since the converted text
    // could name another folder.
    return got && converted && !folder.empty();
}

bool ExportBurstFolder(const std::string& captureFolder, const std::string& burstName,
                       const std::string& targetFolder) {
    namespace fs = std::filesystem;
    // The name is our own; an empty one would copy the whole capture folder.
    if (burstName.empty() || burstName.find('/') != std::string::npos || burstName == "..") return false;
    std::error_code ec;
    const fs::path source = fs::path(captureFolder) / burstName;
    // The target folder must exist already; only the burst's subfolder is created below it.
    if (!fs::is_directory(source, ec) || !fs::is_directory(targetFolder, ec)) return false;
    const fs::path target = fs::path(targetFolder) / burstName;
    fs::create_directories(target, ec);
    // An existing target subfolder is merged: files of the same name are replaced and others stay.
    // After an error, whatever was copied so far remains.
    if (!ec) fs::copy(source, target, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
    if (ec) {
        CLIENT_TRACE(1, ZV_A("连续抓图导出失败: %s -> %s: %s"), source.c_str(), target.c_str(),
                     ec.message().c_str());
        return false;
    }
    return true;
}

}  // namespace ZV_Common_Ui
