#include "StreamDecLibrary.h"

#include <cstdlib>
#include <cstring>
#include <emmintrin.h>

void StreamDecLibrary::Init(StreamDecAllocFunc alloc, StreamDecFreeFunc free, int maxHandles) {
    std::lock_guard<std::mutex> guard(lock_);
    alloc_ = alloc;
    free_ = free;
    maxHandles_ = maxHandles;
}

void* StreamDecLibrary::Alloc(size_t size, const char* file, int line) const {
    const StreamDecAllocFunc alloc = alloc_.load();
    // A host that skipped the initialisation still gets memory.
    return alloc ? alloc(size, file, line) : std::malloc(size);
}

void StreamDecLibrary::Free(void* pointer) const {
    if (!pointer) return;
    const StreamDecFreeFunc free = free_.load();
    if (free) {
        free(pointer);
    } else {
        std::free(pointer);
    }
}

int StreamDecLibrary::CreateHandle(IXStreamDec** out, DecodedPictureCallback callback, void* user,
                                   const std::function<StreamDecHandle*()>& make) {
    if (!out) return STREAMDEC_E_NULL_OUT;
    *out = nullptr;
    {
        // The slot is taken before Init runs (Init may be slow), so that concurrent creations
        // never pass the limit together.
        std::lock_guard<std::mutex> guard(lock_);
        if (liveHandles_ + reserved_ >= maxHandles_) return STREAMDEC_E_LIMIT;
        ++reserved_;
    }
    auto giveBack = [this] {
        std::lock_guard<std::mutex> guard(lock_);
        --reserved_;
    };
    StreamDecHandle* decoder = make();
    if (!decoder) {
        giveBack();
        return STREAMDEC_E_REFUSED;
    }
    if (decoder->Init(callback, user) != 0) {
        delete decoder;  // not counted: its destructor leaves the count alone
        giveBack();
        return STREAMDEC_E_INIT;
    }
    {
        std::lock_guard<std::mutex> guard(lock_);
        --reserved_;
        ++liveHandles_;
    }
    decoder->MarkCounted();
    *out = decoder;
    return STREAMDEC_OK;
}

void StreamDecLibrary::Release(bool counted, const std::function<void()>& close) {
    std::lock_guard<std::mutex> guard(lock_);
    close();
    if (counted && liveHandles_ > 0) --liveHandles_;
}

bool PictureBuffer::Convert(const uint8_t* y, const uint8_t* uv, int pitch, int width, int height,
                            DecodedPicture* picture) {
    const size_t lumaBytes = static_cast<size_t>(width) * height;
    const size_t needed = lumaBytes * 3 / 2 + kPlanesOffset;
    if (needed > bytes_) {
        Release();
        block_ = static_cast<unsigned char*>(library_.Alloc(needed, __FILE__, __LINE__));
        if (!block_) return false;
        bytes_ = needed;
    }
    picture->width = width;
    picture->height = height;
    picture->y = block_ + kPlanesOffset;
    picture->u = picture->y + lumaBytes;
    picture->v = picture->u + lumaBytes / 4;
    Nv12ToI420(y, uv, pitch, width, height, picture->y, picture->u, picture->v);
    return true;
}

void PictureBuffer::Release() {
    library_.Free(block_);
    block_ = nullptr;
    bytes_ = 0;
}

void Nv12ToI420(const uint8_t* y, const uint8_t* uv, int pitch, int width, int height, uint8_t* dstY,
                uint8_t* dstU, uint8_t* dstV) {
    const size_t w = static_cast<size_t>(width);
    for (int row = 0; row < height; ++row) {
        std::memcpy(dstY + row * w, y + static_cast<size_t>(row) * pitch, w);
    }
    const int pairs = width / 2;
    const size_t chromaPitch = static_cast<size_t>(pitch) & ~size_t{1};
    const __m128i lowBytes = _mm_set1_epi16(0x00ff);
    for (int row = 0; row < height / 2; ++row) {
        const uint8_t* src = uv + row * chromaPitch;
        uint8_t* u = dstU + static_cast<size_t>(row) * pairs;
        uint8_t* v = dstV + static_cast<size_t>(row) * pairs;
        int i = 0;
        // 16 pairs at a time: even bytes are U, odd bytes V.
        for (; i + 16 <= pairs; i += 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * i + 16));
            const __m128i us = _mm_packus_epi16(_mm_and_si128(a, lowBytes), _mm_and_si128(b, lowBytes));
            const __m128i vs = _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(u + i), us);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(v + i), vs);
        }
        for (; i < pairs; ++i) {
            u[i] = src[2 * i];
            v[i] = src[2 * i + 1];
        }
    }
}

bool EndsWithEndOfStream(const unsigned char* data, int length) {
    constexpr int kNalEndOfStream = 11;
    int last = -1;
    for (int i = 0; data && i + 3 < length; ++i) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) last = data[i + 3] & 0x1F;
    }
    return last == kNalEndOfStream;
}
