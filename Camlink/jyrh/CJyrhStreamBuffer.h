#pragma once
// A connection's receive buffer and the cutting of its bytes into JYRH packets. Whole packets go
// to the sink in place; garbage is skipped up to the next magic. A run of framing errors (garbage,
// bad or zero-length headers) is logged once as it starts and once with its count as it ends.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

class IJyrhPacketSink {
public:
    // packet: length bytes (at least 12) in the buffer, valid during the call.
    virtual void OnJyrhPacket(const char* packet, uint32_t length) = 0;

protected:
    ~IJyrhPacketSink() = default;
};

class CJyrhStreamBuffer {
public:
    enum Kind { KIND_COMMAND, KIND_MEDIA };

    CJyrhStreamBuffer(Kind kind, size_t capacity) : m_kind(kind), m_capacity(capacity) {}
    ~CJyrhStreamBuffer() { EndErrorRun(); }
    CJyrhStreamBuffer(const CJyrhStreamBuffer&) = delete;
    CJyrhStreamBuffer& operator=(const CJyrhStreamBuffer&) = delete;

    // The buffer is allocated on the first input (or here); false without memory.
    bool Allocate();
    void Free();
    // Drops the buffered bytes.
    void Clear();
    bool HasBuffer() const { return m_buffer != nullptr; }
    size_t Fill() const { return m_fill; }
    size_t Capacity() const { return m_capacity; }

    // Appends and cuts. When the bytes would not fit, the buffered bytes are dropped first and at
    // most a buffer's worth of the new ones is taken: false then (the caller logs the overflow).
    bool Input(const char* data, size_t length, IJyrhPacketSink* sink);
    // Input's first half: appends (allocating the buffer when there is none). False when the
    // bytes did not fit, or there was no memory.
    bool Append(const char* data, size_t length);
    // Cuts what is buffered; a stop flag that turns true ends the cut after the packet in hand.
    void Cut(IJyrhPacketSink* sink, const std::atomic<bool>* stop = nullptr);

private:
    // Index of the next magic at or after from among the first fill - 3 positions, or fill - 3.
    size_t Resync(size_t from) const;
    // A framing error at the packet: the first of a run is logged, the others counted.
    void FramingError(const char* packet, bool zeroLength);
    // Logs how many errors the run held after its first.
    void EndErrorRun();

    const Kind m_kind;
    const size_t m_capacity;
    std::unique_ptr<char[]> m_buffer;
    size_t m_fill = 0;
    size_t m_errorRun = 0;
};
