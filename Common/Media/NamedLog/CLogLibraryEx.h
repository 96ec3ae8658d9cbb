#pragma once
// One named logger: its folder, roll mode, size limit and two thresholds, and the writes that go
// through the back end to the sink of its module. Every operation takes the logger's lock while
// it reads or changes the settings; the message itself is written after the lock is released.
#include "ILogLibrary.h"

#include <cstdarg>
#include <mutex>
#include <string>

class CLogLibraryEx : public ILogLibrary {
public:
    explicit CLogLibraryEx(const char* moduleName);
    ~CLogLibraryEx() override;
    CLogLibraryEx(const CLogLibraryEx&) = delete;
    CLogLibraryEx& operator=(const CLogLibraryEx&) = delete;

    int SetLogPath(const char* path) override;
    int SetRollMode(int mode, unsigned megabytes) override;
    int SetLevel(int target, unsigned level) override;
    int WriteLog(int level, const char* text, const char* file = __builtin_FILE(),
                 int line = __builtin_LINE()) override;
    int FormatLog(int level, const char* file, const char* format, ...) override
        __attribute__((format(printf, 4, 5)));
    int FormatLogEx(int level, bool condition, const char* file, const char* format, ...) override
        __attribute__((format(printf, 5, 6)));
    void Check(bool condition) override;
    void Close() override;

    std::string LogPath();
    const std::string& ModuleName() const { return m_moduleName; }

private:
    int FormatLogV(int level, const char* file, const char* format, va_list args);

    bool m_opened = false;  // the sink is registered and configured
    std::string m_logPath;
    std::string m_moduleName = "MyLog";
    unsigned m_fileSize = 100;  // megabytes
    bool m_newFileOnLimit = true;
    int m_fileLevel = 0;  // lowest severity (level - 1) written to the file
    int m_consoleLevel = 0;
    std::mutex m_lock;
};
