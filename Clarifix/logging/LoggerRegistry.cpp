/*
 * Hands out one logger per name from a process-wide map and counts the requests for each name
 * separately. One lock covers the loggers, another the counts, and only GetLogger holds both. When
 * a count runs out just its entry goes, so logger pointers stay usable until the registry is
 * destroyed.
 */
#include "logging/LoggerRegistry.h"

namespace qelvar::logging {

LoggerRegistry& LoggerRegistry::Instance() {
    // Made once under the compiler's guard, destroyed when the library unloads.
    static LoggerRegistry registry;
    return registry;
}

SimpleLogger* LoggerRegistry::RootLocked() {
    std::unique_ptr<SimpleLogger>& root = m_loggers[m_rootName];
    if (!root) root = std::make_unique<SimpleLogger>(m_rootName);
    return root.get();
}

SimpleLogger* LoggerRegistry::GetRoot() {
    std::lock_guard<std::mutex> guard(m_loggersLock);
    return RootLocked();
}

SimpleLogger* LoggerRegistry::GetLogger(const std::string& name) {
    std::lock_guard<std::mutex> guard(m_loggersLock);
    if (name == m_rootName) return RootLocked();
    auto it = m_loggers.find(name);
    if (it == m_loggers.end()) {
        SimpleLogger* parent = nullptr;
        const size_t dot = name.rfind('.');
        if (dot != std::string::npos) {
            // Only an existing "a.b" becomes the parent of "a.b.c"; otherwise the root does, and
            // making "a.b" later does not relink it.
            auto p = m_loggers.find(name.substr(0, dot));
            if (p != m_loggers.end()) parent = p->second.get();
        }
        if (!parent) parent = RootLocked();
        it = m_loggers.emplace(name, std::make_unique<SimpleLogger>(name, parent)).first;
    }
    // Taken with the logger lock held; code needing both must keep this order to avoid deadlock.
    std::lock_guard<std::mutex> counts(m_referencesLock);
    ++m_references[name];
    return it->second.get();
}

void LoggerRegistry::Release(const std::string& name) {
    // Requests for the root are not counted.
    if (name == m_rootName) return;
    std::lock_guard<std::mutex> guard(m_referencesLock);
    auto it = m_references.find(name);
    if (it == m_references.end()) return;
    if (it->second <= 1)
        m_references.erase(it);
    else
        --it->second;
}

long LoggerRegistry::References(const std::string& name) {
    std::lock_guard<std::mutex> guard(m_referencesLock);
    auto it = m_references.find(name);
    return it == m_references.end() ? 0 : it->second;
}

}  // namespace qelvar::logging
