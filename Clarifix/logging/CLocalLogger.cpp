/*
 * Forwards logging calls to the logger that the registry gives for a name, and drops them while no
 * target is held. The constructor attaches at once; after Detach, Attach can take a target again,
 * also under another name. The handle keeps no settings for the target: setters act on the target
 * alone, and getters fall back on the ILogger base when there is none.
 */
#include "logging/CLocalLogger.h"

#include "logging/LoggerRegistry.h"
#include "logging/SimpleLogger.h"

namespace qelvar::logging {

CLocalLogger::CLocalLogger(const std::string& name) : ILogger(name) {
    Attach(name);
}

CLocalLogger::~CLocalLogger() = default;

void CLocalLogger::Attach(const std::string& name) {
    // While a target is held the name is ignored, so switching to another logger needs Detach
    // first.
    if (!m_target) m_target = LoggerRegistry::Instance().GetLogger(name);
}

void CLocalLogger::Detach() {
    // Exceptions from the registry are swallowed, so the target is dropped whether or not the
    // release worked.
    try {
        LoggerRegistry& registry = LoggerRegistry::Instance();
        if (m_target && m_target->GetName() != registry.RootName()) registry.Release(m_target->GetName());
    } catch (...) {
    }
    m_target = nullptr;
}

void CLocalLogger::AddAppender(IAppender* appender) {
    if (m_target) m_target->AddAppender(appender);
}

void CLocalLogger::LogArgs(const int& level, const char* format, va_list args) {
    if (m_target) m_target->LogArgs(level, format, args);
}

void CLocalLogger::WriteRawText(const int& level, const std::string& text) {
    if (m_target) m_target->WriteRawText(level, text);
}

void CLocalLogger::WriteRaw(const int& level, const std::string& text) {
    if (m_target) m_target->WriteRaw(level, text);
}

void CLocalLogger::LogArgsWithIds(const int& level, const unsigned& id1, const unsigned& id2,
                                  const char* format, va_list args) {
    if (m_target) m_target->LogArgsWithIds(level, id1, id2, format, args);
}

void CLocalLogger::TextWithIds(const int& level, const unsigned& id1, const unsigned& id2,
                               const std::string& text) {
    if (m_target) m_target->TextWithIds(level, id1, id2, text);
}

void CLocalLogger::LogArgsWithId(const int& level, const unsigned& id, const char* format, va_list args) {
    if (m_target) m_target->LogArgsWithId(level, id, format, args);
}

void CLocalLogger::TextWithId(const int& level, const unsigned& id, const std::string& text) {
    if (m_target) m_target->TextWithId(level, id, text);
}

void CLocalLogger::Log(const int& level, const char* format, ...) {
    if (!m_target) return;
    va_list args;
    va_start(args, format);
    // Variadic arguments cannot be passed on to another variadic function, so they travel as a
    // va_list through LogArgs.
    m_target->LogArgs(level, format, args);
    va_end(args);
}

void CLocalLogger::Text(const int& level, const std::string& text) {
    if (m_target) m_target->Text(level, text);
}

void CLocalLogger::Dump(const int& level, const unsigned char* bytes, const int& length,
                        const int& bytesPerLine) {
    if (m_target) m_target->Dump(level, bytes, length, bytesPerLine);
}

int CLocalLogger::GetLevel() const {
    // The qualified name matters: a plain GetLevel() would dispatch back to this override without
    // end.
    return m_target ? m_target->GetLevel() : ILogger::GetLevel();
}

void CLocalLogger::SetLevel(const int& level) {
    // A level set while detached is lost; a later Attach does not apply it.
    if (m_target) m_target->SetLevel(level);
}

const std::string& CLocalLogger::GetName() const {
    return m_target ? m_target->GetName() : ILogger::GetName();
}

void CLocalLogger::SetAdditivity(bool on) {
    if (m_target) m_target->SetAdditivity(on);
}

bool CLocalLogger::GetAdditivity() const {
    return m_target ? m_target->GetAdditivity() : ILogger::GetAdditivity();
}

void CLocalLogger::SetParent(ILogger* parent) {
    if (m_target) m_target->SetParent(parent);
}

}  // namespace qelvar::logging
