#pragma once
// Stand-in for the second camera maker's stream parser. Its streams are H.264 elementary streams
// without framing of the maker's own; libavcodec's parser cuts them into frames. An empty block
// marks the end of the stream, so that the last frame comes out.
//
// The library is imported by ordinal: STREAMPARSER_ORDINALS lists every entry as (ordinal, name).
#include <stdint.h>

#define STREAMPARSER_API __attribute__((visibility("default")))

#define STREAMPARSER_ORDINALS(X) \
    X(1, SP_CreateParser)        \
    X(2, SP_InputData)           \
    X(3, SP_GetOneFrame)         \
    X(4, SP_Destroy)             \
    X(6, SP_Init)                \
    X(7, SP_Release)

#define STREAMPARSER_ORDINAL_ENUM(ordinal, name) name##_ORDINAL = ordinal,
enum StreamParserOrdinal { STREAMPARSER_ORDINALS(STREAMPARSER_ORDINAL_ENUM) };
#undef STREAMPARSER_ORDINAL_ENUM

#ifdef __cplusplus
extern "C" {
#endif

enum {
    SP_OK = 0,
    SP_ERR_ARGUMENT = 1,
    SP_ERR_HANDLE = 2,
    SP_ERR_OVERFLOW = 3,   // more than the buffer holds, or no frame start within the frame limit
    SP_NEED_DATA = 14,     // no whole frame yet
    SP_ERR_INJECTED = 99,  // a failure a test asked for
};

enum { SP_FRAME_VIDEO = 1, SP_FRAME_AUDIO = 2 };
enum { SP_VIDEO_KEY = 0, SP_VIDEO_OTHER = 1 };  // frameSubType of video frames
enum { SP_ENCODE_H264 = 2 };

// One frame (252 bytes on 32-bit builds). The buffers stay valid until the next call on the
// parser; both hold the whole frame, as these streams have no framing around the payload.
// Dates are 0: the streams carry none.
typedef struct SP_FRAME_INFO {
    int32_t frameType;     // SP_FRAME_*
    int32_t frameSubType;  // SP_VIDEO_* for video
    int32_t encodeType;    // SP_ENCODE_H264 for the video here
    int32_t streamType;
    const char* frameBuffer;  // the frame with its framing
    int32_t frameLength;
    const char* bodyBuffer;  // the frame's payload
    int32_t bodyLength;
    int32_t year;
    int32_t month;
    int32_t day;
    int32_t hour;
    int32_t minute;
    int32_t second;
    int32_t millisecond;
    int32_t timeStamp;
    int32_t frameNumber;  // frames of the parser before this one
    int32_t frameRate;    // from the stream's parameter sets; 0 while unknown
    int32_t width;
    int32_t height;
    int32_t reserved[43];
} SP_FRAME_INFO;

typedef void* SP_HANDLE;

STREAMPARSER_API int SP_Init(void);
STREAMPARSER_API int SP_Release(void);
// bufferSize: bytes that may wait unparsed. Null on failure.
STREAMPARSER_API SP_HANDLE SP_CreateParser(int bufferSize);
STREAMPARSER_API int SP_Destroy(SP_HANDLE parser);
STREAMPARSER_API int SP_InputData(SP_HANDLE parser, const char* data, int length);
// SP_OK with the next frame, SP_NEED_DATA, or an error.
STREAMPARSER_API int SP_GetOneFrame(SP_HANDLE parser, SP_FRAME_INFO* frame);

// Test controls: recorded calls, injected failures, settings ("discardInput": blocks are taken
// and dropped unparsed); StreamParserTest_Queue scripts the next frame request of any parser
// (frame may be null).
STREAMPARSER_API int StreamParserTest_Calls(char* out, int size);
STREAMPARSER_API void StreamParserTest_Reset(void);
STREAMPARSER_API void StreamParserTest_Fail(const char* name, int count);
STREAMPARSER_API void StreamParserTest_Set(const char* key, int64_t value);
STREAMPARSER_API void StreamParserTest_SetText(const char* key, const char* value);
STREAMPARSER_API void StreamParserTest_Queue(const SP_FRAME_INFO* frame, int result);

#ifdef __cplusplus
}  // extern "C"
#endif
