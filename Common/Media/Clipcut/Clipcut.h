#pragma once
// Clipcut: joins two recordings (QRF or AVI files) into one output, the second after the first,
// with time stamps rewritten onto one clock. Hosts outside the system call it:
//
//   Clipcut_Init; per merge Clipcut_Merge, Clipcut_Start, progress until 100 or a final status,
//   Clipcut_Stop (which completes the output, or deletes it after a merge that failed or was
//   stopped before its end), Clipcut_Release; Clipcut_CleanUp.
//
// The output is written under a temporary name beside it and takes its name at Clipcut_Stop: a
// failed or stopped merge leaves a file of the output's name as it was; a replaced file's mode
// stays. A stop as the merge comes to its end is decided once: either the stop comes first, and
// no 100 is reported and a file of the output's name stays as it was, or the output is kept and
// its end (100) reported, before Clipcut_Stop returns when the stop comes from a host thread.
//
// The merge runs on a thread of its own and reports through the progress callback, from that
// thread and from the readers' threads. Clipcut_Stop and Clipcut_Release wait for the merge: they
// must not be called from its own progress callback (they refuse with CLIPCUT_E_FAIL there). From
// another editor's progress callback they do not wait: Clipcut_Stop ends the merge on its own
// thread, and no report of it comes once the call has returned but the end (100) of a merge whose
// output was already kept (the output is completed or deleted at Clipcut_Release);
// Clipcut_Release leaves the editor to its merge thread, which deletes it once the merge has
// ended. Clipcut_CleanUp waits (at most 30 s) for such editors.
#include <stdint.h>

#if defined(CLIPCUT_EXPORTS)
#define CLIPCUT_API __attribute__((visibility("default")))
#else
#define CLIPCUT_API
#endif

#ifdef __cplusplus
class CIClipcut;
extern "C" {
#else
typedef struct CIClipcut CIClipcut;
#endif

/* Results of the exports. */
enum CLIPCUT_RESULT {
    CLIPCUT_OK = 0,
    CLIPCUT_E_FAIL = 1,   /* a NULL or too long argument, an editor already started, no memory; a
                             QRF input's header is illegal or holds no video stream */
    CLIPCUT_E_INPUT = 4,  /* an input's kind is unknown or its file cannot be opened */
    CLIPCUT_E_OUTPUT = 5, /* the output's kind is unknown, the file cannot be created, it is a folder
                             or one of the inputs; at Clipcut_Stop, a complete merge's output that
                             could not take its name */
    CLIPCUT_E_CODEC = 8,  /* the two inputs are of different codecs */
    CLIPCUT_E_RUNNING = 9, /* at Clipcut_CleanUp, a merge released from another merge's report has
                              not ended within 30 s: it still runs, the library stays initialised,
                              and a later Clipcut_CleanUp waits for it again */
};

/* Statuses of the progress callback. Any other value is a reader's or the writer's error
 * (CLIPCUT_READ_*, CLIPCUT_WRITE_*), followed by CLIPCUT_ENDED_EARLY. */
enum CLIPCUT_STATUS {
    CLIPCUT_PROGRESS = 0,
    CLIPCUT_ENDED_EARLY = 2,    /* the merge ended before the progress reached 100 */
    CLIPCUT_SIZE_CHANGED = 4,   /* the frame size changed; the merge goes on */
    CLIPCUT_RATE_CHANGED = 5,   /* the frame rate changed; the merge goes on */
    CLIPCUT_BAD_TIMESTAMPS = 6, /* the time stamps do not advance; the output is deleted at Stop */
    CLIPCUT_CODEC_DIFFERS = 8,  /* a frame of another codec: the merge stops, the output is deleted */
    CLIPCUT_AUDIO_LEFT_OUT = 9, /* sound of an input is left out, told once a merge when the first of it
                                   is: a QRF input's (its audio frames name no format), an AVI input's
                                   of another format than the output's sound, or the second input's
                                   when the first has less AAC sound than pictures (it would play
                                   early); the merge goes on */
};

/* Errors of the readers and writers as the callback passes them on. The writers' differ from every
 * status above, so that a host can tell a failed write from a warning. */
enum CLIPCUT_IO_ERROR {
    CLIPCUT_READ_ILLEGAL = -1,   /* an illegal QRF header, or no memory */
    CLIPCUT_READ_FAILED = 3,     /* no first frame, an unsupported stream or AVI codec, or an
                                    input that failed under the read (the output is not kept) */
    CLIPCUT_READ_OPEN = 4,       /* the input cannot be opened */
    CLIPCUT_WRITE_CREATE = 10,   /* the output cannot be created */
    CLIPCUT_WRITE_FAILED = 11,   /* a frame could not be written (a full disk) */
    CLIPCUT_WRITE_NO_FOURCC = 7, /* an AVI output of a codec without a FourCC */
    CLIPCUT_READ_END = 8,        /* a reader's end of input (never reported as a status) */
};

/* Paths are shorter than this. */
#define CLIPCUT_MAX_PATH 255

typedef struct ClipcutMergeParam {
    const char* firstInput;
    const char* secondInput;
    const char* outputFile;
} ClipcutMergeParam;

/* progress: 0 to 100, the highest reached (99 with CLIPCUT_BAD_TIMESTAMPS); the return value is
 * not used. */
typedef int (*ClipcutProgressCallback)(CIClipcut* editor, int progress, int status, void* user);

CLIPCUT_API int Clipcut_Init(void);
CLIPCUT_API int Clipcut_CleanUp(void);
CLIPCUT_API int Clipcut_Merge(const ClipcutMergeParam* param, CIClipcut** editor);
CLIPCUT_API int Clipcut_Start(CIClipcut* editor, ClipcutProgressCallback progress, void* user);
CLIPCUT_API int Clipcut_Stop(CIClipcut* editor);
CLIPCUT_API int Clipcut_Release(CIClipcut* editor);

#ifdef __cplusplus
}
#endif
