#pragma once
// The log object: time-stamped lines filtered by level into a console sink and a file sink, the
// file rolled by day and by size, every accepted message also handed to an optional callback.
// Monidesk, Joylink, Mosaicer and Camlink each build their own copy in and pick its defaults.
#include <cstdint>
#include <cstdio>
#include <string>

#include "LockObject.h"

// Result codes.
enum {
    ZV_LOG_OK = 0,
    ZV_LOG_OPEN_FAILED = 4002,       // the log file cannot be opened
    ZV_LOG_BAD_ROLL_MODE = 4004,     // roll mode other than 1 or 2
    ZV_LOG_BAD_LEVEL = 4005,         // level not a single bit of 1..512, or sink mask outside 1..3
    ZV_LOG_BAD_LEVEL_MASK = 4006,    // level mask above 1023
    ZV_LOG_MESSAGE_TOO_LONG = 4007,  // formatted message longer than 2047 characters
    ZV_LOG_NAME_TOO_LONG = 4008,     // module name of 32 characters or more; line over 2046
    ZV_LOG_NO_FOLDER = 4009,         // the log directory or the day folder cannot be created
    ZV_LOG_WRITE_FAILED = 4010,      // free space short, or writing the file failed
    ZV_LOG_NEW_DAY_FAILED = -1,      // the file of a new day could not be opened
};

// (user, level name, module, message); the texts are lent for the call; the result is ignored.
typedef int (*LogCallBack)(void* user, const char* levelName, const char* module, const char* message);

class ILogLibrary {
public:
    // Levels: one bit each.
    enum {
        LEMERG = 1,
        LFATAL = 2,
        LALERT = 4,
        LCRIT = 8,
        LERROR = 16,
        LWARN = 32,
        LNOTICE = 64,
        LINFO = 128,
        LDEBUG = 256,
        LNOTSET = 512,
    };
    // Sinks of SetLevel's mask.
    enum { SINK_CONSOLE = 1, SINK_FILE = 2 };

    virtual ~ILogLibrary() = default;
    virtual int Open(const char* directory, const char* module) = 0;
    virtual int SetRollMode(int mode, int megabytes) = 0;
    virtual int SetLevel(int sinkMask, int levelMask) = 0;
    virtual void SetLogCallBack(void* user, LogCallBack callback) = 0;
    virtual int Log(int level, const char* module, const char* format, ...)
        __attribute__((format(printf, 4, 5))) = 0;
};

// What differs between the libraries that build the log object in.
struct SLogDefaults {
    uint64_t sizeLimit;  // bytes per file; also what SetRollMode(mode, 0) restores
    int rollMode;        // 1 reopen the same file empty at the limit, 2 start a new file
    // When the local time cannot be had: true names the day "log1900-01-01" and the time
    // "00-00-00"; false leaves the file without a name, so it is not opened.
    bool timeFallback;
};
inline constexpr SLogDefaults kMonideskLogDefaults{104857600, 2, true};
inline constexpr SLogDefaults kCamlinkLogDefaults{2097152, 1, false};

// Seconds since the epoch, and the milliseconds within that second; tests replace the system
// clock to run day changes.
typedef int64_t (*LogClock)(void* user, int* milliseconds);

class CLogLibrary : public ILogLibrary {
public:
    explicit CLogLibrary(const SLogDefaults& defaults = kMonideskLogDefaults);
    ~CLogLibrary() override;
    CLogLibrary(const CLogLibrary&) = delete;
    CLogLibrary& operator=(const CLogLibrary&) = delete;

    int Open(const char* directory, const char* module) override;
    int SetRollMode(int mode, int megabytes) override;
    int SetLevel(int sinkMask, int levelMask) override;
    void SetLogCallBack(void* user, LogCallBack callback) override;
    int Log(int level, const char* module, const char* format, ...) override
        __attribute__((format(printf, 4, 5)));

    // Null restores the system clock.
    void SetClock(LogClock clock, void* user);
    // Full path of the open file; empty when none is open.
    std::string GetFilePath();

    static const char* LevelName(int level);  // null for anything but one of the ten bits

private:
    struct Sink {
        int kind;
        bool enabled;
        int levelMask;
    };
    struct LocalTime;

    LocalTime Now();
    // The day folder name of t ("log%Y-%m-%d"), or the fallback; "" when t has no local time
    // and this build has no fallback.
    std::string DayName(const LocalTime& t) const;
    int OpenCurrentFile(const LocalTime& t);
    int OpenPath(const char* mode);
    int WriteLine(const std::string& line, const LocalTime& t);
    void CloseFile();

    const SLogDefaults m_defaults;
    FILE* m_pFile = nullptr;
    std::string m_directory;  // ends in '/'; empty until Open
    std::string m_dayFolder;  // "log%Y-%m-%d" of the open file's folder
    std::string m_fileName;
    std::string m_moduleName;  // for file names; empty by default
    std::string m_filePath;
    void* m_pCallbackUser = nullptr;
    LogCallBack m_callback = nullptr;
    uint64_t m_sizeLimit;
    uint64_t m_bytesWritten = 0;
    uint64_t m_fileSize = 0;  // where the next line starts: the file is cut back here after a failed write
    int m_rollMode;
    Sink m_sinks[2] = {{SINK_CONSOLE, false, 128}, {SINK_FILE, false, 128}};
    bool m_diskOk = true;
    LogClock m_clock = nullptr;
    void* m_pClockUser = nullptr;
    CLockObject m_lock;
};

// Null when the allocation fails.
CLogLibrary* CreateLogLibrary(const SLogDefaults& defaults = kMonideskLogDefaults);
