#pragma once
// The library's application object and the state its viewers share.
#include "ZVAfxWnd.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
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
// Nor picture files larger than such a picture uncompressed (4 bytes a pixel, and room for headers):
// the loader reads the file whole.
constexpr uint64_t kMaxPictureFileBytes = kMaxPicturePixels * 4 + (1u << 20);
// Opens a picture file for showing, once: the descriptor that is checked is the one decoded, so no
// other file can be swapped in between. It is a plain file (opened without waiting: a FIFO would
// wait for a writer) of at most kMaxPictureFileBytes whose headers give a size of at most
// kMaxPicturePixels; only the first MiB is read for that, where every format's headers lie. The
// descriptor (the caller closes it) and the size, else -1 with the refusal logged.
int OpenAllowedPicture(const std::string& utf8Path, uint64_t* fileSize);
// Reads the first `limit` bytes (fewer when the file is shorter) of a plain file into *bytes, and
// its size into *fileSize. The file is opened without waiting (a FIFO would wait for a writer) and
// read only when it is a plain file. False, with errno, when it cannot be opened or read or is not
// a plain file.
bool ReadFileStart(const std::string& utf8Path, size_t limit, std::string* bytes, uint64_t* fileSize);

// The user's temporary folder: TMPDIR, else /tmp.
std::string PicpanelTempFolder();
// A diagnostic line.
void PicpanelLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Copies 8-bit text of the ANSI code page into a fixed field: cut before a character that would
// not fit whole, always terminated.
void CopyAnsiBounded(char* out, size_t outSize, const char* in, size_t inLength);
