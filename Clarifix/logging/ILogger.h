#pragma once
// The interface of the library's named loggers. A message below the logger's level is dropped;
// otherwise its line goes to the logger's appenders and, with additivity on, the same call goes
// to the parent, which builds its own line.
#include <atomic>
#include <cstdarg>
#include <string>

namespace qelvar::logging {

class IAppender;

class ILogger {
public:
    // Level and additivity are copied from the parent when there is one, else 1 and on.
    explicit ILogger(const std::string& name, const ILogger* parent = nullptr);
    virtual ~ILogger();
    ILogger(const ILogger&) = delete;
    ILogger& operator=(const ILogger&) = delete;

    // Takes ownership; std::logic_error when the appender is attached to a logger already.
    virtual void AddAppender(IAppender* appender) = 0;
    // Time prefix + formatted text.
    virtual void LogArgs(const int& level, const char* format, va_list args) = 0;
    // The text as given, to WriteText / to WriteFormatted.
    virtual void WriteRawText(const int& level, const std::string& text) = 0;
    virtual void WriteRaw(const int& level, const std::string& text) = 0;
    // Time prefix + "<id2>[id1]" + formatted text / + text.
    virtual void LogArgsWithIds(const int& level, const unsigned& id1, const unsigned& id2,
                                const char* format, va_list args) = 0;
    virtual void TextWithIds(const int& level, const unsigned& id1, const unsigned& id2,
                             const std::string& text) = 0;
    // Time prefix + "[id]" + formatted text / + text.
    virtual void LogArgsWithId(const int& level, const unsigned& id, const char* format, va_list args) = 0;
    virtual void TextWithId(const int& level, const unsigned& id, const std::string& text) = 0;
    // Time prefix + formatted text / + text.
    virtual void Log(const int& level, const char* format, ...) = 0;
    virtual void Text(const int& level, const std::string& text) = 0;
    // The bytes as "XX " each, a line end after every bytesPerLine of them, through WriteRaw.
    virtual void Dump(const int& level, const unsigned char* bytes, const int& length,
                      const int& bytesPerLine) = 0;

    virtual int GetLevel() const;
    virtual void SetLevel(const int& level);
    virtual const std::string& GetName() const;
    virtual void SetAdditivity(bool on);
    virtual bool GetAdditivity() const;
    virtual void SetParent(ILogger* parent) = 0;

private:
    const std::string m_name;
    // Read by every message of any thread.
    std::atomic<int> m_level;
    std::atomic<bool> m_additivity;
};

}  // namespace qelvar::logging
