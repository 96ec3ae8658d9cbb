#pragma once
// Stand-in for the first camera maker's stream transform library: it turns the maker's stream
// (the 40-byte stream header, then H.264 access units) into a file of another container. Only
// the AVI target is made here; each input block is taken as one access unit.
//
//   SYSTRANS_Create(&handle, {stream header, 40, SYSTRANS_TARGET_AVI, 0})
//   SYSTRANS_Start(handle, NULL, target path)
//   SYSTRANS_InputData(handle, SYSTRANS_DATA_STREAM, block, length) per block
//   SYSTRANS_Stop(handle); SYSTRANS_Release(handle)
//
// Results are SYSTRANS_OK or one of the errors below.
#include <stdint.h>

#define SYSTRANS_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

#define SYSTRANS_OK 0u
#define SYSTRANS_E_HANDLE 0x80000001u /* null or unknown handle */
#define SYSTRANS_E_ARGUMENT 0x80000002u
#define SYSTRANS_E_HEADER 0x80000003u /* the stream header is not the maker's */
#define SYSTRANS_E_TARGET 0x80000004u /* a target type that is not made here */
#define SYSTRANS_E_ORDER 0x80000005u  /* data before Start or after Stop, or a second Start */
#define SYSTRANS_E_FILE 0x80000006u   /* the target cannot be created or written */

enum { SYSTRANS_TARGET_AVI = 7 };
enum { SYSTRANS_DATA_STREAM = 0 };

typedef struct SYSTRANS_PARAM {
    const unsigned char* header;  // the stream header (copied)
    uint32_t headerLength;        // 40
    uint32_t targetType;          // SYSTRANS_TARGET_AVI
    uint32_t targetPacketSize;    // 0: the transform's own
} SYSTRANS_PARAM;

typedef void* SYSTRANS_HANDLE;

SYSTRANS_API uint32_t SYSTRANS_Create(SYSTRANS_HANDLE* handle, const SYSTRANS_PARAM* param);
// source must be NULL (stream input); the target file is created here.
SYSTRANS_API uint32_t SYSTRANS_Start(SYSTRANS_HANDLE handle, const char* source, const char* target);
// A block that is the stream header again is passed over.
SYSTRANS_API uint32_t SYSTRANS_InputData(SYSTRANS_HANDLE handle, int dataType, const unsigned char* data,
                                         uint32_t length);
// Finishes the target file (its index); a second Stop does nothing.
SYSTRANS_API uint32_t SYSTRANS_Stop(SYSTRANS_HANDLE handle);
// Stops when needed and frees the handle.
SYSTRANS_API uint32_t SYSTRANS_Release(SYSTRANS_HANDLE handle);

#ifdef __cplusplus
}
#endif
