#pragma once
/* The player library of the platform maker's own cameras (the X_* interface), as Camlink, the
 * player plug-ins and the voice capture of the UI library call it. Plain C conventions. The same
 * source is built twice: as Lumaplay and as the render player Ravenplay (beside Vplug_Render).
 *
 * This stand-in decodes H.264 video with libavcodec and draws every picture into the player's
 * window and its display regions' windows through the window stand-in (scaled to each client
 * area), then calls the draw callback with the window's DC. Audio playback is a sink that can
 * write the PCM to a file; the
 * microphone reads a configured raw PCM file (then silence) in 40 ms blocks on a thread of its
 * own. Test controls (LumaplayTest_*) read its counters and set its settings:
 *   text "captureFile"  raw 16-bit PCM the microphone delivers, silence when empty or missing;
 *   text "audioFile"    file the audio sink appends every played block to.
 */
#include <stdint.h>

#if defined(LUMAPLAY_EXPORTS)
#define LUMAPLAY_API __attribute__((visibility("default")))
#else
#define LUMAPLAY_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Player codecs: both carry H.264 in frames that begin with JYRH_FRAME_PREFIX. */
#define X_CODEC_H264_MAIN 28
#define X_CODEC_H264 29

/* A window of the window stand-in (HWND). */
typedef void* X_HWND;

/* The 20-byte audio format passed by value. The two leading words are not read. */
#pragma pack(push, 1)
typedef struct X_AUDIO_FORMAT {
    uint32_t reserved1;
    uint32_t reserved2;
    uint32_t samplesPerSec;
    uint32_t bitsPerSample;
    uint32_t bytesPerSec;
} X_AUDIO_FORMAT;
#pragma pack(pop)

/* Decoded pictures, on the player's decoding thread: picture is YV12 (Y, V, U) of size bytes and
 * frameInfo an X_FRAME_INFO; both are valid during the call. */
typedef struct X_FRAME_INFO {
    int32_t width;
    int32_t height;
    int32_t stamp; /* milliseconds from the stream's start */
    int32_t type;  /* X_PICTURE_YV12 */
    int32_t frameRate;
} X_FRAME_INFO;
#define X_PICTURE_YV12 3
typedef void (*X_DecCallBack)(int id, const char* picture, int size, const void* frameInfo, void* user,
                              int reserved);
/* Called for each picture drawn into the player's window; window is the player id, dc the
 * window's DC with the picture on it. Not called for a picture that was not drawn (no window,
 * or one hidden, without area or gone). */
typedef void (*X_DrawCallBack)(void* window, void* dc, void* user);
typedef void (*X_ARParamCallBack)(intptr_t source, const char* param, void* user);
typedef void (*X_ARLableExCallBack)(intptr_t source, intptr_t value1, intptr_t value2, const void* label,
                                    void* user);

typedef struct X_RECT {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
} X_RECT;

/* Captured audio, on the capture's own thread; data is valid during the call. */
typedef void (*X_AudioCaptureCallBack)(const char* data, int length, void* user);

/* A player id (0 or more), or -1 for an unknown codec or no decoder. mode is kept only. A null
 * window: the player decodes for the callbacks only. */
LUMAPLAY_API int X_VideoOpen(uint8_t codec, X_HWND window, int mode);
/* One block: a frame with the JYRH_FRAME_PREFIX, an H.264 elementary stream block (from a start
 * code), or the stream server's header (its video extradata is taken). 0 when queued, -1 for an
 * unknown id, a block of none of these kinds, or a full queue. */
LUMAPLAY_API int X_VideoInputData(int id, const char* data, int length);
/* 0, or -1 for an unknown id. Decoding ends before it returns. */
LUMAPLAY_API int X_VideoClose(int id);

/* The controls below return nonzero on success and 0 for an unknown id or a refused argument.
 * Every call is recorded. */
LUMAPLAY_API int X_SetDrawFun(int id, X_DrawCallBack callback, void* user);
LUMAPLAY_API int X_SetDecCallBack(int id, X_DecCallBack callback, void* user);
/* The pictures a display player shows, beside the decode callback. */
LUMAPLAY_API int X_SetVisibleDecCallBack(int id, X_DecCallBack callback, void* user);
/* The current picture as a JPEG file; 0 before the first picture or when the file fails. */
LUMAPLAY_API int X_Snapshot(int id, const char* path);
/* command 1: sound on, 0: sound off. */
LUMAPLAY_API int X_VideoCtrl(int id, int command);
/* One speed level up or down, within -4..4. */
LUMAPLAY_API int X_Fast(int id);
LUMAPLAY_API int X_Slow(int id);
LUMAPLAY_API int X_Play(int id);
LUMAPLAY_API int X_Pause(int id);
/* Regions 0 to 15: the source rectangle (picture pixels) of every picture drawn into the window;
 * enabling needs a rectangle and a window. */
LUMAPLAY_API int X_SetDisplayRegion(int id, int region, X_RECT* source, X_HWND window, int enable);
/* 0 before the first picture. */
LUMAPLAY_API int X_GetVideoSize(int id, int* width, int* height);
LUMAPLAY_API int X_SetColor(int id, int region, int brightness, int contrast, int saturation, int hue);
LUMAPLAY_API int X_GetColor(int id, int region, int* brightness, int* contrast, int* saturation, int* hue);
/* Augmented-reality calls: recorded and kept, nothing is drawn. X_GetFreeID hands out 1, 2, ...
 * per player, X_XYConversion maps a point onto itself, X_LableEx_Query finds no label. */
LUMAPLAY_API int X_SetARParamCallBack(int id, X_ARParamCallBack callback, void* user);
LUMAPLAY_API int X_SetARLableExCallBack(int id, X_ARLableExCallBack callback, void* user);
LUMAPLAY_API int X_GetFreeID(int id, int* freeId);
LUMAPLAY_API int X_XYConversion(int id, int x, int y, int* outX, int* outY);
LUMAPLAY_API int X_EnableAR(int id, int enable);
LUMAPLAY_API int X_LableEx_Query(int id, void* labels, int* count);

/* A playback id (0 or more), or -1. */
LUMAPLAY_API int X_AudioOpen(X_AUDIO_FORMAT format);
LUMAPLAY_API int X_AudioInputData(int id, const char* data, int length);
LUMAPLAY_API int X_AudioClose(int id);
/* Volume 0 to 100 of a playback: 0 (refused) for an unknown id or a volume out of range. */
LUMAPLAY_API int X_SetVolume(int id, int volume);

/* A capture id (0 or more), or -1. Blocks of 40 ms (bytesPerSec / 25, 640 bytes when the format
 * gives no rate) go to the callback until X_AudioCaptureClose, which waits for a block being
 * delivered unless it is called from the callback itself. */
LUMAPLAY_API int X_AudioCaptureOpen(X_AUDIO_FORMAT format, X_AudioCaptureCallBack callback, void* user);
LUMAPLAY_API int X_AudioCaptureClose(int id);

/* ---- test controls ---------------------------------------------------------------------- */

/* What one player did; the latest player opened with a window token stays readable after it
 * closed. */
typedef struct X_TEST_VIDEO {
    int32_t id;
    int32_t codec;
    int32_t mode;
    int32_t open;
    int64_t frames;   /* frames taken */
    int64_t bytes;    /* their bytes, prefix included */
    int64_t refused;  /* frames refused: no prefix, or the queue full */
    int64_t pictures; /* pictures decoded */
    int32_t width;
    int32_t height;
} X_TEST_VIDEO;

typedef struct X_TEST_TOTALS {
    int32_t openPlayers;
    int32_t openPlaybacks;
    int32_t openCaptures;
    int32_t reserved;
    int64_t frames;        /* video frames taken by every player since the last reset */
    int64_t audioBytes;    /* audio bytes played */
    int64_t captureBlocks; /* blocks handed to capture callbacks */
} X_TEST_TOTALS;

/* The latest player opened with the window (decoded up to now when it is open and drainMs > 0):
 * 1, or 0 when no player was opened with it. */
LUMAPLAY_API int LumaplayTest_Video(X_HWND window, int drainMs, X_TEST_VIDEO* out);
LUMAPLAY_API void LumaplayTest_Totals(X_TEST_TOTALS* out);
/* Decodes everything the player holds (its last picture too): 1, or 0 for an unknown id or when
 * not done within the time. */
LUMAPLAY_API int LumaplayTest_Drain(int id, int timeoutMs);
/* Recorded calls (all but the data inputs), one "name(args)" a line; returns the full length. */
LUMAPLAY_API int LumaplayTest_Calls(char* out, int size);
/* Clears calls, failures, settings and counters, and starts recording. */
LUMAPLAY_API void LumaplayTest_Reset(void);
/* The next count calls of the named export fail (-1: all of them). */
LUMAPLAY_API void LumaplayTest_Fail(const char* name, int count);
/* Numbers: "frameRate" the rate every picture of players opened from now on reports. */
LUMAPLAY_API void LumaplayTest_Set(const char* key, int64_t value);
LUMAPLAY_API void LumaplayTest_SetText(const char* key, const char* value);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
static_assert(sizeof(X_AUDIO_FORMAT) == 20, "X_AUDIO_FORMAT is 20 bytes");
#else
_Static_assert(sizeof(X_AUDIO_FORMAT) == 20, "X_AUDIO_FORMAT is 20 bytes");
#endif
