#pragma once
// The NVIDIA decoder behind a Gpuframe handle. Nothing is made on the card before the stream's
// first SPS; the video parser calls back synchronously inside Decode.
#include "CudaDriver.h"
#include "FrameQueue.h"
#include "StreamDecLibrary.h"

class CNVDCudaStreamDecode : public StreamDecHandle {
public:
    explicit CNVDCudaStreamDecode(StreamDecLibrary& library);
    ~CNVDCudaStreamDecode() override;

    int Init(DecodedPictureCallback callback, void* user) override;
    int Close() override;
    int Decode(const unsigned char* data, int length) override;

    // SPS bytes (after the start code) that the set-up reads at most.
    static constexpr int kMaxSpsBytes = 512;

private:
    enum class MapResult { kEmpty, kMapped, kSkipped, kFailed };

    struct Context {
        bool firstMap = true;
        unsigned int creationFlags = 0;
        CUvideoctxlock ctxLock = nullptr;
        CUcontext cuContext = nullptr;
        CUdevice device = 0;
        CUstream stream = nullptr;
        unsigned char* hostBuffers[2] = {nullptr, nullptr};
        size_t hostBufferBytes = 0;
        FrameQueue queue;
        CUvideoparser parser = nullptr;
        CUVIDEOFORMAT format{};
        CUVIDDECODECREATEINFO createInfo{};
        CUvideodecoder decoder = nullptr;
        int width = 0;
        unsigned int pitch = 0;
        int displayHeight = 0;
        int codedHeight = 0;
        int mappedCount = 0;
        // Set when the card could not be set up: the handle makes no more pictures.
        bool failed = false;
    };

    bool ReadFirstSps(const unsigned char* data, int length);
    bool SetUpDevice();
    bool SetUpVideo();
    void CloseContext();
    MapResult MapNext();
    // Maps, converts and delivers the oldest displayed picture; false when none could be.
    bool DeliverOldest();
    bool DeliverPicture();

    static int SequenceCallback(void* user, CUVIDEOFORMAT* format);
    static int DecodeCallback(void* user, CUVIDPICPARAMS* params);
    static int DisplayCallback(void* user, CUVIDPARSERDISPINFO* info);

    StreamDecLibrary& library_;
    const CudaDriver* driver_ = nullptr;
    DecodedPictureCallback callback_ = nullptr;
    void* user_ = nullptr;
    Context* context_ = nullptr;
    PictureBuffer picture_;
};
