#pragma once
// Vmsclient's log over ZVLog ("VMSCLIENT"). Levels: 1 trace, 2 milestones, 3 a side library
// that is missing, 4 failures. Lines are in the ANSI code page: system texts go through AcpText.
#include <mutex>
#include <string>

struct SdkLogState {
    std::mutex lock;
    bool opened = false;
};
SdkLogState& GetSdkLogState();

int OpenSdkLog(const char* folder, int consoleLevel, int fileLevel);
void WriteSdkLog(int level, const char* text);
inline void WriteSdkLog(int level, const std::string& text) { WriteSdkLog(level, text.c_str()); }
// Closes the log (CleanupLog) when it is open.
void CloseSdkLog();

// A UTF-8 text of the sources in the process's ANSI code page (GBK unless ZV_ACP=65001); each
// distinct text is converted once and kept.
const std::string& AcpText(const char* utf8);
// Converts any UTF-8 text (not cached); invalid sequences are passed through unchanged.
std::string Utf8ToAcp(const std::string& utf8);

// At most `limit` bytes of an outside text for a log line, cut before a character that would not
// fit whole, with "...(N bytes)" after it when it was longer.
std::string LogPrefix(const char* text, size_t limit);

// The same text with the values of secret keys ("szPassword", "szLoginPWD", "szPsw", ...) and the
// user information of URLs ("rtsp://user:password@") replaced by "******", for log lines that carry
// a message text. Works on any text, JSON or not.
std::string MaskSecrets(const std::string& text);
