#include "CRefusalLog.h"

#include <cstdarg>
#include <cstdio>

#include "CamlinkLog.h"
#include "ZVWin32.h"

void CRefusalLog::Refused(const char* utf8Format, ...) {
    std::lock_guard<std::mutex> guard(m_lock);
    const uint32_t now = GetTickCount();
    if (m_bOpen && now - m_nLast >= static_cast<uint32_t>(kQuietMs)) EndBurstLocked();
    m_nLast = now;
    if (m_bOpen) {
        ++m_nMore;
        return;
    }
    m_bOpen = true;
    m_nStart = now;
    m_nMore = 0;
    va_list args;
    va_start(args, utf8Format);
    CamlinkLogWriteV(utf8Format, args);
    va_end(args);
}

void CRefusalLog::Flush(bool force) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_bOpen && (force || GetTickCount() - m_nLast >= static_cast<uint32_t>(kQuietMs))) EndBurstLocked();
}

void CRefusalLog::EndBurstLocked() {
    if (m_nMore > 0)
        CAMLINK_LOG(" (%s %d) %u more %s refused within %u ms", __FUNCTION__, __LINE__, m_nMore, m_kind.c_str(),
                    m_nLast - m_nStart);
    m_bOpen = false;
    m_nMore = 0;
}
