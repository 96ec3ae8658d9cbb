#pragma once
// The interface of a named logger (nine operations, in this order). Results are the LOG_* codes.

// Results of the logger's operations.
enum NamedLogResult {
    LOG_OK = 0,
    LOG_E_ROLL_SIZE = 3,   // megabytes outside 1 to 1000
    LOG_E_ROLL_MODE = 4,   // a roll mode other than 1 or 2
    LOG_E_LEVEL = 5,       // a level outside 1 to 5
    LOG_E_TARGET = 6,      // a target other than console or file
    LOG_E_NO_PATH = 9,     // a write before any folder was set
    LOG_E_NULL_PATH = 11,  // SetLogPath(NULL)
    LOG_E_LONG_PATH = 12,  // a folder longer than LOG_MAX_PATH characters
    LOG_SKIPPED = -1,      // FormatLogEx with a false condition
};

// Levels of WriteLog; severity = level - 1 (DEBUG 0 ... FATAL 4).
enum NamedLogLevel {
    LOG_LEVEL_DEBUG = 1,
    LOG_LEVEL_INFO = 2,
    LOG_LEVEL_WARNING = 3,
    LOG_LEVEL_ERROR = 4,
    LOG_LEVEL_FATAL = 5,  // written, then the process ends
};

enum NamedLogTarget { LOG_TARGET_CONSOLE = 1, LOG_TARGET_FILE = 2 };

// At the size limit: mode 1 starts the file anew, mode 2 opens a new one.
enum NamedLogRollMode { LOG_ROLL_TRUNCATE = 1, LOG_ROLL_NEW_FILE = 2 };

constexpr int LOG_MAX_PATH = 2048;
constexpr int LOG_FORMAT_BUFFER = 4096;

class ILogLibrary {
public:
    virtual ~ILogLibrary() = default;
    virtual int SetLogPath(const char* path) = 0;
    virtual int SetRollMode(int mode, unsigned megabytes) = 0;
    virtual int SetLevel(int target, unsigned level) = 0;
    // The line names the caller's file and line, or those given.
    virtual int WriteLog(int level, const char* text, const char* file = __builtin_FILE(),
                         int line = __builtin_LINE()) = 0;
    // The line names `file` (line 0) when it is given.
    virtual int FormatLog(int level, const char* file, const char* format, ...)
        __attribute__((format(printf, 4, 5))) = 0;
    virtual int FormatLogEx(int level, bool condition, const char* file, const char* format, ...)
        __attribute__((format(printf, 5, 6))) = 0;
    virtual void Check(bool condition) = 0;
    virtual void Close() = 0;
};
