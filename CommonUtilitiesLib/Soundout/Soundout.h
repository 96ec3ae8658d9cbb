#pragma once
/* Soundout: plays the AAC audio of recorded streams. Each playback is a numbered port with its
 * own queue of input blocks and its own play thread; blocks are decoded with FFmpeg, converted
 * to 16-bit stereo at the format's sample rate and played on an SDL audio device of the port's
 * own. Results are 0 for success or a SOUNDOUT_ERR_* code. */
#include <stdbool.h>

#if defined(SOUNDOUT_EXPORTS)
#define SOUNDOUT_API __attribute__((visibility("default")))
#else
#define SOUNDOUT_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

enum SoundoutError {
    SOUNDOUT_OK = 0,
    SOUNDOUT_ERR_DECODER = -1,    /* no decoder for the codec, or it does not open */
    SOUNDOUT_ERR_FFMPEG = -2,     /* an FFmpeg allocation of a new port failed */
    SOUNDOUT_ERR_ARGUMENT = -4,   /* a port that is not open, a null pointer or a refused value */
    SOUNDOUT_ERR_NO_MEMORY = -5,  /* the port or a block copy cannot be allocated */
    SOUNDOUT_ERR_QUEUE_FULL = -7, /* the port already holds SOUNDOUT_MAX_QUEUED blocks */
};

#define SOUNDOUT_CODEC_AAC 779
#define SOUNDOUT_MAX_QUEUED 100000
#define SOUNDOUT_MAX_VOLUME 100

/* The stream's format; only SOUNDOUT_CODEC_AAC has a decoder. */
typedef struct SoundoutFormat {
    int codec;
    int sampleRate; /* the output rate as well */
    int channels;
} SoundoutFormat;

SOUNDOUT_API int Soundout_Init(void);
/* Stops and frees every port. */
SOUNDOUT_API void Soundout_UnInit(void);
/* Traces on standard output and FFmpeg's debug log while on. */
SOUNDOUT_API void Soundout_EnableLog(bool on);
/* Port numbers start at 1 and are never reused. */
SOUNDOUT_API int Soundout_GetPort(int* port);
/* A port that is not open is ignored. */
SOUNDOUT_API void Soundout_FreePort(int port);
/* Starts playing; a port that plays already is stopped first (its queued blocks are dropped). */
SOUNDOUT_API int Soundout_Play(int port, const SoundoutFormat* format);
/* Stops playing and drops the queued blocks; the port can be played again. */
SOUNDOUT_API void Soundout_Stop(int port);
/* Queues a copy of one AAC block (an ADTS frame). */
SOUNDOUT_API int Soundout_InputData(int port, const char* data, int length);
SOUNDOUT_API int Soundout_GetVolume(int port, int* volume);
/* 0 to SOUNDOUT_MAX_VOLUME (initially 50); a larger value keeps the old one and gives -4. */
SOUNDOUT_API int Soundout_SetVolume(int port, unsigned volume);
/* *finished: no block waits in the queue. */
SOUNDOUT_API int Soundout_IsFinish(int port, bool* finished);

#ifdef __cplusplus
}
#endif
