/*
 * Cuts a keyboard's byte stream into frames and turns them into commands sent through Report.
 * InputData collects the bytes and finds the frames; HandleFrame updates the typed number and the
 * mode, then gives the same frame to that mode's translator. Digits wait in m_digits until the
 * compose key turns them into m_nNumber, which the mode, screen and enter keys read, so a number
 * must be composed before the key that uses it.
 */
#include "DongShiAccess.h"

#include <cstring>

#include "JoylinkCommon.h"

namespace {

constexpr unsigned char kStart = 0xA0;
constexpr unsigned char kEnd = 0xAF;
constexpr unsigned char kKindKey = 0x00;
constexpr unsigned char kKindJoystick = 0x80;
constexpr unsigned char kKindStop = 0x10;
constexpr unsigned char kKindJog = 0x40;

constexpr unsigned char kKeyCompose = 0x0C;
constexpr unsigned char kKeyEnter = 0x0D;
constexpr unsigned char kKeySelectScreen = 0x10;
constexpr unsigned char kKeySetMode = 0x11;

// 0 is the centre and belongs to neither direction; 0x41 to 0x80 belong to neither as well.
bool Positive(int v) {
    return v >= 0x01 && v <= 0x40;
}
bool Negative(int v) {
    return v >= 0x81 && v <= 0xC0;
}

}  // namespace

// Strips the direction bit, then scales 1 to 63 into 2 to 99. Both 0x20 and 0xA0 become 32 and
// give 32 * 100 / 64 + 1 = 51; 0x40 and 0xC0 give 100.
int CDongShiAccess::Speed(int value) {
    if (value >= 0x80) value -= 0x80;
    if (value <= 0) return 0;
    if (value >= 64) return 100;
    return value * 100 / 64 + 1;
}

int CDongShiAccess::InputData(const char* data, int length) {
    // A block that does not fit is refused whole, with the buffer unchanged. At most 5 bytes are
    // left over between calls, so up to 1019 bytes fit.
    if (length < 0 || length > BUFFER_SIZE - m_nFill || (!data && length > 0)) return -1;
    if (length > 0) memcpy(m_buffer + m_nFill, data, static_cast<size_t>(length));
    m_nFill += length;
    int pos = 0;
    while (m_nFill - pos >= FRAME_SIZE) {
        // Both marker bytes must match. Otherwise just one byte is skipped, so a stray 0xA0 cannot
        // swallow the real frame that starts after it.
        if (m_buffer[pos] == kStart && m_buffer[pos + FRAME_SIZE - 1] == kEnd) {
            HandleFrame(m_buffer + pos);
            pos += FRAME_SIZE;
        } else {
            ++pos;
        }
    }
    // Moves the unfinished tail to the front for the next call; the two ranges may overlap, hence
    // memmove.
    memmove(m_buffer, m_buffer + pos, static_cast<size_t>(m_nFill - pos));
    m_nFill -= pos;
    return 0;
}

void CDongShiAccess::HandleFrame(const unsigned char* frame) {
    const unsigned char kind = frame[1], key = frame[4];
    if (kind == kKindKey) {
        if (key >= 1 && key <= 10) {
            // Nine digits always fit the 32-bit number; further digits are not taken.
            if (static_cast<int>(m_digits.size()) < MAX_DIGITS) m_digits.push_back(key == 10 ? 0 : key);
        } else if (key == kKeyCompose) {
            // Composing without digits keeps the previous number. Keys 1, 10 and 5 store the
            // digits 1, 0 and 5, which build up as 1, 10, 105.
            if (!m_digits.empty()) {
                m_nNumber = 0;
                for (int digit : m_digits) m_nNumber = m_nNumber * 10 + digit;
                m_digits.clear();
            }
        } else if (key == kKeySetMode) {
            m_nMode = m_nNumber;
            if (m_nMode == 1 || m_nMode == 2) {
                Report(KB_CMD_SET_MODE, m_nMode, 0);
            } else {
                KBTrace("接入东视CVI-KB协议解析，无效模式\n", "CDongShiAccess::InputData", __LINE__);
            }
        }
    }
    // Reads the mode after the key handling above, so a frame that changes the mode is already
    // translated under the new one.
    if (m_nMode == 1) {
        TranslateMode1(frame);
    } else if (m_nMode == 2) {
        TranslateMode2(frame);
    }
}

void CDongShiAccess::SelectScreen() {
    // A number of 0 clears the selection without a report, and the enter key then asks for a
    // screen first.
    m_nScreen = m_nNumber;
    if (m_nScreen > 0) Report(KB_CMD_SELECT_SCREEN, 0, m_nScreen);
}

void CDongShiAccess::TranslateMode1(const unsigned char* frame) {
    const int kind = frame[1], pan = frame[2], tilt = frame[3], key = frame[4];
    const int screen = m_nScreen;
    if (kind == kKindJoystick && key == 0) {
        // Diagonal moves use the average of both axes: pan 0x20 and tilt 0x40 give (51 + 100) / 2
        // = 75.
        const int mean = (Speed(pan) + Speed(tilt)) / 2;
        if (Positive(pan) && tilt == 0) return Report(KB_CMD_PTZ_RIGHT, screen, Speed(pan));
        if (Negative(pan) && tilt == 0) return Report(KB_CMD_PTZ_LEFT, screen, Speed(pan));
        if (pan == 0 && Positive(tilt)) return Report(KB_CMD_PTZ_UP, screen, Speed(tilt));
        if (pan == 0 && Negative(tilt)) return Report(KB_CMD_PTZ_DOWN, screen, Speed(tilt));
        if (Positive(pan) && Positive(tilt)) return Report(KB_CMD_PTZ_RIGHT_UP, screen, mean);
        if (Negative(pan) && Positive(tilt)) return Report(KB_CMD_PTZ_LEFT_UP, screen, mean);
        if (Positive(pan) && Negative(tilt)) return Report(KB_CMD_PTZ_RIGHT_DOWN, screen, mean);
        if (Negative(pan) && Negative(tilt)) return Report(KB_CMD_PTZ_LEFT_DOWN, screen, mean);
        if (pan == 0 && tilt == 0) return Report(KB_CMD_PTZ_STOP, screen, 0);
        return;
    }
    // With the stick centred, a nonzero key byte is the zoom twist; its sign picks the direction
    // and its size is not passed on.
    if (kind == kKindJoystick && pan == 0 && tilt == 0) {
        if (Negative(key)) return Report(KB_CMD_ZOOM_WIDE, screen, 0);
        if (Positive(key)) return Report(KB_CMD_ZOOM_TELE, screen, 0);
        return;
    }
    if (kind == kKindStop && pan == 0 && tilt == 0) return Report(KB_CMD_PTZ_STOP, screen, 0);
    if (kind != kKindKey) return;
    switch (key) {
        case 0x1F:
        case 0x27:
            return Report(KB_CMD_FOCUS_NEAR, screen, 0);
        case 0x1D:
            return Report(KB_CMD_IRIS_OPEN, screen, 0);
        case 0x1E:
            return Report(KB_CMD_IRIS_CLOSE, screen, 0);
        case 0x20:
        case 0x28:
            return Report(KB_CMD_FOCUS_FAR, screen, 0);
        case 0x22:
            return Report(KB_CMD_ZOOM_WIDE, screen, 0);
        case 0x21:
            return Report(KB_CMD_ZOOM_TELE, screen, 0);
        case kKeyEnter:
            // With screen 3 selected, number 12 sends camera 12 to it, while number 0 stops that
            // screen.
            if (m_nScreen < 1) {
                KBDebug("请先选择分屏\n");
            } else if (m_nNumber >= 1) {
                Report(KB_CMD_CAMERA_TO_SCREEN, m_nNumber, m_nScreen);
            } else if (m_nNumber == 0) {
                Report(KB_CMD_SCREEN_STOP, 0, m_nScreen);
            }
            return;
        case kKeySelectScreen:
            return SelectScreen();
        default:
            return;
    }
}

// Pan and tilt are not read in this mode.
void CDongShiAccess::TranslateMode2(const unsigned char* frame) {
    const int kind = frame[1], key = frame[4];
    if (kind == kKindJog) {
        // The values within each range give the same command, so only the jog's direction is
        // reported.
        if (key >= 0x81 && key <= 0x87) Report(KB_CMD_WALL_JOG_27, 0, 0);
        if (key >= 0x01 && key <= 0x07) Report(KB_CMD_WALL_JOG_28, 0, 0);
        return;
    }
    if (kind != kKindKey) return;
    // Relies on five consecutive command values: key 0x36 gives KB_CMD_WALL_KEY_22 + 2.
    if (key >= 0x34 && key <= 0x38) return Report(KB_CMD_WALL_KEY_22 + (key - 0x34), 0, 0);
    if (key == kKeyEnter) return Report(KB_CMD_WALL_PLAYBACK, m_nNumber, 0);
    if (key == kKeySelectScreen) SelectScreen();
}
