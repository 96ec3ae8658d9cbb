#pragma once
// The avilib-shaped AVI reader and writer of the AVI kit, over libavformat. A handle is either an
// input or an output file and is used by one thread at a time.
//
// Writing: open, set the video format (and the audio format, if any), then write chunks in the
// order they should lie in the file; AVI_close writes the index (idx1, key frames flagged as
// given) and the headers' counts. The formats are fixed by the first chunk written: set them
// before; only the video rate may still change (AVI_set_video_rate). The fourcc is kept as given
// ("H264", "SAVC", "XVID", "MP4 ", "I420", ...).
//
// Reading: frames are numbered from 0 and read one chunk each, with the key flag of the index. The
// audio of a frame is the audio chunks between its video chunk and the next one in the file (the
// first frame also gets those before it); AVI_read_audio reads them together, or in pieces when
// they are long.
//
// Results: -1 (or NULL) on failure, with the reason in AVI_errno (per thread).
#include <stdint.h>

#if defined(AVIKIT_EXPORTS)
#define AVIKIT_API __attribute__((visibility("default")))
#else
#define AVIKIT_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct avi_t avi_t;

enum {
    AVI_ERR_NONE = 0,
    AVI_ERR_OPEN = 1,       /* the file could not be opened or created */
    AVI_ERR_READ = 2,       /* reading failed */
    AVI_ERR_WRITE = 3,      /* writing failed */
    AVI_ERR_NO_MEM = 4,     /* out of memory */
    AVI_ERR_NO_AVI = 5,     /* not an AVI file */
    AVI_ERR_NO_VIDS = 6,    /* the file has no video stream */
    AVI_ERR_BAD_ARG = 7,    /* null handle, bad value, frame out of range */
    AVI_ERR_BUFFER = 8,     /* the buffer is smaller than the chunk; nothing was read */
    AVI_ERR_NO_AUDIO = 9,   /* audio written without an audio format */
    AVI_ERR_STARTED = 10,   /* a format set after the first chunk was written */
    AVI_ERR_NO_FORMAT = 11, /* video written without a video format */
    AVI_ERR_NOT_PERM = 12   /* a reading call on an output file or the reverse */
};

/* The calling thread's last error. */
AVIKIT_API int* AVI_errno_location(void);
#define AVI_errno (*AVI_errno_location())
AVIKIT_API const char* AVI_strerror(void);

/* Creates (truncates) the file at once; NULL when it cannot be created. */
AVIKIT_API avi_t* AVI_open_output_file(const char* filename);
/* fps of 0 or below is written as 25. The compressor's first four characters are the fourcc
 * (padded with blanks). */
AVIKIT_API int AVI_set_video(avi_t* avi, int width, int height, double fps, const char* compressor);
/* The video rate as rate / scale frames a second, also after chunks were written: the frames keep
 * their places and last 1/rate*scale seconds each, as the headers say from the close on. After
 * AVI_set_video. */
AVIKIT_API int AVI_set_video_rate(avi_t* avi, uint32_t rate, uint32_t scale);
/* format: the WAVE format tag (1 PCM, 0x55 MP3, ...); mp3rate in kbit/s for compressed audio. */
AVIKIT_API int AVI_set_audio(avi_t* avi, int channels, long rate, int bits, int format, long mp3rate);
/* One video chunk (0 bytes: a dropped frame); 0 or -1. */
AVIKIT_API int AVI_write_frame(avi_t* avi, const char* data, long bytes, int keyframe);
/* One audio chunk; 0 or -1. */
AVIKIT_API int AVI_write_audio(avi_t* avi, const char* data, long bytes);
/* Closes either kind of handle and frees it; for an output, -1 when the file could not be
 * finished. */
AVIKIT_API int AVI_close(avi_t* avi);

/* NULL when the file cannot be opened, is no AVI file or has no video. getIndex is accepted for
 * the kit's shape; the file's index is always used. */
AVIKIT_API avi_t* AVI_open_input_file(const char* filename, int getIndex);
AVIKIT_API long AVI_video_frames(avi_t* avi);
AVIKIT_API int AVI_video_width(avi_t* avi);
AVIKIT_API int AVI_video_height(avi_t* avi);
/* rate / scale of the video stream header. */
AVIKIT_API double AVI_frame_rate(avi_t* avi);
/* The video fourcc as text ("H264"); "" for none. */
AVIKIT_API const char* AVI_video_compressor(avi_t* avi);
/* The audio format; 0 when the file has no audio. */
AVIKIT_API int AVI_audio_channels(avi_t* avi);
AVIKIT_API long AVI_audio_rate(avi_t* avi);
AVIKIT_API int AVI_audio_bits(avi_t* avi);
AVIKIT_API int AVI_audio_format(avi_t* avi);
AVIKIT_API long AVI_audio_mp3rate(avi_t* avi);

/* Moves both the video and the audio reading position to the frame. */
AVIKIT_API int AVI_set_video_position(avi_t* avi, long frame);
/* The chunk size of a frame; -1 for a frame out of range. */
AVIKIT_API long AVI_frame_size(avi_t* avi, long frame);
/* Reads the frame at the video position into vidbuf (bufsize bytes) and moves on; returns its
 * size (0 for a dropped frame). A frame larger than bufsize is not read (AVI_ERR_BUFFER) and the
 * position stays. keyframe may be NULL. */
AVIKIT_API long AVI_read_frame(avi_t* avi, char* vidbuf, long bufsize, int* keyframe);
/* Reads the audio of the frame at the audio position (at most `bytes`) and moves on; returns its
 * size, 0 when the frame has none. With audbuf NULL only the size is returned. A frame's audio of
 * more than about a MiB comes in pieces, one a call, each ending on a whole ADTS frame of AAC or a
 * whole block of PCM: the position moves on after the last, and AVI_audio_pending says whether
 * pieces of the frame are left. Reading pictures in between does not move the audio position. */
AVIKIT_API long AVI_read_audio(avi_t* avi, char* audbuf, long bytes);
/* 1 while the frame at the audio position has pieces of audio left to read, else 0. */
AVIKIT_API int AVI_audio_pending(avi_t* avi);

#ifdef __cplusplus
}
#endif
