#pragma once
// The registry of named loggers of one library: a map from module name to logger, and the
// library's hold on glog (taken by the first CreateLogger, given back by DeleteLogger). glog
// itself stops only when no library of the process holds it any more.
#include "CLogLibraryEx.h"

#include <map>
#include <mutex>
#include <string>

class LogLibraryRegistry {
public:
    explicit LogLibraryRegistry(const char* moduleName);
    // Deletes every logger and gives glog back.
    ~LogLibraryRegistry();
    LogLibraryRegistry(const LogLibraryRegistry&) = delete;
    LogLibraryRegistry& operator=(const LogLibraryRegistry&) = delete;

    // False (the first logger stays) when the module's logger exists already.
    bool CreateLogger();
    // The module's logger, or null.
    CLogLibraryEx* GetLogger();
    void DeleteLogger(CLogLibraryEx* logger);

private:
    const std::string m_moduleName;
    std::mutex m_lock;
    std::map<std::string, CLogLibraryEx*> m_loggers;
    bool m_glogStarted = false;
};

// The library's own registry, for its module name (ZV_LOG_MODULE_NAME of the library's build).
LogLibraryRegistry& TheLogLibraryRegistry();
