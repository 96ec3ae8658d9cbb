/*
 * Pulls packets out of a stream through the HIKANA library and hands them on as frame records.
 * Start only marks the analyzer ready; the library handle is opened by the first long enough block
 * given to InputData, and GetOneFrame returns 0 until then. FrameDate also serves the other
 * analyzer.
 */
#include "CHiKSteramAnalyzer.h"

#include "AnalyzeData.h"
#include "AnalyzerLog.h"

namespace {
constexpr int kHiKSourceStreamType = 4868;
}

// struct tm counts years from 1900 and months from 0, so March 2024 is stored as 124 and 2. mktime
// reads the fields in the process's time zone.
time_t FrameDate(int year, int month, int day, int hour, int minute, int second) {
    struct tm t {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = 0;
    return std::mktime(&t);
}

CHiKSteramAnalyzer::~CHiKSteramAnalyzer() {
    if (m_handle) HIKANA_Destroy(m_handle);
}

int CHiKSteramAnalyzer::Start() {
    m_started = true;
    m_lastTime = std::time(nullptr);
    return 1;
}

int CHiKSteramAnalyzer::InputData(const char* data, int length) {
    if (!m_started) return 0;
    if (!m_handle) {
        // The vendor reads a whole header from the first block: a shorter one would be overread.
        if (!data || length < kHeaderSize) return 0;
        // A negative parameter becomes 0, since the unsigned cast would turn -1 into 4294967295.
        // The block that opens the handle is also fed to it below.
        m_handle = HIKANA_CreateStreamEx(static_cast<uint32_t>(m_param > 0 ? m_param : 0), data);
        if (!m_handle) return 0;
    }
    ++m_counter;
    const int result = HIKANA_InputData(m_handle, data, length);
    if (result != 0) return result;
    WriteAnalyzerLog("CHiKSteramAnalyzer Input Data Fail! Ret:%ld\r\n",
                     static_cast<long>(HIKANA_GetLastErrorH(m_handle)));
    // Drops what the library has buffered but keeps the handle, so the next block need not start
    // with a header.
    HIKANA_ClearBuffer(m_handle);
    return 0;
}

int CHiKSteramAnalyzer::GetOneFrame(ZVANA_FRAME_INFO* out) {
    if (!m_started || !m_handle) return 0;
    ANALYZE_PACKET_INFO packet{};
    // Any answer but ANALYZE_OK ends the loop. Packets of other types or without data are passed
    // over, so one call may consume several packets.
    while (HIKANA_GetOnePacketEx(m_handle, &packet) == ANALYZE_OK) {
        int kind = 0, codec = 0;
        switch (packet.packetType) {
            case 0:
                kind = ZVANA_KIND_HEADER;
                codec = 4868;
                break;
            case 1:
                kind = ZVANA_KIND_KEY_VIDEO;
                codec = 17;
                break;
            case 3:
                kind = ZVANA_KIND_VIDEO;
                codec = 17;
                break;
            case 10:
                kind = ZVANA_KIND_AUDIO;
                codec = 770;
                break;
            default:
                continue;
        }
        if (!packet.buffer || packet.length == 0) continue;
        if (packet.year > 1900)
            m_lastTime =
                FrameDate(packet.year, packet.month, packet.day, packet.hour, packet.minute, packet.second);
        const int length = static_cast<int>(packet.length);
        // Both pointer and length pairs describe the same whole packet here.
        FillFrame(out, kind, packet.frameRate, m_lastTime, kHiKSourceStreamType, packet.buffer, length,
                  packet.buffer, length, codec);
        m_counter = 1;
        return 1;
    }
    return 0;
}
