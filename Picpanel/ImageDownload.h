#pragma once
// Downloading a picture into a private file of the user's temporary folder.
#include "ZVGuiUser.h"

#include <cstdint>
#include <string>

// Downloads are cut off past this size.
constexpr uint64_t kMaxDownloadBytes = 64ull * 1024 * 1024;
// How long the connect, and then each wait for data, may take.
constexpr uint32_t kDownloadTimeoutMs = 10000;

// The path of the downloaded file (UTF-8), or "" when the download failed; failures to reach the
// network or the URL and to create the file are told in a message box owned by `owner`.
std::string DownloadPicture(const char* url, HWND owner);
