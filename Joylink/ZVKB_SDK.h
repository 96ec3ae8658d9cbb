#pragma once
// Joylink: serial control keyboards (DongShi CVI-KB, Pelco-D, Pelco-P) reported as keyboard
// commands through one event callback. Plain C exports; every result is ZVKB_OK or ZVKB_ERR_FAILED.
#include <stdint.h>

#define ZVKB_SDK_API __attribute__((visibility("default")))

#ifdef __cplusplus
#define ZVKB_DEFAULT(value) = value
extern "C" {
#else
#define ZVKB_DEFAULT(value)
#endif

enum {
    ZVKB_OK = 0,
    ZVKB_ERR_FAILED = 1,
};

enum {
    KB_PROTOCOL_DONGSHI = 10000,
    KB_PROTOCOL_PELCO_D = 10001,
    KB_PROTOCOL_PELCO_P = 10002,
};

enum {
    KB_ACCESS_SERIAL = 2,
};

// The commands of the event callback. Speeds run from 0 to 100; "screen" is the screen the operator
// selected on a DongShi keyboard.
typedef enum KeyBoardCommand {
    KB_CMD_PTZ_STOP = 0,           // screen, 0
    KB_CMD_PTZ_OP_1 = 1,           // not produced by this library
    KB_CMD_PTZ_OP_2 = 2,           // not produced by this library
    KB_CMD_ZOOM_WIDE = 3,          // screen, 0
    KB_CMD_ZOOM_TELE = 4,          // screen, 0
    KB_CMD_FOCUS_NEAR = 5,         // screen, 0
    KB_CMD_FOCUS_FAR = 6,          // screen, 0
    KB_CMD_IRIS_OPEN = 7,          // screen, 0
    KB_CMD_IRIS_CLOSE = 8,         // screen, 0
    KB_CMD_PTZ_UP = 9,             // screen, speed
    KB_CMD_PTZ_DOWN = 10,          // screen, speed
    KB_CMD_PTZ_LEFT = 11,          // screen, speed
    KB_CMD_PTZ_RIGHT = 12,         // screen, speed
    KB_CMD_PTZ_LEFT_UP = 13,       // screen, mean of both speeds
    KB_CMD_PTZ_RIGHT_UP = 14,      // screen, mean of both speeds
    KB_CMD_PTZ_LEFT_DOWN = 15,     // screen, mean of both speeds
    KB_CMD_PTZ_RIGHT_DOWN = 16,    // screen, mean of both speeds
    KB_CMD_PTZ_OP_17 = 17,         // not produced by this library
    KB_CMD_UNUSED_18 = 18,         // not produced
    KB_CMD_CAMERA_TO_SCREEN = 19,  // entered number (>= 1), screen
    KB_CMD_SCREEN_STOP = 20,       // 0, screen
    KB_CMD_SELECT_SCREEN = 21,     // 0, new screen (>= 1)
    KB_CMD_WALL_KEY_22 = 22,       // 0, 0
    KB_CMD_WALL_KEY_23 = 23,
    KB_CMD_WALL_KEY_24 = 24,
    KB_CMD_WALL_KEY_25 = 25,
    KB_CMD_WALL_KEY_26 = 26,
    KB_CMD_WALL_JOG_27 = 27,
    KB_CMD_WALL_JOG_28 = 28,
    KB_CMD_WALL_PLAYBACK = 29,  // entered number, 0
    KB_CMD_UNUSED_30 = 30,      // not produced
    KB_CMD_SET_MODE = 31,       // new mode (1 or 2), 0
} KeyBoardCommand;

// One keyboard, passed by value; Joylink reads id, protocol, accessType, comPort, baudRate,
// parity (its low byte is the letter of the line settings: 'N', 'E', 'O'), dataBits and stopBits.
typedef struct ZVKB_KEYBOARD_INFO {
    int32_t id ZVKB_DEFAULT(0);
    int32_t matrixServiceId ZVKB_DEFAULT(0);
    char name[128] ZVKB_DEFAULT({});
    int32_t protocol ZVKB_DEFAULT(KB_PROTOCOL_DONGSHI);
    int32_t accessType ZVKB_DEFAULT(KB_ACCESS_SERIAL);
    int32_t comPort ZVKB_DEFAULT(0);
    int32_t baudRate ZVKB_DEFAULT(9600);
    int32_t parity ZVKB_DEFAULT(0);
    int32_t dataBits ZVKB_DEFAULT(8);
    int32_t stopBits ZVKB_DEFAULT(1);
    char reservedText1[128] ZVKB_DEFAULT({});
    int32_t reservedValue ZVKB_DEFAULT(0);
    char reservedText2[128] ZVKB_DEFAULT({});
    char reservedText3[128] ZVKB_DEFAULT({});
} ZVKB_KEYBOARD_INFO;

// (keyboard id, reserved 0, KeyBoardCommand, param1, param2, user value of ZVKB_SDK_Init); called on
// the reader thread of the keyboard's port, so several keyboards may call it at once.
typedef void (*ZVKB_EventCallback)(int keyboardId, int reserved, int command, int param1, int param2,
                                   void* user);

// Opens the SDK log beside the library (Log/ZVKBSDK) and registers the callback. ZVKB_ERR_FAILED
// when the SDK is already initialised or the log cannot be opened; an earlier callback then stays.
ZVKB_SDK_API int ZVKB_SDK_Init(ZVKB_EventCallback callback, void* user);
// Creates the keyboard of the record's protocol and connects it on a worker thread (a port that
// does not open is logged; the keyboard then stays silent). ZVKB_ERR_FAILED before ZVKB_SDK_Init,
// for an unknown protocol, an id already in use or an object that cannot be made.
ZVKB_SDK_API int ZVKB_SDK_CreateKBObj(ZVKB_KEYBOARD_INFO info);
// Closes the keyboard (its threads joined) and forgets it; ZVKB_ERR_FAILED for an unknown id.
ZVKB_SDK_API int ZVKB_SDK_ReleaseKBObj(int keyboardId);
// Closes and releases every keyboard, then the log; always ZVKB_OK.
ZVKB_SDK_API int ZVKB_SDK_UnInit(void);

#ifdef __cplusplus
}  // extern "C"
static_assert(sizeof(ZVKB_KEYBOARD_INFO) == 552, "the keyboard record is 552 bytes");
#endif
#undef ZVKB_DEFAULT
