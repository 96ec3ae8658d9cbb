#pragma once
// Avimux: the camera maker's H.264 streams (JYRH-prefixed frames, MPEG program streams, raw
// Annex B) to AVI files or to single frames, on up to 100 handles.
//
//   mode 0, stream to AVI:  Create, Start(h, NULL, target), InputData per frame, Stop, Release
//   mode 1, units to frames: Create, SetDecFrmCB, Start(h, NULL, NULL), InputData, Stop, Release
//   mode 2, file to AVI:    Create, SetProgressCB, Start(h, source, target), progress up to 100
//                           (on the conversion's thread), Stop, Release
//
// Callbacks run with the handle's lock held: they may set callbacks and call JyrTrans_Stop on
// their handle or another, but JyrTrans_Start and JyrTrans_Release of any handle are refused from
// inside them. A stop from inside a callback does not wait: the run ends between two units, no
// callback of it comes once the stop has returned, and a later Stop or Release closes its file.
#include <stdint.h>

#if defined(AVIMUX_EXPORTS)
#define AVIMUX_API __attribute__((visibility("default")))
#else
#define AVIMUX_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Results. */
#define JYR_TRANS_OK 0
#define JYR_TRANS_E_FAIL (-1)         /* bad or free handle, or the call failed */
#define JYR_TRANS_E_OPEN_SOURCE (-2)  /* the source file cannot be opened */
#define JYR_TRANS_E_EMPTY_SOURCE (-3) /* the source file is empty */
#define JYR_TRANS_E_NO_DATA (-4)      /* nothing to write */
#define JYR_TRANS_E_NO_UNIT (-6)      /* the source holds no unit start */
#define JYR_TRANS_E_TOO_LARGE (-7)    /* more than the work buffer holds */
#define JYR_TRANS_E_NULL (-8)         /* a NULL argument */

#define JYR_TRANS_MAX_HANDLES 100
#define JYR_TRANS_BUFFER_SIZE 10485760

/* Stored by JyrTrans_Create and not used otherwise. */
typedef struct JYR_TRANS_PARA {
    int32_t value;
} JYR_TRANS_PARA;

/* Passed with the data; the transform does not look at it. */
typedef enum JYR_DATA_TYPE {
    JYR_DATA_TYPE_NONE = 0,
    JYR_DATA_TYPE_STREAM = 1,
} JYR_DATA_TYPE;

typedef struct FrmInfo {
    int32_t width;
    int32_t height;
    int32_t frameRate;
} FrmInfo;

/* frameKind */
#define JYR_FRAME_KEY 0
#define JYR_FRAME_OTHER 1
/* mediaType */
#define JYR_MEDIA_VIDEO 2
#define JYR_MEDIA_AUDIO 13

/* One frame of mode 1. The time stamp counts seconds in a program stream (from its clock
 * reference) and milliseconds in the other framings. */
typedef struct JYR_FRM_INFO {
    int32_t frameKind;
    int32_t mediaType;
    unsigned char* data;
    uint32_t length;
    int64_t timeStamp;
    int32_t frameRate;
    int32_t width;
    int32_t height;
    int32_t sampleRate;
    int32_t bitsPerSample;
    int32_t channels;
} JYR_FRM_INFO;

typedef void (*JyrTransDecFrmCB)(int handle, JYR_FRM_INFO* info, long user);
typedef void (*JyrTransProgressCB)(int handle, unsigned int* percent, long user);

/* Takes the first free handle (0 to 99; freed handles are taken last). */
AVIMUX_API long JyrTrans_Create(int* handle, JYR_TRANS_PARA para);
AVIMUX_API long JyrTrans_SetDecFrmCB(int handle, JyrTransDecFrmCB callback, long user);
AVIMUX_API long JyrTrans_SetProgressCB(int handle, JyrTransProgressCB callback, long user);
/* The mode follows the arguments (see above); a source without a target is refused. Starting a
 * started handle ends its previous run first. */
AVIMUX_API long JyrTrans_Start(int handle, const char* source, const char* target);
AVIMUX_API long JyrTrans_InputData(int handle, JYR_DATA_TYPE type, unsigned char* data, unsigned long length);
/* One buffer of stream data to one AVI frame (modes 0 and 2), however short; a buffer that holds
 * no frame (no JYRH prefix with data, no program-stream video, no start code) is dropped with
 * JYR_TRANS_E_NO_DATA. */
AVIMUX_API long JyrTrans_DealData_AVI(int handle, JYR_DATA_TYPE type, unsigned char* data,
                                      unsigned long length);
/* One frame into the AVI stream, made from the first frame that carries an SPS. */
AVIMUX_API long JyrTrans_WriteAVI(int handle, unsigned char* data, unsigned long length);
AVIMUX_API long JyrTrans_CreateStream(int handle, FrmInfo info);
/* Copies the NAL unit after the first 00 00 00 01 whose next byte (signed, masked) equals
 * nalType, from that byte up to the next 00 00 00 01, into `out`, which holds 512 bytes; returns
 * the bytes copied when the unit was whole and fits, else 0. *consumed grows by the positions
 * examined. */
AVIMUX_API int JyrTrans_FindData(const char* data, unsigned length, int nalType, unsigned mask, char* out,
                                 int* consumed);
AVIMUX_API long JyrTrans_GetFrmType(int handle, unsigned char* data, unsigned long length);
AVIMUX_API long JyrTrans_GetOneFrame(int handle, unsigned char* out, unsigned long* length);
AVIMUX_API long JyrTrans_DealData_H264(int handle, JYR_DATA_TYPE type, unsigned char* unit,
                                       unsigned long length);
/* Ends the handle's run: mode 2 stops its conversion between two units and waits for it; the AVI
 * file of modes 0 and 2 is finished. */
AVIMUX_API long JyrTrans_Stop(int handle);
AVIMUX_API long JyrTrans_Stop_AVI(int handle);
/* Ends a run that was not stopped, then frees the handle. */
AVIMUX_API long JyrTrans_Release(int handle);

#ifdef __cplusplus
}
#endif
