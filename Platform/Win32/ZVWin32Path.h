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
// The folder a library logs into, given its module folder and the log folder's path below it
// ("Log/ZVKBSDK"): that folder when it can be made there and a file written in it, else the same
// path below the user's data folder (a library installed where its user cannot write), else ""
// (the library then runs without a file log). The folder returned exists.
ZV_WIN32_API std::string ZVLogFolder(std::string_view moduleFolder, std::string_view relative);
