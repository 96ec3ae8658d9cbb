/*
 * Formats a message, hands it to the callback, then writes one stamped line to each enabled sink
 * whose mask has the level. Both sinks start disabled, so until SetLevel only the callback
 * receives messages. For the file sink, Log first compares the line's day with the current day
 * folder, and WriteLine then opens a missing file, rolls a full one and appends. Public methods
 * that touch members take m_lock; the private helpers rely on the caller holding it, since they
 * share the file, its path and the byte counters.
 */
#include "LogLibrary.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>

#include "ZVWin32Path.h"

namespace {

constexpr size_t kMessageMax = 2047;
constexpr size_t kLineMax = 2046;
constexpr size_t kModuleNameMax = 31;  // for file names
constexpr size_t kShownModuleMax = 63;

const char* const kLevelNames[10] = {"LEMERG", "LFATAL",  "LALERT", "LCRIT",  "LERROR",
                                     "LWARN",  "LNOTICE", "LINFO",  "LDEBUG", "LNOTSET"};

int64_t SystemClock(void*, int* milliseconds) {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    *milliseconds = static_cast<int>(ts.tv_nsec / 1000000);
    return ts.tv_sec;
}

bool IsDirectory(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool MakeDirectory(const std::string& path) {
    if (IsDirectory(path)) return true;
    // EEXIST covers a directory that appeared between the test and mkdir; a plain file of that
    // name still fails. Only one level is made, so the parent must exist.
    return mkdir(path.c_str(), 0777) == 0 || (errno == EEXIST && IsDirectory(path));
}

}  // namespace

struct CLogLibrary::LocalTime {
    bool ok;
    tm fields;
    int milliseconds;
};

CLogLibrary::CLogLibrary(const SLogDefaults& defaults)
    : m_defaults(defaults), m_sizeLimit(defaults.sizeLimit), m_rollMode(defaults.rollMode) {}

CLogLibrary::~CLogLibrary() {
    CloseFile();
}

CLogLibrary* CreateLogLibrary(const SLogDefaults& defaults) {
    return new (std::nothrow) CLogLibrary(defaults);
}

const char* CLogLibrary::LevelName(int level) {
    for (int i = 0; i < 10; ++i) {
        // The level must be exactly one bit: 16 is 1 << 4 and gives "LERROR", while 48 matches
        // nothing.
        if (level == (1 << i)) return kLevelNames[i];
    }
    return nullptr;
}

void CLogLibrary::SetClock(LogClock clock, void* user) {
    CAutoMutex lock(&m_lock);
    m_clock = clock;
    m_pClockUser = user;
}

std::string CLogLibrary::GetFilePath() {
    CAutoMutex lock(&m_lock);
    // Returns a copy, since a later roll or day change rewrites m_filePath once the lock is
    // released.
    return m_pFile ? m_filePath : std::string();
}

CLogLibrary::LocalTime CLogLibrary::Now() {
    LocalTime t{};
    const int64_t seconds = (m_clock ? m_clock : SystemClock)(m_pClockUser, &t.milliseconds);
    const time_t when = static_cast<time_t>(seconds);
    // The comparison catches seconds that do not fit time_t, which would otherwise pass as a
    // different moment.
    t.ok = when == seconds && localtime_r(&when, &t.fields) != nullptr;
    if (!t.ok) {
        t.fields = tm{};
        t.fields.tm_mday = 1;  // 1900-01-01 00:00:00 in the line stamps
    }
    return t;
}

std::string CLogLibrary::DayName(const LocalTime& t) const {
    char name[32];
    if (t.ok && strftime(name, sizeof name, "log%Y-%m-%d", &t.fields) > 0) return name;
    return m_defaults.timeFallback ? "log1900-01-01" : "";
}

void CLogLibrary::CloseFile() {
    if (m_pFile) fclose(m_pFile);
    m_pFile = nullptr;
}

int CLogLibrary::Open(const char* directory, const char* module) {
    CAutoMutex lock(&m_lock);
    if (module) {
        // Tested before any member changes, so a name that is too long leaves directory and module
        // as they were. A null module keeps the earlier name.
        if (strlen(module) > kModuleNameMax) return ZV_LOG_NAME_TOO_LONG;
        m_moduleName = module;
    }
    m_directory = directory ? directory : "";
    if (m_directory.empty()) return ZV_LOG_NO_FOLDER;
    if (m_directory.back() != '/' && m_directory.back() != '\\') m_directory += '/';
    return OpenCurrentFile(Now());
}

// Lock held. Creates the directory level by level and the day folder, and opens the file named
// after the moment t.
int CLogLibrary::OpenCurrentFile(const LocalTime& t) {
    if (m_directory.empty()) return ZV_LOG_OPEN_FAILED;  // Open was never called
    m_directory = ZVNormalizePath(m_directory);
    // Each '/' ends one level: "/var/log/" makes "/var", then "/var/log". Starting at 1 skips the
    // leading slash, and the trailing one added by Open brings in the last level.
    for (size_t i = 1; i < m_directory.size(); ++i) {
        if (m_directory[i] == '/' && !MakeDirectory(m_directory.substr(0, i))) return ZV_LOG_NO_FOLDER;
    }
    const std::string day = DayName(t);
    if (day.empty()) {
        // With no name for the day, the open file is closed too, so lines do not go on into an
        // earlier day's file.
        CloseFile();
        return ZV_LOG_OPEN_FAILED;
    }
    if (day != m_dayFolder) {
        if (!MakeDirectory(m_directory + day)) return ZV_LOG_NO_FOLDER;
        m_dayFolder = day;  // only once it exists, so a later line tries to create it again
    }
    char clock[16] = "00-00-00";
    if (t.ok) strftime(clock, sizeof clock, "%H-%M-%S", &t.fields);
    // With module "core" this gives, for example, "log2024-05-06_07-08-09_core.txt"; without a
    // module the last underscore goes too.
    m_fileName = day + "_" + clock + (m_moduleName.empty() ? "" : "_" + m_moduleName) + ".txt";
    m_filePath = m_directory + day + "/" + m_fileName;
    // Appending: a reopen within the same second keeps what the earlier file holds.
    return OpenPath("a");
}

// Lock held.
int CLogLibrary::OpenPath(const char* mode) {
    CloseFile();
    m_pFile = fopen(m_filePath.c_str(), mode);
    if (!m_pFile) return ZV_LOG_OPEN_FAILED;
    // Unbuffered: every line reaches the file at once, and a failed write leaves nothing behind
    // in the stream to come out later.
    setvbuf(m_pFile, nullptr, _IONBF, 0);
    // Finds what an appended file already holds. That size counts in m_fileSize only;
    // m_bytesWritten restarts at 0, so the roll limit measures what was written since this open.
    fseek(m_pFile, 0, SEEK_END);
    const long size = ftell(m_pFile);
    m_fileSize = size > 0 ? static_cast<uint64_t>(size) : 0;
    m_bytesWritten = 0;
    return ZV_LOG_OK;
}

int CLogLibrary::SetRollMode(int mode, int megabytes) {
    if (mode != 1 && mode != 2) return ZV_LOG_BAD_ROLL_MODE;
    CAutoMutex lock(&m_lock);
    m_rollMode = mode;
    // 32-bit arithmetic, as callers expect: 4096 MiB and more wrap.
    const uint32_t bytes = static_cast<uint32_t>(megabytes) << 20;
    // 2 gives 2097152 bytes; 4096 wraps to 0 and so restores the default, like 0 itself. The open
    // file is untouched: the new limit is first applied by the next WriteLine.
    m_sizeLimit = bytes == 0 ? m_defaults.sizeLimit : bytes;
    return ZV_LOG_OK;
}

int CLogLibrary::SetLevel(int sinkMask, int levelMask) {
    if (sinkMask < 1 || sinkMask > 3) return ZV_LOG_BAD_LEVEL;
    // The unsigned cast turns negative masks into large values, so one comparison rejects them as
    // well.
    if (static_cast<unsigned>(levelMask) > 1023) return ZV_LOG_BAD_LEVEL_MASK;
    CAutoMutex lock(&m_lock);
    for (Sink& sink : m_sinks) {
        // The sink kinds are the bits 1 and 2, so mask 3 sets both. SetLevel(2, 48) lets the file
        // take 16 and 32 and leaves the console alone.
        if (sinkMask & sink.kind) {
            sink.levelMask = levelMask;
            sink.enabled = levelMask != 0;
        }
    }
    return ZV_LOG_OK;
}

void CLogLibrary::SetLogCallBack(void* user, LogCallBack callback) {
    CAutoMutex lock(&m_lock);
    m_pCallbackUser = user;
    m_callback = callback;
}

int CLogLibrary::Log(int level, const char* module, const char* format, ...) {
    const char* levelName = LevelName(level);
    if (!levelName) return ZV_LOG_BAD_LEVEL;
    const char* shown = module && strlen(module) <= kShownModuleMax ? module : "no";

    char message[kMessageMax + 1] = {};
    va_list args;
    va_start(args, format);
    const int length = format ? vsnprintf(message, sizeof message, format, args) : 0;
    va_end(args);
    // vsnprintf returns the full length even when it truncates: 2047 just fits with its
    // terminator, 2048 is refused before the callback or a sink sees it.
    if (length < 0 || static_cast<size_t>(length) > kMessageMax) return ZV_LOG_MESSAGE_TOO_LONG;

    CAutoMutex lock(&m_lock);
    // Runs under the lock, so callbacks come one at a time and a slow one holds up other logging
    // threads. Level masks do not apply here.
    if (m_callback) m_callback(m_pCallbackUser, levelName, shown, message);

    const LocalTime t = Now();
    char stamp[64];
    snprintf(stamp, sizeof stamp, "%d-%02d-%02d %02d:%02d:%02d.%03d  ", t.fields.tm_year + 1900,
             t.fields.tm_mon + 1, t.fields.tm_mday, t.fields.tm_hour, t.fields.tm_min, t.fields.tm_sec,
             t.milliseconds);
    std::string line;
    line.reserve(64 + static_cast<size_t>(length));
    line.append(stamp).append(levelName).append("  ").append(shown).append("  ").append(message).append("\n");
    // The limit includes stamp, names and newline. For LINFO with module "no" these take 37
    // characters, leaving 2009 for the message; a longer one has already reached the callback.
    if (line.size() > kLineMax) return ZV_LOG_NAME_TOO_LONG;

    int result = ZV_LOG_OK;
    for (const Sink& sink : m_sinks) {
        if (!sink.enabled || !(sink.levelMask & level)) continue;
        if (sink.kind == SINK_CONSOLE) {
            printf("%s", line.c_str());
            continue;
        }
        // Uses the same t as the stamp, so a line goes into the folder of the day it shows.
        if (DayName(t) != m_dayFolder && OpenCurrentFile(t) != ZV_LOG_OK) return ZV_LOG_NEW_DAY_FAILED;
        result = WriteLine(line, t);
    }
    return result;
}

// Lock held.
int CLogLibrary::WriteLine(const std::string& line, const LocalTime& t) {
    // After a failed open, the next line tries again here.
    if (!m_pFile) {
        const int opened = OpenCurrentFile(t);
        if (opened != ZV_LOG_OK) return opened;
    }
    if (!m_diskOk) {
        struct statvfs fs;
        if (statvfs(m_directory.c_str(), &fs) != 0) return ZV_LOG_WRITE_FAILED;
        const uint64_t freeBytes = static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
        // Checked only after a failed write: the disk must have room for the rest of the limit.
        // With a limit of 100 and 30 written, 70 free bytes are needed.
        const uint64_t budget = m_sizeLimit > m_bytesWritten ? m_sizeLimit - m_bytesWritten : 0;
        if (freeBytes < budget) return ZV_LOG_WRITE_FAILED;
        m_diskOk = true;
    }
    // A line that exactly reaches the limit still fits. Mode 1 empties the same path; mode 2 takes
    // a name from the line's time.
    if (m_bytesWritten + line.size() > m_sizeLimit) {
        CloseFile();
        m_bytesWritten = 0;
        const int opened = m_rollMode == 1 ? OpenPath("w") : OpenCurrentFile(t);
        if (opened != ZV_LOG_OK) return opened;
    }
    const size_t written = fwrite(line.data(), 1, line.size(), m_pFile);
    if (written != line.size() || fflush(m_pFile) != 0) {
        m_diskOk = false;
        // Keep the file made of whole lines: cut a partly written line off again.
        clearerr(m_pFile);
        if (ftruncate(fileno(m_pFile), static_cast<off_t>(m_fileSize)) != 0) {
            fseek(m_pFile, 0, SEEK_END);
            const long size = ftell(m_pFile);
            // The cut failed, so the real end, partial line included, becomes the new start.
            m_fileSize = size > 0 ? static_cast<uint64_t>(size) : m_fileSize;
        }
        return ZV_LOG_WRITE_FAILED;
    }
    m_bytesWritten += line.size();
    m_fileSize += line.size();
    return ZV_LOG_OK;
}
