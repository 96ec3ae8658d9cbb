#pragma once
// The back end under the named loggers: glog carries every message to the sink of its module,
// and the sink writes the module's own files,
//   <folder>/log%Y-%m-%d/<module>_YYYYMMDD-HHMMSS.<pid>
// each starting with three header lines, rolled when the day changes or the size limit is met
// (a new file, or the same file started anew), and copies what passes the console threshold to
// standard error. Severities are 0 (DEBUG) to 4 (FATAL); glog has no DEBUG, so DEBUG goes
// through glog as INFO.
#include <cstdint>
#include <string>

namespace namedlog {

// Microseconds since the epoch: the time of file names, day changes and line prefixes.
typedef int64_t (*LogClockFn)();
// Null restores the system clock.
void SetLogClock(LogClockFn clock);

struct SinkSettings {
    bool newFileOnLimit = true;
    unsigned megabytes = 100;
    int fileThreshold = 0;     // lowest severity written to the file
    int consoleThreshold = 0;  // lowest severity copied to standard error
};

bool SinkRegistered(const std::string& module);
// A sink keeps the folder it was registered with until it is removed.
void RegisterSink(const std::string& module, const std::string& folder);
void ConfigureSink(const std::string& module, const SinkSettings& settings);
void RemoveSink(const std::string& module);
// One message for the module's sink; dropped when the module has none.
void SendToSink(const std::string& module, int severity, const char* file, int line, const char* text);

// glog is one per process, whichever libraries build this code in: the first user starts it (unless
// the host did), the last one stops what it started.
void AcquireGlog();
void ReleaseGlog();
// Users counted across the process (tests).
int GlogUsers();

}  // namespace namedlog
