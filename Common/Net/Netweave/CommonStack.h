#pragma once
// Netweave's C API: stack instances, client and server objects, and channels addressed by
// handle. Every record passed to a callback is lent for the duration of the call.
#include <stdint.h>

#include "NetweaveExport.h"

#ifdef __cplusplus
#define ZV_NW_DEFAULT(v) = v
extern "C" {
#else
#define ZV_NW_DEFAULT(v)
#include <stdbool.h>
#endif

// One message as it crosses the codec and the API (send input, fed bytes, decoded message,
// encoded output).
typedef struct CommonStackMessage {
    uint32_t kind;         // 0 request, 1 response
    uint32_t contentType;  // 0 binary, 1 text, 2 xml, 3 json
    char* data;
    int32_t length;
} CommonStackMessage;

// Second argument of the message callback.
typedef struct CommonStackMsgInfo {
    uint32_t kind;
    uint32_t reserved;  // always 1
    const char* headerText;
    int32_t headerLength;  // including the NUL
} CommonStackMsgInfo;

// Decoder and encoder objects: the operations are the first four words of the object.
typedef struct CommonStackDecoder CommonStackDecoder;
struct CommonStackDecoder {
    int (*Feed)(CommonStackDecoder* self, const CommonStackMessage* chunk);
    CommonStackMessage* (*Next)(CommonStackDecoder* self, CommonStackMsgInfo* info);
    void (*FreeMessage)(CommonStackDecoder* self, CommonStackMessage* message);
    void (*Destroy)(CommonStackDecoder* self);
};

typedef struct CommonStackEncoder CommonStackEncoder;
struct CommonStackEncoder {
    int (*Encode)(CommonStackEncoder* self, const CommonStackMessage* message, int argument);
    CommonStackMessage* (*Take)(CommonStackEncoder* self);
    void (*FreeOutput)(CommonStackEncoder* self, CommonStackMessage* output);
    void (*Destroy)(CommonStackEncoder* self);
};

typedef CommonStackDecoder* (*CommonStackDecoderFactory)(int maxMessageLength, void* user);
typedef CommonStackEncoder* (*CommonStackEncoderFactory)(int maxMessageLength, void* user);

// A codec: usable only when both factories are set.
typedef struct CommonStackParserCallback {
    CommonStackDecoderFactory createDecoder;
    CommonStackEncoderFactory createEncoder;
    void* user;
} CommonStackParserCallback;

// Address record of a channel, filled when the channel is made.
typedef struct CommonStackAddress {
    char localIp[32];
    int32_t localPort;
    char peerIp[32];
    int32_t peerPort;
} CommonStackAddress;

typedef void* CommonStackHandle;
// Slot index in bits 0-14, generation in bits 15-31; 0 means no channel.
typedef int32_t ChannelHandle;

enum CommonStackEvent {
    COMMONSTACK_EVENT_CONNECTED = 1,
    COMMONSTACK_EVENT_DISCONNECTED = 2,
    COMMONSTACK_EVENT_CONNECT_FAILED = 3,
    COMMONSTACK_EVENT_MESSAGE_DROPPED = 4
};

enum CommonStackResult {
    COMMONSTACK_OK = 0,
    COMMONSTACK_ERR_ARGUMENT = -1,
    COMMONSTACK_ERR_HANDLE = -2,
    COMMONSTACK_ERR_MEMORY = -3,
    COMMONSTACK_ERR_CODEC = -4,
    COMMONSTACK_ERR_FLOW = -5,
    COMMONSTACK_ERR_STATE = -7,
    COMMONSTACK_ERR_FAILED = -8
};

typedef void (*CommonMsgCallback)(int channel, const CommonStackMsgInfo* info,
                                  const CommonStackMessage* message, void* user);
typedef void (*CommonEventCallback)(int channel, int event, void* source, void* user);
typedef void (*CommonSendDoneCallback)(int channel, void* user, int status, void* user2);

#ifdef __cplusplus
}
class CommonClient;
class CommonServer;
extern "C" {
#else
typedef struct CommonClient CommonClient;
typedef struct CommonServer CommonServer;
#endif

// threadCount < 1: 2 x processors + 1 workers. Null on failure.
ZV_NETWEAVE_API CommonStackHandle CommonStackInit(int threadCount, int maxMessageLength);
// Every client of the stack must be destroyed before this call.
ZV_NETWEAVE_API void CommonStackUninit(CommonStackHandle stack);

// A null parser means the ZVZov codec. The third argument is accepted and ignored.
ZV_NETWEAVE_API CommonClient* CommonStackCreateCommonClient(CommonStackHandle stack,
                                                            const CommonStackParserCallback* parser,
                                                            int reserved ZV_NW_DEFAULT(0));
// Disconnects and frees the client. No callback of it starts after this returns; one already
// running on another thread is waited for up to 5 s (it may wait for the destroying thread), and
// the client is freed when it returns. Allowed from inside the client's own callbacks.
ZV_NETWEAVE_API void CommonStackDestroyCommonClient(CommonClient* client);
ZV_NETWEAVE_API CommonServer* CommonStackCreateCommonServer(CommonStackHandle stack,
                                                            const CommonStackParserCallback* parser,
                                                            const char* name);
// Stops and frees the server, with the same rule for its callbacks as a client's.
ZV_NETWEAVE_API void CommonStackDestroyCommonServer(CommonServer* server);

// 0, -1, -2, -4 or -5 (more than 6 MiB of output wait; the message was not sent).
ZV_NETWEAVE_API int CommonStackSendData(int channel, const CommonStackMessage* message,
                                        int encodeArgument, CommonSendDoneCallback done,
                                        void* user, void* user2);
// Binds delivery of the channel's messages to the stack's workers: 0, -2 or -8.
ZV_NETWEAVE_API int CommonStackStartRcvMsg(int channel);
// Retires the handle and closes the channel; always 0. Closing a channel (this call, a client's
// Disconnect or destruction) waits up to 5 s for a message callback running on another thread;
// one still running then finishes alone, its user value must stay valid until it returns, and no
// message of the channel is delivered after it.
ZV_NETWEAVE_API int CommonStackShutdownChannel(int channel);
ZV_NETWEAVE_API int CommonStackIsConnect(int channel);
ZV_NETWEAVE_API int CommonStackGetAddress(int channel, CommonStackAddress* out);
// "zvsmp" (any case): the ZVZov codec; "sip": an empty triple; else -8 and out untouched.
ZV_NETWEAVE_API int CommonStackGetParserCallback(const char* name, CommonStackParserCallback* out);
ZV_NETWEAVE_API void* CommonStackGetUserData(int channel);
ZV_NETWEAVE_API int CommonStackSetUserData(int channel, void* user);

#ifdef __cplusplus
}

// One outgoing connection; events and messages arrive through the two callbacks.
class CommonClient {
public:
    virtual void SetRcvMsgCallback(CommonMsgCallback callback, void* user) = 0;
    virtual void SetEventCallback(CommonEventCallback callback, void* user) = 0;
    // Waits for the outcome: 0, -1, -3, -7 or -8. Later connections use ReConnect. A connect
    // that waits is refused with -8 inside a client's or server's notice, on the network thread.
    // Elsewhere it waits at most 2 s for the network thread to take it up (a notice there may
    // wait for the caller) and at most 12 s for its outcome, then fails with -8.
    virtual int Connect(const char* ip, int port, const char* bindIp = nullptr, int bindPort = 0,
                        int reserved = 0) = 0;
    // The outcome arrives as event 1 or 3: 0, -1, -3 or -7.
    virtual int AsyncConnect(const char* ip, int port, const char* bindIp = nullptr,
                             int bindPort = 0, int reserved = 0) = 0;
    // Only from idle, to the address of the first connect: 0, -7 or -8.
    virtual int ReConnect(bool wait) = 0;
    virtual bool IsConnect() = 0;
    // Returns within 5 s even while a notice holds the network thread; the close owed then
    // arrives later, silently, and a ReConnect meanwhile answers -7.
    virtual void Disconnect() = 0;
    virtual int GetChannel() = 0;
    virtual ~CommonClient() {}
};

// Listens on one port; every accepted connection becomes a channel (event 1, then 2 on loss).
class CommonServer {
public:
    virtual void SetRcvMsgCallback(CommonMsgCallback callback, void* user) = 0;
    virtual void SetEventCallback(CommonEventCallback callback, void* user) = 0;
    // Needs both callbacks: 0, -1 or -3.
    virtual int Start(int port, const char* ip, int threadsPerChannel) = 0;
    virtual void Stop() = 0;
    virtual const char* GetName() = 0;
    virtual ~CommonServer() {}
};
#endif

#undef ZV_NW_DEFAULT
