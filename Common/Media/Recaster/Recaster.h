#pragma once
// Recaster: conversion between QRF recordings, AVI files and the camera makers' recording files.
//
//   ZVFV_Init once; then any number of ZVFV_Start ... progress ... ZVFV_Stop, and direct use of one
//   reader (ZVFV_ReadOpen ... frames ... ZVFV_ReadClose) or one writer (ZVFV_WriteOpen,
//   ZVFV_WriteInput per frame, ZVFV_WriteClose); ZVFV_CleanUp at the end.
//
// A conversion runs on its reader's thread, which also runs the writer and the callbacks. The end
// of a conversion is one progress call with percent 100 (error 0, or the first frame that could
// not be written, or the target that could not be made) or percent 0 with the reading error. The
// target is complete when its end is reported with error 0; every task is still stopped with
// ZVFV_Stop, which must not be called from the task's own callback. Targets are written under a
// temporary name beside them: a conversion stopped before its end, or one that ended with an
// error, leaves no target (and an existing file of that name as it was); one stopped as its target
// is being completed keeps the target and reports its end (before ZVFV_Stop returns, when the
// stop is not asked from inside a progress callback). A target that received no picture is not
// made (ZVFV_E_SOURCE). A writer's target appears at ZVFV_WriteClose; a replaced file's mode stays.
#include <stdint.h>

#include "ZvfvConvertParam.h"
#ifndef __cplusplus
#include <stdbool.h>
#endif

#if defined(RECASTER_EXPORTS)
#define RECASTER_API __attribute__((visibility("default")))
#else
#define RECASTER_API
#endif

#ifdef __cplusplus
class CIFileReader;
class CConvertTask;
extern "C" {
#else
typedef struct CIFileReader CIFileReader;
typedef struct CConvertTask CConvertTask;
#endif

/* Results of every export, reader and writer. */
enum ZVFV_RESULT {
    ZVFV_OK = 0,
    ZVFV_E_FAIL = 1,        /* a NULL handle or argument, a refused stream header, a writer that could not
                               finish, an extra text of ZVFV_MAX_EXTRA characters or more */
    ZVFV_E_NO_MEMORY = 2,   /* an object or buffer could not be allocated */
    ZVFV_E_SOURCE = 3,      /* the source is empty, cannot be opened, or has no legal header or frame; a
                               target that received no picture */
    ZVFV_E_PATH = 4,        /* the target folder cannot be made or the target cannot be opened; a path of
                               ZVFV_MAX_PATH characters or more; a target that is the source file or a
                               folder */
    ZVFV_E_WRITE = 5,       /* a frame could not be written */
    ZVFV_E_UNSUPPORTED = 6, /* format or codec not supported */
    ZVFV_E_RUNNING = 7,     /* at ZVFV_CleanUp, a reader or conversion ended from a callback has not
                               finished on its thread within 30 s: it still runs, the library stays
                               initialised, and a later ZVFV_CleanUp waits for it again */
};

/* Paths are shorter than this, extra texts shorter than ZVFV_MAX_EXTRA. The file kind is the
 * extension of the file name, in any case: ".qrf" or ".avi". */
#define ZVFV_MAX_PATH 256
#define ZVFV_MAX_EXTRA 24

/* frameType */
#define ZVFV_FRAME_VIDEO 1
#define ZVFV_FRAME_AUDIO 2
#define ZVFV_FRAME_INDEX 8
#define ZVFV_FRAME_HEADER 64

typedef struct ZVFV_FRAME_INFO {
    int32_t frameType;
    int32_t codecId; /* StreamTypeCode */
    int32_t width;
    int32_t height;
    int32_t frameRate;
    int32_t keyFrame;
    uint32_t timeStamp; /* the AVI reader: epoch seconds; the QRF reader: the file's time stamps */
} ZVFV_FRAME_INFO;


#define ZVFV_FORMAT_SLOTS 16
typedef struct ZVFV_FORMAT_LIST {
    int32_t count;
    char names[ZVFV_FORMAT_SLOTS][16];
} ZVFV_FORMAT_LIST;

/* One frame, or the end (data NULL, length 0, info NULL) with percent 100 and error 0, or a read
 * failure with percent 0 and its error. percent is -1 while it has not changed. The data belongs
 * to the reader and is valid during the call. The AVI reader hands on the file's sound after the
 * picture it is stored with, as audio frames of codecId 779 (AAC, in ADTS frames) or 0 (the file's
 * own format, which a conversion's AVI target keeps). */
typedef int (*ZVFV_ReadFrameCallback)(CIFileReader* reader, unsigned char* data, int length,
                                      ZVFV_FRAME_INFO* info, int percent, int error, void* user);
typedef int (*ZVFV_ProgressCallback)(CConvertTask* task, int percent, int error, void* user);

RECASTER_API int ZVFV_InitSDK(void);
RECASTER_API int ZVFV_Init(void);
RECASTER_API int ZVFV_CleanUp(void);
RECASTER_API int ZVFV_CleanUpSDK(void);
/* Fills "avi" and "qrf"; the flag changes nothing. */
RECASTER_API int ZVFV_GetSupportFormat(ZVFV_FORMAT_LIST* list, bool all);

RECASTER_API int ZVFV_ReadOpen(const char* path, ZVFV_ReadFrameCallback callback, void* user,
                               CIFileReader** out);
/* Waits for the reader's thread: not from inside its callback. */
RECASTER_API int ZVFV_ReadClose(CIFileReader* reader);
/* The writer follows the codec: 16, 17, 18, 1538 AVI; 4864-4868 the first maker's files; 5120-5124
 * the second maker's; 4096-4106 AVI through the stream transform. */
RECASTER_API int ZVFV_WriteOpen(const char* path, int codecId, CIFileReader** out);
/* An AVI target takes its frame rate from the pictures' time stamps (whole seconds or
 * milliseconds) at ZVFV_WriteClose, where they tell a rate more exact than frameRate, its whole
 * part or rounding (30000/1001 for 29, 25/2 for 12); else frameRate. */
RECASTER_API int ZVFV_WriteInput(CIFileReader* writer, unsigned char* data, int length,
                                 const ZVFV_FRAME_INFO* info);
RECASTER_API int ZVFV_WriteClose(CIFileReader* writer);

RECASTER_API int ZVFV_Start(const ZVFV_CONVERT_PARAM* param, ZVFV_ProgressCallback progress, void* user,
                            CConvertTask** out);
RECASTER_API int ZVFV_Stop(CConvertTask* task);

#ifdef __cplusplus
}
#endif
