#pragma once
// Fluxscan: splits the camera makers' media streams into frames. Create an analyzer for a stream
// type, feed it blocks and drain the frames after each block; the frame's data points into the
// analyzer and stays valid until its next call. One thread feeds and drains an analyzer.
#include <stdint.h>

#define FLUXSCAN_API __attribute__((visibility("default")))

#ifdef __cplusplus
class CIStreamAnalyzer;
extern "C" {
#else
typedef struct CIStreamAnalyzer CIStreamAnalyzer;
#endif

// Results besides 1 (success) and 0 (no frame / input refused).
enum { ZVANA_OK = 1, ZVANA_ERR_CREATE = -100, ZVANA_ERR_NULL = -101 };

enum {
    ZVANA_KIND_HEADER = 0,  // the stream header (first maker's streams only)
    ZVANA_KIND_KEY_VIDEO = 1,
    ZVANA_KIND_VIDEO = 2,
    ZVANA_KIND_AUDIO = 3,
};

typedef struct ZVANA_FRAME_INFO {
    int32_t kind;              // ZVANA_KIND_*
    int32_t vendorValue;       // the parser's frame rate, passed on from its record
    int32_t timeSec;           // local time of the last dated frame (the analyzer's start before one)
    int32_t reserved;          // left as the caller had it
    int32_t sourceStreamType;  // 5124 from the second maker's analyzers, 4868 from the first's
    const char* data;
    int32_t length;
    const char* data2;  // the frame with the parser's framing
    int32_t length2;
    int32_t codec;  // StreamTypeCode; left as the caller had it for a codec without one
} ZVANA_FRAME_INFO;

// 1 when the second maker's parser library initialised, else 0.
FLUXSCAN_API int ZVANA_Init(void);
FLUXSCAN_API void ZVANA_UnInit(void);
// Types 5120 to 5124 and 4864 to 4868; parameter: the parser's buffer size (786432 from
// Vmsclient). 1 with *analyzer set, or ZVANA_ERR_CREATE.
FLUXSCAN_API int ZVANA_CreateStream(int streamType, CIStreamAnalyzer** analyzer, int parameter);
FLUXSCAN_API int ZVANA_Destory(CIStreamAnalyzer* analyzer);
// An empty block marks the end of the stream: the last frame comes out.
FLUXSCAN_API int ZVANA_InputData(CIStreamAnalyzer* analyzer, const char* data, int length);
// 1 with the next frame, 0 when none is left; call until 0 after every block.
FLUXSCAN_API int ZVANA_GetOneFrame(CIStreamAnalyzer* analyzer, ZVANA_FRAME_INFO* frame);

#ifdef __cplusplus
}  // extern "C"
#endif
