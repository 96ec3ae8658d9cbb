#pragma once
// Joins the media fragments of one channel into a frame: the frame buffer holds
// JYRH_FRAME_PREFIX and the payloads behind it. The caller holds the channel's lock, delivers a
// completed frame and then calls Reset.
#include <cstddef>
#include <cstdint>
#include <memory>

class CJyrhFrameJoiner {
public:
    // The preallocated frame buffer; false without memory.
    bool Allocate(size_t capacity);
    void Free();
    bool HasBuffer() const { return m_buffer != nullptr; }

    // A 3002 packet (at least 24 bytes) of a live channel: a new sequence number (or an empty
    // frame) starts a frame, dropping an unfinished one; the same number appends while the frame
    // stays within 1 MiB. True when the last fragment completed a non-empty frame.
    bool AddLive(const char* packet, uint32_t length);
    // The recording variant: a fragment of another sequence number than the frame under
    // construction is dropped; a completed frame begins with its JYRH_FRAME_INFO instead of the
    // prefix.
    bool AddRecord(const char* packet, uint32_t length);
    // Empties the frame: length 0, sequence -1, type 0.
    void Reset();

    char* Frame() const { return m_buffer.get(); }
    uint32_t Length() const { return m_length; }
    uint32_t FrameType() const { return m_frameType; }
    int Sequence() const { return m_sequence; }

private:
    bool Start(const char* packet, uint32_t length);
    void Append(const char* packet, uint32_t length);

    std::unique_ptr<char[]> m_buffer;
    size_t m_capacity = 0;
    uint32_t m_length = 0;
    uint32_t m_frameType = 0;
    int m_sequence = -1;
};
