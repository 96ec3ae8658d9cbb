#pragma once
// Shared by the RTSP tests: what a client delivered, RTP packets and interleaved frames built by
// hand, H.264 NAL units cut from an Annex B stream, and what a piece prints.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "ZVMD5.h"
#include "rtsp/RtspClient.h"

namespace rtsptest {

using Bytes = std::string;

// What body prints on standard output.
inline std::string Captured(const std::function<void()>& body) {
    testing::internal::CaptureStdout();
    body();
    return testing::internal::GetCapturedStdout();
}

struct Unit {
    Bytes data;  // start code included
    uint32_t timeStamp = 0;
    uint16_t sequence = 0;
};

// The client's callbacks into lists, with bounded waits on them.
class Collector {
public:
    void Attach(RtspClient* client) {
        client->statusCallback = &Collector::OnStatus;
        client->dataCallback = &Collector::OnData;
        client->user = reinterpret_cast<intptr_t>(this);
    }
    std::vector<int> Statuses() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_statuses;
    }
    std::vector<Unit> Units() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_units;
    }
    size_t UnitCount() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_units.size();
    }
    // Waits (bounded) until pred holds on the statuses and units.
    bool WaitFor(const std::function<bool(const std::vector<int>&, const std::vector<Unit>&)>& pred,
                 int timeoutMs = 30000) {
        std::unique_lock<std::mutex> guard(m_lock);
        return m_changed.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                                  [&] { return pred(m_statuses, m_units); });
    }
    bool WaitStatus(int code, int timeoutMs = 30000) {
        return WaitFor(
            [code](const std::vector<int>& s, const std::vector<Unit>&) {
                for (int v : s)
                    if (v == code) return true;
                return false;
            },
            timeoutMs);
    }

private:
    static int OnStatus(int code, intptr_t user) {
        Collector* self = reinterpret_cast<Collector*>(user);
        std::lock_guard<std::mutex> guard(self->m_lock);
        self->m_statuses.push_back(code);
        self->m_changed.notify_all();
        return 0;
    }
    static int OnData(const unsigned char* data, int length, uint32_t timeStamp, uint16_t sequence,
                      intptr_t user) {
        Collector* self = reinterpret_cast<Collector*>(user);
        std::lock_guard<std::mutex> guard(self->m_lock);
        self->m_units.push_back(
            {Bytes(reinterpret_cast<const char*>(data), size_t(length)), timeStamp, sequence});
        self->m_changed.notify_all();
        return 0;
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<int> m_statuses;
    std::vector<Unit> m_units;
};

inline Bytes U16(unsigned v) {
    return Bytes{char(v >> 8), char(v & 0xFF)};
}
inline Bytes U32(uint32_t v) {
    return U16(v >> 16) + U16(v & 0xFFFF);
}
inline const Bytes& StartCode() {
    static const Bytes code("\0\0\0\1", 4);
    return code;
}

struct RtpOptions {
    int csrcCount = 0;
    int extensionWords = -1;  // -1: no extension header
    int padding = 0;
    bool marker = false;
};

// An RTP packet (version 2, payload type 96) around the payload.
inline Bytes Rtp(uint16_t sequence, uint32_t timeStamp, const Bytes& payload, const RtpOptions& o = {}) {
    Bytes p;
    p += char(0x80 | (o.padding ? 0x20 : 0) | (o.extensionWords >= 0 ? 0x10 : 0) | (o.csrcCount & 0x0F));
    p += char((o.marker ? 0x80 : 0) | 96);
    p += U16(sequence) + U32(timeStamp) + U32(0x11223344);
    for (int i = 0; i < o.csrcCount; ++i) p += U32(0xC0000000u + uint32_t(i));
    if (o.extensionWords >= 0) {
        p += U16(0xBEDE) + U16(unsigned(o.extensionWords));
        for (int i = 0; i < o.extensionWords; ++i) p += U32(0xE0E0E0E0u);
    }
    p += payload;
    if (o.padding) {
        p += Bytes(size_t(o.padding - 1), '\0');
        p += char(o.padding);
    }
    return p;
}

inline Bytes Interleaved(int channel, const Bytes& packet) {
    return Bytes{'$', char(channel)} + U16(unsigned(packet.size())) + packet;
}

// A NAL unit of the type with a recognisable body.
inline Bytes Nal(int type, size_t size, int seed = 0) {
    Bytes n(1, char(0x60 | type));
    for (size_t i = 1; i < size; ++i) n += char((i * 7 + size_t(seed) * 13) & 0xFF);
    return n;
}

// FU-A fragments of a NAL unit (pieces of at most `piece` payload bytes).
inline std::vector<Bytes> FuA(const Bytes& nal, size_t piece) {
    std::vector<Bytes> out;
    const char indicator = char((nal[0] & 0x60) | 28);
    for (size_t at = 1; at < nal.size(); at += piece) {
        char header = char(nal[0] & 0x1F);
        if (at == 1) header = char(header | 0x80);
        if (at + piece >= nal.size()) header = char(header | 0x40);
        out.push_back(Bytes{indicator, header} + nal.substr(at, piece));
    }
    return out;
}

inline std::string Hex(const Bytes& data) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : data) {
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

inline std::string Md5(const Bytes& data) {
    unsigned char digest[16];
    ZVMD5Sum(reinterpret_cast<const unsigned char*>(data.data()), unsigned(data.size()), digest);
    return Hex(Bytes(reinterpret_cast<const char*>(digest), sizeof digest));
}

// "size:md5" of each unit.
inline std::vector<std::string> Digests(const std::vector<Bytes>& units) {
    std::vector<std::string> out;
    for (const Bytes& u : units) out.push_back(std::to_string(u.size()) + ":" + Md5(u));
    return out;
}

// The NAL units of an Annex B stream, without their start codes.
inline std::vector<Bytes> SplitAnnexB(const Bytes& stream) {
    std::vector<size_t> starts;  // first byte of each unit
    std::vector<size_t> codes;   // first byte of its start code
    for (size_t i = 0; i + 3 <= stream.size(); ++i) {
        if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1) {
            codes.push_back(i > 0 && stream[i - 1] == 0 ? i - 1 : i);
            starts.push_back(i + 3);
            i += 2;
        }
    }
    std::vector<Bytes> units;
    for (size_t k = 0; k < starts.size(); ++k) {
        const size_t end = k + 1 < starts.size() ? codes[k + 1] : stream.size();
        units.push_back(stream.substr(starts[k], end - starts[k]));
    }
    return units;
}

inline int NalType(const Bytes& unit) {
    return unit.empty() ? -1 : (unit[0] & 0x1F);
}

}  // namespace rtsptest
