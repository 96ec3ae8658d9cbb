#include "ModuleLogSink.h"

#include "ZVOSUtil.h"

#include <glog/logging.h>

#include <errno.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

namespace namedlog {

// Shared by every library of the process that builds this file in: an exported inline variable is
// a unique symbol, bound once by the loader even between libraries opened locally. It holds no
// pointers into any one library, so its home may be whichever library came first.
struct ProcessGlogUse {
    std::mutex lock;
    int users = 0;
    bool startedHere = false;  // glog was started by one of us, not by the host
};
inline __attribute__((visibility("default"))) ProcessGlogUse processGlogUse;

namespace {

std::atomic<LogClockFn> logClock{nullptr};

int64_t NowMicros() {
    if (LogClockFn clock = logClock.load()) return clock();
    struct timeval tv {};
    gettimeofday(&tv, nullptr);
    return int64_t(tv.tv_sec) * 1000000 + tv.tv_usec;
}

struct LocalTime {
    struct tm tm {};
    int usec = 0;
    int Day() const { return (tm.tm_year + 1900) * 10000 + (tm.tm_mon + 1) * 100 + tm.tm_mday; }
};

LocalTime ToLocal(int64_t micros) {
    LocalTime t;
    const time_t seconds = time_t(micros / 1000000);
    t.usec = int(micros % 1000000);
    localtime_r(&seconds, &t.tm);
    return t;
}

std::string Format(const char* pattern, const struct tm& tm) {
    char text[128];
    const size_t n = strftime(text, sizeof text, pattern, &tm);
    return std::string(text, n);
}

class ModuleLogSink : public google::LogSink {
public:
    ModuleLogSink(std::string module, std::string folder)
        : module_(std::move(module)), folder_(std::move(folder)) {
        std::replace(folder_.begin(), folder_.end(), '\\', '/');
        while (folder_.size() > 1 && folder_.back() == '/') folder_.pop_back();
    }
    ~ModuleLogSink() override {
        if (file_) fclose(file_);
    }

    void Configure(const SinkSettings& s) {
        std::lock_guard<std::mutex> g(mu_);
        settings_ = s;
    }
    // Which destinations a message of the severity reaches: bit 1 file, bit 2 console.
    int Destinations(int severity) {
        std::lock_guard<std::mutex> g(mu_);
        return (severity >= settings_.fileThreshold ? 1 : 0) |
               (severity >= settings_.consoleThreshold ? 2 : 0);
    }

    // Set by SendToSink on the sending thread just before glog calls send() on that thread.
    static thread_local int pendingDestinations;

    void send(google::LogSeverity severity, const char*, const char* baseFile, int line,
              const google::LogMessageTime&, const char* message, size_t length) override {
        const LocalTime now = ToLocal(NowMicros());
        char prefix[96];
        const int n =
            snprintf(prefix, sizeof prefix, "%c%02d%02d %02d:%02d:%02d.%06d %5ld ",
                     "IWEF"[std::clamp<int>(severity, 0, 3)], now.tm.tm_mon + 1, now.tm.tm_mday,
                     now.tm.tm_hour, now.tm.tm_min, now.tm.tm_sec, now.usec, long(syscall(SYS_gettid)));
        std::string text(prefix, size_t(std::max(n, 0)));
        text.append(baseFile ? baseFile : "").append(":").append(std::to_string(line)).append("] ");
        text.append(message, length).append("\n");
        if (pendingDestinations & 2) fwrite(text.data(), 1, text.size(), stderr);
        if (pendingDestinations & 1) WriteToFile(now, text);
    }

private:
    uint64_t Limit() const { return uint64_t(settings_.megabytes) << 20; }

    std::string PathFor(const LocalTime& t) const {
        return folder_ + "/" + Format("log%Y-%m-%d", t.tm) + "/" + module_ + "_" +
               Format("%Y%m%d-%H%M%S", t.tm) + "." + std::to_string(getpid());
    }

    void WriteToFile(const LocalTime& now, const std::string& line) {
        std::lock_guard<std::mutex> g(mu_);
        if (file_ && now.Day() != fileDay_) CloseFile();
        if (file_ && fileBytes_ > headerBytes_ && fileBytes_ + line.size() > Limit()) {
            if (!settings_.newFileOnLimit) {
                Open(path_, now, true);
            } else if (PathFor(now) != path_) {
                CloseFile();
            }
            // A new name is at most a second away: until then the current file goes on.
        }
        if (!file_ && !Open(PathFor(now), now, false)) return;
        if (fwrite(line.data(), 1, line.size(), file_) == line.size()) fileBytes_ += line.size();
        fflush(file_);
    }

    bool Open(const std::string& path, const LocalTime& now, bool truncate) {
        CloseFile();
        const std::string dir = path.substr(0, path.rfind('/'));
        ZVRecursiveMakeDir(dir.c_str());
        file_ = fopen(path.c_str(), truncate ? "wb" : "ab");
        if (!file_) {
            fprintf(stderr, "COULD NOT CREATE LOGFILE '%s'!\n", path.c_str());
            return false;
        }
        path_ = path;
        fileDay_ = now.Day();
        fseek(file_, 0, SEEK_END);
        fileBytes_ = uint64_t(std::max(ftell(file_), 0L));
        headerBytes_ = 0;
        if (fileBytes_ == 0) {
            char host[256] = "";
            gethostname(host, sizeof host - 1);
            const std::string header =
                "Log file created at: " + Format("%Y/%m/%d %H:%M:%S", now.tm) +
                "\nRunning on machine: " + host +
                "\nLog line format: [DIWEF]mmdd hh:mm:ss.uuuuuu threadid file:line] msg\n";
            fwrite(header.data(), 1, header.size(), file_);
            fileBytes_ = headerBytes_ = header.size();
        }
        return true;
    }

    void CloseFile() {
        if (file_) fclose(file_);
        file_ = nullptr;
    }

    const std::string module_;
    std::string folder_;
    std::mutex mu_;  // settings and file
    SinkSettings settings_;
    FILE* file_ = nullptr;
    std::string path_;
    int fileDay_ = 0;
    uint64_t fileBytes_ = 0;
    uint64_t headerBytes_ = 0;
};

thread_local int ModuleLogSink::pendingDestinations = 0;

struct SinkTable {
    std::mutex mu;
    std::map<std::string, std::shared_ptr<ModuleLogSink>> sinks;
};
// Built when the library loads, so it outlives the loggers' registry (built at its first use),
// whose destruction at exit still removes the sinks of loggers left open.
SinkTable sinkTable;
SinkTable& Sinks() {
    return sinkTable;
}

std::shared_ptr<ModuleLogSink> FindSink(const std::string& module) {
    SinkTable& t = Sinks();
    std::lock_guard<std::mutex> g(t.mu);
    auto it = t.sinks.find(module);
    return it == t.sinks.end() ? nullptr : it->second;
}

}  // namespace

void SetLogClock(LogClockFn clock) {
    logClock.store(clock);
}

bool SinkRegistered(const std::string& module) {
    return FindSink(module) != nullptr;
}

void RegisterSink(const std::string& module, const std::string& folder) {
    SinkTable& t = Sinks();
    std::lock_guard<std::mutex> g(t.mu);
    if (!t.sinks.count(module)) t.sinks[module] = std::make_shared<ModuleLogSink>(module, folder);
}

void ConfigureSink(const std::string& module, const SinkSettings& settings) {
    if (auto sink = FindSink(module)) sink->Configure(settings);
}

void RemoveSink(const std::string& module) {
    std::shared_ptr<ModuleLogSink> gone;
    SinkTable& t = Sinks();
    std::lock_guard<std::mutex> g(t.mu);
    auto it = t.sinks.find(module);
    if (it == t.sinks.end()) return;
    gone = std::move(it->second);  // a write in flight keeps its own reference
    t.sinks.erase(it);
}

void SendToSink(const std::string& module, int severity, const char* file, int line, const char* text) {
    const std::shared_ptr<ModuleLogSink> sink = FindSink(module);
    if (!sink) return;
    severity = std::clamp(severity, 0, 4);
    const int destinations = sink->Destinations(severity);
    if (!destinations) return;
    const google::LogSeverity glogSeverity = severity == 0 ? google::GLOG_INFO : severity - 1;
    ModuleLogSink::pendingDestinations = destinations;
    // Only this sink gets the message: glog's own files and standard error stay out of it.
    google::LogMessage(file, line, glogSeverity, sink.get(), false).stream() << (text ? text : "");
    ModuleLogSink::pendingDestinations = 0;
}

void AcquireGlog() {
    ProcessGlogUse& use = processGlogUse;
    std::lock_guard<std::mutex> g(use.lock);
    if (use.users++ == 0 && !google::IsGoogleLoggingInitialized()) {
        google::InitGoogleLogging(program_invocation_short_name);
        use.startedHere = true;
    }
}

void ReleaseGlog() {
    ProcessGlogUse& use = processGlogUse;
    std::lock_guard<std::mutex> g(use.lock);
    if (use.users == 0 || --use.users > 0) return;
    if (use.startedHere && google::IsGoogleLoggingInitialized()) google::ShutdownGoogleLogging();
    use.startedHere = false;
}

int GlogUsers() {
    ProcessGlogUse& use = processGlogUse;
    std::lock_guard<std::mutex> g(use.lock);
    return use.users;
}

}  // namespace namedlog
