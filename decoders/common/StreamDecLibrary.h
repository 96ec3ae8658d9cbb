#pragma once
// Library-wide state of a stream-decoder library: the host's allocator, the handle limit and the
// live-handle count under one lock. Each library builds its own copy of this source.
#include "IXStreamDec.h"

#include <atomic>
#include <functional>
#include <mutex>

// The decoder objects: remember whether their slot was counted.
class StreamDecHandle : public IXStreamDec {
public:
    void MarkCounted() { counted_ = true; }

protected:
    bool counted_ = false;
};

class StreamDecLibrary {
public:
    void Init(StreamDecAllocFunc alloc, StreamDecFreeFunc free, int maxHandles);

    void* Alloc(size_t size, const char* file, int line) const;
    void Free(void* pointer) const;

    // The creation export: checks `out` and the limit, makes the object with `make` and runs its
    // Init. A failed Init destroys the object and leaves the count as it was. Counted handles give
    // their slot back through Release.
    int CreateHandle(IXStreamDec** out, DecodedPictureCallback callback, void* user,
                     const std::function<StreamDecHandle*()>& make);
    // Runs `close` and, for a handle that was returned, decrements the count, all under the lock.
    void Release(bool counted, const std::function<void()>& close);

private:
    // The allocator is read outside the count lock: Close frees under it.
    std::atomic<StreamDecAllocFunc> alloc_{nullptr};
    std::atomic<StreamDecFreeFunc> free_{nullptr};
    std::mutex lock_;
    int maxHandles_ = 0;
    int liveHandles_ = 0;
    // Set while a handle being created holds a slot it has not been given yet.
    int reserved_ = 0;
};

// A handle's picture buffer: I420 planes from offset 1024 of a block from the host allocator, made
// at the first picture and replaced by a larger one when a picture needs more.
class PictureBuffer {
public:
    explicit PictureBuffer(StreamDecLibrary& library) : library_(library) {}
    ~PictureBuffer() { Release(); }
    PictureBuffer(const PictureBuffer&) = delete;
    PictureBuffer& operator=(const PictureBuffer&) = delete;

    // Converts the NV12 rows (see Nv12ToI420) into the buffer and sets the picture's size and
    // planes; false when there is no memory for it.
    bool Convert(const uint8_t* y, const uint8_t* uv, int pitch, int width, int height,
                 DecodedPicture* picture);
    void Release();

    static constexpr size_t kPlanesOffset = 1024;

private:
    StreamDecLibrary& library_;
    unsigned char* block_ = nullptr;
    size_t bytes_ = 0;
};

// Width x height I420 planes packed from `pitch`-strided NV12 rows: luma rows of `width` bytes,
// then height/2 chroma rows of width/2 pairs, the first byte of each pair to U, the second to V.
// Chroma rows advance by the pitch rounded down to even.
void Nv12ToI420(const uint8_t* y, const uint8_t* uv, int pitch, int width, int height, uint8_t* dstY,
                uint8_t* dstU, uint8_t* dstV);

// Whether the data's last NAL unit is an end of stream (type 11): the caller says the stream
// ended, so the pictures a decoder holds back for reordering are due.
bool EndsWithEndOfStream(const unsigned char* data, int length);
