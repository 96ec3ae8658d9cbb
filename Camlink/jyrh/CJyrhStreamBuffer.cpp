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
    Clear();
    return m_buffer != nullptr;
}

void CJyrhStreamBuffer::Free() {
    m_buffer.reset();
    Clear();
}

void CJyrhStreamBuffer::Clear() {
    EndErrorRun();
    m_fill = 0;
}

bool CJyrhStreamBuffer::Append(const char* data, size_t length) {
    if (!m_buffer && !Allocate()) return false;
    bool fitted = true;
    if (m_fill + length > m_capacity) {
        m_fill = 0;
        fitted = false;
        if (length > m_capacity) length = m_capacity;
    }
    memcpy(m_buffer.get() + m_fill, data, length);
    m_fill += length;
    return fitted;
}

bool CJyrhStreamBuffer::Input(const char* data, size_t length, IJyrhPacketSink* sink) {
    if (!m_buffer && !Allocate()) return false;
    const bool fitted = Append(data, length);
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

void CJyrhStreamBuffer::FramingError(const char* packet, bool zeroLength) {
    // A media connection's zero-length header is dropped without a word.
    if (zeroLength && m_kind == KIND_MEDIA) return;
    if (m_errorRun++ > 0) return;
    if (zeroLength) {
        std::string dump;
        const size_t n = std::min(m_fill - static_cast<size_t>(packet - m_buffer.get()), kHexDumpBytes);
        dump.reserve(n * 3);
        char hex[4];
        for (size_t i = 0; i < n; ++i) {
            snprintf(hex, sizeof hex, "%02X ", static_cast<unsigned char>(packet[i]));
            dump += hex;
        }
        CamlinkLogWriteModule("HEX", "%s  %s", "Cut", dump.c_str());
    } else if (m_kind == KIND_COMMAND) {
        CAMLINK_LOG(" (%s %d) %s:%d####命令包头出错 ！", __FUNCTION__, __LINE__, __FUNCTION__, __LINE__);
    } else {
        CAMLINK_LOG(" (%s %d) %s:%d####媒体包头出错 ！", __FUNCTION__, __LINE__, __FUNCTION__, __LINE__);
    }
}

void CJyrhStreamBuffer::EndErrorRun() {
    if (m_errorRun > 1)
        CAMLINK_LOG(" (%s %d) %s:%d####%zu more framing errors in a row", __FUNCTION__, __LINE__,
                    m_kind == KIND_COMMAND ? "command" : "media", __LINE__, m_errorRun - 1);
    m_errorRun = 0;
}

void CJyrhStreamBuffer::Cut(IJyrhPacketSink* sink, const std::atomic<bool>* stop) {
    char* const buffer = m_buffer.get();
    if (!buffer) return;
    size_t pos = 0;
    while (m_fill - pos >= static_cast<size_t>(kJyrhHeaderSize) && !(stop && *stop)) {
        const char* packet = buffer + pos;
        const bool magic = JyrhHasMagic(packet);
        const uint32_t length = magic ? JyrhReadU32(packet + 4) : 0;
        // A length below the header, or one no buffer of this connection can hold, is a framing
        // error: waiting for it would stall the connection until the buffer overflows.
        if (magic && length >= static_cast<uint32_t>(kJyrhHeaderSize) && length <= m_capacity) {
            if (m_fill - pos < length) break;
            EndErrorRun();
            if (sink) sink->OnJyrhPacket(packet, length);
            pos += length;
            continue;
        }
        FramingError(packet, magic && length == 0);
        pos = Resync(magic ? pos + 1 : pos);
    }
    if (pos > 0) {
        memmove(buffer, buffer + pos, m_fill - pos);
        m_fill -= pos;
    }
}
