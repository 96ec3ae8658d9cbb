#pragma once
// Refusals of one kind, logged once per burst: the first of a burst is written at once with its
// reason, the others are counted and written as one line with their count when the burst ends (no
// refusal for a second, or the owner stops). A flood of refused peers cannot fill the log.
#include <cstdint>
#include <mutex>
#include <string>

class CRefusalLog {
public:
    enum { kQuietMs = 1000 };

    // kind: what is refused, for the count line ("connections from one address").
    explicit CRefusalLog(const char* kind) : m_kind(kind) {}
    ~CRefusalLog() { Flush(true); }
    CRefusalLog(const CRefusalLog&) = delete;
    CRefusalLog& operator=(const CRefusalLog&) = delete;

    // One refusal; the first of a burst is written as the formatted line.
    void Refused(const char* utf8Format, ...) __attribute__((format(printf, 2, 3)));
    // Ends a burst that has been quiet for kQuietMs (force: however recent): its count is written.
    void Flush(bool force);

private:
    // Lock held.
    void EndBurstLocked();

    const std::string m_kind;
    std::mutex m_lock;
    bool m_bOpen = false;
    uint32_t m_nStart = 0;
    uint32_t m_nLast = 0;
    uint32_t m_nMore = 0;  // refusals after the first
};
