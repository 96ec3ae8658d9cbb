/*
 * Collects the payloads of one frame in a preallocated buffer. Both entry points check the
 * packet's size, then either begin a frame (prefix with the two time stamps, then payload) or copy
 * a payload behind what is there. A length of 0 means that no frame is under construction. A
 * completed frame stays in place until Reset, so without that call a further fragment of the same
 * number would be added to it.
 */
#include "CJyrhFrameJoiner.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "JyrhPackets.h"

bool CJyrhFrameJoiner::Allocate(size_t capacity) {
    // The new buffer is allocated before the old one is released, so both exist for a moment; on
    // failure the old one is gone too.
    m_buffer.reset(new (std::nothrow) char[capacity]);
    m_capacity = m_buffer ? capacity : 0;
    Reset();
    return m_buffer != nullptr;
}

void CJyrhFrameJoiner::Free() {
    m_buffer.reset();
    m_capacity = 0;
    Reset();
}

void CJyrhFrameJoiner::Reset() {
    m_length = 0;
    m_sequence = -1;
    m_frameType = 0;
}

namespace {

// The prefix counts towards this limit, and a buffer above kJyrhFrameLimit does not allow larger
// frames.
size_t Limit(size_t capacity) {
    return std::min<size_t>(capacity, kJyrhFrameLimit);
}

}  // namespace

// Writes the prefix and the first payload; a payload that does not fit leaves the frame empty.
bool CJyrhFrameJoiner::Start(const char* packet, uint32_t length) {
    JYRH_MEDIA_HEADER header;
    memcpy(&header, packet, sizeof header);
    // Cannot wrap: the callers refuse packets shorter than the media header.
    const uint32_t payload = length - kJyrhMediaHeaderSize;
    Reset();
    if (sizeof(JYRH_FRAME_PREFIX) + payload > Limit(m_capacity)) return false;
    JYRH_FRAME_PREFIX prefix;
    memcpy(prefix.magic, JYRH_MAGIC, JYRH_MAGIC_SIZE);
    prefix.timeStamp1 = header.timeStamp1;
    prefix.timeStamp2 = header.timeStamp2;
    memcpy(m_buffer.get(), &prefix, sizeof prefix);
    memcpy(m_buffer.get() + sizeof prefix, packet + kJyrhMediaHeaderSize, payload);
    m_length = static_cast<uint32_t>(sizeof prefix + payload);
    // Bit 0 of the flags marks the last fragment and bits 1 to 3 hold the type: flags of 5 give
    // type 2 on a last fragment.
    m_frameType = (header.flags >> 1) & 7;
    m_sequence = header.sequence;
    return true;
}

void CJyrhFrameJoiner::Append(const char* packet, uint32_t length) {
    const uint32_t payload = length - kJyrhMediaHeaderSize;
    if (m_length + static_cast<size_t>(payload) > Limit(m_capacity)) return;  // dropped
    memcpy(m_buffer.get() + m_length, packet + kJyrhMediaHeaderSize, payload);
    m_length += payload;
}

bool CJyrhFrameJoiner::AddLive(const char* packet, uint32_t length) {
    if (!m_buffer || !packet || length < static_cast<uint32_t>(kJyrhMediaHeaderSize)) return false;
    const uint8_t flags = static_cast<uint8_t>(packet[12]);
    const int sequence = JyrhReadU16(packet + 14);
    if (m_length == 0 || sequence != m_sequence)
        Start(packet, length);
    else
        Append(packet, length);
    // The length test keeps a last fragment from reporting a frame when its payload did not fit
    // and nothing was stored.
    return (flags & 1) && m_length > 0;
}

bool CJyrhFrameJoiner::AddRecord(const char* packet, uint32_t length) {
    if (!m_buffer || !packet || length < static_cast<uint32_t>(kJyrhMediaHeaderSize)) return false;
    const uint8_t flags = static_cast<uint8_t>(packet[12]);
    const int sequence = JyrhReadU16(packet + 14);
    if (m_length == 0)
        Start(packet, length);
    else if (sequence == m_sequence)
        Append(packet, length);
    if (!(flags & 1) || m_length == 0) return false;
    // The type word replaces the first four bytes of the prefix, and only once the frame is
    // complete.
    memcpy(m_buffer.get(), &m_frameType, sizeof m_frameType);
    return true;
}
