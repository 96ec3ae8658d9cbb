#pragma once
// Pieces shared by the library's source files; nothing here is exported.
#include <cstdint>
#include <string>

namespace zvss {

// One error line on stderr, prefixed with the library's name.
void SdkLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Milliseconds of CLOCK_MONOTONIC.
int64_t NowMs();

// Raises the exception callback of the stream-server side (vod false) or the VOD side.
void RaiseException(bool vod, int stream, int kind, int code);

// Folder of this shared object, with a trailing '/'.
std::string ModuleFolder();

}  // namespace zvss
