/*
 * Keeps named logs that write lines to a rotating file, to stderr, or to both. CreateLog registers
 * a name, GetLog finds its object, and the caller then sets folder and levels and calls Write;
 * CleanupLog closes the log and frees its name. File and console loggers are opened by the first
 * line that needs them, so settings can come in any order before it. One mutex guards the registry
 * and another the state of a log object.
 */
#include "ZVLog.h"

#include <spdlog/logger.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

const char* LevelTag(int level) {
    switch (level) {
    case 1: return "TRACE";
    case 2: return "INFO ";
    case 3: return "WARN ";
    default: return "ERROR";
    }
}

void MakeFolders(const std::string& path) {
    std::string cur;
    for (size_t i = 0; i < path.size(); ++i) {
        char c = path[i] == '\\' ? '/' : path[i];
        cur += c;
        // For "/var/log" this makes "/var/", then the call after the loop makes the full path; i >
        // 0 skips the root. Results are ignored because an existing folder fails too.
        if (c == '/' && i > 0) mkdir(cur.c_str(), 0755);
    }
    mkdir(cur.c_str(), 0755);
}

// The public methods take mu_; Setup, Emit and OpenFile do not, and the latter two run with it
// already held.
class ZVLogObject final : public IZVLog {
public:
    explicit ZVLogObject(std::string name) : name_(std::move(name)) {}

    void SetPath(const char* folder) override {
        std::lock_guard<std::mutex> g(mu_);
        if (!folder || !*folder) return;
        folder_ = folder;
        while (folder_.size() > 1 && (folder_.back() == '/' || folder_.back() == '\\')) folder_.pop_back();
        // Without a sink the next file line goes through OpenFile again, which picks up the new
        // folder.
        fileSink_.reset();
    }

    void SetOption(int option, int value) override {
        std::lock_guard<std::mutex> g(mu_);
        if (option == 2 && value > 0) {
            maxFileMiB_ = value;
            fileSink_.reset();
        }
    }

    void SetLevel(int target, int level) override {
        std::lock_guard<std::mutex> g(mu_);
        if (target == 1) consoleLevel_ = level;
        else if (target == 2) fileLevel_ = level;
    }

    void Write(int level, const char* text) override {
        if (!text) return;
        std::lock_guard<std::mutex> g(mu_);
        if (closed_) return;
        // With fileLevel_ 3, level 2 is dropped and level 4 written; a threshold of 5 or more
        // turns the target off whatever the level.
        bool toFile = level >= fileLevel_ && fileLevel_ <= 4 && !folder_.empty();
        bool toConsole = level >= consoleLevel_ && consoleLevel_ <= 4;
        if (!toFile && !toConsole) return;
        std::string line = std::string("[") + LevelTag(level) + "] " + text;
        // A failed open does not stop the console line, and the next Write tries the file again.
        if (toFile && OpenFile()) Emit(fileLogger_, line);
        if (toConsole) {
            if (!consoleLogger_) {
                consoleLogger_ = std::make_shared<spdlog::logger>(
                    name_, std::make_shared<spdlog::sinks::stderr_sink_mt>());
                Setup(consoleLogger_);
            }
            Emit(consoleLogger_, line);
        }
    }

    void Close() {
        std::lock_guard<std::mutex> g(mu_);
        closed_ = true;
        if (fileLogger_) fileLogger_->flush();
        fileLogger_.reset();
        fileSink_.reset();
        consoleLogger_.reset();
    }

private:
    static void Setup(const std::shared_ptr<spdlog::logger>& l) {
        l->set_pattern("%Y-%m-%d %H:%M:%S.%e [%t] %v");
        // Write has already filtered by level, so the logger lets everything through and flushes
        // after each line.
        l->set_level(spdlog::level::trace);
        l->flush_on(spdlog::level::trace);
    }

    static void Emit(const std::shared_ptr<spdlog::logger>& l, const std::string& line) {
        try {
            // Passed as a string view, not as a format string, so braces in the text stay literal.
            l->log(spdlog::level::info, spdlog::string_view_t(line.data(), line.size()));
        } catch (...) {
        }
    }

    bool OpenFile() {
        if (fileSink_) return true;
        try {
            MakeFolders(folder_);
            // Up to ten rotated files are kept beside the current one, about 1100 MiB at the
            // default 100. The size_t cast comes first because 2048 MiB would already overflow an
            // int.
            fileSink_ = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
                folder_ + "/" + name_ + ".log", size_t(maxFileMiB_) * 1024 * 1024, 10);
            fileLogger_ = std::make_shared<spdlog::logger>(name_, fileSink_);
            Setup(fileLogger_);
            return true;
        } catch (...) {
            fileSink_.reset();
            fileLogger_.reset();
            return false;
        }
    }

    std::mutex mu_;
    std::string name_;
    std::string folder_;
    int maxFileMiB_ = 100;
    int consoleLevel_ = 1;
    int fileLevel_ = 1;
    bool closed_ = false;
    std::shared_ptr<spdlog::sinks::rotating_file_sink_mt> fileSink_;
    std::shared_ptr<spdlog::logger> fileLogger_;
    std::shared_ptr<spdlog::logger> consoleLogger_;
};

// A cleaned-up log leaves live but stays in all, so a pointer a caller still holds remains valid
// and its Write returns at closed_.
struct Registry {
    std::mutex mu;
    std::map<std::string, ZVLogObject*> live;
    std::vector<std::unique_ptr<ZVLogObject>> all;  // freed at unload only
};

Registry& Reg() {
    // Kept past static destruction: a host's exit handler registered earlier may still log.
    static Registry* r = new Registry;
    return *r;
}

}  // namespace

extern "C" int CreateLog(const char* name) {
    if (!name || !*name) return -1;
    Registry& r = Reg();
    std::lock_guard<std::mutex> g(r.mu);
    // Creating a live name again succeeds and keeps the existing object with its settings.
    if (r.live.count(name)) return 0;
    r.all.push_back(std::make_unique<ZVLogObject>(name));
    r.live[name] = r.all.back().get();
    return 0;
}

extern "C" IZVLog* GetLog(const char* name) {
    if (!name) return nullptr;
    Registry& r = Reg();
    std::lock_guard<std::mutex> g(r.mu);
    auto it = r.live.find(name);
    return it == r.live.end() ? nullptr : it->second;
}

extern "C" void CleanupLog(IZVLog* log) {
    if (!log) return;
    Registry& r = Reg();
    std::lock_guard<std::mutex> g(r.mu);
    for (auto it = r.live.begin(); it != r.live.end(); ++it) {
        // Only compares the pointer, so an unknown or already cleaned-up log is ignored.
        if (it->second == log) {
            it->second->Close();
            r.live.erase(it);
            return;
        }
    }
}
