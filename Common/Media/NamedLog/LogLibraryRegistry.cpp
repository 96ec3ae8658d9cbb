/*
 * Owns the library's logger and pairs it with one hold on glog. Only m_moduleName is ever used as
 * a key, so the map has at most one entry, and m_glogStarted keeps repeated CreateLogger calls
 * from taking glog twice.
 */
#include "LogLibraryRegistry.h"

#include "ModuleLogSink.h"

#ifndef ZV_LOG_MODULE_NAME
#error "a library that builds the named loggers in defines ZV_LOG_MODULE_NAME"
#endif

LogLibraryRegistry::LogLibraryRegistry(const char* moduleName) : m_moduleName(moduleName ? moduleName : "") {}

LogLibraryRegistry::~LogLibraryRegistry() {
    std::lock_guard<std::mutex> g(m_lock);
    // Loggers go before glog is released, because their destructors may still remove sinks that
    // glog writes through.
    for (auto& [name, logger] : m_loggers) delete logger;
    m_loggers.clear();
    if (m_glogStarted) namedlog::ReleaseGlog();
    m_glogStarted = false;
}

bool LogLibraryRegistry::CreateLogger() {
    std::lock_guard<std::mutex> g(m_lock);
    if (!m_glogStarted) {
        namedlog::AcquireGlog();
        m_glogStarted = true;
    }
    if (m_loggers.count(m_moduleName)) return false;
    m_loggers[m_moduleName] = new CLogLibraryEx(m_moduleName.c_str());
    return true;
}

CLogLibraryEx* LogLibraryRegistry::GetLogger() {
    std::lock_guard<std::mutex> g(m_lock);
    auto it = m_loggers.find(m_moduleName);
    return it == m_loggers.end() ? nullptr : it->second;
}

void LogLibraryRegistry::DeleteLogger(CLogLibraryEx* logger) {
    std::lock_guard<std::mutex> g(m_lock);
    for (auto it = m_loggers.begin(); it != m_loggers.end(); ++it) {
        // Compares addresses without dereferencing the argument, so a null or already deleted
        // logger matches nothing.
        if (it->second == logger) {
            delete it->second;
            m_loggers.erase(it);
            break;
        }
    }
    if (m_glogStarted) namedlog::ReleaseGlog();
    m_glogStarted = false;
}

LogLibraryRegistry& TheLogLibraryRegistry() {
    static LogLibraryRegistry registry(ZV_LOG_MODULE_NAME);
    return registry;
}
