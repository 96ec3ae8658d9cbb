/*
 * Holds each logger's fixed name, level and additivity; the last two are taken from the parent
 * once, so later changes to the parent do not reach the child.
 */
#include "logging/ILogger.h"

namespace qelvar::logging {

ILogger::ILogger(const std::string& name, const ILogger* parent)
    : m_name(name),
      m_level(parent ? parent->GetLevel() : 1),
      m_additivity(parent ? parent->GetAdditivity() : true) {}

ILogger::~ILogger() = default;

int ILogger::GetLevel() const {
    // Relaxed order suffices: the level stands alone and publishes no other data.
    return m_level.load(std::memory_order_relaxed);
}

void ILogger::SetLevel(const int& level) {
    m_level.store(level, std::memory_order_relaxed);
}

const std::string& ILogger::GetName() const {
    return m_name;
}

void ILogger::SetAdditivity(bool on) {
    m_additivity.store(on, std::memory_order_relaxed);
}

bool ILogger::GetAdditivity() const {
    return m_additivity.load(std::memory_order_relaxed);
}

}  // namespace qelvar::logging
