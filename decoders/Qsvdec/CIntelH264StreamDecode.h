#pragma once
// The Intel Media SDK decoder behind a Qsvdec handle.
#include "StreamDecLibrary.h"

#include <mfxvideo.h>

class CIntelH264StreamDecode : public StreamDecHandle {
public:
    explicit CIntelH264StreamDecode(StreamDecLibrary& library);
    ~CIntelH264StreamDecode() override;

    int Init(DecodedPictureCallback callback, void* user) override;
    int Close() override;
    int Decode(const unsigned char* data, int length) override;

    static constexpr mfxU32 kBitstreamBytes = 2097152;
    // Calls without a picture after which a handle refuses to go on. Only calls that complete an
    // access unit (or fail) count: a picture fed in pieces (a NAL unit a call) is one call.
    static constexpr int kMaxCallsWithoutPicture = 50;
    // Decode attempts with one surface that end in a warning without a picture, before the call
    // reports a failure.
    static constexpr int kMaxRetries = 64;
    // A busy device is asked again after kBusyWaitMs, for at most kBusyLimitMs in one call.
    static constexpr unsigned kBusyWaitMs = 1;
    static constexpr unsigned long long kBusyLimitMs = 2000;

private:
    // The decoder's set-up from the buffered stream header: MFX_ERR_NONE, MFX_ERR_MORE_DATA while
    // the header is not all there, or the failure.
    mfxStatus SetUpDecoder();
    void FreeSurfaces();
    mfxFrameSurface1* FreeSurface() const;
    bool DeliverPicture(const mfxFrameSurface1* surface);
    void DiscardBuffered();
    // Appends a part of a call's data to the bitstream and decodes it; `endOfStream`: the part ends
    // with an end-of-stream NAL, after which the decoder is drained if `pictureData` came since the
    // last drain (in this part: bytes before its end of stream).
    int DecodePart(const unsigned char* data, int length, bool endOfStream, bool pictureData);
    // Decodes what the bitstream holds (null: drains the decoder at the end of the stream) and
    // delivers every picture; 0 when it wants more data, else the failure.
    int RunDecoder(mfxBitstream* bitstream);

    StreamDecLibrary& library_;
    DecodedPictureCallback callback_ = nullptr;
    void* user_ = nullptr;
    mfxSession session_ = nullptr;
    bool decoderOpen_ = false;
    mfxVideoParam params_{};
    mfxBitstream bitstream_{};
    int surfaceCount_ = 0;
    mfxFrameSurface1** surfaces_ = nullptr;
    int surfaceWidth_ = 0;
    int surfaceHeight_ = 0;
    bool initialised_ = false;
    PictureBuffer picture_;
    int picturesDecoded_ = 0;
    int countedCalls_ = 0;  // calls that completed an access unit, or failed
    bool undrained_ = false;  // data given since the last drain at an end of stream
};
