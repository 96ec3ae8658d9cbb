#pragma once
// Path texts from the Windows side: both separators accepted, '/' written; drive-rooted
// defaults land in the user's data folder.
#include "ZVWin32Types.h"

#include <string>
#include <string_view>

// Every '\' becomes '/'.
ZV_WIN32_API std::string ZVNormalizePath(std::string_view path);
// $XDG_DATA_HOME when set and absolute, else $HOME/.local/share (the stand-in for APPDATA);
// no trailing '/'.
ZV_WIN32_API std::string ZVGetAppDataFolder();
// "C:\\Snapshot" -> "<app data>/Snapshot", "D:/a\\b.txt" -> "<app data>/a/b.txt"; any other path
// only has its separators normalised. NULL gives "".
ZV_WIN32_API std::string ZVMapWindowsPath(const char* path);
