#pragma once
// Helpers shared by the live, playback and TV-wall windows: capture file names, the host's date
// texts and a plain rectangle.
#include <cstdint>
#include <string>

#include "ZVGdi.h"
#include "ZVWin32Base.h"

// Six date and time numbers read from a host text; the seventh field is always 0.
struct SDateTimeFields {
    uint16_t wYear = 0;
    uint16_t wMonth = 0;
    uint16_t wDay = 0;
    uint16_t wHour = 0;
    uint16_t wMinute = 0;
    uint16_t wSecond = 0;
    uint16_t wMilliseconds = 0;
};

// The capture folder + "/" + node id + "_" + y-m-d + "_" + h-m-s + "_" + node name + ".jpg", from
// the local time now; numbers without leading zeros. The node name is cleaned of path characters
// so the file stays in the folder; a name already given out (or present on disk) gets "_2", "_3".
std::string MakeCapturePath(const std::string& nodeId);
// The same rule for a folder, a stamp of the caller's and an extension (".jpg", ".qrf").
std::string MakeMediaPath(const std::string& folder, const std::string& nodeId, const std::string& stamp,
                          const std::string& extension);
// "y-m-d_h-m-s" (or "y-m-d_h-m-s.ms") of the local time now.
std::string LocalStamp(bool withMilliseconds);
// A node name made safe as one file-name part: \ / : * ? " < > | and ".." become "_".
std::string CleanFileNamePart(const std::string& name);

// Reads "y-m-d h:m:s" (separators '-', ':', '_' and ' '); false for a text it cannot read.
bool ParseDateTimeStr(const char* text, SDateTimeFields* out);
// Seconds since the epoch of the local time in the text; -1 when it cannot be read or lies
// beyond the 32-bit range.
int ConvertStrToTime(const char* text);
// The local date of one record and time of day of another as seconds since 1970 (daylight saving
// time as the system has it then).
long long LocalTimeToSeconds(const SYSTEMTIME& date, const SYSTEMTIME& time);

// The rectangle with the context's current pen and brush.
void DrawRect(const RECT& rect, HDC hdc);
