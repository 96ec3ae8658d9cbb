#pragma once
// The stream-decoder handle interface that Qsvdec and Gpuframe hand to their hosts.
#include <cstddef>
#include <cstdint>

#define STREAMDEC_OK 0
#define STREAMDEC_E_REFUSED (-10001)   // no memory, or the call was refused
#define STREAMDEC_E_INIT (-10002)      // the decoder could not be initialised
#define STREAMDEC_E_NULL_OUT (-10004)  // null out pointer
#define STREAMDEC_E_LIMIT (-10005)     // the handle limit is reached

// Qsvdec's picture format code.
#define STREAMDEC_FORMAT_I420 100002

// One decoded picture, lent for the duration of the callback. The planes are I420 inside the
// handle's picture buffer.
struct DecodedPicture {
    int width;
    int height;
    unsigned char* y;
    unsigned char* u;
    unsigned char* v;
    int reserved[3];
    int64_t timeStamp;
    int formatCode;
    int flag;
};

class IXStreamDec;

// Called on the caller's thread from inside Decode, once per picture.
typedef void (*DecodedPictureCallback)(IXStreamDec* decoder, const DecodedPicture* picture, void* user);

// The host's allocator: every buffer a decoder keeps comes from it.
typedef void* (*StreamDecAllocFunc)(size_t size, const char* file, int line);
typedef void (*StreamDecFreeFunc)(void* pointer);

class IXStreamDec {
public:
    // Closes the decoder, gives its slot back to the handle count and frees the object.
    virtual ~IXStreamDec() = default;
    virtual int Init(DecodedPictureCallback callback, void* user) = 0;
    // Releases the decoding resources; the object stays. Always 0.
    virtual int Close() = 0;
    // Feeds a piece of an Annex B H.264 stream and delivers every picture that becomes ready.
    virtual int Decode(const unsigned char* data, int length) = 0;
};
