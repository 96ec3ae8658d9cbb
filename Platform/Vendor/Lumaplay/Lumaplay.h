#pragma once
/* The player library of the platform maker's own cameras (the X_* interface), as Camlink, the
 * player plug-ins and the voice capture of the UI library call it. Plain C conventions.
 *
 * This stand-in decodes H.264 video with libavcodec and draws nothing: a window handle is an
 * opaque token it only keeps. Audio playback is a sink that can write the PCM to a file; the
 * microphone reads a configured raw PCM file (then silence) in 20 ms blocks on a thread of its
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

/* Opaque window token; nothing is drawn into it here. */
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

/* Captured audio, on the capture's own thread; data is valid during the call. */
typedef void (*X_AudioCaptureCallBack)(const char* data, int length, void* user);

/* A player id (0 or more), or -1 for an unknown codec or no decoder. mode is kept only. */
LUMAPLAY_API int X_VideoOpen(uint8_t codec, X_HWND window, int mode);
/* One prefixed frame: 0 when queued, -1 for an unknown id, a frame without the prefix, or a full
 * queue. */
LUMAPLAY_API int X_VideoInputData(int id, const char* data, int length);
/* 0, or -1 for an unknown id. Decoding ends before it returns. */
LUMAPLAY_API int X_VideoClose(int id);

/* A playback id (0 or more), or -1. */
LUMAPLAY_API int X_AudioOpen(X_AUDIO_FORMAT format);
LUMAPLAY_API int X_AudioInputData(int id, const char* data, int length);
LUMAPLAY_API int X_AudioClose(int id);

/* A capture id (0 or more), or -1. Blocks of 20 ms (bytesPerSec / 50, 320 bytes when the format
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
/* Recorded opens and closes, one "name(args)" a line; returns the full length. */
LUMAPLAY_API int LumaplayTest_Calls(char* out, int size);
/* Clears calls, failures, settings and counters, and starts recording. */
LUMAPLAY_API void LumaplayTest_Reset(void);
/* The next count calls of the named export fail (-1: all of them). */
LUMAPLAY_API void LumaplayTest_Fail(const char* name, int count);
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
