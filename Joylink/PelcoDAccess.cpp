#include "PelcoDAccess.h"

#include <cstring>

#include "JoylinkCommon.h"

namespace {

constexpr unsigned char kSync = 0xFF;

}  // namespace

int CPelcoDAccess::Speed(int value) {
    if (value <= 0) return 0;
    if (value >= 0xFF) return 100;
    return value * 100 / 255 + 1;
}

void CPelcoDAccess::Say(const char* text, int line) const {
    KBTrace(text, ParseName(), line);
}

int CPelcoDAccess::InputData(const char* data, int length) {
    if (length < 0 || length > BUFFER_SIZE - m_nFill || (!data && length > 0)) return -1;
    if (length > 0) memcpy(m_buffer + m_nFill, data, static_cast<size_t>(length));
    m_nFill += length;
    if (m_nFill < FRAME_SIZE) return 0;
    int pos = 0;
    for (;;) {
        while (pos < m_nFill && m_buffer[pos] != kSync) ++pos;
        if (pos >= m_nFill) {
            m_nFill = 0;
            break;
        }
        if (m_nFill - pos < FRAME_SIZE) {
            memmove(m_buffer, m_buffer + pos, static_cast<size_t>(m_nFill - pos));
            m_nFill -= pos;
            break;
        }
        const unsigned char* frame = m_buffer + pos;
        const unsigned sum = frame[1] + frame[2] + frame[3] + frame[4] + frame[5];
        if ((sum & 0xFF) == frame[6]) ParseProtocol_D(frame, FRAME_SIZE);
        // A frame with a wrong checksum is skipped whole.
        pos += FRAME_SIZE;
        if (pos == m_nFill) {
            m_nFill = 0;
            break;
        }
    }
    return 0;
}

void CPelcoDAccess::ParseProtocol_D(const unsigned char* frame, int length) {
    if (length < FRAME_SIZE) return;
    const int command1 = frame[2], command2 = frame[3], pan = frame[4], tilt = frame[5];
    const int screen = m_nScreen;
    if (command1 == 0 && command2 == 0 && pan == 0 && tilt == 0) {
        Say("接入Pelco_D协议解析，停止命令\n", __LINE__);
        Report(m_nLastCommand, screen, 0);
        m_nLastCommand = KB_CMD_PTZ_STOP;
        return;
    }
    struct Rule {
        int byte;  // 1 or 2: command 1 or command 2
        int bit;
        int command;
        bool tiltSpeed;
        const char* text;
    };
    static const Rule kRules[] = {
        {1, 0x01, KB_CMD_FOCUS_NEAR, false, "接入Pelco_D协议解析，焦距拉近\n"},
        {1, 0x02, KB_CMD_IRIS_OPEN, false, "接入Pelco_D协议解析，光圈打开\n"},
        {1, 0x04, KB_CMD_IRIS_CLOSE, false, "接入Pelco_D协议解析，光圈关闭\n"},
        {2, 0x80, KB_CMD_FOCUS_FAR, false, "接入Pelco_D协议解析，焦距拉远\n"},
        {2, 0x40, KB_CMD_ZOOM_WIDE, false, "接入Pelco_D协议解析，视角变宽\n"},
        {2, 0x20, KB_CMD_ZOOM_TELE, false, "接入Pelco_D协议解析，视角变窄\n"},
        {2, 0x10, KB_CMD_PTZ_DOWN, true, "接入Pelco_D协议解析，向下命令\n"},
        {2, 0x08, KB_CMD_PTZ_UP, true, "接入Pelco_D协议解析，向上命令\n"},
    };
    for (const Rule& rule : kRules) {
        if (((rule.byte == 1 ? command1 : command2) & rule.bit) == 0) continue;
        Say(rule.text, __LINE__);
        m_nLastCommand = rule.command;
        Report(rule.command, screen, rule.tiltSpeed ? Speed(tilt) : 0);
        return;
    }
    // Pan: both directions are tested, and both may report.
    if (command2 & 0x04) {
        Say("接入Pelco_D协议解析，向左命令\n", __LINE__);
        m_nLastCommand = KB_CMD_PTZ_LEFT;
        Report(KB_CMD_PTZ_LEFT, screen, Speed(pan));
    }
    if (command2 & 0x02) {
        Say("接入Pelco_D协议解析，向右命令\n", __LINE__);
        m_nLastCommand = KB_CMD_PTZ_RIGHT;
        Report(KB_CMD_PTZ_RIGHT, screen, Speed(pan));
    }
}
