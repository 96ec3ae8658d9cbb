#pragma once
// Text, time and path helpers shared by the client core and the media channels.
#include "ROZediv_SDK.h"

#include <cstdint>
#include <string>

// Folder of the Vmsclient module, with a trailing '/'; "./" when it cannot be found.
std::string GetModulePath();
// Appends the part of path after its last separator ('/' or '\\') to out; false without one.
bool GetFileNamePart(const char* path, std::string& out);
bool IsEmptyString(const char* text);
// platform_domain_device_channel_nodetype, '#' for an absent field. 1 on success; 0 otherwise
// (also when a field does not fit in 32 bits). Fields without digits leave their output alone.
int ParseNodeId(const char* text, int* platform, int* domain, int* device, int* channel, int* nodeType);
// "%4d-%02d-%02d %02d:%02d:%02d:%02d"; false for null arguments or a failed format.
bool FormatTimeMs(const SdkDateTime* record, char* buffer, int size);
// Reads year-month-day hour:minute:second (separators '-', ':', '_', blank); 1 or 0. A field
// that does not fit in 16 bits is refused.
int ParseDateTime(const char* text, SdkDateTime* out);
SdkDateTime* TimeToDateTime(SdkDateTime* out, int64_t t);
void ToForwardSlashes(std::string& s);
int MakeDirectories(const char* path);
int FormatText1024(char* buffer, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Milliseconds of the monotonic clock, 32 bits, wrapping.
uint32_t SdkGetTickCount();
