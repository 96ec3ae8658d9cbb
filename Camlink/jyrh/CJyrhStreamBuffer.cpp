#include "CJyrhStreamBuffer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "CamlinkLog.h"
#include "JyrhPackets.h"

namespace {

// The hex dump of a zero-length header stays within one log line.
constexpr size_t kHexDumpBytes = 600;

}  // namespace

bool CJyrhStreamBuffer::Allocate() {
    if (!m_buffer) m_buffer.reset(new (std::nothrow) char[m_capacity]);
    m_fill = 0;
    return m_buffer != nullptr;
}

void CJyrhStreamBuffer::Free() {
    m_buffer.reset();
    m_fill = 0;
}

bool CJyrhStreamBuffer::Input(const char* data, size_t length, IJyrhPacketSink* sink) {
    if (!m_buffer && !Allocate()) return false;
    bool fitted = true;
    if (m_fill + length > m_capacity) {
        m_fill = 0;
        fitted = false;
        if (length > m_capacity) length = m_capacity;
    }
    memcpy(m_buffer.get() + m_fill, data, length);
    m_fill += length;
    Cut(sink);
    return fitted;
}

size_t CJyrhStreamBuffer::Resync(size_t from) const {
    const char* buffer = m_buffer.get();
    const size_t end = m_fill - 3;
    for (size_t i = from; i < end; ++i) {
        if (buffer[i] == 'J' && JyrhHasMagic(buffer + i)) return i;
    }
    return end;
}

void CJyrhStreamBuffer::Cut(IJyrhPacketSink* sink) {
    char* const buffer = m_buffer.get();
    if (!buffer) return;
    size_t pos = 0;
    while (m_fill - pos >= static_cast<size_t>(kJyrhHeaderSize)) {
        const char* packet = buffer + pos;
        const bool magic = JyrhHasMagic(packet);
        if (magic) {
            const uint32_t length = JyrhReadU32(packet + 4);
            // A length below the header, or one no buffer of this connection can hold, is a
            // framing error: waiting for it would stall the connection until the buffer overflows.
            if (length >= static_cast<uint32_t>(kJyrhHeaderSize) && length <= m_capacity) {
                if (m_fill - pos < length) break;
                if (sink) sink->OnJyrhPacket(packet, length);
                pos += length;
                continue;
            }
            if (length == 0 && m_kind == KIND_COMMAND) {
                std::string dump;
                const size_t n = std::min(m_fill - pos, kHexDumpBytes);
                dump.reserve(n * 3);
                char hex[4];
                for (size_t i = 0; i < n; ++i) {
                    snprintf(hex, sizeof hex, "%02X ", static_cast<unsigned char>(packet[i]));
                    dump += hex;
                }
                CamlinkLogWriteModule("HEX", "%s  %s", __FUNCTION__, dump.c_str());
            }
        }
        if (!magic || JyrhReadU32(packet + 4) != 0) {
            if (m_kind == KIND_COMMAND)
                CAMLINK_LOG(" (%s %d) %s:%d####命令包头出错 ！", __FUNCTION__, __LINE__, __FUNCTION__,
                            __LINE__);
            else
                CAMLINK_LOG(" (%s %d) %s:%d####媒体包头出错 ！", __FUNCTION__, __LINE__, __FUNCTION__,
                            __LINE__);
        }
        pos = Resync(magic ? pos + 1 : pos);
    }
    if (pos > 0) {
        memmove(buffer, buffer + pos, m_fill - pos);
        m_fill -= pos;
    }
}
