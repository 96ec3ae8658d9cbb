#pragma once
// Camlink's C interface: the records and callbacks of the device sessions, the NET exports
// (initialisation, login, streams, audio, PTZ, configuration), the augmented-reality exports of
// CamlinkAR.h and the network-service factory. Every export returns an int result; the last error
// is one value for the whole process.
#include <stdint.h>

#include "CamlinkAR.h"
#include "JyrhFrame.h"

#if defined(CAMLINK_EXPORTS)
#define CAMLINK_API __attribute__((visibility("default")))
#else
#define CAMLINK_API
#endif

#pragma pack(push, 1)

// Texts are in the process's ANSI code page.
typedef struct NET_DEVICE_LOGIN_INFO {
    char address[20];  // dotted IPv4 text
    uint16_t port;
    char user[17];
    char password[17];
    uint32_t optionWord;
    uint16_t option16;
    uint8_t option8;
} NET_DEVICE_LOGIN_INFO;

// Filled by a JYRH login: bytes 0..224 and 229..287 from the device, 225..228 the session key.
typedef struct NET_DEVICE_INFO {
    uint8_t bytes[288];
} NET_DEVICE_INFO;

// The 32 payload bytes of a device event (3018), passed by value.
typedef struct NET_DEVICE_MSG {
    uint8_t bytes[32];
} NET_DEVICE_MSG;

// One 19-byte entry of a record list (3005), passed by value.
typedef struct NET_RECORD_ENTRY {
    uint8_t bytes[19];
} NET_RECORD_ENTRY;

// NET_Init's settings; a time or setting of 0 or less keeps the current one.
typedef struct NET_INIT_PARAM {
    int32_t checkIntervalMs;   // connection checks (default 5000)
    int32_t receiveTimeoutMs;  // a device heard from within it is alive (default 30000)
    int32_t reconnect;         // 0: never reconnect
    char listenAddress[20];    // the address the 4G listener binds (empty: every interface)
    int32_t listenPort;        // 4G listen port, 0: no listener
} NET_INIT_PARAM;

// The recorded-stream query, passed through to the device.
typedef struct NET_RECORD_QUERY {
    uint32_t words[5];
    uint16_t last;
} NET_RECORD_QUERY;

// The system-log query, passed through to the device.
typedef struct NET_SYSLOG_QUERY {
    uint8_t bytes[35];
} NET_SYSLOG_QUERY;

// A preset or cruise record, opaque to Camlink.
typedef struct NET_PRESET_RECORD {
    uint32_t words[4];
    uint8_t last;
} NET_PRESET_RECORD;

// A cruise's points, two bytes each; count of them are sent.
typedef struct NET_CRUISE_POINTS {
    uint8_t count;
    uint8_t points[255][2];
} NET_CRUISE_POINTS;

// One PTZ timed task, opaque to Camlink.
typedef struct NET_PTZ_TIMED_TASK {
    uint32_t words[3];
    uint16_t half;
    uint8_t last;
} NET_PTZ_TIMED_TASK;

// The eight timed tasks of a camera, passed by value.
typedef struct NET_PTZ_TIMED_TASKS {
    NET_PTZ_TIMED_TASK tasks[8];
} NET_PTZ_TIMED_TASKS;

#pragma pack(pop)

static_assert(sizeof(NET_DEVICE_LOGIN_INFO) == 63, "NET_DEVICE_LOGIN_INFO is 63 bytes");
static_assert(sizeof(NET_DEVICE_INFO) == 288, "NET_DEVICE_INFO is 288 bytes");
static_assert(sizeof(NET_DEVICE_MSG) == 32, "NET_DEVICE_MSG is 32 bytes");
static_assert(sizeof(NET_RECORD_ENTRY) == 19, "NET_RECORD_ENTRY is 19 bytes");
static_assert(sizeof(NET_INIT_PARAM) == 36, "NET_INIT_PARAM is 36 bytes");
static_assert(sizeof(NET_RECORD_QUERY) == 22, "NET_RECORD_QUERY is 22 bytes");
static_assert(sizeof(NET_SYSLOG_QUERY) == 35, "NET_SYSLOG_QUERY is 35 bytes");
static_assert(sizeof(NET_PRESET_RECORD) == 17, "NET_PRESET_RECORD is 17 bytes");
static_assert(sizeof(NET_CRUISE_POINTS) == 511, "NET_CRUISE_POINTS is a count and 255 points");
static_assert(sizeof(NET_PTZ_TIMED_TASK) == 15, "NET_PTZ_TIMED_TASK is 15 bytes");
static_assert(sizeof(NET_PTZ_TIMED_TASKS) == 120, "NET_PTZ_TIMED_TASKS is 120 bytes");

// Device handles: 0..999 a dialled session, 10000..10999 a registered 4G session (slot + 10000),
// 20000..20999 an ONVIF session (slot + 20000). A stream handle is device handle * 65536 + channel.
#define NET_HANDLE_BASE_DIRECT 0
#define NET_HANDLE_BASE_4G 10000
#define NET_HANDLE_BASE_ONVIF 20000

// Events of the session status callback raised by the connection checks (value 0).
#define NET_STATUS_LINK_LOST 0x10
#define NET_STATUS_RECONNECTED 0x1000
#define NET_STATUS_RECONNECT_FAILED 0x2000

// Callbacks, user value last. Data is lent for the duration of the call.
//
// Every callback of Camlink (the session status, device messages, stream data, device audio,
// recordings, system log, the 4G registration and the AR callbacks) may call any export,
// including the stop of its own stream and the close of its own device: no callback runs while a
// lock that an export takes is held, and no thread ever waits for itself. A stop or close from
// another thread waits until a callback of that stream or device in progress has returned, so
// nothing calls a callback after its stop or close returned; called from the callback itself it
// returns at once, and what it frees goes when the callback returns. A request made from a
// callback that runs on the connection its answer comes back on (a dialled camera's messages, a
// registered camera's frames) is sent, but its answer cannot be waited for: it fails at once
// with -302. NET_Cleanup, which ends the library's threads, is not for callbacks: called on one
// of them it does nothing and returns 0.
//
// While NET_Cleanup runs, a login or open fails at once (-1, last error -10) and a start fails at
// once (-1, last error -308), from a callback or anywhere; so does a start on a device that was
// closed, and an ONVIF start on a handle kept across NET_Cleanup until NET_Init. Stops and closes
// are honoured whether the device is online or not: a stream stopped while its link is down stays
// stopped when the link comes back. A request on a JYRH connection that ended, or whose send
// failed, fails at once; an ONVIF exchange another caller runs is cut short by NET_Cleanup or the
// close of its device (its export fails).
// A live frame of a channel: with its JYRH_FRAME_PREFIX, except on channels 5 and 6.
typedef void (*RealDataCallBack)(int32_t streamHandle, const char* frame, int32_t length,
                                 JYRH_FRAME_INFO* info, void* user);
// Device audio (channel 2), 8000 Hz 16-bit; reserved is 0.
typedef void (*AudioDataCallBack)(int32_t deviceHandle, const char* audio, int32_t length, int32_t reserved,
                                  void* user);
// A recorded frame; info points at the frame's first 12 bytes.
typedef void (*RecordDataCallBack)(int32_t deviceHandle, const char* frame, int32_t length,
                                   JYRH_FRAME_INFO* info, void* user);
// Connection checks (NET_STATUS_*, value 0) and the device's status messages.
typedef void (*SessionStatusCallBack)(int32_t deviceHandle, uint32_t event, uint32_t value, void* user);
typedef void (*DeviceMsgCallBack)(int32_t deviceHandle, NET_DEVICE_MSG message, void* user);
// Messages 3019 and 3100..3999: the bytes after the header.
typedef void (*PostMsgCallBack)(int32_t deviceHandle, int32_t code, const char* payload, int32_t length,
                                void* user);
// The whole system-log packet (3001); its length is in its header.
typedef void (*SysLogCallBack)(const char* packet, void* user);
// One record-list entry (bytes 3 and 4 cleared), the list's word at offset 12, the running index.
typedef void (*RecordListCallBack)(NET_RECORD_ENTRY entry, uint32_t word, uint32_t index, void* user);
// A 4G device registered (1) or fell silent (0); id is its 32-character device id.
typedef void (*DeviceRegisterCallBack)(const char* deviceId, int32_t state, void* user);

// Sizes of the PTZ query buffers.
#define NET_PRESET_LIST_SIZE 4587
#define NET_CRUISE_LIST_SIZE 213
#define NET_CRUISE_INFO_SIZE 61

namespace NetServiceLib {
class INetService;
}
struct SYSTEMTIME;

extern "C" {

// A new, stopped network service; the caller deletes it through the interface.
CAMLINK_API NetServiceLib::INetService* CreateNetService();

// Results: "1/0" exports give 1 or 0 with the last error set; "handle/-1" exports give a handle or
// -1. An invalid handle sets -10 (CAMLINK_ERR_INVALID_HANDLE in CamlinkError.h); an ONVIF handle
// (20000 and above) given to an export that serves only JYRH devices sets -10 as well.
CAMLINK_API int NET_Init(const NET_INIT_PARAM* param);
// Stops the managers and joins every thread of the library; sessions stay in their slots. It
// returns within 2 s of its callbacks' return, and then no thread of the library runs and no
// callback begins; a callback that does not return is waited for up to 20 s, after which its
// thread is left to end by itself (it calls no one again). A second call meanwhile returns 0.
CAMLINK_API int NET_Cleanup();
CAMLINK_API int NET_GetLastError();
CAMLINK_API int NET_SetDeviceStatusCallBack(DeviceRegisterCallBack callback, void* user);
CAMLINK_API int NET_Login(NET_DEVICE_LOGIN_INFO login, NET_DEVICE_INFO* info, DeviceMsgCallBack message,
                          void* messageUser, SessionStatusCallBack status, void* statusUser);
// Port 554 opens an ONVIF session; a non-empty device id opens a registered 4G device.
CAMLINK_API int NET_OpenDev(const NET_DEVICE_LOGIN_INFO* login, NET_DEVICE_INFO* info, const char* deviceId,
                            DeviceMsgCallBack message, void* messageUser, SessionStatusCallBack status,
                            void* statusUser);
CAMLINK_API int NET_LogOut(int handle);
CAMLINK_API int NET_CloseDev(int handle);
CAMLINK_API int NET_IsConnected(int handle);
// Stream handle: handle * 65536 + channel.
CAMLINK_API int NET_StartRealPlay(int handle, int reserved, int channel, void* window,
                                  RealDataCallBack callback, void* user);
CAMLINK_API int NET_StopRealPlay(int streamHandle);
CAMLINK_API int NET_StartAudio(int handle, int reserved, AudioDataCallBack callback, uint8_t playLocally,
                               void* user);
CAMLINK_API int NET_StopAudio(int handle);
CAMLINK_API int NET_StartSpeak(int handle, int reserved, uint8_t captureLocally);
CAMLINK_API int NET_SpeakSendData(int handle, const char* data, int length);
CAMLINK_API int NET_StopSpeak(int handle);
CAMLINK_API int NET_StartTalk(int handle);
CAMLINK_API int NET_StopTalk(int handle);
CAMLINK_API int NET_StartGetRecord(int handle, NET_RECORD_QUERY query, RecordDataCallBack callback,
                                   void* user, uint32_t out[2]);
CAMLINK_API int NET_StopGetRecord(int handle);
CAMLINK_API int NET_UpdateFile(int handle, uint32_t word1, uint32_t word2, uint32_t* out);
// Sent in pieces of 1400 bytes.
CAMLINK_API int NET_SendUpdateFile(int handle, const char* data, int length, uint32_t tag);
CAMLINK_API int NET_GetSysLog(int handle, NET_SYSLOG_QUERY query, SysLogCallBack callback, void* user);
// 0; -308 when the slot holds no session. A null callback or user keeps the stored one.
CAMLINK_API int NET_SetPostMsgCallBack(int handle, PostMsgCallBack callback, void* user);
// request: 12 bytes of header room, then the payload (total bytes in all). A negative reply size
// wants no reply. Returns the reply's status word (also the last error), or a negative error.
CAMLINK_API int NET_TransConfig(int handle, uint32_t code, const char* request, int total, char* reply,
                                int* replyLength, int replySize);
CAMLINK_API int NET_PtzCtrl(int handle, uint8_t command, uint8_t argument1, uint8_t argument2);
CAMLINK_API int NET_PrePointCtrl(int handle, uint8_t command, uint8_t preset);
CAMLINK_API int NET_CruiseCtrl(int handle, uint8_t command, uint8_t cruise);
// out: NET_PRESET_LIST_SIZE bytes.
CAMLINK_API int NET_GetPrePoint(int handle, char* out);
CAMLINK_API int NET_ModifyPrePoint(int handle, uint8_t preset, const NET_PRESET_RECORD* record);
// out: NET_CRUISE_LIST_SIZE bytes.
CAMLINK_API int NET_GetCruiseList(int handle, char* out);
// out: NET_CRUISE_INFO_SIZE bytes; its first byte becomes the number of points.
CAMLINK_API int NET_GetCruiseInfo(int handle, uint8_t cruise, char* out);
CAMLINK_API int NET_ModifyCruise(int handle, uint8_t cruise, const NET_PRESET_RECORD* record,
                                 NET_CRUISE_POINTS points);
CAMLINK_API int NET_SetKeepWatchStatus(int handle, uint8_t on);
CAMLINK_API int NET_GetKeepWatchStatus(int handle, uint8_t* state);
CAMLINK_API int NET_3DPTZCTRL(int handle, uint16_t command, int x, uint16_t argument, int y);
CAMLINK_API int Net_SetPTZTimedTask(int handle, NET_PTZ_TIMED_TASKS tasks);
CAMLINK_API int Net_GetPTZTimedTask(int handle, NET_PTZ_TIMED_TASK out[8]);
// Not provided by these devices: 0 (NET_StartPlayback -1) whatever the arguments.
CAMLINK_API int NET_DownloadPicFile(int handle, ...);
CAMLINK_API int NET_FindSDFile(int handle, ...);
CAMLINK_API int NET_GetSDKVersions(int handle, ...);
CAMLINK_API int NET_SetPlaybackPos(int handle, ...);
CAMLINK_API int NET_SetPlaybackSpeed(int handle, ...);
CAMLINK_API int NET_Snapshot(int handle, ...);
CAMLINK_API int NET_StopPlayback(int handle, ...);
CAMLINK_API int NET_StartPlayback(int handle, ...);
// Milliseconds since the system started, wrapping.
CAMLINK_API uint32_t DoGetTickCount();
// The local time; a null pointer is ignored.
CAMLINK_API void DoGetLocalTime(struct SYSTEMTIME* time);

// ---- augmented reality (records and callbacks in CamlinkAR.h) ----------------------------
CAMLINK_API int Net_Lable_Add(int handle, AR_LABEL* label);
// The label's ID becomes the slot it was given.
CAMLINK_API int Net_LableEx_Add(int handle, AR_LABEL_EX* label);
CAMLINK_API int Net_Lable_Update(int handle, AR_LABEL* label);
CAMLINK_API int Net_LableEx_Update(int handle, AR_LABEL_EX* label);
// A negative ID deletes every label.
CAMLINK_API int Net_Lable_Delete(int handle, int id);
CAMLINK_API int Net_Lable_Center(int handle, int id);
// Steps in tenths of a degree.
CAMLINK_API int Net_Lable_Pos_Adjust(int handle, int* ids, int count, int panStep, int tiltStep);
CAMLINK_API int Net_Lable_Query(int handle, AR_LABEL* out, int* count);
CAMLINK_API int Net_LableEx_Query(int handle, AR_LABEL_EX* out, int* count);
CAMLINK_API int Net_Lable_GetPT(int handle, double* pan, double* tilt, int x, int y);
CAMLINK_API int Net_Lable_GetPT1(int handle, double* pan, double* tilt, int x, int y, uint8_t noRefresh);
CAMLINK_API int Net_AR_SetLocation(int handle, AR_LOCATION* location);
CAMLINK_API int NET_AR_SetNorth(int handle, int value);
CAMLINK_API int NET_AR_SetLenInit(int handle, int value);
CAMLINK_API int NET_AR_SetAutoFocus(int handle, int value);
CAMLINK_API int Net_AR_SetPTZ(int handle, AR_PTZ_INFO* check, AR_PTZ_INFO* ptz);
CAMLINK_API int Net_GotoPTZ(int handle, float pan, float tilt, float distance, float zoom);
CAMLINK_API int Net_AR_GetLocation(int handle, AR_LOCATION* out);
CAMLINK_API int Net_AR_GetPTZ(int handle, AR_PTZ_INFO* ptz, AR_PTZ_INFO* check);
// count: in, the room (at most 50); out, the references read.
CAMLINK_API int Net_AR_GetReference(int handle, AR_REFERENCE* out, int* count);
// Null references: the stored list.
CAMLINK_API int Net_AR_SetReference(int handle, AR_REFERENCE* references, int count);
CAMLINK_API int Net_AR_SetOneReference(int handle, AR_REFERENCE* reference);
CAMLINK_API int Net_AR_DelRef(int handle, int index);
CAMLINK_API int Net_AR_AddReference(int handle, AR_PTZ_STATE r1, AR_PTZ_STATE r2, AR_PTZ_STATE r3,
                                    AR_PTZ_STATE r4, float baseHeight, AR_REFERENCE* out);
CAMLINK_API int Net_AR_CmpToRef(int handle, int x, int y, float* height, float* deltT);
CAMLINK_API int Net_AR_GetRefPos(int handle, AR_POINT* out, int* count);
CAMLINK_API int Net_AR_GetHeight(int handle, float* out, float cameraHeight, float tiltCorrection, int x1,
                                 int y1, int x2, int y2);
CAMLINK_API int Net_AR_GetLength(int handle, float* out, float cameraHeight, float tiltCorrection, int x1,
                                 int y1, int x2, int y2);
CAMLINK_API int Net_SetARLableCallBack(int handle, ARLableCallBack callback, void* user);
CAMLINK_API int Net_SetARLableExCallBack(int handle, ARLableExCallBack callback, void* user);
CAMLINK_API int Net_SetARParamCallBack(int handle, ARParamCallBack callback, void* user);
CAMLINK_API int Net_SetARPictureCallBack(int handle, ARPictureCallBack callback, void* user);
CAMLINK_API int Net_SetARPostMsgCallBack(int handle, ARPostMsgCallBack callback, void* user);
// A face-recognition result of an ONVIF camera answered with the person's voice file on the
// paired JYRH device.
CAMLINK_API int Net_SendIAResult(int handle, const char* xml);

}  // extern "C"
