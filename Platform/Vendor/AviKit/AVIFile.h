#pragma once
// The AVIFile-shaped writer of the AVI kit, over libavformat: a file opened for creation, streams
// made with their header and format, samples written in order, and the file finished (index and
// counts) when its last reference is released. Reading through this shape is not offered.
//
// The stream header's handler, rate, scale, suggested buffer size and name and the format's size,
// bit count and compression are written as given; the other fields are libavformat's (quality -1,
// the frame rectangle from the size, the counts from what was written).
#include "ZVWin32Types.h"

#if defined(AVIKIT_EXPORTS)
#define AVIKIT_API __attribute__((visibility("default")))
#else
#define AVIKIT_API
#endif

typedef int32_t HRESULT;

struct IAVIFile;
struct IAVIStream;
typedef IAVIFile* PAVIFILE;
typedef IAVIStream* PAVISTREAM;

#define mmioFOURCC(a, b, c, d)                                                                    \
    (static_cast<DWORD>(static_cast<BYTE>(a)) | (static_cast<DWORD>(static_cast<BYTE>(b)) << 8) | \
     (static_cast<DWORD>(static_cast<BYTE>(c)) << 16) | (static_cast<DWORD>(static_cast<BYTE>(d)) << 24))

constexpr DWORD streamtypeVIDEO = mmioFOURCC('v', 'i', 'd', 's');
constexpr DWORD streamtypeAUDIO = mmioFOURCC('a', 'u', 'd', 's');

// Open modes.
constexpr UINT OF_READ = 0x0000;
constexpr UINT OF_WRITE = 0x0001;
constexpr UINT OF_READWRITE = 0x0002;
constexpr UINT OF_CREATE = 0x1000;

// Sample flags of AVIStreamWrite.
constexpr DWORD AVIIF_KEYFRAME = 0x00000010;

constexpr HRESULT AVIERR_OK = 0;
constexpr HRESULT MAKE_AVIERR(int error) {
    return static_cast<HRESULT>(0x80040000u | (0x4000u + error));
}
constexpr HRESULT AVIERR_UNSUPPORTED = MAKE_AVIERR(101);
constexpr HRESULT AVIERR_BADFORMAT = MAKE_AVIERR(102);
constexpr HRESULT AVIERR_MEMORY = MAKE_AVIERR(103);
constexpr HRESULT AVIERR_INTERNAL = MAKE_AVIERR(104);
constexpr HRESULT AVIERR_BADFLAGS = MAKE_AVIERR(105);
constexpr HRESULT AVIERR_BADPARAM = MAKE_AVIERR(106);
constexpr HRESULT AVIERR_BADSIZE = MAKE_AVIERR(107);
constexpr HRESULT AVIERR_BADHANDLE = MAKE_AVIERR(108);
constexpr HRESULT AVIERR_FILEWRITE = MAKE_AVIERR(110);
constexpr HRESULT AVIERR_FILEOPEN = MAKE_AVIERR(111);

// The stream header (in memory; the file's strh is written from it).
struct AVISTREAMINFOA {
    DWORD fccType;  // streamtypeVIDEO or streamtypeAUDIO
    DWORD fccHandler;
    DWORD dwFlags;
    DWORD dwCaps;
    WORD wPriority;
    WORD wLanguage;
    DWORD dwScale;
    DWORD dwRate;  // samples per second = dwRate / dwScale
    DWORD dwStart;
    DWORD dwLength;
    DWORD dwInitialFrames;
    DWORD dwSuggestedBufferSize;
    DWORD dwQuality;
    DWORD dwSampleSize;
    struct {
        LONG left;
        LONG top;
        LONG right;
        LONG bottom;
    } rcFrame;
    DWORD dwEditCount;
    DWORD dwFormatChangeCount;
    char szName[64];
};

// The video format record (strf of a video stream), as stored in the file.
struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40, "BITMAPINFOHEADER is 40 bytes");

// The audio format record (strf of an audio stream), as stored in the file.
#pragma pack(push, 1)
struct WAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    WORD cbSize;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18, "WAVEFORMATEX is 18 bytes");

extern "C" {

// The library needs no set-up; these keep the calling order of the interface.
AVIKIT_API void AVIFileInit(void);
AVIKIT_API void AVIFileExit(void);

// uMode must be OF_WRITE | OF_CREATE: the file is created (truncated) at once. lpHandler is
// ignored. AVIERR_FILEOPEN when it cannot be created.
AVIKIT_API HRESULT AVIFileOpenA(PAVIFILE* ppfile, LPCSTR szFile, UINT uMode, const void* lpHandler);
// One video and one audio stream per file, made before the first sample is written.
AVIKIT_API HRESULT AVIFileCreateStreamA(PAVIFILE pfile, PAVISTREAM* ppavi, AVISTREAMINFOA* psi);
// A BITMAPINFOHEADER for video, a WAVEFORMATEX (16 bytes at least) for audio; before the first
// sample of the file. lPos is ignored.
AVIKIT_API HRESULT AVIStreamSetFormat(PAVISTREAM pavi, LONG lPos, LPVOID lpFormat, LONG cbFormat);
// Video: one frame at frame lStart (-1: the next; frames skipped are written empty). Audio: the
// buffer is appended. AVIIF_KEYFRAME marks a key frame in the index.
AVIKIT_API HRESULT AVIStreamWrite(PAVISTREAM pavi, LONG lStart, LONG lSamples, LPVOID lpBuffer, LONG cbBuffer,
                                  DWORD dwFlags, LONG* plSampWritten, LONG* plBytesWritten);
// Reference counts: a stream holds its file; the file is finished and closed when the last
// reference to it goes. Both return the references left.
AVIKIT_API ULONG AVIStreamRelease(PAVISTREAM pavi);
AVIKIT_API ULONG AVIFileRelease(PAVIFILE pfile);

}  // extern "C"
