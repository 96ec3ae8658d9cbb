#pragma once
// The log levels and the log line of the channels (SdkLog.h: 1 trace, 2 milestones, 4 failures).
#include "SdkLog.h"

#include <string>

namespace VMSCLIENT {

inline constexpr int kLogDebug = 1;
inline constexpr int kLogInfo = 2;
inline constexpr int kLogError = 4;

// A line of a UTF-8 text of the sources (in the ANSI code page) followed by `rest` as it stands.
inline void LogText(int level, const char* utf8, const std::string& rest = {}) {
    WriteSdkLog(level, AcpText(utf8) + rest);
}

}  // namespace VMSCLIENT
