/*
 * Turns a log call into one line for this logger's own appenders, then repeats the call on the
 * parent. The message methods share one path: level check, Deliver, Forward; Log and Dump reach it
 * through LogArgs and WriteRaw. Each logger on the way up applies its own level and builds its own
 * time prefix, so one message may show slightly different times. Deliver releases the appender
 * lock before Forward takes the parent lock.
 */
#include "logging/SimpleLogger.h"

#include "logging/IAppender.h"

#include <cstdio>
#include <ctime>
#include <stdexcept>

namespace qelvar::logging {

namespace {

std::string TimePrefix() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    char text[51];
    // tm counts years from 1900 and months from 0; 45678901 ns gives ".045".
    snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d ", local.tm_year + 1900, local.tm_mon + 1,
             local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, int(now.tv_nsec / 1000000));
    return text;
}

std::string IdPrefix(unsigned id) {
    char text[25];
    snprintf(text, sizeof text, "[%08X]", id);
    return TimePrefix() + text;
}

std::string IdPrefix(unsigned id1, unsigned id2) {
    char text[25];
    // The second id comes first: id1 = 1 and id2 = 0xAB give "<000000AB>[00000001]".
    snprintf(text, sizeof text, "<%08X>[%08X]", id2, id1);
    return TimePrefix() + text;
}

// Longer texts are cut at 4096 characters.
std::string Format(const char* format, va_list args) {
    if (!format) return {};
    char text[4096 + 1];
    va_list copy;
    // vsnprintf uses up the list it reads; working on a copy keeps the caller's list usable for
    // Forward.
    va_copy(copy, args);
    vsnprintf(text, sizeof text, format, copy);
    va_end(copy);
    return text;
}

}  // namespace

SimpleLogger::SimpleLogger(const std::string& name, ILogger* parent)
    : ILogger(name, parent), m_parent(parent) {}

SimpleLogger::~SimpleLogger() {
    std::scoped_lock both(m_appenderLock, m_parentLock);
    for (IAppender* a : m_appenders) {
        a->SetAttached(false, {});
        delete a;
    }
    m_appenders.clear();
    m_parent = nullptr;
}

// Runs compose at most once, under the appender lock, and hands the same line to the appenders in
// the order they were added. The lock is not recursive, so an appender must not log to this logger
// from its write methods.
template <class Compose>
void SimpleLogger::Deliver(const int& level, bool formatted, Compose&& compose) {
    std::lock_guard<std::mutex> guard(m_appenderLock);
    if (m_appenders.empty()) return;
    const std::string line = compose();
    for (IAppender* a : m_appenders) {
        if (formatted)
            a->WriteFormatted(level, line);
        else
            a->WriteText(level, line);
    }
}

// Keeps the parent lock through the parent's call, so SetParent waits until that call returns. The
// locks nest from child to root; the parent chain must therefore hold no cycle.
template <class Call>
void SimpleLogger::Forward(Call&& call) {
    std::lock_guard<std::mutex> guard(m_parentLock);
    if (m_parent && GetAdditivity()) call(*m_parent);
}

void SimpleLogger::AddAppender(IAppender* appender) {
    if (!appender) return;
    std::lock_guard<std::mutex> guard(m_appenderLock);
    // Checked before anything changes, so on a throw the appender still belongs to the caller.
    if (appender->IsAttached())
        throw std::logic_error("appender has attached to logger:" + appender->GetLoggerName());
    appender->SetAttached(true, GetName());
    m_appenders.push_back(appender);
}

void SimpleLogger::LogArgs(const int& level, const char* format, va_list args) {
    // A message dropped here does not reach the parent either, even if the parent's level is
    // lower.
    if (level < GetLevel()) return;
    Deliver(level, true, [&] { return TimePrefix() + Format(format, args); });
    Forward([&](ILogger& parent) {
        va_list copy;
        va_copy(copy, args);
        parent.LogArgs(level, format, copy);
        va_end(copy);
    });
}

void SimpleLogger::WriteRawText(const int& level, const std::string& text) {
    if (level < GetLevel()) return;
    Deliver(level, false, [&] { return text; });
    Forward([&](ILogger& parent) { parent.WriteRawText(level, text); });
}

void SimpleLogger::WriteRaw(const int& level, const std::string& text) {
    if (level < GetLevel()) return;
    Deliver(level, true, [&] { return text; });
    Forward([&](ILogger& parent) { parent.WriteRaw(level, text); });
}

void SimpleLogger::LogArgsWithIds(const int& level, const unsigned& id1, const unsigned& id2,
                                  const char* format, va_list args) {
    if (level < GetLevel()) return;
    Deliver(level, true, [&] { return IdPrefix(id1, id2) + Format(format, args); });
    Forward([&](ILogger& parent) {
        va_list copy;
        va_copy(copy, args);
        parent.LogArgsWithIds(level, id1, id2, format, copy);
        va_end(copy);
    });
}

void SimpleLogger::TextWithIds(const int& level, const unsigned& id1, const unsigned& id2,
                               const std::string& text) {
    if (level < GetLevel()) return;
    Deliver(level, false, [&] { return IdPrefix(id1, id2) + text; });
    Forward([&](ILogger& parent) { parent.TextWithIds(level, id1, id2, text); });
}

void SimpleLogger::LogArgsWithId(const int& level, const unsigned& id, const char* format, va_list args) {
    if (level < GetLevel()) return;
    Deliver(level, true, [&] { return IdPrefix(id) + Format(format, args); });
    Forward([&](ILogger& parent) {
        va_list copy;
        va_copy(copy, args);
        parent.LogArgsWithId(level, id, format, copy);
        va_end(copy);
    });
}

void SimpleLogger::TextWithId(const int& level, const unsigned& id, const std::string& text) {
    if (level < GetLevel()) return;
    Deliver(level, false, [&] { return IdPrefix(id) + text; });
    Forward([&](ILogger& parent) { parent.TextWithId(level, id, text); });
}

void SimpleLogger::Log(const int& level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    LogArgs(level, format, args);
    va_end(args);
}

void SimpleLogger::Text(const int& level, const std::string& text) {
    if (level < GetLevel()) return;
    Deliver(level, false, [&] { return TimePrefix() + text; });
    Forward([&](ILogger& parent) { parent.Text(level, text); });
}

void SimpleLogger::Dump(const int& level, const unsigned char* bytes, const int& length,
                        const int& bytesPerLine) {
    if (level < GetLevel()) return;
    static const char kHex[] = "0123456789ABCDEF";
    // Null bytes or a length of 0 or less give an empty text, which still goes to WriteRaw.
    const int count = bytes && length > 0 ? length : 0;
    const int perLine = bytesPerLine > 0 ? bytesPerLine : 0;
    std::string text;
    // Three characters per byte plus line ends: 6 bytes at 4 per line reserve 18 + 2 = 20.
    text.reserve(size_t(count) * 3 + (perLine ? size_t(count / perLine) + 1 : 0));
    for (int i = 0; i < count; ++i) {
        text += kHex[bytes[i] >> 4];
        text += kHex[bytes[i] & 15];
        text += ' ';
        if (perLine && (i + 1) % perLine == 0) text += '\n';
    }
    // Ends a partly filled last line: 6 bytes at 4 per line need it (6 % 4 = 2), while 8 got
    // theirs in the loop.
    if (perLine && count % perLine != 0) text += '\n';
    WriteRaw(level, text);
}

void SimpleLogger::SetParent(ILogger* parent) {
    std::lock_guard<std::mutex> guard(m_parentLock);
    m_parent = parent;
}

}  // namespace qelvar::logging
