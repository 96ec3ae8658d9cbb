#pragma once
// Mosaicer: video-wall splicers on a serial line. Every operation builds one frame, logs it and
// queues it for the splicer's port; nothing is read back. Plain C exports returning SPLICER_* codes.
#include <stdint.h>

#define ZVSPLICER_SDK_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

enum {
    SPLICER_OK = 0,
    SPLICER_ERR_FAILED = 1,      // the serial port does not open or its reader does not start, or a
                                 // frame was not queued (the line hung up and is not back)
    SPLICER_ERR_PARAM = 6,       // a negative argument, no record, or an id already in use
    SPLICER_ERR_NOT_INIT = 18,   // not initialised, or no splicer has that id
    SPLICER_ERR_LOG = 34,        // the log could not be set up (size and roll mode, folder or level)
    SPLICER_ERR_NO_MEMORY = 36,  // an object could not be allocated
};

enum {
    SPLICER_VENDOR_ODIN = 0,
};

// The creation record, passed by pointer; 32 bytes, every field a signed 32-bit integer.
typedef struct ZVSPLICER_INFO {
    int32_t splicerId;      // key of the splicer; >= 0
    int32_t vendor;         // SPLICER_VENDOR_ODIN; any other vendor creates nothing
    int32_t comPort;        // "COM<n>"; >= 0
    int32_t baudRate;       // >= 0
    int32_t reserved[3];    // not read
    int32_t matrixAddress;  // >= 0; its low byte addresses the matrix-switch frames
} ZVSPLICER_INFO;

// Creates the library's manager once and opens its log (<library folder>log/Mosaicer): SPLICER_OK,
// SPLICER_ERR_LOG or SPLICER_ERR_NO_MEMORY. A later call keeps the manager, its splicers and its
// log, and answers what the log's set-up answered.
ZVSPLICER_SDK_API int ZVSPLICER_SDK_Init(void);
// Closes every splicer's port and frees everything; SPLICER_OK, also when not initialised.
ZVSPLICER_SDK_API int ZVSPLICER_SDK_UnInit(void);
// SPLICER_OK also for a vendor other than SPLICER_VENDOR_ODIN (nothing created).
ZVSPLICER_SDK_API int ZVSPLICER_SDK_CreateObj(const ZVSPLICER_INFO* info);
// SPLICER_OK, also for an id not in use.
ZVSPLICER_SDK_API int ZVSPLICER_SDK_ReleaseObj(int splicerId);
// The frame operations return once the frame is queued: SPLICER_OK, or SPLICER_ERR_FAILED when
// the splicer's line hung up and takes no frame until it is back.
ZVSPLICER_SDK_API int ZVSPLICER_SDK_MatixSwitch(int splicerId, int input, int output);
ZVSPLICER_SDK_API int ZVSPLICER_SDK_StartSplite(int splicerId, int startChannel, int endChannel);
ZVSPLICER_SDK_API int ZVSPLICER_SDK_StopSplite(int splicerId, int startChannel, int endChannel);
ZVSPLICER_SDK_API int ZVSPLICER_SDK_OpenSplite(int splicerId);
ZVSPLICER_SDK_API int ZVSPLICER_SDK_CloseSplite(int splicerId);

#ifdef __cplusplus
}  // extern "C"
static_assert(sizeof(ZVSPLICER_INFO) == 32, "the splicer record is 32 bytes");
#endif
