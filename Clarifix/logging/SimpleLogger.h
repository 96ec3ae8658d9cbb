#pragma once
// A logger with its own appenders and a parent (not owned). One lock guards the appenders, which
// are called while it is held; another guards the parent link, held while the parent is called.
#include "logging/ILogger.h"

#include <mutex>
#include <vector>

namespace qelvar::logging {

class SimpleLogger : public ILogger {
public:
    explicit SimpleLogger(const std::string& name, ILogger* parent = nullptr);
    // Detaches and deletes the appenders.
    ~SimpleLogger() override;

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
    void Log(const int& level, const char* format, ...) override;
    void Text(const int& level, const std::string& text) override;
    void Dump(const int& level, const unsigned char* bytes, const int& length,
              const int& bytesPerLine) override;
    void SetParent(ILogger* parent) override;

private:
    // Builds the line only when an appender will take it.
    template <class Compose>
    void Deliver(const int& level, bool formatted, Compose&& compose);
    template <class Call>
    void Forward(Call&& call);

    std::vector<IAppender*> m_appenders;
    std::mutex m_appenderLock;
    ILogger* m_parent;
    std::mutex m_parentLock;
};

}  // namespace qelvar::logging
