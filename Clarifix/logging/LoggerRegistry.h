#pragma once
// The process-wide tree of named loggers under "root". Loggers stay until the registry goes with
// the library; names only count references.
#include "logging/SimpleLogger.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace qelvar::logging {

class LoggerRegistry {
public:
    static LoggerRegistry& Instance();

    const std::string& RootName() const { return m_rootName; }
    SimpleLogger* GetRoot();
    // The logger of that name, made on first request with the logger named by the part before
    // the last '.' as parent (the root when there is none); each call adds one reference.
    SimpleLogger* GetLogger(const std::string& name);
    // Gives one reference back; the logger itself stays.
    void Release(const std::string& name);
    // References held on the name (0 when none).
    long References(const std::string& name);

private:
    LoggerRegistry() = default;
    SimpleLogger* RootLocked();

    const std::string m_rootName = "root";
    std::map<std::string, std::unique_ptr<SimpleLogger>> m_loggers;
    std::mutex m_loggersLock;
    std::map<std::string, long> m_references;
    std::mutex m_referencesLock;
};

}  // namespace qelvar::logging
