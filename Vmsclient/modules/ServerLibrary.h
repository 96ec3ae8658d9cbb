#pragma once
// Run-time binding of the stream/VOD server library and of the stream analyzer. Both are opened
// from the module folder by absolute path and looked up by name; a call whose module or entry is
// missing answers 10001.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

extern "C" {

// Packet kinds of SSStreamPacketCallback.
enum { SS_KIND_HEADER = 0, SS_KIND_KEY_VIDEO = 1, SS_KIND_VIDEO = 2, SS_KIND_AUDIO = 3 };

// Talk record of SSStartVoiceTalk (272 bytes); texts always NUL-terminated.
struct SSTalkRecord {
    int32_t value0;
    char text4[128];
    int32_t value132;
    int32_t value136;
    char text140[32];
    char text172[32];
    int32_t value204;
    char text208[32];
    char text240[32];
};
// What the talk peer sends back; the first int is its StreamTypeCode.
struct SSTalkCodec {
    int32_t codec;
    int32_t values[3];
};

// Login record of SSLogin and VODSLogin (194 bytes); texts cut to fit, NUL-terminated.
struct SSLoginRecord {
    char address[128];
    uint16_t port;
    char user[32];
    char password[32];
};
// Live URL request of SSGetURL (272 bytes); what each field means is the server library's.
struct SSURLRequest {
    int32_t value0;
    char text4[128];
    uint16_t value132;
    int32_t value136;
    char text140[32];
    char text172[32];
    int32_t value204;
    char text208[32];
    char text240[32];
};
// Stream information that VODSOpen fills (84 bytes): entries beyond count are ignored.
struct VODSStreamEntry {
    int32_t kind;   // 1 video, 2 audio
    int32_t codec;  // StreamTypeCode
    int32_t values[3];
};
struct VODSStreamInfo {
    int32_t count;
    VODSStreamEntry entries[4];
};

// Description of one delivered packet (24 bytes, passed by value): kind (SS_KIND_*), frame rate,
// time in seconds, media time in milliseconds, StreamTypeCode of the video, sequence number.
struct SSPacketInfo {
    int32_t kind;
    int32_t frameRate;
    int32_t timeSec;
    int32_t mediaTimeMs;
    int32_t streamType;
    int32_t sequence;
};

typedef void (*SSStreamPacketCallback)(int stream, SSPacketInfo info, const char* data, int length,
                                       void* user);
typedef void (*SSExceptionCallback)(int stream, int value1, int value2, void* user);
// value1 of SSExceptionCallback: a live stream lost, a VOD stream ended; value2 of an end: the
// recording's last packet delivered, or a read error, a time-out or an orderly close before it.
enum { SS_EXCEPTION_KIND_LOST = 0, SS_EXCEPTION_KIND_VOD_END = 1 };
enum { SS_EXCEPTION_CODE_END_OF_DATA = 1 };
typedef void (*SSTalkAudioCallback)(int talk, const char* data, int length, void* user);

typedef int (*SSInitFn)(void);
typedef int (*SSUninitFn)(void);
typedef int (*SSLoginFn)(int* server, const void* loginRecord);
typedef int (*SSLogoutFn)(int server);
typedef int (*SSGetURLFn)(int server, char* url, int urlSize, const void* request, int direct,
                          const char* reserved);
typedef int (*SSOpenFn)(const char* url, int* stream, SSStreamPacketCallback callback, void* user,
                        int* streamType, int reserved1, int reserved2);
typedef int (*SSPlayFn)(int stream);
typedef int (*SSCloseFn)(int stream);
typedef int (*SSCancelOpenFn)(void* user);
typedef int (*SSSetExceptionCallbackFn)(SSExceptionCallback callback, void* user);
typedef int (*SSStartVoiceTalkFn)(int server, int* talk, const SSTalkRecord* record, SSTalkCodec* codec,
                                  SSTalkAudioCallback callback, void* user, const char* reserved);
typedef int (*SSSendVoiceDataFn)(int talk, const char* data, int length);
typedef int (*SSStopTalkFn)(int talk);

typedef int (*VODSInitFn)(void);
typedef int (*VODSUninitFn)(void);
typedef int (*VODSSetExceptionCallbackFn)(SSExceptionCallback callback, void* user);
typedef int (*VODSLoginFn)(int* server, const void* loginRecord);
typedef int (*VODSLogoutFn)(int server);
typedef int (*VODSUpdateDataFn)(int server);
typedef int (*VODSGetRecUrlbyFileFn)(int server, const char* fileName, const int* startTime, char* url,
                                     int urlLength, int value, const char* reserved);
typedef int (*VODSGetRecUrlbyTimeFn)(int server, const int* startTime, const int* endTime, char* url,
                                     int urlLength, int value, const char* reserved);
// info: the 84-byte stream information of the recording.
typedef int (*VODSOpenFn)(const char* url, int mode, int* stream, SSStreamPacketCallback callback, void* user,
                          void* info);
typedef int (*VODSCloseFn)(int stream);
typedef int (*VODSCancelOpenFn)(void* user);
// control: the three ints {command, parameter 1, parameter 2}.
typedef int (*VODSPlayCtrlFn)(int stream, const void* control);
typedef int (*VODSGetStorageMediaInfoFn)(int server, void* info, int length);

typedef int (*ZVANA_InitFn)(void);
typedef void (*ZVANA_UnInitFn)(void);
typedef int (*ZVANA_CreateStreamFn)(int streamType, void** analyzer, int parameter);
typedef int (*ZVANA_DestoryFn)(void* analyzer);
typedef int (*ZVANA_InputDataFn)(void* analyzer, const char* data, int length);
typedef int (*ZVANA_GetOneFrameFn)(void* analyzer, void* frameInfo);

}  // extern "C"

// A caller's record in one of the two layouts above: a text may fill its field without a
// terminator, so each is cut to its field.
template <class Record>
void TerminateTexts(Record& r) {
    r.text4[sizeof r.text4 - 1] = '\0';
    r.text140[sizeof r.text140 - 1] = '\0';
    r.text172[sizeof r.text172 - 1] = '\0';
    r.text208[sizeof r.text208 - 1] = '\0';
    r.text240[sizeof r.text240 - 1] = '\0';
}

static_assert(sizeof(SSTalkRecord) == 272 && offsetof(SSTalkRecord, value132) == 132 &&
                  offsetof(SSTalkRecord, text140) == 140 && offsetof(SSTalkRecord, value204) == 204 &&
                  offsetof(SSTalkRecord, text240) == 240,
              "talk record");
static_assert(sizeof(SSTalkCodec) == 16, "talk codec record");
static_assert(sizeof(SSPacketInfo) == 24, "packet description");
static_assert(sizeof(SSLoginRecord) == 194 && offsetof(SSLoginRecord, port) == 128 &&
                  offsetof(SSLoginRecord, user) == 130 && offsetof(SSLoginRecord, password) == 162,
              "login record");
static_assert(sizeof(SSURLRequest) == 272 && offsetof(SSURLRequest, value132) == 132 &&
                  offsetof(SSURLRequest, value136) == 136 && offsetof(SSURLRequest, value204) == 204 &&
                  offsetof(SSURLRequest, text240) == 240,
              "URL request");
static_assert(sizeof(VODSStreamInfo) == 84 && offsetof(VODSStreamInfo, entries) == 4,
              "VOD stream information");

namespace VMSCLIENT {

struct ServerLibrary {
    bool loaded = false;  // server library, both inits and the analyzer all succeeded
    void* serverModule = nullptr;
    void* analyzerModule = nullptr;
    std::string folder;  // with a trailing '/'

    SSInitFn SSInit = nullptr;
    SSUninitFn SSUninit = nullptr;
    SSLoginFn SSLogin = nullptr;
    SSLogoutFn SSLogout = nullptr;
    SSGetURLFn SSGetURL = nullptr;
    SSOpenFn SSOpen = nullptr;
    SSOpenFn SSOpenEx = nullptr;
    SSPlayFn SSPlay = nullptr;
    SSCloseFn SSClose = nullptr;
    // Optional: cuts short the opens under way of one packet-callback user; null when the
    // library has none (an open then runs to its own end).
    SSCancelOpenFn SSCancelOpen = nullptr;
    SSSetExceptionCallbackFn SSSetExceptionCallback = nullptr;
    SSStartVoiceTalkFn SSStartVoiceTalk = nullptr;
    SSSendVoiceDataFn SSSendVoiceData = nullptr;
    SSStopTalkFn SSStopTalk = nullptr;

    VODSInitFn VODSInit = nullptr;
    VODSUninitFn VODSUninit = nullptr;
    VODSSetExceptionCallbackFn VODSSetExceptionCallback = nullptr;
    VODSLoginFn VODSLogin = nullptr;
    VODSLogoutFn VODSLogout = nullptr;
    VODSUpdateDataFn VODSUpdateData = nullptr;
    VODSGetRecUrlbyFileFn VODSGetRecUrlbyFile = nullptr;
    VODSGetRecUrlbyTimeFn VODSGetRecUrlbyTime = nullptr;
    VODSOpenFn VODSOpen = nullptr;
    VODSCloseFn VODSClose = nullptr;
    VODSCancelOpenFn VODSCancelOpen = nullptr;  // optional
    VODSPlayCtrlFn VODSPlayCtrl = nullptr;
    VODSGetStorageMediaInfoFn VODSGetStorageMediaInfo = nullptr;

    ZVANA_InitFn ZVANA_Init = nullptr;
    ZVANA_UnInitFn ZVANA_UnInit = nullptr;
    ZVANA_CreateStreamFn ZVANA_CreateStream = nullptr;
    ZVANA_DestoryFn ZVANA_Destory = nullptr;
    ZVANA_InputDataFn ZVANA_InputData = nullptr;
    ZVANA_GetOneFrameFn ZVANA_GetOneFrame = nullptr;
};

// The process-wide binding.
ServerLibrary& GetServerLibrary();

// Loads "libZVServerSDK.so" from the folder (the module folder when empty), resolves its
// entries, runs SSInit and VODSInit, then loads the analyzer. 0, or 1 / a mapped code; logged.
int LoadServerLibrary(ServerLibrary& lib, const std::string& moduleFolder = {});
inline int LoadServerLibrary() {
    return LoadServerLibrary(GetServerLibrary());
}
// "libFluxscan.so" from lib.folder; 0 or a code.
int LoadAnalyzerLibrary(ServerLibrary& lib);
// Shutdown: SSUninit and VODSUninit when the server module is loaded, ZVANA_UnInit when the
// analyzer is; clears the loaded flag. The modules stay loaded.
void UnInitServerLibrary(ServerLibrary& lib);
inline void UnInitServerLibrary() {
    UnInitServerLibrary(GetServerLibrary());
}

// A result of the server library as a VmsclientError.
int MapServerError(int code);
// A result of the analyzer (1 ok, -101, -100, other) as a VmsclientError.
int MapAnalyzerError(int code);

// Analyzer calls through the process-wide binding; 10001 when the analyzer or the entry is
// missing, else the mapped result.
int CreateAnalyzerStream(int streamType, void** analyzer);
int DestroyAnalyzerStream(void* analyzer);
int AnalyzerInput(void* analyzer, const char* data, int length);
int CreateAnalyzerStream(ServerLibrary& lib, int streamType, void** analyzer);
int DestroyAnalyzerStream(ServerLibrary& lib, void* analyzer);
int AnalyzerInput(ServerLibrary& lib, void* analyzer, const char* data, int length);

}  // namespace VMSCLIENT
