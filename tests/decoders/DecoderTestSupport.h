#pragma once
// Shared by the stream-decoder tests: clips made by ffmpeg, ffmpeg's per-frame MD5s, a counting
// host allocator, a picture collector and capture of standard output and error.
#include "IXStreamDec.h"

#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace dectest {

// An Annex B H.264 clip of `frames` test-pattern pictures, libx264 without B-frames; `extra`
// arguments go to the encoder.
std::string MakeClip(const std::string& dir, const std::string& name, const std::string& size, int frames,
                     const std::vector<std::string>& extra = {});
// ffmpeg's MD5 of every picture as yuv420p, in output order.
std::vector<std::string> FrameMd5s(const std::string& clip);
std::string Md5(const unsigned char* data, size_t size);
// The end-of-stream NAL: closes the last access unit of a stream.
const std::string& EndOfStream();

// The host allocator handed to IMS_Init/NVD_Init; it knows every live block.
struct HostHeap {
    static void* Alloc(size_t size, const char* file, int line);
    static void Free(void* pointer);
    static size_t Live();
    // The size of a live block, 0 for an unknown pointer.
    static size_t SizeOf(const void* pointer);
};

struct Picture {
    int width = 0;
    int height = 0;
    std::string md5;  // of the I420 planes
    long long timeStamp = 0;
    int formatCode = 0;
    int flag = 0;
    bool planesAt1024 = false;  // Y at offset 1024 of a host block, U and V packed behind it
};

// The DecodedPictureCallback; `user` is a std::vector<Picture>*.
void CollectPicture(IXStreamDec* decoder, const DecodedPicture* picture, void* user);
std::vector<std::string> Md5s(const std::vector<Picture>& pictures);

// A handle the host destroys with delete.
struct HandleDeleter {
    void operator()(IXStreamDec* decoder) const { delete decoder; }
};
using Handle = std::unique_ptr<IXStreamDec, HandleDeleter>;

struct Captured {
    std::string out;
    std::string err;
};
// Runs `body` with standard output and error sent to files, and returns what it wrote.
Captured Capture(const std::function<void()>& body);

// A symbol of a library the decoder loaded (dlopen with RTLD_NOLOAD); null when not loaded.
void* LoadedSymbol(const char* library, const char* symbol);

}  // namespace dectest
