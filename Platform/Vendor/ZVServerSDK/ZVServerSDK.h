#pragma once
// Stand-in for the maker's stream-server and VOD-server client library. Streams are opened with
// libavformat; each opened stream has one thread of the library that delivers its packets
// through the packet callback. Logins and URL look-ups answer from "ZVServerSDK.json" beside
// the library (see ServerConfig.h for its layout).
//
// A stream URL names a network stream (rtsp://, rtp://, udp://, tcp://); VODSOpen also plays a
// recording file (a path or file://). Other protocols, and files behind a live URL, fail to open.
// URLs reach the log without their user information.
//
// Results are 0 on success or one of the SS_ERR_* codes (1 to 15). Handles are positive ints.
#include <stdint.h>

#define ZV_SERVER_SDK_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

enum {
    SS_OK = 0,
    SS_ERR_ARGUMENT = 1,     // null or malformed argument
    SS_ERR_NOT_INIT = 2,     // SSInit / VODSInit not called
    SS_ERR_OPEN = 3,         // the source cannot be opened or holds no stream
    SS_ERR_TIMEOUT = 4,      // the source did not answer in time
    SS_ERR_HANDLE = 5,       // unknown stream, server or talk handle
    SS_ERR_NOT_FOUND = 6,    // no URL mapped for the request
    SS_ERR_BUFFER = 7,       // caller's buffer too short
    SS_ERR_LOGIN = 8,        // login refused
    SS_ERR_UNSUPPORTED = 9,  // command or call not supported
    SS_ERR_RESOURCE = 10,    // no memory, thread or queue room
    SS_ERR_STATE = 11,       // call not valid in the stream's state
    SS_ERR_CONFIG = 12,      // mapping file missing or unreadable
};

// Packet kinds of StreamPacketCallback.
enum { SS_PACKET_HEADER = 0, SS_PACKET_KEY_VIDEO = 1, SS_PACKET_VIDEO = 2, SS_PACKET_AUDIO = 3 };

// Exception kinds and codes of the exception callbacks.
enum { SS_EXCEPTION_STREAM_LOST = 0, VODS_EXCEPTION_STREAM_END = 1 };
// A source that ends in order before the length it announced (a connection closed part-way) ends
// with SS_EXCEPTION_ENDED_EARLY, not with its end of data.
enum { SS_EXCEPTION_END_OF_DATA = 1, SS_EXCEPTION_READ_ERROR = 2, SS_EXCEPTION_TIMEOUT = 3, SS_EXCEPTION_ENDED_EARLY = 4 };

// VODSPlayCtrl commands.
enum {
    VODS_CTRL_PLAY = 1,
    VODS_CTRL_STOP = 2,
    VODS_CTRL_PAUSE = 4,
    VODS_CTRL_FAST = 8,
    VODS_CTRL_STEP = 32,
    VODS_CTRL_STEP_BACK = 64,
    VODS_CTRL_SLOW = 128,
    VODS_CTRL_SEEK = 512,
    VODS_CTRL_SLICE = 1024,
};

// VODSOpen modes.
enum { VODS_MODE_PLAYBACK = 1, VODS_MODE_DOWNLOAD = 2 };

// Login record of SSLogin and VODSLogin.
typedef struct SS_LOGIN_INFO {
    char szAddress[128];
    uint16_t wPort;
    char szUserName[32];
    char szPassword[32];
} SS_LOGIN_INFO;

// Live URL request of SSGetURL.
typedef struct SS_URL_REQUEST {
    int32_t iStreamType;  // 0 main stream, 1 sub stream
    char szDeviceAddress[128];
    uint16_t wDevicePort;
    int32_t iChannel;
    char szUserName[32];
    char szPassword[32];
    int32_t iDeviceType;
    char szDeviceId[32];
    char szReserved[32];
} SS_URL_REQUEST;

// Voice-talk record of SSStartVoiceTalk.
typedef struct SS_TALK_INFO {
    int32_t iAudioType;  // StreamTypeCode of the sound the caller sends
    char szDeviceAddress[128];
    int32_t iDevicePort;
    int32_t iChannel;
    char szUserName[32];
    char szPassword[32];
    int32_t iDeviceType;
    char szDeviceId[32];
    char szReserved[32];
} SS_TALK_INFO;

// Sound the talk peer sends back.
typedef struct SS_TALK_CODEC {
    int32_t iCodec;  // StreamTypeCode
    int32_t iSampleRate;
    int32_t iBitsPerSample;
    int32_t iChannels;
} SS_TALK_CODEC;

// Description of one delivered packet, passed by value.
typedef struct SS_PACKET_INFO {
    int32_t iKind;         // SS_PACKET_*
    int32_t iFrameRate;    // video frames per second of the stream, rounded
    int32_t iTime;         // seconds: wall clock for live streams, recording time for VOD
    int32_t iMediaTimeMs;  // presentation time from the start of the source
    int32_t iStreamType;   // StreamTypeCode of the video
    int32_t iSequence;     // packets delivered before this one, header excluded
} SS_PACKET_INFO;

typedef struct VODS_STREAM_ENTRY {
    int32_t iKind;    // 1 video, 2 audio
    int32_t iCodec;   // StreamTypeCode, -1 when the codec has none
    int32_t iValue1;  // video: width;  audio: sample rate
    int32_t iValue2;  // video: height; audio: bits per sample
    int32_t iValue3;  // video: frame rate; audio: channels
} VODS_STREAM_ENTRY;

typedef struct VODS_STREAM_INFO {
    int32_t iCount;
    VODS_STREAM_ENTRY entries[4];
} VODS_STREAM_INFO;

typedef struct VODS_PLAY_CTRL {
    int32_t iCommand;
    int32_t iParam1;
    int32_t iParam2;
} VODS_PLAY_CTRL;

// The stream header, the data of the first packet of every stream (kind 0): this record,
// then iVideoExtraSize bytes of the video codec's extradata (Annex B for H.264), then
// iAudioExtraSize bytes of the audio codec's.
#define SS_STREAM_HEADER_MAGIC "ZVSH"
typedef struct SS_STREAM_HEADER {
    char szMagic[4];
    int32_t iHeaderSize;  // this record plus both extradata
    int32_t iVideoType;   // StreamTypeCode, -1 when none
    int32_t iWidth;
    int32_t iHeight;
    int32_t iFrameRate;
    int32_t iAudioType;  // StreamTypeCode, -1 when none, 0 without sound
    int32_t iSampleRate;
    int32_t iChannels;
    int32_t iVideoExtraSize;
    int32_t iAudioExtraSize;
} SS_STREAM_HEADER;

typedef void (*StreamPacketCallback)(int stream, SS_PACKET_INFO info, const char* data, int length,
                                     void* user);
typedef void (*SSExceptionCallback)(int stream, int kind, int code, void* user);
typedef void (*TalkAudioCallback)(int talk, const char* data, int length, void* user);

// ---- stream server --------------------------------------------------------------------------
ZV_SERVER_SDK_API int SSInit(void);
// Closes every stream and talk of the stream-server side, cuts its opens under way short and
// forgets its logins.
ZV_SERVER_SDK_API int SSUninit(void);
ZV_SERVER_SDK_API int SSSetExceptionCallback(SSExceptionCallback callback, void* user);
ZV_SERVER_SDK_API int SSLogin(int* server, const SS_LOGIN_INFO* login);
ZV_SERVER_SDK_API int SSLogout(int server);
// server 0 with direct 1 asks the device itself; the URL is written with its NUL.
ZV_SERVER_SDK_API int SSGetURL(int server, char* url, int urlSize, const SS_URL_REQUEST* request, int direct,
                               const char* reserved);
// Opens the source (bounded by the open time-out) and writes its StreamTypeCode; packets
// flow after SSPlay. The reserved values are ignored.
ZV_SERVER_SDK_API int SSOpen(const char* url, int* stream, StreamPacketCallback callback, void* user,
                             int* streamType, int reserved1, int reserved2);
ZV_SERVER_SDK_API int SSOpenEx(const char* url, int* stream, StreamPacketCallback callback, void* user,
                               int* streamType, int reserved1, int reserved2);
ZV_SERVER_SDK_API int SSPlay(int stream);
// Returns after the stream's last callback has returned (at once when called from one).
ZV_SERVER_SDK_API int SSClose(int stream);
// Cuts short the SSOpen/SSOpenEx calls under way whose packet callback user is user: each returns
// SS_ERR_OPEN soon after, with no stream. SS_ERR_HANDLE when no such open is under way.
ZV_SERVER_SDK_API int SSCancelOpen(void* user);
// The talk peer echoes what SSSendVoiceData sends, through the talk callback.
ZV_SERVER_SDK_API int SSStartVoiceTalk(int server, int* talk, const SS_TALK_INFO* info, SS_TALK_CODEC* codec,
                                       TalkAudioCallback callback, void* user, const char* reserved);
ZV_SERVER_SDK_API int SSSendVoiceData(int talk, const char* data, int length);
// Returns after the talk's last callback has returned (at once when called from one).
ZV_SERVER_SDK_API int SSStopTalk(int talk);

// ---- VOD server -----------------------------------------------------------------------------
ZV_SERVER_SDK_API int VODSInit(void);
ZV_SERVER_SDK_API int VODSUninit(void);
ZV_SERVER_SDK_API int VODSSetExceptionCallback(SSExceptionCallback callback, void* user);
ZV_SERVER_SDK_API int VODSLogin(int* server, const SS_LOGIN_INFO* login);
ZV_SERVER_SDK_API int VODSLogout(int server);
// startTime: seven ints {year, month, day, hour, minute, second, 0}; the URL is written with
// its NUL into urlLength bytes.
ZV_SERVER_SDK_API int VODSGetRecUrlbyFile(int server, const char* fileName, const int* startTime, char* url,
                                          int urlLength, int value, const char* reserved);
ZV_SERVER_SDK_API int VODSGetRecUrlbyTime(int server, const int* startTime, const int* endTime, char* url,
                                          int urlLength, int value, const char* reserved);
ZV_SERVER_SDK_API int VODSUpdateData(int server);
ZV_SERVER_SDK_API int VODSGetStorageMediaInfo(int server, void* info, int length);
// Opens a recording paused; VODS_CTRL_PLAY starts delivery at the recording's pace (a download
// starts at 16 times that pace). info may be null.
ZV_SERVER_SDK_API int VODSOpen(const char* url, int mode, int* stream, StreamPacketCallback callback,
                               void* user, VODS_STREAM_INFO* info);
ZV_SERVER_SDK_API int VODSClose(int stream);
// Cuts short the VODSOpen calls under way whose packet callback user is user: each returns
// SS_ERR_OPEN soon after, with no stream. SS_ERR_HANDLE when no such open is under way.
ZV_SERVER_SDK_API int VODSCancelOpen(void* user);
ZV_SERVER_SDK_API int VODSPlayCtrl(int stream, const VODS_PLAY_CTRL* control);

#ifdef __cplusplus
}

static_assert(sizeof(SS_LOGIN_INFO) == 194, "login record");
static_assert(sizeof(SS_URL_REQUEST) == 272, "URL request");
static_assert(sizeof(SS_TALK_INFO) == 272, "talk record");
static_assert(sizeof(SS_TALK_CODEC) == 16, "talk codec record");
static_assert(sizeof(SS_PACKET_INFO) == 24, "packet description");
static_assert(sizeof(VODS_STREAM_INFO) == 84, "VOD stream information");
static_assert(sizeof(VODS_PLAY_CTRL) == 12, "play-control record");
static_assert(sizeof(SS_STREAM_HEADER) == 44, "stream header");
#endif
