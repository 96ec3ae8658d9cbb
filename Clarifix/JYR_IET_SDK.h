#pragma once
// The C API of Clarifix, the image-enhancement library: one region of a picture file is enhanced
// by one of ten algorithms and written to a new picture file. Loaded at run time by Vmsclient,
// which shares the parameter record below byte for byte.
#include <stdint.h>

#define JYR_IET_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

// Parameter record (104 bytes), passed by value; each algorithm reads only its own fields.
typedef struct JYR_IET_PARAM {
    int32_t type;  // algorithm 0 to 9 (IET_ALG_*)
    int32_t pad4;
    double lightCompensation;  // type 2
    double deStrongLight;      // type 7
    char reserved24[12];
    int32_t focalFactor;  // type 3
    char reserved40[12];
    float lensCoefficients[4];  // type 3: two radial, two tangential, raw
    int32_t pad68;
    double blurLength;  // type 9, pixels
    double blurAngle;   // type 9, degrees
    double brightness;  // type 5
    double denoise;     // type 4
} JYR_IET_PARAM;

enum JYR_IET_ALGORITHM {
    IET_ALG_REMOVE_FOG = 0,
    IET_ALG_EQHIST = 1,
    IET_ALG_LIGHT_COMPENSATION = 2,
    IET_ALG_UNDISTORT = 3,
    IET_ALG_DENOISE = 4,
    IET_ALG_BRIGHT_ADJUST = 5,
    IET_ALG_IMAGE_SHARP = 6,
    IET_ALG_DE_STRONG_LIGHT = 7,
    IET_ALG_DENOISE_B = 8,
    IET_ALG_DEBLUR = 9,
};

enum JYR_IET_RESULT {
    IET_OK = 0,
    IET_ERR_PARAM = 2,  // a check of the request failed; the last error says which
};

// Both arguments are ignored. Installs the crash-dump handlers and clears the last error; 0.
JYR_IET_API int JYR_IET_Init(int value, const char* text);
// Releases the transform threads of the deblurring algorithm; the library keeps no pictures.
JYR_IET_API void JYR_IET_CleanUp(void);
// The last error's text; the pointer stays valid until this thread asks again.
JYR_IET_API const char* JYR_IET_GetLastErrorMsg(void);
JYR_IET_API int JYR_IET_GetLastErrorCode(void);
// "2.0.0.0#19700101"; *numeric (when not null) receives 2000.
JYR_IET_API const char* JYR_IET_GetVersion(int* numeric);
// Enhances the region (x, y, w, h) of the picture in inPath with the record's algorithm and
// writes the w x h result to outPath, in the format its extension names. mode: the channel count
// the caller treats the picture as having (3 colour, 1 grey). IET_OK or IET_ERR_PARAM.
JYR_IET_API int JYR_IET_ImageDetect(const char* inPath, const char* outPath, int x, int y, int w, int h,
                                    int mode, JYR_IET_PARAM params);

#ifdef __cplusplus
}
#endif
