#pragma once
// What a logger needs of an appender: it receives the finished lines of the one logger it is
// attached to. The logger owns its appenders and deletes them with itself.
#include <string>

namespace qelvar::logging {

class IAppender {
public:
    virtual ~IAppender() = default;
    virtual void Open() {}
    virtual void Close() {}
    // A line built from a format (or a raw text) / from a plain text.
    virtual void WriteFormatted(const int& level, const std::string& line) = 0;
    virtual void WriteText(const int& level, const std::string& line) = 0;

    bool IsAttached() const { return m_attached; }
    const std::string& GetLoggerName() const { return m_loggerName; }
    // Set by the logger that takes (or gives up) the appender.
    void SetAttached(bool attached, const std::string& loggerName) {
        m_attached = attached;
        m_loggerName = loggerName;
    }

private:
    bool m_attached = false;
    std::string m_loggerName;
};

}  // namespace qelvar::logging
