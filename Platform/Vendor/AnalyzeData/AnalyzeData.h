#pragma once
// Stand-in for the camera maker's stream-analysis library. A stream is the stand-ins' own vendor
// stream: the 40-byte header of VendorStreamHeader.h, then an H.264 elementary stream, which is
// cut into packets with libavcodec's parser. The header itself, fed as a block, comes out as a
// header packet. An empty block marks the end of the stream, so that the last frame comes out.
#include <stdint.h>

#define ANALYZEDATA_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

enum {
    ANALYZE_PACKET_HEADER = 0,
    ANALYZE_PACKET_KEY_VIDEO = 1,
    ANALYZE_PACKET_VIDEO = 3,  // every other video frame
    ANALYZE_PACKET_AUDIO = 10,
};

enum {
    ANALYZE_OK = 0,
    ANALYZE_NEED_DATA = 1,  // no whole packet yet
    ANALYZE_ERR_ARGUMENT = 2,
    ANALYZE_ERR_HANDLE = 3,
    ANALYZE_ERR_OVERFLOW = 4,   // more than the buffer holds, or no frame start within the frame limit
    ANALYZE_ERR_INJECTED = 99,  // a failure a test asked for
};

// One packet (80 bytes on 32-bit builds). The buffer stays valid until the next call on the
// handle. Dates are 0: the streams carry none.
typedef struct ANALYZE_PACKET_INFO {
    int32_t packetType;  // ANALYZE_PACKET_*
    const char* buffer;
    uint32_t length;
    int32_t year;
    int32_t month;
    int32_t day;
    int32_t hour;
    int32_t minute;
    int32_t second;
    int32_t millisecond;
    int32_t frameNumber;  // packets of the handle before this one
    int32_t frameRate;    // the stream header's
    int32_t reserved[8];
} ANALYZE_PACKET_INFO;

typedef void* ANALYZE_HANDLE;

// header: the stream's 40-byte header. Null when it is not one.
ANALYZEDATA_API ANALYZE_HANDLE HIKANA_CreateStreamEx(uint32_t bufferSize, const char* header);
ANALYZEDATA_API void HIKANA_Destroy(ANALYZE_HANDLE handle);
// Nonzero when the block was taken.
ANALYZEDATA_API int HIKANA_InputData(ANALYZE_HANDLE handle, const char* data, int length);
// ANALYZE_OK with the next packet, ANALYZE_NEED_DATA, or an error.
ANALYZEDATA_API int HIKANA_GetOnePacketEx(ANALYZE_HANDLE handle, ANALYZE_PACKET_INFO* packet);
ANALYZEDATA_API int HIKANA_GetLastErrorH(ANALYZE_HANDLE handle);
ANALYZEDATA_API int HIKANA_ClearBuffer(ANALYZE_HANDLE handle);

// Test controls: recorded calls, injected failures, settings; AnalyzeDataTest_Queue scripts the
// next packet request of any handle (packet may be null).
ANALYZEDATA_API int AnalyzeDataTest_Calls(char* out, int size);
ANALYZEDATA_API void AnalyzeDataTest_Reset(void);
ANALYZEDATA_API void AnalyzeDataTest_Fail(const char* name, int count);
ANALYZEDATA_API void AnalyzeDataTest_Set(const char* key, int64_t value);
ANALYZEDATA_API void AnalyzeDataTest_SetText(const char* key, const char* value);
ANALYZEDATA_API void AnalyzeDataTest_Queue(const ANALYZE_PACKET_INFO* packet, int result);

#ifdef __cplusplus
}  // extern "C"
#endif
