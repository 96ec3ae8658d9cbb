#pragma once
// The export of a burst capture: the folder the user picks, and the copy of the burst's folder
// into it.
#include <string>

#include "ZVGuiTypes.h"

namespace ZV_Common_Ui {

// The shell's folder browser ("请选择连续抓图导出目录:", file-system folders only): false when the
// user picks none. folder is in the ANSI code page.
bool BrowseForExportFolder(HWND owner, std::string& folder);

// Copies captureFolder/burstName into targetFolder as targetFolder/burstName, creating folders and
// replacing files without asking. False when the burst folder is missing or anything fails.
bool ExportBurstFolder(const std::string& captureFolder, const std::string& burstName,
                       const std::string& targetFolder);

}  // namespace ZV_Common_Ui
