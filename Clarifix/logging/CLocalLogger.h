#pragma once
// A handle on a registry logger: every operation goes to the target. Detached, it does nothing
// and reports its own level and additivity.
#include "logging/ILogger.h"

namespace qelvar::logging {

class SimpleLogger;

class CLocalLogger : public ILogger {
public:
    // Attaches to the registry's logger of that name.
    explicit CLocalLogger(const std::string& name);
    // Keeps the registry's reference: loggers live as long as the registry.
    ~CLocalLogger() override;

    // When detached, takes the target from the registry.
    void Attach(const std::string& name);
    // Gives the registry's reference back (not for the root) and drops the target.
    void Detach();
    SimpleLogger* Target() const { return m_target; }

    void AddAppender(IAppender* appender) override;
    void LogArgs(const int& level, const char* format, va_list args) override;
    void WriteRawText(const int& level, const std::string& text) override;
    void WriteRaw(const int& level, const std::string& text) override;
    void LogArgsWithIds(const int& level, const unsigned& id1, const unsigned& id2, const char* format,
                        va_list args) override;
    void TextWithIds(const int& level, const unsigned& id1, const unsigned& id2,
                     const std::string& text) override;
    void LogArgsWithId(const int& level, const unsigned& id, const char* format, va_list args) override;
    void TextWithId(const int& level, const unsigned& id, const std::string& text) override;
    __attribute__((format(printf, 3, 4))) void Log(const int& level, const char* format, ...) override;
    void Text(const int& level, const std::string& text) override;
    void Dump(const int& level, const unsigned char* bytes, const int& length,
              const int& bytesPerLine) override;
    int GetLevel() const override;
    void SetLevel(const int& level) override;
    const std::string& GetName() const override;
    void SetAdditivity(bool on) override;
    bool GetAdditivity() const override;
    void SetParent(ILogger* parent) override;

private:
    SimpleLogger* m_target = nullptr;
};

}  // namespace qelvar::logging
