/*
 * Builds raw keyboard frames from their fields and strings them into two scripted sessions, in
 * which each step pairs the bytes sent with the commands expected back. Steps lean on the ones
 * before them: a screen, mode, number or last movement set by one step decides what a later one
 * must give, so moving or removing a step can change what the rest should expect. Joining the
 * steps yields one stream and one command list, which lets a test cut the bytes anywhere, even
 * inside a frame, and still compare the whole result.
 */
#pragma once
// Keyboard byte streams with the commands they must give, each a session from a new keyboard:
// the protocol tests feed them in every split, the port tests send them through a pty.
#include <string>
#include <tuple>
#include <vector>

#include "ZVKB_SDK.h"

namespace kbtest {

// (command, param1, param2)
using Command = std::tuple<int, int, int>;

// An empty command list is an expectation too: the bytes must give no command, though they may
// still change the keyboard's state, as the step that sets mode 5 does.
struct Step {
    std::string bytes;
    std::vector<Command> commands;
};

inline std::string DongShi(int kind, int pan, int tilt, int key) {
    // The braced list of chars keeps zero bytes, so the frame has all six bytes even when pan,
    // tilt and key are 0. The casts are needed because an int variable may not narrow to char
    // inside braces.
    return std::string{'\xA0',
                       static_cast<char>(kind),
                       static_cast<char>(pan),
                       static_cast<char>(tilt),
                       static_cast<char>(key),
                       '\xAF'};
}
inline std::string Key(int key) {
    return DongShi(0x00, 0, 0, key);
}
// The digit keys of a number, then the compose key.
inline std::string Number(const std::string& digits) {
    std::string bytes;
    // Digit 0 has key code 10 and the other digits their own value: "30" becomes keys 3 and 10,
    // followed by 0x0C.
    for (char d : digits) bytes += Key(d == '0' ? 10 : d - '0');
    return bytes + Key(0x0C);
}

inline std::string PelcoD(int address, int command1, int command2, int pan, int tilt, int checksumDelta = 0) {
    // The sum leaves out the sync byte and only its low 8 bits are sent: 1 + 0x08 + 0xFF is 264,
    // so the last byte is 0x08. A checksumDelta other than 0 makes a frame with a wrong checksum.
    const int sum = address + command1 + command2 + pan + tilt + checksumDelta;
    return std::string{'\xFF',
                       static_cast<char>(address),
                       static_cast<char>(command1),
                       static_cast<char>(command2),
                       static_cast<char>(pan),
                       static_cast<char>(tilt),
                       static_cast<char>(sum & 0xFF)};
}

inline std::vector<Step> DongShiSession() {
    // Selected by the third step and expected in the movement and lens commands until a later step
    // selects screen 6. A diagonal move expects the whole-number mean of both speeds: pan 0xC0 is
    // 100 and tilt 0xA0 is 51, so 151 / 2 gives 75.
    const int screen = 4;
    return {
        {Key(0x0D), {}},  // enter before any screen is selected
        {Key(0x03) + Key(0x0A) + Key(0x0C) + Key(0x10), {{KB_CMD_SELECT_SCREEN, 0, 30}}},
        {Number("4") + Key(0x10), {{KB_CMD_SELECT_SCREEN, 0, screen}}},
        {Number("7") + Key(0x0D), {{KB_CMD_CAMERA_TO_SCREEN, 7, screen}}},
        {Number("0") + Key(0x0D), {{KB_CMD_SCREEN_STOP, 0, screen}}},
        {DongShi(0x80, 0x20, 0, 0), {{KB_CMD_PTZ_RIGHT, screen, 51}}},
        {DongShi(0x80, 0xA0, 0, 0), {{KB_CMD_PTZ_LEFT, screen, 51}}},
        {DongShi(0x80, 0, 0x3F, 0), {{KB_CMD_PTZ_UP, screen, 99}}},
        {DongShi(0x80, 0, 0x81, 0), {{KB_CMD_PTZ_DOWN, screen, 2}}},
        {DongShi(0x80, 0x40, 0x81, 0), {{KB_CMD_PTZ_RIGHT_DOWN, screen, 51}}},
        {DongShi(0x80, 0x81, 0x01, 0), {{KB_CMD_PTZ_LEFT_UP, screen, 2}}},
        {DongShi(0x80, 0x40, 0x40, 0), {{KB_CMD_PTZ_RIGHT_UP, screen, 100}}},
        {DongShi(0x80, 0xC0, 0xA0, 0), {{KB_CMD_PTZ_LEFT_DOWN, screen, 75}}},
        {DongShi(0x80, 0, 0, 0), {{KB_CMD_PTZ_STOP, screen, 0}}},
        {DongShi(0x10, 0, 0, 0), {{KB_CMD_PTZ_STOP, screen, 0}}},
        {DongShi(0x80, 0x50, 0, 0) + DongShi(0x80, 0x20, 0xD0, 0), {}},  // outside the joystick ranges
        {DongShi(0x80, 0, 0, 0x90), {{KB_CMD_ZOOM_WIDE, screen, 0}}},
        {DongShi(0x80, 0, 0, 0x10), {{KB_CMD_ZOOM_TELE, screen, 0}}},
        {std::string("\x11\x22") + Key(0x1E), {{KB_CMD_IRIS_CLOSE, screen, 0}}},  // garbage first
        {Key(0x1F) + Key(0x27) + Key(0x20) + Key(0x28) + Key(0x22) + Key(0x21) + Key(0x1D),
         {{KB_CMD_FOCUS_NEAR, screen, 0},
          {KB_CMD_FOCUS_NEAR, screen, 0},
          {KB_CMD_FOCUS_FAR, screen, 0},
          {KB_CMD_FOCUS_FAR, screen, 0},
          {KB_CMD_ZOOM_WIDE, screen, 0},
          {KB_CMD_ZOOM_TELE, screen, 0},
          {KB_CMD_IRIS_OPEN, screen, 0}}},
        // Mode 5: only digit entry works until 1 or 2 is set.
        {Number("5") + Key(0x11) + Key(0x1D) + DongShi(0x80, 0x20, 0, 0) + Number("3") + Key(0x10) +
             Key(0x34),
         {}},
        {Number("2") + Key(0x11), {{KB_CMD_SET_MODE, 2, 0}}},
        {Key(0x34) + Key(0x38), {{KB_CMD_WALL_KEY_22, 0, 0}, {KB_CMD_WALL_KEY_26, 0, 0}}},
        {DongShi(0x40, 0, 0, 0x83) + DongShi(0x40, 0, 0, 0x05) + DongShi(0x40, 0, 0, 0x88),
         {{KB_CMD_WALL_JOG_27, 0, 0}, {KB_CMD_WALL_JOG_28, 0, 0}}},
        {DongShi(0x80, 0x20, 0, 0) + Key(0x1D), {}},  // no PTZ in mode 2
        {Key(0x0D), {{KB_CMD_WALL_PLAYBACK, 2, 0}}},
        {Number("6") + Key(0x10), {{KB_CMD_SELECT_SCREEN, 0, 6}}},
        {Number("1") + Key(0x11) + Key(0x0D), {{KB_CMD_SET_MODE, 1, 0}, {KB_CMD_CAMERA_TO_SCREEN, 1, 6}}},
        // Ten digits: the tenth is not taken.
        {Number("1234567891") + Key(0x10), {{KB_CMD_SELECT_SCREEN, 0, 123456789}}},
        {DongShi(0x80, 0x01, 0, 0), {{KB_CMD_PTZ_RIGHT, 123456789, 2}}},
    };
}

inline std::vector<Step> PelcoSession() {
    // Addresses 7, 200 and 1 are all obeyed and none shows up in a command. The frame with the
    // wrong checksum is followed by the same frame with the right one, so one command instead of
    // two proves that the first was dropped. Tilt 0xFF in the last step puts the sync value inside
    // a frame, where it must be read as data.
    return {
        {PelcoD(1, 0, 0x08, 0, 0x20), {{KB_CMD_PTZ_UP, 0, 13}}},
        {PelcoD(1, 0, 0, 0, 0), {{KB_CMD_PTZ_UP, 0, 0}}},  // a stop repeats the last command
        {PelcoD(1, 0, 0, 0, 0), {{KB_CMD_PTZ_STOP, 0, 0}}},
        {PelcoD(1, 0, 0x10, 0, 0x3F), {{KB_CMD_PTZ_DOWN, 0, 25}}},
        {PelcoD(1, 0, 0x06, 0x20, 0), {{KB_CMD_PTZ_LEFT, 0, 13}, {KB_CMD_PTZ_RIGHT, 0, 13}}},
        {PelcoD(1, 0, 0, 0, 0), {{KB_CMD_PTZ_RIGHT, 0, 0}}},
        {PelcoD(1, 0, 0x14, 0x20, 0x20), {{KB_CMD_PTZ_DOWN, 0, 13}}},  // pan with tilt: only the tilt
        {PelcoD(1, 0, 0x08, 0, 0x20, 1) + PelcoD(1, 0, 0x08, 0, 0x20), {{KB_CMD_PTZ_UP, 0, 13}}},
        {std::string("\x01\x02\x03\x04\x05\x06\x07\x08"), {}},  // no sync byte: dropped
        {PelcoD(7, 0x01, 0, 0, 0) + PelcoD(200, 0x02, 0, 0, 0) + PelcoD(1, 0x04, 0, 0, 0),
         {{KB_CMD_FOCUS_NEAR, 0, 0}, {KB_CMD_IRIS_OPEN, 0, 0}, {KB_CMD_IRIS_CLOSE, 0, 0}}},
        {PelcoD(1, 0, 0x80, 0, 0) + PelcoD(1, 0, 0x40, 0, 0) + PelcoD(1, 0, 0x20, 0, 0),
         {{KB_CMD_FOCUS_FAR, 0, 0}, {KB_CMD_ZOOM_WIDE, 0, 0}, {KB_CMD_ZOOM_TELE, 0, 0}}},
        {PelcoD(1, 0x90, 0x01, 0, 0), {}},  // camera and scan bits only
        {PelcoD(1, 0, 0x08, 0, 0xFF) + PelcoD(1, 0, 0x04, 0x01, 0),
         {{KB_CMD_PTZ_UP, 0, 100}, {KB_CMD_PTZ_LEFT, 0, 1}}},
    };
}

inline std::string AllBytes(const std::vector<Step>& session) {
    std::string bytes;
    for (const Step& s : session) bytes += s.bytes;
    return bytes;
}

// Keeps the order of the steps, so comparing the lists also catches swapped, repeated and extra
// commands.
inline std::vector<Command> AllCommands(const std::vector<Step>& session) {
    std::vector<Command> commands;
    for (const Step& s : session) commands.insert(commands.end(), s.commands.begin(), s.commands.end());
    return commands;
}

}  // namespace kbtest
