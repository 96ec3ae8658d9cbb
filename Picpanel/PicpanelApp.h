#pragma once
// The library's application object and the state its viewers share.
#include "ZVAfxWnd.h"

#include <atomic>
#include <string>

class CPicpanelApp : public CWinApp {
public:
    CPicpanelApp() : CWinApp("Picpanel") {}
};

// The scroll positions remembered across all viewers (the base of scroll deltas).
extern std::atomic<int> g_rememberedScrollX;
extern std::atomic<int> g_rememberedScrollY;

// Pictures of more pixels than this are not loaded: their bitmaps alone would take gigabytes.
constexpr long long kMaxPicturePixels = 8000LL * 8000;
// Whether the picture file's headers give a size of at most kMaxPicturePixels (and the file can be
// read); its pixels are not decoded. A refusal is logged.
bool PictureSizeAllowed(const std::string& utf8Path);

// The user's temporary folder: TMPDIR, else /tmp.
std::string PicpanelTempFolder();
// A diagnostic line.
void PicpanelLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Copies 8-bit text of the ANSI code page into a fixed field: cut before a character that would
// not fit whole, always terminated.
void CopyAnsiBounded(char* out, size_t outSize, const char* in, size_t inLength);
