#pragma once
// The RTSP client: pulls one H.264 live stream over a single TCP connection with interleaved RTP
// (RTSP 1.0). DESCRIBE, SETUP of video (and of audio when described), PLAY, a GET_PARAMETER
// keep-alive; Basic or Digest answers to a 401. Every NAL unit of the video track goes to the
// data callback behind a 4-byte start code; audio is set up but never delivered. One thread per
// client reads, parses, sends and calls back.
//
// Use: new RtspClient (zeroed), set the callbacks, the user value and whether Basic answers are
// allowed, RtspStart, then
// RtspStopAndFree (from any thread, the client's own included).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>

struct RtspMsg;

enum RtspStatus {
    RTSP_STATUS_CLOSED = 0,          // the connection ended; the thread ends
    RTSP_STATUS_STARTED = 1,         // the thread started
    RTSP_STATUS_CONNECT_FAILED = 2,  // connecting or sending DESCRIBE failed; the thread ends
    RTSP_STATUS_CONNECTED = 3,       // connected and DESCRIBE sent; again when PLAY is answered
    RTSP_STATUS_NO_DATA = 4,         // ten receive waits in a row without data (once per outage)
    RTSP_STATUS_DATA_AGAIN = 5,      // data again after a 4
};

enum RtspState {
    RTSP_STATE_IDLE = 0,
    RTSP_STATE_DESCRIBE = 1,
    RTSP_STATE_SETUP_VIDEO = 2,
    RTSP_STATE_SETUP_AUDIO = 3,
    RTSP_STATE_PLAY = 4,
    RTSP_STATE_PLAYING = 5,
};

enum {
    RTSP_FLAG_AUTH = 0x20,
    RTSP_AUTH_SCHEME_SHIFT = 6,  // bits 6..7: 1 Digest, 0 Basic
    RTSP_SCHEME_BASIC = 0,
    RTSP_SCHEME_DIGEST = 1,
};

enum {
    RTSP_RECV_SIZE = 2048,  // the receive buffer a client starts with
    RTSP_RECV_MAX = 65536,  // it grows up to this for a long reply
    RTSP_SDP_LINES = 16,    // attribute lines kept per media kind
    RTSP_SDP_LINE_SIZE = 280,
    RTSP_NAL_MAX = 12442619,  // payload bytes of one reassembled FU-A unit
    RTSP_SEND_MAX = 20480,    // one request
    RTSP_KEEPALIVE_MS = 20000,
    RTSP_RECEIVE_WAIT_MS = 1000,
    RTSP_IDLE_WAITS = 10,  // waits without data before status 4
};

// (code, user): a RtspStatus.
typedef int (*RtspStatusCallback)(int code, intptr_t user);
// (data, length, RTP time stamp, RTP sequence number, user): data = 00 00 00 01 and one NAL unit,
// valid only during the call; length counts the start code. Units from the SDP carry 0 and 0.
typedef int (*RtspDataCallback)(const unsigned char* data, int length, uint32_t timeStamp, uint16_t sequence,
                                intptr_t user);

struct RtspClient {
    RtspClient() = default;
    ~RtspClient();
    RtspClient(const RtspClient&) = delete;
    RtspClient& operator=(const RtspClient&) = delete;

    uint32_t flags = 0;  // RTSP_FLAG_AUTH, scheme in bits 6..7
    int32_t state = RTSP_STATE_IDLE;
    int sock = -1;
    uint64_t keepAliveTime = 0;  // ms ticks
    char serverHost[24] = {};
    uint16_t serverPort = 0;
    uint32_t cseq = 0;
    char sessionId[64] = {};
    char baseUrl[256] = {};  // the request URL, replaced by a reply's Content-Base
    char videoControl[256] = {};
    char audioControl[256] = {};
    uint8_t videoChannel = 0;
    uint8_t audioChannel = 0;

    // Received bytes: the inline buffer, or a heap one once a reply outgrew it.
    char recvInline[RTSP_RECV_SIZE + 1] = {};
    char* recvBuf = recvInline;
    int recvSize = RTSP_RECV_SIZE;
    int recvFill = 0;
    int skipBytes = 0;  // rest of a frame of another channel, discarded as it arrives

    // An interleaved frame larger than what was buffered, gathered whole ("$", channel, length).
    int largeTotal = 0;
    int largeGot = 0;
    char* largeBuf = nullptr;

    char audioAttrs[RTSP_SDP_LINES][RTSP_SDP_LINE_SIZE] = {};
    int audioAttrCount = 0;
    char videoAttrs[RTSP_SDP_LINES][RTSP_SDP_LINE_SIZE] = {};
    int videoAttrCount = 0;

    char authUser[64] = {};
    char authPassword[32] = {};
    char authUri[288] = {};
    char authNonce[192] = {};
    char authRealm[144] = {};
    char authResponse[40] = {};

    // Inputs of RtspStart.
    char url[256] = {};
    char host[32] = {};
    uint16_t port = 0;

    RtspStatusCallback statusCallback = nullptr;
    intptr_t user = 0;
    RtspDataCallback dataCallback = nullptr;
    // Set by the owner: a Basic challenge (the password in clear) is answered only when allowed;
    // otherwise it ends the connection.
    bool basicAllowed = false;
    // Set by the owner: a server that answers nothing, or sends no video once playing, for this
    // long (ms) ends the connection (0: never).
    int receiveTimeoutMs = 0;
    // The last answer before playing, or the last video packet once playing (ms ticks).
    uint64_t lastProgress = 0;

    // FU-A reassembly: start code, NAL header, then the gathered payload (grown as needed).
    unsigned char* nalOut = nullptr;
    int nalOutSize = 0;
    uint8_t fuInProgress = 0;
    uint8_t fuIndicator = 0;
    uint8_t fuHeader = 0;
    int32_t fuGathered = 0;
    uint16_t fuLastSequence = 0;

    // The thread's id while it runs, 0 once it ended.
    std::atomic<long> running{0};

    // Guards the socket, CSeq, the state and what requests are built from, against RtspPlay and
    // the stop of the owner's thread.
    std::mutex lock;
    bool stopRequested = false;
    std::thread thread;
};

// Starts the client's thread: true when it runs. A client that is not idle only gets RtspPlay.
// Limits: URL 255 characters, host 31, user 63, password 31; longer inputs are refused.
bool RtspStart(RtspClient* client, const char* url, const char* host, int port, const char* user,
               const char* password);
// Sends PLAY when the connection is open and the stream set up (nothing otherwise); CSeq grows
// either way. True.
bool RtspPlay(RtspClient* client);
// Closes the connection: the thread ends with status 0 (or does not connect at all).
void RtspClose(RtspClient* client);
// Closes the connection, waits for the thread to end and deletes the client. Called on the
// client's own thread (from one of its callbacks), it only closes: the thread ends once the
// callback returns, and RtspReapEnded frees the client then.
void RtspStopAndFree(RtspClient* client);
// Closes the connection and leaves the thread to end by itself, from any thread, waiting for
// nothing; RtspReapEnded or RtspReapUntil frees the client once it has ended.
void RtspAbandon(RtspClient* client);
// Frees the clients stopped from their own threads whose threads have ended; with wait, waits
// for all of them (their connections are closed, so they end soon).
void RtspReapEnded(bool wait);
// The same, waiting for them until the deadline: true when none is left.
bool RtspReapUntil(std::chrono::steady_clock::time_point deadline);

// The pieces of the thread, reachable for tests, the fuzz targets and the benchmark.
int RtspReceiveStep(RtspClient* client);
// Steps 2 to 4 of a receive step over bytes from memory instead of the socket: all of `data` is
// consumed. -1 when the client gave up (a large frame without memory), else 1.
int RtspFeed(RtspClient* client, const char* data, int length);
void RtspOnResponse(RtspClient* client, RtspMsg* msg);
// One RTP packet of the video channel (changed in place).
void RtspDepacketize(RtspClient* client, unsigned char* packet, int length);
// The Digest response for the method into client->authResponse.
void RtspDigestResponse(RtspClient* client, const char* method);

// Test-only: the receive wait and the keep-alive interval in ms (0 restores 1000 and 20000).
void RtspSetTimingForTest(int receiveWaitMs, int keepAliveMs);
