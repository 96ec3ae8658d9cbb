#pragma once
// Downloading a picture into a private file of the user's temporary folder.
#include "ZVGuiUser.h"

#include <chrono>
#include <cstdint>
#include <string>

// Downloads are refused (an announced length) or cut off (the bytes received) past this size.
constexpr uint64_t kMaxDownloadBytes = 64ull * 1024 * 1024;
// How long the connect, and then each wait for data, may take.
constexpr uint32_t kDownloadTimeoutMs = 10000;
// How long a whole download may take, unless "Picpanel.ini" beside the library says otherwise
// ([Download] Deadline, in seconds).
constexpr uint32_t kDefaultDownloadDeadlineMs = 30000;

// When a download and the load of its picture, or the load of a local picture, must have ended.
struct PictureDeadline {
    std::chrono::steady_clock::time_point end;
    uint32_t ms = 0;  // its length, for log lines
    long long LeftMs() const;
};
// A deadline from now: the setting of "Picpanel.ini" beside the library (or the test's).
PictureDeadline PictureDeadlineFromNow();

// The path of the downloaded file (UTF-8), or "" when the download failed or did not end by the
// deadline; failures to reach the network or the URL and to create the file are told in a message
// box owned by `owner`.
std::string DownloadPicture(const char* url, HWND owner, const PictureDeadline& deadline);

// The deadline of a whole download: the setting of "Picpanel.ini" in `folder`, else the default.
uint32_t DownloadDeadlineMs(const std::string& folder);
// For tests: a shorter deadline (0: the setting again), and the setting of a folder.
extern "C" __attribute__((visibility("default"))) void PicpanelTest_SetDownloadDeadline(uint32_t ms);
extern "C" __attribute__((visibility("default"))) uint32_t PicpanelTest_DeadlineSetting(const char* folder);
