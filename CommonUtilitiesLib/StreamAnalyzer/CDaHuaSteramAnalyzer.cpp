/*
 * Pulls frames out of a byte stream through the SP_ parser and hands them on as frame records.
 * Start makes the parser, InputData feeds it and counts the bytes, and GetOneFrame draws frames
 * until one is usable, then clears the count. An unexpected answer, or too many bytes without a
 * frame, makes GetOneFrame replace the parser, so the parser pointer can change or become null
 * between calls.
 */
#include "CDaHuaSteramAnalyzer.h"

#include "AnalyzerLog.h"
#include "CHiKSteramAnalyzer.h"
#include "StreamParser.h"

namespace {

constexpr int kDaHuaSourceStreamType = 5124;
constexpr int kNeedData = SP_NEED_DATA;

// Encodings of video frames as StreamTypeCode; false for those without one.
bool VideoCodec(int encoding, int* codec) {
    switch (encoding) {
        case 1:
        case 3:
            *codec = 16;
            return true;
        case 2:
        case 4:
            *codec = 17;
            return true;
        default:
            return false;
    }
}

// Audio counterpart of VideoCodec: encoding 7 gives 769, for example. An unknown encoding returns
// false and leaves *codec untouched.
bool AudioCodec(int encoding, int* codec) {
    switch (encoding) {
        case 7:
            *codec = 769;
            return true;
        case 8:
            *codec = 776;
            return true;
        case 11:
            *codec = 772;
            return true;
        case 14:
            *codec = 770;
            return true;
        case 22:
            *codec = 771;
            return true;
        case 23:
            *codec = 774;
            return true;
        case 31:
            *codec = 777;
            return true;
        default:
            return false;
    }
}

}  // namespace

CDaHuaSteramAnalyzer::~CDaHuaSteramAnalyzer() {
    if (m_parser) SP_Destroy(m_parser);
}

// A repeated call keeps the parser it finds. The current time is stored so that frames arriving
// before the first dated one still carry a time.
int CDaHuaSteramAnalyzer::Start() {
    if (!m_parser) m_parser = SP_CreateParser(m_param);
    if (!m_parser) return 0;
    m_started = true;
    m_lastTime = std::time(nullptr);
    return 1;
}

int CDaHuaSteramAnalyzer::InputData(const char* data, int length) {
    if (!m_started || !m_parser) return 0;
    // An empty block adds nothing to the count but is still passed to the parser, because it marks
    // the end of the stream.
    if (length > 0) m_counter += static_cast<uint64_t>(length);
    return SP_InputData(m_parser, data, length) == SP_OK ? 1 : 0;
}

int CDaHuaSteramAnalyzer::GetOneFrame(ZVANA_FRAME_INFO* out) {
    if (!m_started || !m_parser) return 0;
    for (;;) {
        SP_FRAME_INFO frame{};
        const int result = SP_GetOneFrame(m_parser, &frame);
        if (result == SP_OK) {
            int kind = 0, codec = 0;
            bool mapped = false;
            if (frame.frameType == SP_FRAME_VIDEO) {
                kind = frame.frameSubType == 0 ? ZVANA_KIND_KEY_VIDEO : ZVANA_KIND_VIDEO;
                mapped = VideoCodec(frame.encodeType, &codec);
            } else if (frame.frameType == SP_FRAME_AUDIO) {
                kind = ZVANA_KIND_AUDIO;
                mapped = AudioCodec(frame.encodeType, &codec);
            } else {
                continue;
            }
            if (!frame.frameBuffer || !frame.bodyBuffer) continue;
            // An undated frame keeps the time of the last dated one.
            if (frame.year > 1900)
                m_lastTime =
                    FrameDate(frame.year, frame.month, frame.day, frame.hour, frame.minute, frame.second);
            // A codec of -1 makes FillFrame leave the caller's codec field alone; the frame is
            // delivered all the same.
            FillFrame(out, kind, frame.frameRate, m_lastTime, kDaHuaSourceStreamType, frame.bodyBuffer,
                      frame.bodyLength, frame.frameBuffer, frame.frameLength, mapped ? codec : -1);
            // A stream that produces frames is healthy: only bytes without any frame count.
            m_counter = 0;
            return 1;
        }
        // Exactly 104857600 bytes without a frame is still an ordinary wait for data; one byte
        // more leads to the reset, as does any other result at once.
        if (result == kNeedData && m_counter <= kResetBytes) return 0;
        WriteAnalyzerLog("DaHuaSteramAnalyzer Reset Handle SP_GetOneFrame Ret:%d,nDebug:%llu\r\n", result,
                         static_cast<unsigned long long>(m_counter));
        m_counter = 0;
        SP_Destroy(m_parser);
        // If no new parser can be made, the pointer is null and both feeding and draining return 0
        // until Start succeeds again.
        m_parser = SP_CreateParser(m_param);
        return 0;
    }
}
