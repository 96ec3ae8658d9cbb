#pragma once
// Stand-in for the maker's closed log library: named log objects, each with an output folder,
// a console and a file target with their own levels, and leveled line writes. Every line gets
// its own time stamp here; callers add none.
#define ZV_LOG_API __attribute__((visibility("default")))

// Log object as its users see it: they call the operations after the first one, in this order.
class IZVLog {
public:
    virtual ~IZVLog() = default;
    // Folder for the log files; made when missing.
    virtual void SetPath(const char* folder) = 0;
    // (2, n): the file target rolls over to a new file after n MiB. Other options are ignored.
    virtual void SetOption(int option, int value) = 0;
    // target 1 console (stderr), 2 file; a line is written to a target when its level is at least
    // the target's level. Levels run 1 (trace) to 4 (failures); a target level above 4 mutes it.
    virtual void SetLevel(int target, int level) = 0;
    virtual void Write(int level, const char* text) = 0;
};

extern "C" {
// Makes the log of that name unless it exists; 0 on success.
ZV_LOG_API int CreateLog(const char* name);
// The live log of that name, or null.
ZV_LOG_API IZVLog* GetLog(const char* name);
// Closes the log: its files are flushed and closed and GetLog no longer finds it. The object
// stays valid (writes are dropped) until the library unloads, so a writer that raced with the
// close never touches freed memory.
ZV_LOG_API void CleanupLog(IZVLog* log);
}
